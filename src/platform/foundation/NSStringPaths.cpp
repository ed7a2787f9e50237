// File-path and percent-escape operations of NSString.
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/Unicode.h"
#include "platform/runtime/Runtime.h"

#include <vector>

namespace {

using View = std::u16string_view;

// The path without the slashes that end it ("/" stays "/").
View withoutTrailingSlashes(View p) {
    while (p.size() > 1 && p.back() == u'/') p.remove_suffix(1);
    // Only slashes at the end are trimmed, so "a//b//" becomes "a//b". A path made only of slashes
    // keeps one: "//" becomes "/".
    return p;
}

// Collapses runs of slashes and drops a trailing one, as the platform's path operations leave
// their results.
std::u16string tidy(View p) {
    std::u16string out;
    out.reserve(p.size());
    for (char16_t c : p) {
        // A slash right after one already written is skipped, so "a//b///" collects as "a/b/" and
        // the loop below drops the last slash, giving "a/b". "//" gives "/", and the empty path
        // stays empty.
        if (c == u'/' && !out.empty() && out.back() == u'/') continue;
        out.push_back(c);
    }
    while (out.size() > 1 && out.back() == u'/') out.pop_back();
    return out;
}

// Where the last component of a tidy path starts.
size_t lastComponentStart(View p) {
    // This is the index just after the last slash, or 0 when there is none: "a/b.txt" gives 2,
    // "name" gives 0, and "/" gives 1, its own length.
    size_t slash = p.rfind(u'/');
    return slash == View::npos ? 0 : slash + 1;
}

// Where the extension's dot is in the last component, or npos.
size_t extensionDot(View p) {
    p = withoutTrailingSlashes(p);
    size_t start = lastComponentStart(p);
    size_t dot = p.rfind(u'.');
    // The dot must lie inside the last component and may neither open nor end it. "dir/x.tar.gz"
    // gives 9 (extension "gz"), while "a.d/b", "dir/.profile" and "file." have none. The index
    // also holds for the untrimmed path, since only slashes at the end were removed.
    if (dot == View::npos || dot <= start || dot + 1 == p.size()) return View::npos;
    return dot;
}

// Takes a whole code point. ASCII letters, digits and the listed punctuation pass; "%", space,
// controls and everything outside ASCII (a surrogate pair included) fail and get escaped.
bool isLegalURLCharacter(char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '!': case '#': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
    case '-': case '.': case '/': case ':': case ';': case '=': case '?': case '@': case '[': case ']':
    case '_': case '~':
        return true;
    default:
        return false;
    }
}

