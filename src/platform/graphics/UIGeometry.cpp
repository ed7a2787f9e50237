/*
 * Converts rectangles and sizes to and from brace text such as "{{x, y}, {w, h}}", and stores
 * rectangles in a keyed coder as such strings. Writers print 17 significant digits, so each double
 * reads back unchanged. Readers share small cursor helpers that advance a pointer and return false
 * at the first mismatch. readRect demands the whole string and finite numbers, while
 * CGSizeFromString stops after the height.
 */
#include "platform/graphics/UIGeometry.h"

#include "platform/foundation/NSCoder.h"
#include "platform/foundation/NSString.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

void appendNumber(std::string& out, CGFloat v) {
    char buf[32];
    // Seventeen significant digits round-trip any double: 1 prints as "1" and 0.1 prints as
    // "0.10000000000000001".
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
    out.append(buf, r.ptr);
}

void skipBlanks(const char*& p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
}

bool readNumber(const char*& p, const char* end, CGFloat* out) {
    // Skips blanks before and after the number, but not between a plus sign and its digits, so "
    // +2.5 " reads 2.5 while "+ 2" fails.
    skipBlanks(p, end);
    // from_chars takes no leading plus sign; the platform's reader does.
    if (p < end && *p == '+') ++p;
    // from_chars also accepts "inf" and "nan", which readRect rejects afterwards.
    auto r = std::from_chars(p, end, *out);
    if (r.ec != std::errc()) return false;
    p = r.ptr;
    skipBlanks(p, end);
    return true;
}

// One expected character, blanks around it allowed.
bool readMark(const char*& p, const char* end, char mark) {
    skipBlanks(p, end);
    if (p == end || *p != mark) return false;
    ++p;
    skipBlanks(p, end);
    return true;
}

void appendPair(std::string& out, CGFloat a, CGFloat b) {
    // The pair (1, 2.5) becomes "{1, 2.5}".
    out += '{';
    appendNumber(out, a);
    out += ", ";
    appendNumber(out, b);
    out += '}';
}

// "{{x, y}, {w, h}}" with finite numbers, and nothing else.
bool readRect(const std::string& text, CGRect* rect) {
    const char* p = text.data();
    const char* end = p + text.size();
    // Pair 0 fills the origin through fields 0 and 1, and pair 1 fills the size through fields 2
    // and 3.
    CGFloat* fields[] = {&rect->origin.x, &rect->origin.y, &rect->size.width, &rect->size.height};
    if (!readMark(p, end, '{')) return false;
    for (int pair = 0; pair < 2; ++pair) {
        // A comma is required only before the second pair, as in "{{0, 0}, {10, 20}}".
        if ((pair == 1 && !readMark(p, end, ',')) || !readMark(p, end, '{') || !readNumber(p, end, fields[2 * pair]) ||
            !readMark(p, end, ',') || !readNumber(p, end, fields[2 * pair + 1]) || !readMark(p, end, '}'))
            return false;
    }
    // Trailing blanks were already skipped by readMark, so p != end means some other text follows
    // the closing brace.
    if (!readMark(p, end, '}') || p != end) return false;
    for (CGFloat* field : fields) {
        if (!std::isfinite(*field)) return false;
    }
    return true;
}

}  // namespace

rt::Ref<NSString> NSStringFromCGRect(CGRect rect) {
    // A rectangle at (1, 2) with size (3, 4) becomes "{{1, 2}, {3, 4}}".
    std::string s = "{";
    appendPair(s, rect.origin.x, rect.origin.y);
    s += ", ";
    appendPair(s, rect.size.width, rect.size.height);
    s += '}';
    return NSString::with(s);
}

void UIGeometryKeyedCoding::encodeCGRectForKey(NSCoder* coder, CGRect rect, const NSString* key) {
    coder->encodeObjectForKey(NSStringFromCGRect(rect).get(), key);
}

CGRect UIGeometryKeyedCoding::decodeCGRectForKey(NSCoder* coder, const NSString* key) {
    rt::Ref<NSString> text = coder->decodeObjectOfClassForKey<NSString>(key);
    CGRect rect = CGRectZero;
    // A missing key or a non-string value leaves text null and yields CGRectZero with no error;
    // only a malformed string fails the coder, and a partly filled rect is discarded.
    if (text && !readRect(text->utf8(), &rect)) {
        coder->failWithCode(NSCoderReadCorruptError, "the value for the key \"" + key->utf8() + "\" is not a rectangle");
        return CGRectZero;
    }
    return rect;
}

rt::Ref<NSString> NSStringFromCGSize(CGSize size) {
    std::string s;
    appendPair(s, size.width, size.height);
    return NSString::with(s);
}

CGSize CGSizeFromString(const NSString* text) {
    // A null string gives CGSizeZero.
    if (!text) return CGSizeZero;
    std::string utf8 = text->utf8();
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    CGSize size;
    // Parsing stops after the height, so the closing brace and any text after it are not checked,
    // and non-finite numbers are not rejected; any earlier mismatch gives CGSizeZero.
    if (!readMark(p, end, '{') || !readNumber(p, end, &size.width) || !readMark(p, end, ',') ||
        !readNumber(p, end, &size.height))
        return CGSizeZero;
    return size;
}
