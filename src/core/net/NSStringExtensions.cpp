/*
 * Escapes query values byte by byte and pulls parameter values out of text through the string's
 * substring search, in UTF-16 positions. Each lookup narrows in steps: find an anchor, search only
 * the tail after it, then cut the value at a quote or separator.
 */
#include "core/net/NSStringExtensions.h"

#include <string>

namespace Extensions {

namespace {

constexpr NSUInteger kNotFound = NSNotFound;

bool found(NSRange r) { return r.location != kNotFound; }
NSUInteger endOf(NSRange r) { return r.location + r.length; }

// "from" must be at most the length; callers pass the end of a range found in the same string.
NSRange rangeFrom(const NSString* s, NSUInteger from) { return NSRange{from, s->length() - from}; }

// The position of the first of `units` at or after `from`, or the end of the string.
NSUInteger firstOf(const NSString* s, NSUInteger from, std::u16string_view units) {
    std::u16string_view text = s->view();
    size_t at = text.find_first_of(units, from);
    return at == std::u16string_view::npos ? s->length() : at;
}

rt::Ref<NSString> joined(std::string_view prefix, const NSString* name, std::string_view suffix = {}) {
    return NSString::with(std::string(prefix) + name->utf8() + std::string(suffix));
}

}  // namespace

rt::Ref<NSString> URLEncodedString(const NSString* string) {
    if (!string) return nullptr;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Works on UTF-8 bytes, so a non-ASCII character gives one "%XX" per byte; a space gives
    // "%20".
    for (unsigned char c : string->utf8()) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return NSString::with(out);
}

rt::Ref<NSString> formValueByName(const NSString* string, const NSString* name) {
    if (!string || !name) return nullptr;
    NSRange field = string->rangeOfString(joined("name=\"", name, "\"").get());
    if (!found(field)) return nullptr;
    NSRange value = string->rangeOfString(NSString::with("value=\"").get(), NSCaseInsensitiveSearch,
                                          rangeFrom(string, endOf(field)));
    if (!found(value)) return nullptr;
    // An empty value, value="", gives an empty string, since the quote is found right where the
    // value starts.
    NSRange quote = string->rangeOfString(NSString::with("\"").get(), 0, rangeFrom(string, endOf(value)));
    if (!found(quote)) return nullptr;
    return string->substringWithRange(NSRange{endOf(value), quote.location - endOf(value)});
}

rt::Ref<NSString> valueFromLinkModifiedByName(const NSString* string, const NSString* link, const NSString* name) {
    if (!string || !link || !name) return nullptr;
    if (!found(string->rangeOfString(joined("&", name).get()))) return nullptr;
    NSRange at = string->rangeOfString(link);
    if (!found(at)) return nullptr;
    // Searching only after the link ties the parameter to it; an "&name=" before the link is
    // ignored, although it satisfies the check above.
    NSRange param = string->rangeOfString(joined("&", name, "=").get(), NSCaseInsensitiveSearch, rangeFrom(string, endOf(at)));
    if (!found(param)) return nullptr;
    // Only a double quote ends the value, so after "&a=" in &a=1&b=2" the value is "1&b=2".
    NSUInteger end = firstOf(string, endOf(param), u"\"");
    return string->substringWithRange(NSRange{endOf(param), end - endOf(param)});
}

rt::Ref<NSString> valueFromLinkByName(const NSString* string, const NSString* link, const NSString* name) {
    if (!string || !link || !name) return nullptr;
    NSRange at = string->rangeOfString(link);
    if (!found(at)) return nullptr;
    NSRange param{kNotFound, 0};
    // Each lead is tried over the whole tail before the next, so an "&name=" anywhere after the
    // link wins over an earlier "?name=".
    for (std::string_view lead : {"&", "?", "#"}) {
        param = string->rangeOfString(joined(lead, name, "=").get(), NSCaseInsensitiveSearch, rangeFrom(string, endOf(at)));
        if (found(param)) break;
    }
    if (!found(param)) return nullptr;
    // With link "x" and name "id", in "x?id=5&k=1" no "&id=" is found, "?id=" is, and the value
    // stops at "&": "5".
    NSUInteger end = firstOf(string, endOf(param), u"&\"");
    return string->substringWithRange(NSRange{endOf(param), end - endOf(param)});
}

bool isEmpty(const NSString* string) { return string && string->length() == 0; }

bool isNotNillOrEmpty(const NSString* string) { return string && string->length() > 0; }

}  // namespace Extensions
