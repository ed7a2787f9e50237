/*
 * Expands printf-style directives, plus %@ for objects and %C for UTF-16 units, into a UTF-16
 * string. format walks the pattern once, copying literal runs and parsing each directive into a
 * Spec. Numeric conversions coerce whatever argument sits at that place through asSigned,
 * asUnsigned or asDouble and hand a rebuilt C directive to snprintf. Text, object and character
 * conversions are built here and padded by appendPadded. A directive past the end of the argument
 * list reads an empty argument rather than failing.
 */
#include "platform/foundation/StringFormat.h"

#include "platform/foundation/detail/CLocale.h"

#include "platform/foundation/NSString.h"
#include "platform/foundation/Unicode.h"
#include "platform/runtime/Runtime.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace rt {

namespace {

const Sel<NSString*()> descriptionSel("description");

// One parsed directive; width and precision are -1 when the directive gave none.
struct Spec {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = -1;
    int precision = -1;
    enum Length { None, HH, H, L, LL, BigL, Z, J, T } length = None;
    char16_t conversion = 0;
};

long long asSigned(const FormatArg& a) {
    switch (a.kind) {
    case FormatArg::Kind::Signed: return a.i;
    case FormatArg::Kind::Unsigned: return static_cast<long long>(a.u);
    // Doubles saturate at the long long limits and NaN reads as 0, since casting an out-of-range
    // double is undefined.
    case FormatArg::Kind::Double: {
        double d = a.d;
        if (std::isnan(d)) return 0;
        if (d >= 9.2233720368547758e18) return std::numeric_limits<long long>::max();
        if (d <= -9.2233720368547758e18) return std::numeric_limits<long long>::min();
        return static_cast<long long>(d);
    }
    case FormatArg::Kind::None: return 0;
    // Strings, objects and pointers read as their address.
    default: return static_cast<long long>(reinterpret_cast<uintptr_t>(a.p));
    }
}

unsigned long long asUnsigned(const FormatArg& a) {
    if (a.kind == FormatArg::Kind::Unsigned) return a.u;
    // Negative doubles fall through to asSigned and wrap: -1.5 truncates to -1, which reads as
    // 18446744073709551615.
    if (a.kind == FormatArg::Kind::Double && a.d >= 0) {
        if (a.d >= 1.8446744073709552e19) return std::numeric_limits<unsigned long long>::max();
        return static_cast<unsigned long long>(a.d);
    }
    return static_cast<unsigned long long>(asSigned(a));
}

double asDouble(const FormatArg& a) {
    switch (a.kind) {
    case FormatArg::Kind::Double: return a.d;
    case FormatArg::Kind::Signed: return static_cast<double>(a.i);
    case FormatArg::Kind::Unsigned: return static_cast<double>(a.u);
    // Strings, objects, pointers and a missing argument all read as 0.0.
    default: return 0.0;
    }
}

void appendASCII(std::u16string& out, const char* s, size_t n) {
    size_t old = out.size();
    out.resize(old + n);
    // Each byte becomes one unit, so this holds only for ASCII text such as snprintf's output
    // here.
    for (size_t i = 0; i < n; ++i) out[old + i] = static_cast<unsigned char>(s[i]);
}

// Pads text (already in UTF-16) to the width, in units.
void appendPadded(std::u16string& out, std::u16string_view text, const Spec& spec) {
    // Widths count UTF-16 units; the 0 flag pads on the left with zeros and - pads on the right
    // with spaces, so "ab" at width 5 gives "   ab".
    size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
    size_t pad = text.size() < width ? width - text.size() : 0;
    if (!spec.left) out.append(pad, spec.zero ? u'0' : u' ');
    out.append(text);
    if (spec.left) out.append(pad, u' ');
}

// Rebuilds a C directive from the spec and the caller's length: left, width 8, precision 3, "ll"
// and 'd' give "%-8.3lld"; star and positional forms are already resolved to numbers.
std::string printfSpec(const Spec& spec, const char* length, char conversion) {
    std::string f = "%";
    if (spec.left) f += '-';
    if (spec.plus) f += '+';
    if (spec.space) f += ' ';
    if (spec.alt) f += '#';
    if (spec.zero) f += '0';
    if (spec.width >= 0) f += std::to_string(spec.width);
    if (spec.precision >= 0) f += "." + std::to_string(spec.precision);
    f += length;
    f += conversion;
    return f;
}

template <class T>
void appendPrintf(std::u16string& out, const std::string& f, T value) {
    rt::detail::CNumericLocale cLocale;
    char buf[128];
    int n = std::snprintf(buf, sizeof buf, f.c_str(), value);
    // An encoding error appends nothing; output of 128 bytes or more is measured by the first call
    // and written again into a buffer of that size plus the NUL.
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof buf) {
        appendASCII(out, buf, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), f.c_str(), value);
    appendASCII(out, big.data(), static_cast<size_t>(n));
}

