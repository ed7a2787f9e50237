/*
 * Checks the static helpers of AKNetworkUtilities one group at a time: adding query parameters to
 * URLs, percent-encoding and query parsing, splitting tracking headers and reading impression
 * tickets, recognizing the ad server's own addresses, reading HTTP dates, working out a cached
 * answer's expiry from headers, and looking headers up without regard to case. Small helpers build
 * URLs and ordered dictionaries from literals and print a null URL as "nil", so each case compares
 * as plain text.
 */
#include "ads/util/AKNetworkUtilities.h"

#include "ads/AdsTesting.h"
#include "ads/util/AKAdServer.h"
#include "platform/foundation/Configuration.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using tn_test::renderAdValue;

namespace {

rt::Ref<NSURL> url(std::string_view s) { return NSURL::URLWithString(s); }

std::string urlText(const rt::Ref<NSURL>& u) { return u ? u->absoluteString()->utf8() : "nil"; }

// Builds the parameter or header dictionary from pairs in the listed order; the OrderKept case
// expects the appended query in this order, so it relies on the dictionary giving its keys back in
// insertion order.
rt::Ref<NSDictionary> ordered(std::vector<std::pair<std::string, std::string>> pairs) {
    rt::Ref<NSMutableDictionary> d = NSMutableDictionary::dictionary();
    for (auto& [k, v] : pairs) d->setObjectForKey(NSString::with(v).get(), NSString::with(k).get());
    return d;
}

// New parameters go after the existing query but before adurl, and everything from adurl on is
// kept unchanged, even an adurl carrying its own ?u=1&v=2 query. An empty value gives a bare key
// without '=', and values are percent-encoded so that & and = inside a value cannot split it.
TEST(AKNetworkUtilitiesTest, AppendingParametersKeepsAdurlLast) {
    struct Case {
        const char* name;
        const char* base;
        std::vector<std::pair<std::string, std::string>> parameters;
        const char* result;
    } cases[] = {
        {"AdurlStaysLast", "http://h/p?x=1&adurl=y", {{"a", "1"}}, "http://h/p?x=1&a=1&adurl=y"},
        {"AdurlWithItsOwnQuery", "http://h/p?x=1&adurl=http://t/?u=1&v=2", {{"a", "1"}, {"b", "2"}},
         "http://h/p?x=1&a=1&b=2&adurl=http://t/?u=1&v=2"},
        {"EmptyValueWithoutEquals", "http://h/p", {{"k", ""}}, "http://h/p?k"},
        {"ValuesEncoded", "http://h/p?q=1", {{"a", "b c"}, {"d", "e&f=Ж"}}, "http://h/p?q=1&a=b%20c&d=e%26f%3D%D0%96"},
        {"OrderKept", "http://h/", {{"z", "1"}, {"a", "2"}}, "http://h/?z=1&a=2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(urlText(AKNetworkUtilities::appendQueryParametersToURL(ordered(c.parameters).get(), url(c.base).get())),
                  c.result)
            << c.name;
    // A null base URL gives a null result rather than a URL built from the parameters alone.
    EXPECT_FALSE(AKNetworkUtilities::appendQueryParametersToURL(ordered({{"a", "1"}}).get(), nullptr));
    // A null value also gives a bare key, joined to the existing x=1 with &.
    EXPECT_EQ(urlText(AKNetworkUtilities::appendQueryKeyValueToURL("k"_ns, nullptr, url("http://h/p?x=1").get())),
              "http://h/p?x=1&k");
    EXPECT_EQ(urlText(AKNetworkUtilities::appendQueryKeyValueToURL("n"_ns, NSNumber::numberWithInt(5).get(),
                                                                url("http://h/p").get())),
              "http://h/p?n=5");
}

// A space becomes %20, not +, and every reserved character is encoded, % itself included; letters,
// digits and - . _ ~ pass unchanged.
TEST(AKNetworkUtilitiesTest, EncodingAndReadingQueries) {
    EXPECT_EQ(AKNetworkUtilities::encodeURL("a b&c"_ns)->utf8(), "a%20b%26c");
    EXPECT_EQ(AKNetworkUtilities::encodeURL(NSString::with("!*'();:@&=+$,/?%#[]").get())->utf8(),
              "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
    EXPECT_EQ(AKNetworkUtilities::encodeURL("Az09-._~"_ns)->utf8(), "Az09-._~");

    // Traced pair by pair: the empty segment between && is skipped, ';' separates pairs as '&'
    // does, c is percent-decoded, d without '=' and e=1=2 with two '=' are dropped, g with the bad
    // escape %zz is dropped, and h= is kept with an empty value.
    rt::Ref<NSString> query = NSString::with("a=1&&b=2;c=%41%D0%96&d&e=1=2&F=x&g=%zz&h=");
    EXPECT_EQ(renderAdValue(AKNetworkUtilities::dictionaryFromQueryStringWithLowercaseKeys(query.get(), false).get()),
              R"({"a":"1","b":"2","c":"AЖ","F":"x","h":""})");
    EXPECT_EQ(renderAdValue(AKNetworkUtilities::dictionaryFromQueryStringWithLowercaseKeys(query.get(), true).get()),
              R"({"a":"1","b":"2","c":"AЖ","f":"x","h":""})");
    // A null query gives an empty dictionary, not null.
    EXPECT_EQ(renderAdValue(AKNetworkUtilities::dictionaryFromQueryStringWithLowercaseKeys(nullptr, true).get()), "{}");

    // This reader differs from the parser above: x=1=2 yields the text up to the second '=', a key
    // without '=' gives nil, and keys match exactly and with case, so slot finds nothing though
    // Slot=z is present.
    rt::Ref<NSURL> ad = url("http://h/p?slotname=abc&x=1=2&flag&Slot=z");
    auto value = [&](const char* key) {
        rt::Ref<NSString> v = AKNetworkUtilities::parameterValueForKeyFromURL(NSString::with(key).get(), ad.get());
        return v ? v->utf8() : "nil";
    };
    EXPECT_EQ(value("slotname"), "abc");
    EXPECT_EQ(value("x"), "1");
    EXPECT_EQ(value("flag"), "nil");
    EXPECT_EQ(value("slot"), "nil");

    // Only the text from the last '#' is cut, so a#b#c keeps a#b.
    EXPECT_EQ(AKNetworkUtilities::urlStringWithoutHashFragment("http://h/a#b#c"_ns)->utf8(), "http://h/a#b");
    EXPECT_EQ(AKNetworkUtilities::urlStringWithoutHashFragment("http://h/a"_ns)->utf8(), "http://h/a");
}

TEST(AKNetworkUtilitiesTest, TrackingHeadersAndImpressionTickets) {
    // Addresses are split on runs of spaces and tabs; leading and trailing whitespace is ignored.
    rt::Ref<NSArray> urls =
        AKNetworkUtilities::createArrayOfURLsfromHeader(NSString::with("http://a/1  http://b/2?x=1 \thttp://c/3\t").get());
    ASSERT_TRUE(urls);
    std::vector<std::string> texts;
    for (NSObject* u : *urls) texts.push_back(static_cast<NSURL*>(u)->absoluteString()->utf8());
    EXPECT_EQ(texts, (std::vector<std::string>{"http://a/1", "http://b/2?x=1", "http://c/3"}));
    // A header holding only whitespace gives null, not an empty array.
    EXPECT_FALSE(AKNetworkUtilities::createArrayOfURLsfromHeader(NSString::with("   ").get()));

    // The ticket is the two path segments after /aclk, with any further segment dropped; with one
    // segment there is no ticket.
    auto ticket = [](const char* path) {
        rt::Ref<NSString> t = AKNetworkUtilities::getImpressionTicketFromUrlPath(NSString::with(path).get());
        return t ? t->utf8() : "nil";
    };
    EXPECT_EQ(ticket("/aclk/a/b/c"), "a/b");
    EXPECT_EQ(ticket("/aclk/a/b"), "a/b");
    EXPECT_EQ(ticket("/aclk/a"), "nil");
}

TEST(AKNetworkUtilitiesTest, TellsTheLibrarysOwnAddressesApart) {
    tn::ScopedConfiguration config([](tn::Settings& s) { s.adServerBase = "https://ads.example.test:8443/"; });
    EXPECT_EQ(AKAdServer::host(), "ads.example.test");
    // The https address with the configured port counts as the library's script; the plain http
    // address without the port does not.
    EXPECT_TRUE(AKNetworkUtilities::isSDKJavaScriptURL(
        url("https://ads.example.test:8443/mads/static/sdk/native/sdk-core-v40.js").get()));
    EXPECT_FALSE(AKNetworkUtilities::isSDKJavaScriptURL(url("http://ads.example.test/mads/static/sdk/native/sdk-core-v40.js").get()));
    // Matches on the server's host even over plain http, but a parent domain of that host does not
    // match.
    EXPECT_TRUE(AKNetworkUtilities::isXFPURL(url("http://ads.example.test/gampad/ads?x=1").get()));
    EXPECT_FALSE(AKNetworkUtilities::isXFPURL(url("http://example.test/").get()));
    EXPECT_TRUE(AKNetworkUtilities::isMediationURL(url("https://h/mads/mediate?slotname=a").get()));
    EXPECT_FALSE(AKNetworkUtilities::isMediationURL(url("https://h/mads/gma?slotname=a").get()));
    // Only the lower-case akmsg scheme counts here, unlike AKNotification's parsing, which takes
    // the scheme in any case.
    EXPECT_TRUE(AKNetworkUtilities::isCommandURL(url("akmsg://x/click?u=1").get()));
    EXPECT_FALSE(AKNetworkUtilities::isCommandURL(url("AKMSG://x/click").get()));
    EXPECT_FALSE(AKNetworkUtilities::isCommandURL(url("http://x/akmsg").get()));

    // An empty string and null are both ignored, so the last non-empty agent set stays in force.
    AKNetworkUtilities::setUserAgentString("Agent/1"_ns);
    AKNetworkUtilities::setUserAgentString(NSString::string().get());
    AKNetworkUtilities::setUserAgentString(nullptr);
    EXPECT_EQ(AKNetworkUtilities::userAgentString()->utf8(), "Agent/1");
}

rt::Ref<NSDate> date(const char* text) { return AKNetworkUtilities::dateFromHttpDateString(NSString::with(text).get()); }

// 784111777 is the seconds since 1970 of Sun, 06 Nov 1994 08:49:37 GMT; the asctime-style form is
// read with one or two spaces before the day, and the two-digit year 94 as 1994.
TEST(AKNetworkUtilitiesTest, HttpDatesInTheirThreeForms) {
    for (const char* form : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sun Nov 6 08:49:37 1994", "Sun Nov  6 08:49:37 1994",
                             "Sunday, 06-Nov-94 08:49:37 GMT"}) {
        rt::Ref<NSDate> d = date(form);
        ASSERT_TRUE(d) << form;
        EXPECT_DOUBLE_EQ(d->timeIntervalSince1970(), 784111777.0) << form;
    }
    // A date must fill the whole text: trailing words, a missing weekday and time, and the empty
    // string are refused.
    for (const char* bad : {"", "yesterday", "Sun, 06 Nov 1994 08:49:37 GMT trailing", "06 Nov 1994"})
        EXPECT_FALSE(date(bad)) << bad;
}

TEST(AKNetworkUtilitiesTest, CacheLifetimeFromHeaders) {
    tn_test::ManualClock clock(784111777.0 + 5);
    const char* kDate = "Sun, 06 Nov 1994 08:49:37 GMT";  // five seconds before now
    const double now = 784111782.0;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        double expiry;  // seconds since 1970, or 0 for nil
    } cases[] = {
        {"MaxAgeZero", {{"Cache-Control", "max-age=0"}}, 0},
        {"MaxAgeFromDate", {{"Date", kDate}, {"Cache-Control", "public, max-age=60"}}, 784111777.0 + 60},
        {"MaxAgeFromNow", {{"Cache-Control", "max-age=30"}}, now + 30},
        {"NamesWithoutCase", {{"cache-control", "max-age=30"}, {"date", kDate}}, 784111777.0 + 30},
        {"NegativeMaxAge", {{"Cache-Control", "max-age=-5"}, {"Expires", "Sun, 06 Nov 1994 09:49:37 GMT"}}, 0},
        {"NoStore", {{"Cache-Control", "no-store, max-age=60"}}, 0},
        {"PragmaNoCache", {{"Pragma", "no-cache"}, {"Cache-Control", "max-age=60"}}, 0},
        {"ExpiresAfterDate", {{"Date", kDate}, {"Expires", "Sun, 06 Nov 1994 08:51:17 GMT"}}, now + 100},
        {"ExpiresBeforeDate", {{"Date", kDate}, {"Expires", "Sun, 06 Nov 1994 08:49:27 GMT"}}, 0},
        {"UnreadableMaxAgeFallsToExpires", {{"Cache-Control", "max-age=soon"}, {"Expires", "Sun, 06 Nov 1994 08:50:02 GMT"}},
         now + 20},
        {"UnreadableExpires", {{"Expires", "0"}}, 0},
        {"UnreadableDate", {{"Date", "today"}, {"Cache-Control", "max-age=60"}}, 0},
        {"Nothing", {}, 0},
    };
    for (const Case& c : cases) {
        rt::Ref<NSDate> expiry = AKNetworkUtilities::expirationDateFromHeaders(ordered(c.headers).get());
        if (c.expiry == 0) {
            EXPECT_FALSE(expiry) << c.name;
        } else {
            ASSERT_TRUE(expiry) << c.name;
            EXPECT_DOUBLE_EQ(expiry->timeIntervalSince1970(), c.expiry) << c.name;
        }
    }
}

// Names match without case in both directions; a missing name, or a null dictionary, gives null.
TEST(AKNetworkUtilitiesTest, HeaderNamesMatchWithoutCase) {
    rt::Ref<NSDictionary> headers = ordered({{"X-Adkit-Refresh-Rate", "30"}, {"content-type", "text/html"}});
    EXPECT_EQ(AKNetworkUtilities::headerValueForName(headers.get(), "x-adkit-refresh-rate")->utf8(), "30");
    EXPECT_EQ(AKNetworkUtilities::headerValueForName(headers.get(), "Content-Type")->utf8(), "text/html");
    EXPECT_FALSE(AKNetworkUtilities::headerValueForName(headers.get(), "Content-Length"));
    EXPECT_FALSE(AKNetworkUtilities::headerValueForName(nullptr, "Date"));
}

}  // namespace
