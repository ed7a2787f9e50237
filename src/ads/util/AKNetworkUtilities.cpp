#include "ads/util/AKNetworkUtilities.h"

#include "ads/util/AKAdServer.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/runtime/Runtime.h"

#include <mutex>
#include <string>

namespace {

// A function-local static, so the mutex exists on first use whatever the order of static
// initialisation.
std::mutex& userAgentLock() {
    static std::mutex m;
    return m;
}

// The stored user agent; read and written only while userAgentLock is held.
rt::Ref<NSString>& userAgentSlot() {
    static rt::Ref<NSString> s;
    return s;
}

// Folds only the ASCII letters A to Z, so any other byte, UTF-8 included, must match exactly;
// texts of different lengths fail at once.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A signed whole number at the start of the text, as a scanner reads it.
bool readInteger(std::string_view text, long long* out) {
    // One optional sign, then at least one digit: "-" alone or "x1" gives false. Reading stops at
    // the first non-digit, so "300, public" reads 300.
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    // Digits are only added while v is below 10^12, so a very long number stops growing below
    // 10^13 instead of overflowing long long.
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (v < 1'000'000'000'000LL) v = v * 10 + (text[i] - '0');
    *out = negative ? -v : v;
    return true;
}

}  // namespace

TN_DEFINE_CLASS(AKNetworkUtilities) {}

bool AKNetworkUtilities::isMediationURL(const NSURL* url) {
    // A substring test on the whole text, so "mediate?" anywhere in the path or query matches.
    return url && url->absoluteString()->containsString("mediate?"_ns);
}

bool AKNetworkUtilities::isSDKJavaScriptURL(const NSURL* url) {
    // Whole-text equality with the builder script's address, so an added query or fragment gives
    // false.
    return url && url->absoluteString()->equals(AKAdServer::addressWithPath(AKAdServer::kBuilderScriptPath));
}

bool AKNetworkUtilities::isXFPURL(const NSURL* url) {
    // A nil URL, a URL without a host, or an empty configured server host all give false.
    rt::Ref<NSString> host = url ? url->host() : nullptr;
    std::string serverHost = AKAdServer::host();
    return host && !serverHost.empty() && host->equals(serverHost);
}

bool AKNetworkUtilities::isCommandURL(const NSURL* url) {
    rt::Ref<NSString> scheme = url ? url->scheme() : nullptr;
    return scheme && scheme->equals(kCommandScheme);
}

rt::Ref<NSString> AKNetworkUtilities::userAgentString() {
    std::lock_guard<std::mutex> lock(userAgentLock());
    // Returns a new reference taken under the lock, so the caller keeps the text even if it is
    // replaced right after.
    return userAgentSlot();
}

void AKNetworkUtilities::setUserAgentString(const NSString* userAgent) {
    // A nil or empty report never erases a user agent already known.
    if (!userAgent || userAgent->length() == 0) return;
    std::lock_guard<std::mutex> lock(userAgentLock());
    rt::Ref<NSString>& slot = userAgentSlot();
    // An equal text keeps the stored object and skips the copy.
    if (slot && slot->isEqualToString(userAgent)) return;
    slot = rt::static_ref_cast<NSString>(userAgent->copy());
}

rt::Ref<NSURL> AKNetworkUtilities::appendQueryKeyValueToURL(const NSString* key, const NSObject* value, const NSURL* url) {
    // A nil key appends nothing: the URL comes back parsed again from its own text, or nil for a
    // nil URL.
    if (!key) return appendQueryParametersToURL(nullptr, url);
    // A nil value becomes the empty text, which is later written as the bare key without "=".
    NSObject* v = value ? const_cast<NSObject*>(value) : static_cast<NSObject*>(NSString::empty());
    return appendQueryParametersToURL(NSDictionary::dictionaryWithObjectForKey(v, const_cast<NSString*>(key)).get(), url);
}

rt::Ref<NSURL> AKNetworkUtilities::appendQueryParametersToURL(const NSDictionary* parameters, const NSURL* url) {
    if (!url) return nullptr;
    std::string text = url->absoluteString()->utf8();
    rt::Ref<NSString> query = url->query();
    std::string separator = query && query->length() > 0 ? "&" : "?";
    // The ad server reads "adurl" as the last parameter: whatever follows it belongs to it.
    std::string adurl;
    if (size_t at = text.find("&adurl="); at != std::string::npos) {
        adurl = text.substr(at);
        text.resize(at);
    }
    if (parameters) {
        // After the first pair every pair joins with "&"; keys are written as they are, only
        // values are encoded.
        for (auto [key, value] : *parameters) {
            text += separator;
            separator = "&";
            text += key->description();
            std::string encoded = encodeURL(NSString::with(value->description()).get())->utf8();
            if (!encoded.empty()) text += "=" + encoded;
        }
    }
    text += adurl;
    // Nil when the built text does not parse as a URL.
    return NSURL::URLWithString(text);
}