// The longest prefix of at most `max` bytes that ends on a whole UTF-8 sequence.
size_t utf8Prefix(std::string_view s, size_t max) {
    // Backs up over UTF-8 continuation bytes at the cut: for C3 A9 with max 1, s[1] is a
    // continuation byte, so the prefix is empty.
    if (s.size() <= max) return s.size();
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

void appendStringArg(std::u16string& out, const FormatArg& a, const Spec& spec) {
    std::u16string text;
    switch (a.kind) {
    case FormatArg::Kind::CString:
    case FormatArg::Kind::Text: {
        // A null string becomes "(null)" and breaks out, so its precision and padding are applied
        // below, in units.
        if (!a.p) {
            text = u"(null)";
            break;
        }
        std::string_view v = a.kind == FormatArg::Kind::Text ? std::string_view(static_cast<const char*>(a.p), a.length)
                                                              : std::string_view(static_cast<const char*>(a.p));
        // A precision counts bytes, as the C library's %s does.
        if (spec.precision >= 0) v = v.substr(0, utf8Prefix(v, static_cast<size_t>(spec.precision)));
        appendUTF8AsUTF16(text, v);
        // This path returns here, so the unit truncation below never shortens a byte-limited
        // string again.
        appendPadded(out, text, spec);
        return;
    }
    case FormatArg::Kind::UTF16: {
        if (!a.p) {
            text = u"(null)";
            break;
        }
        const auto* p = static_cast<const char16_t*>(a.p);
        // A length of -1 means the text is NUL-terminated.
        size_t n = a.length != static_cast<size_t>(-1) ? a.length : std::char_traits<char16_t>::length(p);
        text.assign(p, n);
        break;
    }
    case FormatArg::Kind::Object:
        appendObjectDescription(text, static_cast<const NSObject*>(a.p));
        break;
    case FormatArg::Kind::None:
        text = u"(null)";
        break;
    default: {
        // A number where text was wanted: its decimal form.
        rt::detail::CNumericLocale cLocale;
        char buf[64];
        int n = a.kind == FormatArg::Kind::Double ? std::snprintf(buf, sizeof buf, "%g", a.d)
                : a.kind == FormatArg::Kind::Unsigned ? std::snprintf(buf, sizeof buf, "%llu", a.u)
                : a.kind == FormatArg::Kind::Signed   ? std::snprintf(buf, sizeof buf, "%lld", a.i)
                                                      : std::snprintf(buf, sizeof buf, "%p", a.p);
        appendASCII(text, buf, static_cast<size_t>(n > 0 ? n : 0));
        break;
    }
    }
    // Every other kind is cut to the precision in UTF-16 units, then padded.
    if (spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision)) text.resize(static_cast<size_t>(spec.precision));
    appendPadded(out, text, spec);
}

