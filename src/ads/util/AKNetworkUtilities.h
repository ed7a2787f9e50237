// The ad library's small network services, all class operations: building and reading query
// strings, percent-encoding, HTTP dates and cache lifetimes, reading response headers, the
// tracking-URL lists of the ad server's headers, impression tickets, and the tests that tell the
// library's own addresses (mediation, the builder script, the publisher ad server, in-ad
// commands) apart. Header names are matched without regard to letter case, as HTTP defines
// them. Any thread: the stored user agent and the date parsers are guarded by locks.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

#include <string_view>

class NSArray;
class NSDate;
class NSDictionary;
class NSMutableDictionary;
class NSString;
class NSURL;
class NSURLResponse;

class AKNetworkUtilities : public NSObject {
    TN_DECLARE_CLASS(AKNetworkUtilities, NSObject)
public:
    // The scheme of in-ad commands ("akmsg://any-host/command?parameters").
    static constexpr std::string_view kCommandScheme = "akmsg";

    // Telling addresses apart
    // The text contains "mediate?". Offered to callers; nothing in the library asks.
    static bool isMediationURL(const NSURL* url);
    // The ad-URL builder script's own address on the ad server. Offered to callers.
    static bool isSDKJavaScriptURL(const NSURL* url);
    // The host is the ad server's. Offered to callers.
    static bool isXFPURL(const NSURL* url);
    // The scheme is exactly "akmsg" (letter case counts).
    static bool isCommandURL(const NSURL* url);

    // The user agent of the library's own requests (nil until a web view reports one)
    static rt::Ref<NSString> userAgentString();
    // Keeps a copy when the text is non-empty and differs from the one kept.
    static void setUserAgentString(const NSString* userAgent);

    // Query strings
    // appendQueryParametersToURL with the one pair; a nil value counts as the empty text.
    static rt::Ref<NSURL> appendQueryKeyValueToURL(const NSString* key, const NSObject* value, const NSURL* url);
    // Appends each key (as it is) and its percent-encoded value in the dictionary's order, a
    // key with an empty value without "="; "&adurl=" and what follows it stays last. Nil for a
    // nil URL or a result that is no URL.
    static rt::Ref<NSURL> appendQueryParametersToURL(const NSDictionary* parameters, const NSURL* url);
    // The pairs of a query ("&" or ";" between them), percent escapes undone; pieces that do
    // not split at "=" into exactly two parts, or do not unescape, are left out.
    static rt::Ref<NSMutableDictionary> dictionaryFromQueryStringWithLowercaseKeys(const NSString* query,
                                                                                   bool lowercaseKeys);
    // UTF-8 percent-encoding of everything but letters, digits and "-._~".
    static rt::Ref<NSString> encodeURL(const NSString* text);
    // The raw value of the first "key=value" part of the URL's query with exactly that key.
    static rt::Ref<NSString> parameterValueForKeyFromURL(const NSString* key, const NSURL* url);
    // The text before its last "#".
    static rt::Ref<NSString> urlStringWithoutHashFragment(const NSString* text);

    // Responses and their headers
    // The header fields of an HTTP response, nil for any other.
    static rt::Ref<NSDictionary> headersFromResponse(const NSURLResponse* response);
    // A header's value by name, letter case ignored; nil when absent or not text.
    static rt::Ref<NSString> headerValueForName(const NSDictionary* headers, std::string_view name);
    // An HTTP date in any of its three forms (RFC 1123, asctime, RFC 850); nil otherwise.
    static rt::Ref<NSDate> dateFromHttpDateString(const NSString* text);
    // Until when a response may be served again (Pragma, Cache-Control, Date, Expires); nil
    // when it may not be kept.
    static rt::Ref<NSDate> expirationDateFromHeaders(const NSDictionary* headers);
    // The URLs of a tracking header: pieces between single blanks, trimmed, that are URLs;
    // nil when there are none.
    static rt::Ref<NSArray> createArrayOfURLsfromHeader(const NSString* value);
    // "a/b" from the path "/aclk/a/b/c": its third and fourth pieces; nil for shorter paths.
    static rt::Ref<NSString> getImpressionTicketFromUrlPath(const NSString* path);

    AKNetworkUtilities() noexcept = default;
};