rt::Ref<NSMutableDictionary> AKNetworkUtilities::dictionaryFromQueryStringWithLowercaseKeys(const NSString* query,
                                                                                           bool lowercaseKeys) {
    // Always a dictionary, empty for a nil query.
    rt::Ref<NSMutableDictionary> result = NSMutableDictionary::dictionary();
    if (!query) return result;
    std::string text = query->utf8();
    size_t i = 0;
    // Skips any run of separators, then takes the piece up to the next one: "a=1;;b=2&c&x=1=2"
    // gives a=1 and b=2, dropping "c" and "x=1=2".
    while (i < text.size()) {
        while (i < text.size() && (text[i] == '&' || text[i] == ';')) ++i;
        size_t start = i;
        while (i < text.size() && text[i] != '&' && text[i] != ';') ++i;
        std::string_view piece(text.data() + start, i - start);
        size_t eq = piece.find('=');
        if (piece.empty() || eq == std::string_view::npos || piece.find('=', eq + 1) != std::string_view::npos) continue;
        rt::Ref<NSString> key =
            NSString::with(piece.substr(0, eq))->stringByReplacingPercentEscapesUsingEncoding(NSUTF8StringEncoding);
        rt::Ref<NSString> value =
            NSString::with(piece.substr(eq + 1))->stringByReplacingPercentEscapesUsingEncoding(NSUTF8StringEncoding);
        // A side whose percent escapes do not decode gives nil, and the whole pair is dropped.
        if (!key || !value) continue;
        if (lowercaseKeys) key = key->lowercaseString();
        // A repeated key keeps its last value; with lowercasing "A=1&a=2" gives a=2.
        result->setObjectForKey(value.get(), key.get());
    }
    return result;
}

rt::Ref<NSString> AKNetworkUtilities::encodeURL(const NSString* text) {
    if (!text) return nullptr;
    // '%' is in the escaped set, so an existing "%20" turns into "%2520": the text must be passed
    // unencoded.
    return text->stringByAddingPercentEscapes(nullptr, "!*'();:@&=+$,/?%#[]"_ns, NSUTF8StringEncoding);
}

rt::Ref<NSString> AKNetworkUtilities::parameterValueForKeyFromURL(const NSString* key, const NSURL* url) {
    rt::Ref<NSString> query = url ? url->query() : nullptr;
    if (!key || !query) return nullptr;
    // Values are returned raw, not unescaped. Splitting at every "=" returns only the text up to a
    // second one ("k=a=b" gives "a"), "k=" gives the empty text and a bare "k" is skipped.
    rt::Ref<NSArray> parts = query->componentsSeparatedByString("&"_ns);
    for (NSObject* part : *parts) {
        rt::Ref<NSArray> pieces = static_cast<NSString*>(part)->componentsSeparatedByString("="_ns);
        if (pieces->count() >= 2 && static_cast<NSString*>(pieces->objectAtIndex(0))->isEqualToString(key))
            return rt::Ref<NSString>(static_cast<NSString*>(pieces->objectAtIndex(1)));
    }
    return nullptr;
}

rt::Ref<NSString> AKNetworkUtilities::urlStringWithoutHashFragment(const NSString* text) {
    if (!text) return nullptr;
    // Searching from the end cuts only at the last "#": "a#b#c" gives "a#b". Text without "#"
    // comes back as the same object.
    NSRange hash = text->rangeOfString("#"_ns, NSBackwardsSearch);
    if (hash.location == static_cast<NSUInteger>(NSNotFound)) return rt::Ref<NSString>(const_cast<NSString*>(text));
    return text->substringToIndex(hash.location);
}

rt::Ref<NSDictionary> AKNetworkUtilities::headersFromResponse(const NSURLResponse* response) {
    // A checked cast: any response that is not an HTTP one gives nil.
    const NSHTTPURLResponse* http = rt::as<NSHTTPURLResponse>(response);
    if (!http) return nullptr;
    return rt::Ref<NSDictionary>(http->allHeaderFields());
}

rt::Ref<NSString> AKNetworkUtilities::headerValueForName(const NSDictionary* headers, std::string_view name) {
    if (!headers) return nullptr;
    // A linear scan, since the dictionary keeps each name as the server wrote it; the first key
    // matching without regard to case decides, and a value that is not text gives nil there
    // without looking further.
    for (auto [key, value] : *headers) {
        NSString* k = rt::as<NSString>(key);
        if (k && equalsIgnoringCase(k->utf8(), name)) return rt::Ref<NSString>(rt::as<NSString>(value));
    }
    return nullptr;
}

