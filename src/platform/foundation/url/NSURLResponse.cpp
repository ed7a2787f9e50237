/*
 * Implements the response classes and registers their runtime methods and NSCoding support. An
 * HTTP response is built by responseWithURL from the raw field list: names are trimmed and
 * canonicalised, repeated names are joined with ", ", and the result is stored as a dictionary.
 * readFields then derives the expected length, media type and text encoding from that dictionary.
 * initWithURL and initWithCoder of the HTTP class both go through responseWithURL, so each way of
 * making an HTTP response applies the same field rules.
 */
#include "platform/foundation/url/NSURLResponse.h"

#include "platform/foundation/NSCoder.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/URLTransfer.h"
#include "platform/runtime/Runtime.h"

#include <strings.h>

#include <cctype>
#include <charconv>

namespace {
// Selectors under which the runtime reaches the accessor wrappers registered below.
const rt::Sel<long long()> expectedContentLengthSel("expectedContentLength");
const rt::Sel<NSInteger()> statusCodeSel("statusCode");
const rt::Sel<NSDictionary*()> allHeaderFieldsSel("allHeaderFields");

// Strips only spaces and tabs from both ends: "  text/html \t" becomes "text/html".
std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

std::string lowered(std::string_view s) {
    std::string out(s);
    // Each char goes through unsigned char first, because std::tolower on a negative value other
    // than EOF is undefined.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
}  // namespace

// The _r wrappers give the exact signatures the selectors expect.
TN_DEFINE_CLASS(NSURLResponse) {
    b.method<&NSURLResponse::expectedContentLength_r>(expectedContentLengthSel);
    b.adopt(NSCoding::protocol());
    b.method<&NSURLResponse::initWithCoder_r>(NSCoding::initWithCoder);
    b.method<&NSURLResponse::encodeWithCoder>(NSCoding::encodeWithCoder);
}
// Coding needs no registration here: the base class's registered wrappers call the virtual
// initWithCoder and encodeWithCoder, which this class overrides.
TN_DEFINE_CLASS(NSHTTPURLResponse) {
    b.method<&NSHTTPURLResponse::statusCode_r>(statusCodeSel);
    b.method<&NSHTTPURLResponse::allHeaderFields_r>(allHeaderFieldsSel);
}

NSURLResponse::NSURLResponse() noexcept = default;
NSURLResponse::~NSURLResponse() = default;

rt::Ref<NSURLResponse> NSURLResponse::initWithURL(const NSURL* url, const NSString* MIMEType,
                                                  long long expectedContentLength, const NSString* textEncodingName) {
    // All four values are held as given; any of them may be null.
    url_ = rt::Ref<NSURL>(const_cast<NSURL*>(url));
    mimeType_ = rt::Ref<NSString>(const_cast<NSString*>(MIMEType));
    expectedLength_ = expectedContentLength;
    textEncoding_ = rt::Ref<NSString>(const_cast<NSString*>(textEncodingName));
    return rt::Ref<NSURLResponse>(this);
}

NSURLResponse* NSURLResponse::initWithCoder(NSCoder* coder) {
    rt::Ref<NSURL> url = coder->decodeObjectOfClassForKey<NSURL>("URL"_ns);
    rt::Ref<NSString> type = coder->decodeObjectOfClassForKey<NSString>("MIMEType"_ns);
    rt::Ref<NSString> encoding = coder->decodeObjectOfClassForKey<NSString>("textEncodingName"_ns);
    // A missing length key decodes as NSURLResponseUnknownLength (-1), not as 0.
    const long long length = coder->containsValueForKey("expectedContentLength"_ns)
                                 ? coder->decodeIntegerForKey("expectedContentLength"_ns)
                                 : NSURLResponseUnknownLength;
    // Checked once after all decodes, so a failed decode leaves the receiver unchanged and answers
    // null.
    if (coder->error()) return nullptr;
    initWithURL(url.get(), type.get(), length, encoding.get());
    return this;
}

void NSURLResponse::encodeWithCoder(NSCoder* coder) {
    coder->encodeObjectForKey(url_.get(), "URL"_ns);
    coder->encodeObjectForKey(mimeType_.get(), "MIMEType"_ns);
    coder->encodeIntegerForKey(expectedLength_, "expectedContentLength"_ns);
    coder->encodeObjectForKey(textEncoding_.get(), "textEncodingName"_ns);
}

std::string NSURLResponse::description() const {
    return "<" + getClass()->name() + " " + (url_ ? url_->description() : std::string("(null)")) + ">";
}

NSHTTPURLResponse::NSHTTPURLResponse() noexcept = default;
NSHTTPURLResponse::~NSHTTPURLResponse() = default;

// Exact codes are tried first, then the hundreds: 404 finds "not found"; 418 is absent, 418 / 100
// is 4, so "client error". Any class other than 1 to 4, including 0, negative codes and 6xx, falls
// to "server error".
rt::Ref<NSString> NSHTTPURLResponse::localizedStringForStatusCode(NSInteger statusCode) {
    static const std::pair<NSInteger, const char*> kTexts[] = {
        {100, "continue"}, {101, "switching protocols"}, {200, "no error"}, {201, "created"}, {202, "accepted"},
        {203, "non-authoritative information"}, {204, "no content"}, {205, "reset content"}, {206, "partial content"},
        {300, "multiple choices"}, {301, "moved permanently"}, {302, "found"}, {303, "see other"}, {304, "not modified"},
        {305, "needs proxy"}, {307, "temporarily redirected"}, {400, "bad request"}, {401, "unauthorized"},
        {402, "payment required"}, {403, "forbidden"}, {404, "not found"}, {405, "method not allowed"},
        {406, "unacceptable"}, {407, "proxy authentication required"}, {408, "request timed out"}, {409, "conflict"},
        {410, "no longer exists"}, {411, "length required"}, {412, "precondition failed"}, {413, "request too large"},
        {414, "requested URL too long"}, {415, "unsupported media type"}, {416, "requested range not satisfiable"},
        {417, "expectation failed"}, {500, "internal server error"}, {501, "unimplemented"}, {502, "bad gateway"},
        {503, "service unavailable"}, {504, "gateway timed out"}, {505, "unsupported version"},
    };
    for (const auto& [code, text] : kTexts)
        if (code == statusCode) return NSString::with(text);
    switch (statusCode / 100) {
    case 1: return NSString::with("informational");
    case 2: return NSString::with("success");
    case 3: return NSString::with("redirected");
    case 4: return NSString::with("client error");
    default: return NSString::with("server error");
    }
}

// Upper-cases the first letter and each one after a hyphen and lower-cases the rest:
// "content-TYPE" becomes "Content-Type" and "www-authenticate" becomes "Www-Authenticate".
std::string NSHTTPURLResponse::canonicalHeaderName(std::string_view name) {
    std::string out(name);
    bool start = true;
    for (char& c : out) {
        auto u = static_cast<unsigned char>(c);
        c = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
        start = c == '-';
    }
    return out;
}

rt::Ref<NSHTTPURLResponse> NSHTTPURLResponse::responseWithURL(const NSURL* url, NSInteger statusCode,
                                                              const HeaderFields& fields) {
    auto dict = NSMutableDictionary::dictionary();
    for (const auto& [name, value] : fields) {
        // Trimming before canonicalising makes " accept" and "ACCEPT" land on the same key,
        // "Accept".
        auto key = NSString::with(canonicalHeaderName(trimmed(name)));
        auto text = NSString::with(trimmed(value));
        // A repeated name is joined to the earlier value in arrival order: Set-Cookie "a" then
        // Set-Cookie "b" gives "a, b".
        if (auto* earlier = rt::as<NSString>(dict->objectForKey(key.get())))
            text = NSString::with(earlier->utf8() + ", " + text->utf8());
        dict->setObjectForKey(text.get(), key.get());
    }
    auto r = alloc();
    r->url_ = rt::Ref<NSURL>(const_cast<NSURL*>(url));
    r->status_ = statusCode;
    // The response is filled directly rather than through an init, and readFields must follow this
    // line because it reads only fields_.
    r->fields_ = rt::static_ref_cast<NSDictionary>(dict->copy());
    r->readFields();
    return r;
}

rt::Ref<NSHTTPURLResponse> NSHTTPURLResponse::initWithURL(const NSURL* url, NSInteger statusCode, const NSString*,
                                                          const NSDictionary* headerFields) {
    HeaderFields fields;
    if (headerFields)
        for (auto [key, value] : *headerFields) fields.emplace_back(key->description(), value->description());
    // A temporary response applies the field rules and its fields are moved onto the receiver;
    // readFields runs again because the derived values were set on made, not on the receiver.
    auto made = responseWithURL(url, statusCode, fields);
    url_ = made->url_;
    status_ = made->status_;
    fields_ = made->fields_;
    readFields();
    return rt::Ref<NSHTTPURLResponse>(this);
}

NSHTTPURLResponse* NSHTTPURLResponse::initWithCoder(NSCoder* coder) {
    rt::Ref<NSURL> url = coder->decodeObjectOfClassForKey<NSURL>("URL"_ns);
    const NSInteger status = coder->decodeIntegerForKey("statusCode"_ns);
    rt::Ref<NSDictionary> fields = coder->decodeObjectOfClassForKey<NSDictionary>("allHeaderFields"_ns);
    // A decode failure is answered before the fields are examined.
    if (coder->error()) return nullptr;
    // Every name and value must be a string; the first one that is not fails the coder with
    // NSCoderReadCorruptError and answers null before the receiver changes.
    if (fields) {
        for (auto [name, value] : *fields) {
            if (!rt::as<NSString>(name) || !rt::as<NSString>(value)) {
                coder->failWithCode(NSCoderReadCorruptError, "a header field of an archived response is not text");
                return nullptr;
            }
        }
    }
    // Decoded fields are rebuilt through initWithURL, so names are canonicalised again and the
    // length, media type and encoding are derived anew rather than decoded.
    initWithURL(url.get(), status, nullptr, fields.get());
    return this;
}

// Only the URL, status and fields are written; the base class's media type, encoding and length
// keys are not, since decoding derives them from the fields.
void NSHTTPURLResponse::encodeWithCoder(NSCoder* coder) {
    coder->encodeObjectForKey(url_.get(), "URL"_ns);
    coder->encodeIntegerForKey(status_, "statusCode"_ns);
    coder->encodeObjectForKey(fields_.get(), "allHeaderFields"_ns);
}

void NSHTTPURLResponse::readFields() {
    // Derived values are reset first so a response read again with fewer fields keeps no stale
    // ones.
    expectedLength_ = NSURLResponseUnknownLength;
    mimeType_ = nullptr;
    textEncoding_ = nullptr;
    auto chunked = valueForHTTPHeaderField("Transfer-Encoding");
    auto length = valueForHTTPHeaderField("Content-Length");
    // Content-Length counts only when Transfer-Encoding is absent; any Transfer-Encoding value,
    // chunked or not, leaves the length unknown.
    if (length && !chunked) {
        std::string text = length->utf8();
        long long value = -1;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must parse as a non-negative decimal: "1024" gives 1024, while "12abc",
        // "-5" or a number too large for long long leave -1.
        if (ec == std::errc() && end == text.data() + text.size() && value >= 0) expectedLength_ = value;
    }
    if (auto type = valueForHTTPHeaderField("Content-Type")) {
        std::string text = type->utf8();
        // The media type is the text before the first ';', trimmed and lower-cased; with no ';'
        // semi is npos and substr takes the whole text.
        size_t semi = text.find(';');
        mimeType_ = NSString::with(lowered(trimmed(std::string_view(text).substr(0, semi))));
        while (semi != std::string::npos) {
            size_t next = text.find(';', semi + 1);
            // Each parameter runs from just after one ';' to the next ';' or to the end.
            std::string param = trimmed(std::string_view(text).substr(semi + 1, next == std::string::npos ? std::string::npos : next - semi - 1));
            // size() > 8 demands a value after "charset=", whose name is matched without letter
            // case; if several charset parameters appear the last wins. "text/html;
            // Charset=\"UTF-8\"" gives media type "text/html" and encoding "utf-8".
            if (param.size() > 8 && ::strncasecmp(param.c_str(), "charset=", 8) == 0) {
                std::string value = param.substr(8);
                // Quotes are removed only when both ends carry one; a lone '"' stays.
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
                textEncoding_ = NSString::with(lowered(value));
            }
            semi = next;
        }
    }
}

rt::Ref<NSString> NSHTTPURLResponse::valueForHTTPHeaderField(std::string_view name) const {
    // No dictionary reads as no field.
    if (!fields_) return nullptr;
    // Linear scan comparing each key's description with sameHeaderName; the first match wins.
    for (auto [key, value] : *fields_) {
        std::string k = key->description();
        if (url_detail::sameHeaderName(k, name))
            return rt::Ref<NSString>(rt::as<NSString>(value));
    }
    return nullptr;
}

rt::Ref<NSString> NSHTTPURLResponse::valueForHTTPHeaderField(const NSString* name) const {
    // A null name answers nil.
    return name ? valueForHTTPHeaderField(name->utf8()) : nullptr;
}

std::string NSHTTPURLResponse::description() const {
    // A 404 response ends its description with "{ status 404 }>".
    return "<" + getClass()->name() + " " + (url_ ? url_->description() : std::string("(null)")) + " { status " +
           std::to_string(status_) + " }>";
}