// Gives the value 0 to 15 of one hexadecimal digit in either case, and -1 for anything else, which
// the escape decoder treats as malformed.
int hexValue(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// --- Paths

rt::Ref<NSArray> NSString::pathComponents() const {
    // Slashes only separate components, except a leading one and a trailing one, which each stand
    // as a "/" component. "/usr//lib/" gives "/", "usr", "lib", "/"; "/" gives only "/"; the empty
    // path gives an empty array.
    auto out = NSMutableArray::array();
    View p = view();
    if (p.empty()) return out;
    size_t i = 0;
    if (p[0] == u'/') {
        out->addObject("/"_ns);
        while (i < p.size() && p[i] == u'/') ++i;
    }
    while (i < p.size()) {
        size_t end = p.find(u'/', i);
        if (end == View::npos) end = p.size();
        out->addObject(withUTF16(std::u16string(p.substr(i, end - i))).get());
        i = end;
        while (i < p.size() && p[i] == u'/') ++i;
        // A path that ends in a slash lists it as its last component.
        if (i == p.size() && end < p.size()) out->addObject("/"_ns);
    }
    return out;
}

rt::Ref<NSString> NSString::pathWithComponents(const NSArray* components) {
    std::u16string out;
    if (!components) return string();
    for (NSObject* o : *components) {
        const NSString* c = rt::as<NSString>(o);
        // Objects that are not strings, and empty strings, are passed over, so they add no
        // separator.
        if (!c || c->view().empty()) continue;
        // A separator goes in only when the text so far does not already end in one, so "/", "usr"
        // and "lib" join as "/usr/lib". tidy then collapses any doubled slashes.
        if (!out.empty() && out.back() != u'/') out.push_back(u'/');
        out.append(c->view());
    }
    return withUTF16(tidy(out));
}

rt::Ref<NSString> NSString::lastPathComponent() const {
    // Trailing slashes are ignored, so "/a/b/" gives "b". The root gives "/", and a path without
    // slashes is returned whole.
    View p = withoutTrailingSlashes(view());
    if (p == u"/") return withUTF16(u"/");
    return withUTF16(std::u16string(p.substr(lastComponentStart(p))));
}

rt::Ref<NSString> NSString::pathExtension() const {
    View p = withoutTrailingSlashes(view());
    size_t dot = extensionDot(p);
    // A path with no extension gives the empty string, not nil.
    if (dot == View::npos) return string();
    return withUTF16(std::u16string(p.substr(dot + 1)));
}

rt::Ref<NSString> NSString::stringByAppendingPathComponent(const NSString* component) const {
    if (!component) raiseNil("stringByAppendingPathComponent:");
    // When either side is empty, the other is returned tidied with no slash added. Otherwise
    // "/tmp/" and "x" join as "/tmp//x", and tidy makes that "/tmp/x".
    if (view().empty()) return withUTF16(tidy(component->view()));
    if (component->view().empty()) return withUTF16(tidy(view()));
    std::u16string joined(view());
    joined.push_back(u'/');
    joined.append(component->view());
    return withUTF16(tidy(joined));
}

rt::Ref<NSString> NSString::stringByAppendingPathExtension(const NSString* extension) const {
    if (!extension) raiseNil("stringByAppendingPathExtension:");
    std::u16string base = tidy(view());
    // The empty path and the root give nil; otherwise the extension is appended as given, so "a/"
    // and "txt" give "a.txt".
    if (base.empty() || base == u"/") return nullptr;
    base.push_back(u'.');
    base.append(extension->view());
    return withUTF16(std::move(base));
}

rt::Ref<NSString> NSString::stringByDeletingLastPathComponent() const {
    std::u16string p = tidy(view());
    // Works on the tidied path: "/a/b/" gives "/a", "/a" gives "/", "a" gives the empty string,
    // and "/" stays "/".
    if (p == u"/") return withUTF16(p);
    size_t slash = p.rfind(u'/');
    if (slash == std::u16string::npos) return string();
    if (slash == 0) return withUTF16(u"/");
    return withUTF16(p.substr(0, slash));
}

rt::Ref<NSString> NSString::stringByDeletingPathExtension() const {
    std::u16string p = tidy(view());
    size_t dot = extensionDot(p);
    // With no extension the result is still the tidied path: "/a/b.txt/" gives "/a/b" and "/a//b/"
    // gives "/a/b".
    if (dot == View::npos) return withUTF16(std::move(p));
    return withUTF16(p.substr(0, dot));
}

rt::Ref<NSString> NSString::stringByStandardizingPath() const {
    View p = view();
    bool absolute = !p.empty() && p[0] == u'/';
    std::vector<View> parts;
    size_t i = 0;
    // The bound is inclusive, so the last part is seen even when it is empty or the path has no
    // slash. i steps past each slash and reaches size + 1 after the last part, which ends the
    // loop.
    while (i <= p.size()) {
        size_t end = p.find(u'/', i);
        if (end == View::npos) end = p.size();
        View c = p.substr(i, end - i);
        // Empty parts (from doubled, leading or trailing slashes) and "." are dropped. In a
        // relative path ".." falls through to the last branch and is kept.
        if (c.empty() || c == u".") {
        } else if (c == u".." && absolute) {
            // Parent references resolve only in absolute paths, as on the platform.
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(c);
        }
        i = end + 1;
    }
    std::u16string out;
    if (absolute) out.push_back(u'/');
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) out.push_back(u'/');
        out.append(parts[k]);
    }
    // A relative path that reduces to nothing, such as "./", becomes ".". "/a/./b/../c/" gives
    // "/a/c", and "/.." gives "/" because nothing is popped from an empty list.
    if (out.empty() && !p.empty() && !absolute) out = u".";
    return withUTF16(std::move(out));
}