template <class Char>
void format(std::u16string& out, std::basic_string_view<Char> f, const FormatArg* args, size_t count) {
    // next counts sequential arguments; positional directives and $-numbered stars do not advance
    // it.
    size_t next = 0;
    auto take = [&](size_t index) -> const FormatArg& {
        static const FormatArg missing{};
        // An index past the end reads the empty FormatArg of kind None: %d then prints 0 and %@
        // prints (null).
        return index < count ? args[index] : missing;
    };
    size_t i = 0;
    while (i < f.size()) {
        // Literal text up to the next directive.
        size_t pct = f.find(Char('%'), i);
        size_t litEnd = pct == std::basic_string_view<Char>::npos ? f.size() : pct;
        if (litEnd > i) {
            if constexpr (sizeof(Char) == 1) appendUTF8AsUTF16(out, std::string_view(f.data() + i, litEnd - i));
            else out.append(f.data() + i, litEnd - i);
        }
        if (litEnd == f.size()) break;
        // start keeps the % so that an unfinished or unknown directive can be copied out as
        // written.
        size_t start = litEnd;
        i = litEnd + 1;
        Spec spec;
        auto digits = [&](size_t& k) {
            int v = 0;
            while (k < f.size() && f[k] >= '0' && f[k] <= '9') {
                // v stops growing once it reaches 100000, so it stays below 1000000 and cannot
                // overflow int; every digit is still consumed.
                if (v < 100000) v = v * 10 + (f[k] - '0');
                ++k;
            }
            return v;
        };
        // Positional argument: "%2$@".
        long positional = -1;
        {
            size_t k = i;
            int v = digits(k);
            // Needs at least one digit, then '$', and a number above zero: "%2$@" reads argument
            // index 1, while "%0$" is not positional.
            if (k > i && k < f.size() && f[k] == '$' && v > 0) {
                positional = v - 1;
                i = k + 1;
            }
        }
        // Flags may come in any order and repeat; the ' grouping flag is accepted and ignored.
        for (; i < f.size(); ++i) {
            Char c = f[i];
            if (c == '-') spec.left = true;
            else if (c == '+') spec.plus = true;
            else if (c == ' ') spec.space = true;
            else if (c == '#') spec.alt = true;
            else if (c == '0') spec.zero = true;
            else if (c == '\'') {
            } else break;
        }
        // Reads a * argument, either "*N$" by number or the next sequential one, and leaves i past
        // the star form.
        auto starArg = [&]() -> long long {
            size_t k = i + 1;
            int v = digits(k);
            if (k > i + 1 && k < f.size() && f[k] == '$') {
                i = k + 1;
                return asSigned(take(static_cast<size_t>(v - 1)));
            }
            ++i;
            return asSigned(take(next++));
        };
        if (i < f.size() && f[i] == '*') {
            long long w = starArg();
            // A negative * width means left-justify with its magnitude; widths are capped at
            // 100000.
            if (w < 0) {
                spec.left = true;
                w = -w;
            }
            spec.width = static_cast<int>(std::min<long long>(w, 100000));
        } else if (i < f.size() && f[i] >= '1' && f[i] <= '9') {
            spec.width = digits(i);
        }
        if (i < f.size() && f[i] == '.') {
            ++i;
            if (i < f.size() && f[i] == '*') {
                long long p = starArg();
                // A negative * precision counts as none.
                spec.precision = p < 0 ? -1 : static_cast<int>(std::min<long long>(p, 100000));
            } else {
                spec.precision = digits(i);
            }
        }
        // A repeated h or l promotes to hh or ll; q, L, z, j and t each set their own length.
        for (bool more = true; more && i < f.size();) {
            switch (f[i]) {
            case 'h': spec.length = spec.length == Spec::H ? Spec::HH : Spec::H; ++i; break;
            case 'l': spec.length = spec.length == Spec::L ? Spec::LL : Spec::L; ++i; break;
            case 'q': spec.length = Spec::LL; ++i; break;
            case 'L': spec.length = Spec::BigL; ++i; break;
            case 'z': spec.length = Spec::Z; ++i; break;
            case 'j': spec.length = Spec::J; ++i; break;
            case 't': spec.length = Spec::T; ++i; break;
            default: more = false;
            }
        }
        if (i >= f.size()) {
            // An unfinished directive is written as it stands.
            if constexpr (sizeof(Char) == 1) appendUTF8AsUTF16(out, std::string_view(f.data() + start, f.size() - start));
            else out.append(f.data() + start, f.size() - start);
            break;
        }
        spec.conversion = static_cast<char16_t>(f[i]);
        ++i;
        if (spec.conversion == '%') {
            out.push_back(u'%');
            continue;
        }
        // Taken lazily, so %% and unknown conversions consume no argument.
        auto arg = [&]() -> const FormatArg& {
            if (positional >= 0) return take(static_cast<size_t>(positional));
            return take(next++);
        };
        switch (spec.conversion) {
        case 'd':
        case 'i':
        case 'D': {
            long long v = asSigned(arg());
            switch (spec.length) {
            // Without a length the value wraps to int, so 4294967297 prints 1; lengths other than
            // none, hh and h keep the full long long.
            case Spec::None: v = static_cast<int>(v); break;
            case Spec::HH: v = static_cast<signed char>(v); break;
            case Spec::H: v = static_cast<short>(v); break;
            default: break;
            }
            // The value is always passed as long long, so the C directive always carries ll
            // whatever length was parsed.
            appendPrintf(out, printfSpec(spec, "ll", 'd'), v);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X':
        case 'U':
        case 'O': {
            unsigned long long v = asUnsigned(arg());
            switch (spec.length) {
            case Spec::None: v = static_cast<unsigned int>(v); break;
            case Spec::HH: v = static_cast<unsigned char>(v); break;
            case Spec::H: v = static_cast<unsigned short>(v); break;
            default: break;
            }
            // U and O print as u and o, truncated by length like the rest.
            char conv = spec.conversion == 'U' ? 'u' : spec.conversion == 'O' ? 'o' : static_cast<char>(spec.conversion);
            appendPrintf(out, printfSpec(spec, "ll", conv), v);
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            // Every floating argument is a double, so the length is dropped and L is ignored.
            appendPrintf(out, printfSpec(spec, "", static_cast<char>(spec.conversion)), asDouble(arg()));
            break;
        case 'c': {
            // Only the low byte is kept: 321 (0x141) prints A.
            auto unit = static_cast<char16_t>(static_cast<unsigned char>(asSigned(arg())));
            appendPadded(out, std::u16string_view(&unit, 1), spec);
            break;
        }
        case 'C': {
            unsigned long long v = asUnsigned(arg());
            std::u16string unit;
            // Values from 0x10000 to 0x10FFFF become a surrogate pair; anything else keeps its low
            // 16 bits as one unit.
            if (v > 0xFFFF && v <= 0x10FFFF) appendCodePoint(unit, static_cast<char32_t>(v));
            else unit.push_back(static_cast<char16_t>(v & 0xFFFF));
            appendPadded(out, unit, spec);
            break;
        }
        case 's':
        case 'S':
        case '@':
            appendStringArg(out, arg(), spec);
            break;
        case 'p': {
            const FormatArg& a = arg();
            // Address-carrying kinds print their address and numbers their unsigned value;
            // precision is ignored, and only width, - and 0 shape the text.
            auto v = a.kind == FormatArg::Kind::Object || a.kind == FormatArg::Kind::Pointer ||
                             a.kind == FormatArg::Kind::CString || a.kind == FormatArg::Kind::UTF16
                         ? static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(a.p))
                         : asUnsigned(a);
            char buf[40];
            int n = std::snprintf(buf, sizeof buf, "0x%llx", v);
            std::u16string text;
            appendASCII(text, buf, static_cast<size_t>(n));
            appendPadded(out, text, spec);
            break;
        }
        case 'n':
            // Never writes through an argument.
            arg();
            break;
        default:
            // An unknown conversion is copied out verbatim from the % through it, and no argument
            // is taken.
            if constexpr (sizeof(Char) == 1) appendUTF8AsUTF16(out, std::string_view(f.data() + start, i - start));
            else out.append(f.data() + start, i - start);
            break;
        }
    }
}

}  // namespace

void appendFormat(std::u16string& out, std::string_view format, const FormatArg* args, size_t count) {
    rt::format<char>(out, format, args, count);
}

void appendFormat(std::u16string& out, std::u16string_view format, const FormatArg* args, size_t count) {
    rt::format<char16_t>(out, format, args, count);
}

void appendObjectDescription(std::u16string& out, const NSObject* obj) {
    if (!obj) {
        out.append(u"(null)");
        return;
    }
    // Looked up once: NSString's own description implementation.
    static const IMP stringDescription = NSString::staticClass()->methodImplementation(descriptionSel);
    Method* m = obj->isa()->lookup(descriptionSel);
    // A string whose class still uses NSString's description appends its text directly, skipping
    // the send and the pool; an overriding description goes through the send below.
    if (m && m->implementation() == stringDescription && obj->isKindOfClass(NSString::staticClass())) {
        out.append(static_cast<const NSString*>(obj)->view());
        return;
    }
    // The pool drains when this returns, after the description's text has been appended to out.
    AutoreleasePool pool;
    NSString* d = send(obj, descriptionSel);
    if (d) out.append(d->view());
    else out.append(u"(null)");
}

}  // namespace rt