rt::Ref<NSDate> AKNetworkUtilities::dateFromHttpDateString(const NSString* text) {
    if (!text) return nullptr;
    // Formatters are not safe to share between threads: one lock for all three.
    static std::mutex lock;
    // Built once under the lock on the first call and made immortal, so they live for the whole
    // process.
    static NSDateFormatter* formatters[3] = {};
    std::lock_guard<std::mutex> guard(lock);
    if (!formatters[0]) {
        const char* patterns[3] = {"EEE, dd MMM yyyy HH:mm:ss z", "EEE MMM d HH:mm:ss yyyy", "EEEE, dd-MMM-yy HH:mm:ss z"};
        for (int i = 0; i < 3; ++i) {
            rt::Ref<NSDateFormatter> f = NSDateFormatter::alloc();
            f->setDateFormat(patterns[i]);
            // An English locale and GMT, so month and day names parse whatever the device
            // language, and asctime dates, which carry no zone, are read as GMT.
            f->setLocale(NSLocale::localeWithLocaleIdentifier("en_US").get());
            f->setTimeZone(NSTimeZone::timeZoneWithName("GMT").get());
            formatters[i] = f.leak();
            formatters[i]->makeImmortal();
        }
    }
    // Tried in order, RFC 1123 first; the first that parses gives the date.
    for (NSDateFormatter* f : formatters)
        if (rt::Ref<NSDate> date = f->dateFromString(text)) return date;
    return nullptr;
}

rt::Ref<NSDate> AKNetworkUtilities::expirationDateFromHeaders(const NSDictionary* headers) {
    rt::Ref<NSString> pragma = headerValueForName(headers, "Pragma");
    // Only the exact value "no-cache" stops caching here.
    if (pragma && pragma->equals("no-cache")) return nullptr;
    rt::Ref<NSString> dateText = headerValueForName(headers, "Date");
    // Without a Date header the base is the current time.
    rt::Ref<NSDate> base = dateText ? dateFromHttpDateString(dateText.get()) : NSDate::date();
    // A Date that cannot be read gives no base to count from: the response is not kept.
    if (!base) return nullptr;
    if (rt::Ref<NSString> cacheControl = headerValueForName(headers, "Cache-Control")) {
        std::string cc = cacheControl->utf8();
        // A substring test, so "no-store" anywhere in the header refuses caching.
        if (cc.find("no-store") != std::string::npos) return nullptr;
        // "public, max-age=300" with Date 12:00:00 GMT gives 12:05:00 GMT; a max-age that is no
        // number falls through to Expires.
        if (size_t at = cc.find("max-age="); at != std::string::npos) {
            long long seconds = 0;
            if (readInteger(std::string_view(cc).substr(at + 8), &seconds)) {
                // A max-age of 0 or less means the response may not be kept.
                if (seconds < 1) return nullptr;
                return base->dateByAddingTimeInterval(static_cast<double>(seconds));
            }
        }
    }
    rt::Ref<NSString> expiresText = headerValueForName(headers, "Expires");
    rt::Ref<NSDate> expires = expiresText ? dateFromHttpDateString(expiresText.get()) : nullptr;
    // A missing or unreadable Expires means no known lifetime.
    if (!expires) return nullptr;
    double lifetime = expires->timeIntervalSinceDate(base.get());
    if (lifetime <= 0) return nullptr;
    // The lifetime is measured on the server's own clock, Date to Expires, then added to now: Date
    // 10:00 and Expires 10:10 give now plus 600 seconds, whatever the device clock says.
    return NSDate::dateWithTimeIntervalSinceNow(lifetime);
}

rt::Ref<NSArray> AKNetworkUtilities::createArrayOfURLsfromHeader(const NSString* value) {
    if (!value) return nullptr;
    rt::Ref<NSMutableArray> urls = NSMutableArray::array();
    // Splits at single blanks; two blanks in a row leave an empty piece that the length test below
    // drops.
    rt::Ref<NSArray> pieces = value->componentsSeparatedByString(" "_ns);
    for (NSObject* piece : *pieces) {
        rt::Ref<NSString> trimmed =
            static_cast<NSString*>(piece)->stringByTrimmingCharactersInSet(NSCharacterSet::whitespaceAndNewlineCharacterSet());
        if (trimmed->length() == 0) continue;
        rt::Ref<NSURL> url = NSURL::URLWithString(trimmed.get());
        // Pieces that do not parse as URLs, or give an empty text, are skipped.
        if (url && url->absoluteString()->length() > 0) urls->addObject(url.get());
    }
    // Nil rather than an empty array when no piece was a URL.
    if (urls->count() == 0) return nullptr;
    return urls;
}

rt::Ref<NSString> AKNetworkUtilities::getImpressionTicketFromUrlPath(const NSString* path) {
    if (!path) return nullptr;
    // A leading "/" gives an empty first piece: "/aclk/a/b/c" splits into "", "aclk", "a", "b",
    // "c", and pieces 2 and 3 give "a/b".
    rt::Ref<NSArray> pieces = path->componentsSeparatedByString("/"_ns);
    if (pieces->count() < 4) return nullptr;
    return NSString::stringWithFormat("%@/%@", pieces->objectAtIndex(2), pieces->objectAtIndex(3));
}
