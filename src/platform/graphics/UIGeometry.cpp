#include "platform/graphics/UIGeometry.h"

#include "platform/foundation/NSString.h"

#include <charconv>
#include <string>

namespace {

void appendNumber(std::string& out, CGFloat v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
    out.append(buf, r.ptr);
}

void skipBlanks(const char*& p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
}

bool readNumber(const char*& p, const char* end, CGFloat* out) {
    skipBlanks(p, end);
    // from_chars takes no leading plus sign; the platform's reader does.
    if (p < end && *p == '+') ++p;
    auto r = std::from_chars(p, end, *out);
    if (r.ec != std::errc()) return false;
    p = r.ptr;
    skipBlanks(p, end);
    return true;
}

}  // namespace

rt::Ref<NSString> NSStringFromCGSize(CGSize size) {
    std::string s = "{";
    appendNumber(s, size.width);
    s += ", ";
    appendNumber(s, size.height);
    s += '}';
    return NSString::with(s);
}

CGSize CGSizeFromString(const NSString* text) {
    if (!text) return CGSizeZero;
    std::string utf8 = text->utf8();
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    skipBlanks(p, end);
    if (p == end || *p != '{') return CGSizeZero;
    ++p;
    CGSize size;
    if (!readNumber(p, end, &size.width) || p == end || *p != ',') return CGSizeZero;
    ++p;
    if (!readNumber(p, end, &size.height)) return CGSizeZero;
    return size;
}