bool NSString::isAbsolutePath() const noexcept {
    const View p = view();
    // A leading "~" counts as absolute, as does a leading "/".
    return !p.empty() && (p[0] == u'/' || p[0] == u'~');
}

// --- Percent escapes

rt::Ref<NSString> NSString::stringByAddingPercentEscapesUsingEncoding(NSStringEncoding encoding) const {
    return stringByAddingPercentEscapes(nullptr, nullptr, encoding);
}

rt::Ref<NSString> NSString::stringByAddingPercentEscapes(const NSString* leaveUnescaped, const NSString* alsoEscape,
                                                         NSStringEncoding encoding) const {
    const View units = view();
    static const char16_t hex[] = u"0123456789ABCDEF";
    auto in = [](const NSString* set, char32_t c) {
        // A set is searched one unit at a time, so it never matches a code point above U+FFFF; a
        // nil set matches nothing.
        if (!set || c > 0xFFFF) return false;
        return set->view().find(static_cast<char16_t>(c)) != std::u16string::npos;
    };
    std::u16string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size();) {
        size_t w = 1;
        char32_t c = units[i];
        // A high surrogate followed by a low one is read as one code point and kept or escaped as
        // a pair, so D83D DE00 gives 0x1F600. An unpaired surrogate is handled alone, as its own
        // unit value.
        if (rt::isHighSurrogate(units[i]) && i + 1 < units.size() && rt::isLowSurrogate(units[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            w = 2;
        }
        // leaveUnescaped outranks everything else; alsoEscape matters only for characters that
        // would otherwise be kept.
        bool keep = in(leaveUnescaped, c) || (isLegalURLCharacter(c) && !in(alsoEscape, c));
        if (keep) {
            out.append(units, i, w);
        } else {
            auto piece = withUTF16(std::u16string(units.substr(i, w)));
            auto bytes = piece->dataUsingEncoding(encoding);
            // The piece is converted without loss, so one character the encoding cannot hold makes
            // the whole result nil.
            if (!bytes) return nullptr;
            const auto* b = static_cast<const unsigned char*>(bytes->bytes());
            for (NSUInteger k = 0; k < bytes->length(); ++k) {
                // Each byte becomes "%" and two uppercase hex digits: "é" in UTF-8 is C3 A9,
                // written "%C3%A9".
                out.push_back(u'%');
                out.push_back(hex[b[k] >> 4]);
                out.push_back(hex[b[k] & 0xF]);
            }
        }
        i += w;
    }
    return withUTF16(std::move(out));
}

rt::Ref<NSString> NSString::stringByReplacingPercentEscapesUsingEncoding(NSStringEncoding encoding) const {
    const View units = view();
    if (units.find(u'%') == std::u16string::npos) return withUTF16(std::u16string(units));
    std::string bytes;
    bytes.reserve(units.size());
    size_t literalStart = 0;
    // The text between escapes is converted to bytes in the same encoding and joins the decoded
    // bytes in one byte string. That string is decoded only once at the end, so "%C3%A9" becomes a
    // character only after both its bytes are in.
    auto flushLiteral = [&](size_t end) -> bool {
        if (end == literalStart) return true;
        auto piece = withUTF16(std::u16string(units.substr(literalStart, end - literalStart)));
        auto d = piece->dataUsingEncoding(encoding);
        if (!d) return false;
        bytes.append(static_cast<const char*>(d->bytes()), d->length());
        return true;
    };
    for (size_t i = 0; i < units.size();) {
        if (units[i] != u'%') {
            ++i;
            continue;
        }
        if (!flushLiteral(i)) return nullptr;
        // Two hex digits must follow each "%". For "%2", 0 + 2 >= 2 fails the string, while "%20"
        // at the very end passes; "a%20b" yields the bytes 'a', 0x20, 'b'.
        if (i + 2 >= units.size() || hexValue(units[i + 1]) < 0 || hexValue(units[i + 2]) < 0) return nullptr;
        bytes.push_back(static_cast<char>(hexValue(units[i + 1]) << 4 | hexValue(units[i + 2])));
        i += 3;
        literalStart = i;
    }
    if (!flushLiteral(units.size())) return nullptr;
    // Nil when the assembled bytes are not valid in the encoding.
    return stringWithBytes(bytes.data(), bytes.size(), encoding);
}
