/*
 * Converts property lists between objects and XML through libxml2, and hands the binary format to
 * plist_detail. Writer walks the object graph and emits one element per value into an in-memory
 * buffer. Reader walks a parsed document tree and builds objects whose mutability follows the read
 * options. The public entry points use these two: the validity check writes the output and
 * discards it, writing returns data or an NSError, and reading first checks for a binary header
 * and only otherwise parses XML. Both directions stop past 512 levels of nesting. Both report
 * failure as a fault string that becomes the NSError's description.
 */
#include "platform/foundation/NSPropertyListSerialization.h"

#include "platform/foundation/detail/BinaryPropertyList.h"
#include "platform/foundation/detail/CLocale.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSMutableString.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

TN_DEFINE_CLASS(NSPropertyListSerialization) {}

namespace {

// libxml2's globals are set up once, before threads use it.
void initLibxml() {
    static std::once_flag once;
    // call_once makes concurrent first calls wait until one of them has finished xmlInitParser, so
    // no thread parses before the setup is done.
    std::call_once(once, [] { xmlInitParser(); });
}

rt::Ref<NSError> makeError(NSInteger code, const std::string& description) {
    // The fault text goes into the user info under NSLocalizedDescriptionKey, in the Cocoa error
    // domain.
    return NSError::errorWithDomain(NSCocoaErrorDomain.get(), code,
                                    NSDictionary::with({{NSLocalizedDescriptionKey, description}}).get());
}

// libxml2's messages end in a line break.
std::string trimmedMessage(const char* message) {
    std::string m(message);
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    return m;
}

// Base64 (RFC 4648, with padding).
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each full 3-byte group becomes 4 characters. For example, "Man" is 0x4D616E, whose 6-bit fields
// 19, 22, 5 and 46 give "TWFu". A trailing single byte gives 2 characters plus "==", and two
// trailing bytes give 3 characters plus "=", so "M" becomes "TQ==".
std::string base64Encode(std::string_view bytes) {
    std::string out;
    // This reserves the exact output length: 4 characters for every 3 bytes, rounded up.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        for (int s : {18, 12, 6, 0}) out.push_back(kBase64[(v >> s) & 63]);
    }
    if (size_t rest = bytes.size() - i) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | (rest == 2 ? uint32_t(uint8_t(bytes[i + 1])) << 8 : 0);
        out.push_back(kBase64[(v >> 18) & 63]);
        out.push_back(kBase64[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kBase64[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// White space is skipped; any other character outside the alphabet, or padding in the middle,
// fails.
std::optional<std::string> base64Decode(std::string_view text) {
    std::string out;
    // acc collects 6 bits per character, and a byte is emitted once 8 or more bits are pending.
    // After each step at most 13 low bits are read, so the high bits that fall off the 32-bit
    // shift are never needed. Bits left over at the end (fewer than 8) are the padding and are
    // dropped.
    uint32_t acc = 0;
    int bits = 0;
    bool padded = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '=') {
            padded = true;
            continue;
        }
        const char* at = std::strchr(kBase64, c);
        // strchr finds the alphabet's terminating NUL when c is '\0', so !c is what rejects a NUL
        // byte. Any alphabet character after an '=' fails as padding in the middle.
        if (!at || !c || padded) return std::nullopt;
        acc = (acc << 6) | uint32_t(at - kBase64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

// Dates: whole seconds in UTC, "YYYY-MM-DDTHH:MM:SSZ", of the years 1 to 9999 that the form has
// four digits for; nothing for another date (not a number, infinite or out of those years), which
// the reader would refuse.
constexpr double kFirstXMLDate = -62135596800.0;   // 0001-01-01T00:00:00Z, in seconds since 1970
constexpr double kPastLastXMLDate = 253402300800.0;  // 10000-01-01T00:00:00Z

std::optional<std::string> formatDate(const NSDate* date) {
    // floor rounds toward negative infinity, so -0.5 s is written as 1969-12-31T23:59:59Z and 1.7
    // s as 00:00:01Z. The fraction is lost on writing.
    double unixSeconds = std::floor(date->timeIntervalSince1970());
    // Checked before the conversion, which is undefined for a value time_t cannot hold.
    if (!(unixSeconds >= kFirstXMLDate && unixSeconds < kPastLastXMLDate)) return std::nullopt;
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[48];
    // %04d keeps years below 1000 at four digits, for example "0099-…", which is the width the
    // reader's %4d expects.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::optional<double> parseDate(std::string_view text) {
    int year, month, day, hour = 0, minute = 0, second = 0, used = 0;
    std::string s(text);
    // %n is not counted in sscanf's return value, so exactly 6 means every field was read, and
    // used is then the length of the matched prefix.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &used) != 6)
        return std::nullopt;
    double fraction = 0;
    std::string_view rest = text.substr(static_cast<size_t>(used));
    // An optional fraction is a '.' followed by at least one digit. For example,
    // "2001-01-01T00:00:00.5Z" yields 978307200 + 0.5.
    if (!rest.empty() && rest[0] == '.') {
        size_t digits = 1;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        if (digits == 1) return std::nullopt;
        // The locale object is scoped around strtod, whose decimal point otherwise follows the
        // process locale.
        rt::detail::CNumericLocale cLocale;
        fraction = std::strtod(std::string(rest.substr(0, digits)).c_str(), nullptr);
        rest.remove_prefix(digits);
    }
    // The text must end in exactly "Z" after the time or fraction, so offsets such as "+01:00"
    // fail. Second 60 admits a leap second. Days are checked only against 31, and timegm
    // normalizes the fields, so an out-of-range day rolls into the next month.
    if (rest != "Z" || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    return static_cast<double>(timegm(&utc)) + fraction;
}

// std::to_chars without a precision gives the shortest text that reads back to the same double, so
// 0.1 is written as "0.1". NaN and the infinities get the words that parseReal accepts.
std::string formatReal(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "+infinity" : "-infinity";
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return std::string(text, end);
}

std::optional<double> parseReal(std::string_view text) {
    if (text == "nan") return NAN;
    // Several spellings of infinity are accepted on reading, although only "+infinity" and
    // "-infinity" are ever written.
    if (text == "+infinity" || text == "infinity" || text == "inf" || text == "+inf") return INFINITY;
    if (text == "-infinity" || text == "-inf") return -INFINITY;
    double v = 0;
    const char* first = text.data();
    // std::from_chars rejects a leading '+', so it is skipped here. The first == end test then
    // fails for "" and "+".
    if (!text.empty() && text[0] == '+') ++first;
    auto [end, ec] = std::from_chars(first, text.data() + text.size(), v);
    // Trailing characters and values outside the range of a double both fail; from_chars reports
    // the latter as an error.
    if (ec != std::errc() || end != text.data() + text.size() || first == end) return std::nullopt;
    return v;
}

// An integer in decimal or, with "0x", hexadecimal; negative values down to the smallest 64-bit
// value, positive ones up to the largest unsigned one.
rt::Ref<NSNumber> parseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // Only text longer than "0x" loses the prefix. A bare "0x" is read in base 10 as "0", stops at
    // 'x' and fails the end check.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    unsigned long long magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return nullptr;
    if (negative) {
        // The magnitude 2^63 is allowed only when negative and maps straight to LLONG_MIN, because
        // negating it as a long long would overflow. So "-9223372036854775808" reads, and
        // "-9223372036854775809" fails.
        if (magnitude > static_cast<unsigned long long>(LLONG_MAX) + 1) return nullptr;
        return NSNumber::numberWithLongLong(magnitude == static_cast<unsigned long long>(LLONG_MAX) + 1
                                                ? LLONG_MIN
                                                : -static_cast<long long>(magnitude));
    }
    // Positive values above LLONG_MAX, such as "18446744073709551615", become unsigned numbers.
    // Everything else becomes a signed long long.
    if (magnitude > static_cast<unsigned long long>(LLONG_MAX)) return NSNumber::numberWithUnsignedLongLong(magnitude);
    return NSNumber::numberWithLongLong(static_cast<long long>(magnitude));
}

// Characters XML 1.0 cannot carry, even escaped.
bool holdsForbiddenCharacter(const NSString* s) {
    // The check runs over UTF-16 units, so surrogate halves pass, and only C0 controls other than
    // tab, LF and CR, plus U+FFFE and U+FFFF, are refused.
    for (unichar u : s->view()) {
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF) return true;
    }
    return false;
}

// ---- Writing --------------------------------------------------------------------------------

class Writer {
public:
    // buffer_ is declared before writer_, so it is created first and the writer is attached to it.
    // If the buffer cannot be made, the writer stays null, and write reports this as "out of
    // memory".
    Writer() : buffer_(xmlBufferCreate()), writer_(buffer_ ? xmlNewTextWriterMemory(buffer_, 0) : nullptr) {}
    ~Writer() {
        // The writer is freed before the buffer it writes into.
        if (writer_) xmlFreeTextWriter(writer_);
        if (buffer_) xmlBufferFree(buffer_);
    }

    rt::Ref<NSData> write(const NSObject* plist, std::string& fault) {
        if (!writer_) {
            fault = "out of memory";
            return nullptr;
        }
        // Each nesting level is indented by one tab.
        xmlTextWriterSetIndent(writer_, 1);
        xmlTextWriterSetIndentString(writer_, BAD_CAST "\t");
        bool ok = xmlTextWriterStartDocument(writer_, "1.0", "UTF-8", nullptr) >= 0 &&
                  xmlTextWriterWriteDTD(writer_, BAD_CAST "plist", BAD_CAST "-//Apple//DTD PLIST 1.0//EN",
                                        BAD_CAST "http://www.apple.com/DTDs/PropertyList-1.0.dtd", nullptr) >= 0 &&
                  xmlTextWriterStartElement(writer_, BAD_CAST "plist") >= 0 &&
                  xmlTextWriterWriteAttribute(writer_, BAD_CAST "version", BAD_CAST "1.0") >= 0;
        // value sets fault whenever it fails on the content itself. A failure of libxml2's own
        // calls leaves fault empty and gets the generic message below.
        if (!ok || !value(plist, fault, 0) || xmlTextWriterEndElement(writer_) < 0 || xmlTextWriterEndDocument(writer_) < 0) {
            if (fault.empty()) fault = "the XML writer failed";
            return nullptr;
        }
        // The flush moves pending output into buffer_ before its bytes are copied into the NSData.
        xmlTextWriterFlush(writer_);
        return NSData::dataWithBytes(xmlBufferContent(buffer_), static_cast<NSUInteger>(xmlBufferLength(buffer_)));
    }

private:
    bool element(const char* name, const std::string& text) {
        return xmlTextWriterWriteElement(writer_, BAD_CAST name, BAD_CAST text.c_str()) >= 0;
    }
    bool empty(const char* name) {
        return xmlTextWriterStartElement(writer_, BAD_CAST name) >= 0 && xmlTextWriterEndElement(writer_) >= 0;
    }
    bool text(const char* name, const NSString* s, std::string& fault) {
        if (holdsForbiddenCharacter(s)) {
            fault = "a string holds a control character that XML cannot carry";
            return false;
        }
        return element(name, s->utf8());
    }

    // Every value is a leaf element or a container that recurses with depth + 1. Containers stop
    // past 512 levels so that deep input cannot exhaust the stack.
    bool value(const NSObject* v, std::string& fault, int depth) {
        if (depth > 512) {
            fault = "the property list is nested too deeply";
            return false;
        }
        if (!v) {
            fault = "nil is not a property-list value";
            return false;
        }
        if (auto* s = rt::as<NSString>(v)) return text("string", s, fault);
        if (auto* n = rt::as<NSNumber>(v)) {
            // Booleans are NSNumbers too, so the check for the two boolean constants must come
            // before the numeric cases. Otherwise true would be written as <integer>1</integer>.
            if (n->isBoolean()) return empty(n->boolValue() ? "true" : "false");
            if (n->isFloatingPoint()) return element("real", formatReal(n->doubleValue()));
            // Unsigned numbers are read as unsigned so that 2^64 - 1 is written as
            // 18446744073709551615 and not as -1.
            if (n->isUnsigned()) return element("integer", std::to_string(n->unsignedLongLongValue()));
            return element("integer", std::to_string(n->longLongValue()));
        }
        if (auto* d = rt::as<NSDate>(v)) {
            std::optional<std::string> text = formatDate(d);
            if (!text) {
                fault = "a date is outside the years 1 to 9999 that XML dates hold";
                return false;
            }
            return element("date", *text);
        }
        // The whole base64 text goes on one line, with no wrapping.
        if (auto* d = rt::as<NSData>(v)) return element("data", base64Encode(d->view()));
        if (auto* a = rt::as<NSArray>(v)) {
            // Empty containers are written as a self-closed element rather than a start/end pair
            // with an indented blank inside.
            if (a->count() == 0) return empty("array");
            if (xmlTextWriterStartElement(writer_, BAD_CAST "array") < 0) return false;
            for (NSObject* item : *a) {
                if (!value(item, fault, depth + 1)) return false;
            }
            return xmlTextWriterEndElement(writer_) >= 0;
        }
        if (auto* d = rt::as<NSDictionary>(v)) {
            if (d->count() == 0) return empty("dict");
            if (xmlTextWriterStartElement(writer_, BAD_CAST "dict") < 0) return false;
            for (auto [key, item] : *d) {
                // Keys must be strings, and they are checked for forbidden characters just as
                // string values are.
                auto* k = rt::as<NSString>(key);
                if (!k) {
                    fault = "a dictionary key is not a string";
                    return false;
                }
                if (!text("key", k, fault) || !value(item, fault, depth + 1)) return false;
            }
            return xmlTextWriterEndElement(writer_) >= 0;
        }
        // The class name in the message tells the caller which object could not be written.
        fault = "an object of class " + v->getClass()->name() + " is not a property-list value";
        return false;
    }

    xmlBufferPtr buffer_;
    xmlTextWriterPtr writer_;
};

// ---- Reading --------------------------------------------------------------------------------

class Reader {
public:
    explicit Reader(NSPropertyListReadOptions options) : options_(options) {}

    // The root must be <plist> and must hold exactly one element. That element's value is the
    // result.
    rt::Ref<NSObject> read(xmlNodePtr root, std::string& fault) {
        if (!root || std::strcmp(reinterpret_cast<const char*>(root->name), "plist") != 0) {
            fault = "the document is not a property list (its root is not <plist>)";
            return nullptr;
        }
        xmlNodePtr only = nullptr;
        for (xmlNodePtr c = root->children; c; c = c->next) {
            // isElement returns false both for nodes to skip and for stray text; only a non-empty
            // fault means the latter.
            if (!isElement(c, fault)) {
                if (!fault.empty()) return nullptr;
                continue;
            }
            if (only) {
                fault = "<plist> holds more than one value";
                return nullptr;
            }
            only = c;
        }
        if (!only) {
            fault = "<plist> holds no value";
            return nullptr;
        }
        return value(only, fault, 0);
    }

private:
    // Any option other than NSPropertyListImmutable makes arrays and dictionaries mutable. Only
    // NSPropertyListMutableContainersAndLeaves also makes strings and data mutable. Numbers, dates
    // and dictionary keys are always immutable.
    bool containersMutable() const { return options_ != NSPropertyListImmutable; }
    bool leavesMutable() const { return options_ == NSPropertyListMutableContainersAndLeaves; }

    // Elements count; comments, processing instructions and white space between them do not;
    // other text does not belong there.
    static bool isElement(xmlNodePtr n, std::string& fault) {
        if (n->type == XML_ELEMENT_NODE) return true;
        // Text counts as stray only if it holds a non-white-space character. Comment and
        // processing-instruction nodes fall through to the skip result.
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            for (const xmlChar* c = n->content; c && *c; ++c) {
                if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') {
                    fault = "text stands between the elements of a property list";
                    return false;
                }
            }
        }
        return false;
    }

    // Direct text and CDATA children are joined, so "a<!--x-->b" reads as "ab".
    static std::string content(xmlNodePtr n) {
        std::string out;
        for (xmlNodePtr c = n->children; c; c = c->next) {
            if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
                out += reinterpret_cast<const char*>(c->content);
        }
        return out;
    }

    static bool hasElementChildren(xmlNodePtr n) {
        for (xmlNodePtr c = n->children; c; c = c->next) {
            if (c->type == XML_ELEMENT_NODE) return true;
        }
        return false;
    }

    static std::string trimmed(std::string s) {
        size_t b = s.find_first_not_of(" \t\r\n");
        if (b == std::string::npos) return {};
        size_t e = s.find_last_not_of(" \t\r\n");
        return s.substr(b, e - b + 1);
    }

    rt::Ref<NSString> string(const std::string& utf8) {
        if (leavesMutable()) return NSMutableString::with(utf8);
        return NSString::with(utf8);
    }

    rt::Ref<NSObject> value(xmlNodePtr n, std::string& fault, int depth) {
        if (depth > 512) {
            fault = "the property list is nested too deeply";
            return nullptr;
        }
        std::string_view name = reinterpret_cast<const char*>(n->name);
        // Only containers may hold child elements. Every leaf is read from its text alone.
        if (name != "dict" && name != "array" && hasElementChildren(n)) {
            fault = "<" + std::string(name) + "> holds elements";
            return nullptr;
        }
        // String content is taken untrimmed, because white space inside <string> is part of the
        // value. The numeric and date forms are trimmed first.
        if (name == "string") return string(content(n));
        if (name == "integer") {
            rt::Ref<NSNumber> number = parseInteger(trimmed(content(n)));
            // The message quotes the raw content, before trimming.
            if (!number) fault = "<integer> holds no whole number in range: \"" + content(n) + "\"";
            return number;
        }
        if (name == "real") {
            std::optional<double> v = parseReal(trimmed(content(n)));
            if (!v) {
                fault = "<real> holds no number: \"" + content(n) + "\"";
                return nullptr;
            }
            return NSNumber::numberWithDouble(*v);
        }
        if (name == "true" || name == "false") {
            if (!trimmed(content(n)).empty()) {
                fault = "<" + std::string(name) + "/> holds text";
                return nullptr;
            }
            return NSNumber::numberWithBool(name == "true");
        }
        if (name == "date") {
            std::optional<double> seconds = parseDate(trimmed(content(n)));
            if (!seconds) {
                fault = "<date> holds no date of the form 2001-01-01T00:00:00Z: \"" + content(n) + "\"";
                return nullptr;
            }
            return NSDate::dateWithTimeIntervalSince1970(*seconds);
        }
        if (name == "data") {
            // The data is not trimmed, because base64Decode itself skips white space.
            std::optional<std::string> bytes = base64Decode(content(n));
            if (!bytes) {
                fault = "<data> holds text that is not base64";
                return nullptr;
            }
            if (leavesMutable()) return NSMutableData::dataWithBytes(bytes->data(), bytes->size());
            return NSData::dataWithBytes(*bytes);
        }
        if (name == "array") {
            std::vector<rt::Ref<NSObject>> items;
            for (xmlNodePtr c = n->children; c; c = c->next) {
                if (!isElement(c, fault)) {
                    if (!fault.empty()) return nullptr;
                    continue;
                }
                rt::Ref<NSObject> item = value(c, fault, depth + 1);
                if (!item) return nullptr;
                items.push_back(std::move(item));
            }
            if (containersMutable()) return NSMutableArray::arrayWithVector(std::move(items));
            return NSArray::arrayWithVector(std::move(items));
        }
        if (name == "dict") {
            // The dictionary is filled while key alternates between two states: null while a <key>
            // is awaited, and set while that key's value is awaited. At the end it is copied to an
            // immutable dictionary when the options ask for one.
            rt::Ref<NSMutableDictionary> dict = NSMutableDictionary::dictionary();
            rt::Ref<NSString> key;
            for (xmlNodePtr c = n->children; c; c = c->next) {
                if (!isElement(c, fault)) {
                    if (!fault.empty()) return nullptr;
                    continue;
                }
                if (!key) {
                    if (std::strcmp(reinterpret_cast<const char*>(c->name), "key") != 0 || hasElementChildren(c)) {
                        fault = "a <dict> entry does not begin with a <key>";
                        return nullptr;
                    }
                    // A key holds its own copy of the text, and it stays an immutable string
                    // whatever the options.
                    key = NSString::with(content(c));
                    continue;
                }
                rt::Ref<NSObject> item = value(c, fault, depth + 1);
                if (!item) return nullptr;
                dict->setObjectForKey(item.get(), key.get());
                key = nullptr;
            }
            // A key still pending after the last child means the dict ended with an unmatched
            // <key>.
            if (key) {
                fault = "the <key> \"" + key->utf8() + "\" has no value";
                return nullptr;
            }
            if (containersMutable()) return dict;
            return dict->copy();
        }
        fault = "<" + std::string(name) + "> is not a property-list element";
        return nullptr;
    }

    NSPropertyListReadOptions options_;
};

}  // namespace

bool NSPropertyListSerialization::propertyListIsValidForFormat(const NSObject* plist, NSPropertyListFormat format) {
    std::string fault;
    // Validity is decided by actually producing the whole output and discarding it. Formats other
    // than binary and XML are never valid.
    if (format == NSPropertyListBinaryFormat_v1_0) return plist_detail::writeBinaryPropertyList(plist, fault) != nullptr;
    if (format != NSPropertyListXMLFormat_v1_0) return false;
    initLibxml();
    return Writer().write(plist, fault) != nullptr;
}

rt::Ref<NSData> NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(const NSObject* plist,
                                                                                   NSPropertyListFormat format,
                                                                                   NSPropertyListWriteOptions,
                                                                                   rt::Ref<NSError>* error) {
    std::string fault;
    rt::Ref<NSData> data;
    if (format == NSPropertyListBinaryFormat_v1_0) {
        data = plist_detail::writeBinaryPropertyList(plist, fault);
    } else if (format != NSPropertyListXMLFormat_v1_0) {
        fault = "only XML and binary property lists are written";
    } else {
        initLibxml();
        data = Writer().write(plist, fault);
    }
    // The caller's error is set only on failure, and the fault text follows this fixed prefix.
    if (!data && error) *error = makeError(NSPropertyListWriteInvalidError, "Property list invalid for format: " + fault);
    return data;
}

rt::Ref<NSObject> NSPropertyListSerialization::propertyListWithDataOptionsFormatError(const NSData* data,
                                                                                      NSPropertyListReadOptions options,
                                                                                      NSPropertyListFormat* format,
                                                                                      rt::Ref<NSError>* error) {
    std::string fault;
    rt::Ref<NSObject> result;
    // read stays at the XML format unless the binary header is found. It is reported only when
    // reading succeeds.
    NSPropertyListFormat read = NSPropertyListXMLFormat_v1_0;
    if (!data || data->length() == 0) {
        fault = "there is no data";
    } else if (plist_detail::isBinaryPropertyList(data->view())) {
        read = NSPropertyListBinaryFormat_v1_0;
        result = plist_detail::readBinaryPropertyList(data->view(), options, fault);
    } else if (data->length() > static_cast<NSUInteger>(INT_MAX)) {
        fault = "the data is too large";
    } else {
        initLibxml();
        xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
        // No network, no DTD loading, no entity substitution: the text is read as it stands.
        xmlDocPtr doc = ctxt ? xmlCtxtReadMemory(ctxt, static_cast<const char*>(data->bytes()), static_cast<int>(data->length()),
                                                 nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)
                             : nullptr;
        if (!doc) {
            // With NOERROR and NOWARNING, libxml2 prints nothing, but the context still records
            // the last error, whose message becomes the fault.
            const xmlError* e = ctxt ? xmlCtxtGetLastError(ctxt) : nullptr;
            fault = e && e->message ? trimmedMessage(e->message) : "the text is not well-formed XML";
        } else {
            // The Reader copies all text into its own strings while building objects, so the
            // document can be freed as soon as read returns.
            result = Reader(options).read(xmlDocGetRootElement(doc), fault);
            xmlFreeDoc(doc);
        }
        if (ctxt) xmlFreeParserCtxt(ctxt);
    }
    if (result) {
        if (format) *format = read;
    } else if (error) {
        *error = makeError(NSPropertyListReadCorruptError, "The data couldn’t be read because it isn’t in the correct format: " + fault);
    }
    return result;
}
