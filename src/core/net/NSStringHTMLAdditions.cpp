/*
 * Escapes and unescapes HTML character references over UTF-16 text. Escaping makes one pass,
 * copying runs of untouched units and writing a table's named reference for any unit the binary
 * search finds there; with unicode escaping on, every other unit above ASCII becomes a decimal
 * reference. Unescaping walks ampersands from right to left, resolves each candidate through a
 * name map built from the full table or a numeric parser, and writes the code point back as one
 * unit or a surrogate pair.
 */
#include "core/net/NSStringHTMLAdditions.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

namespace {

// Entries rise by code point, which the escaper's binary search needs; the unescaper's name map is
// built from this table too.
constexpr HTMLEscapeMap kFullTable[] = {
    {"&quot;", 34}, {"&amp;", 38}, {"&apos;", 39}, {"&lt;", 60}, {"&gt;", 62}, {"&nbsp;", 160},
    {"&iexcl;", 161}, {"&cent;", 162}, {"&pound;", 163}, {"&curren;", 164}, {"&yen;", 165},
    {"&brvbar;", 166}, {"&sect;", 167}, {"&uml;", 168}, {"&copy;", 169}, {"&ordf;", 170},
    {"&laquo;", 171}, {"&not;", 172}, {"&shy;", 173}, {"&reg;", 174}, {"&macr;", 175},
    {"&deg;", 176}, {"&plusmn;", 177}, {"&sup2;", 178}, {"&sup3;", 179}, {"&acute;", 180},
    {"&micro;", 181}, {"&para;", 182}, {"&middot;", 183}, {"&cedil;", 184}, {"&sup1;", 185},
    {"&ordm;", 186}, {"&raquo;", 187}, {"&frac14;", 188}, {"&frac12;", 189}, {"&frac34;", 190},
    {"&iquest;", 191}, {"&Agrave;", 192}, {"&Aacute;", 193}, {"&Acirc;", 194}, {"&Atilde;", 195},
    {"&Auml;", 196}, {"&Aring;", 197}, {"&AElig;", 198}, {"&Ccedil;", 199}, {"&Egrave;", 200},
    {"&Eacute;", 201}, {"&Ecirc;", 202}, {"&Euml;", 203}, {"&Igrave;", 204}, {"&Iacute;", 205},
    {"&Icirc;", 206}, {"&Iuml;", 207}, {"&ETH;", 208}, {"&Ntilde;", 209}, {"&Ograve;", 210},
    {"&Oacute;", 211}, {"&Ocirc;", 212}, {"&Otilde;", 213}, {"&Ouml;", 214}, {"&times;", 215},
    {"&Oslash;", 216}, {"&Ugrave;", 217}, {"&Uacute;", 218}, {"&Ucirc;", 219}, {"&Uuml;", 220},
    {"&Yacute;", 221}, {"&THORN;", 222}, {"&szlig;", 223}, {"&agrave;", 224}, {"&aacute;", 225},
    {"&acirc;", 226}, {"&atilde;", 227}, {"&auml;", 228}, {"&aring;", 229}, {"&aelig;", 230},
    {"&ccedil;", 231}, {"&egrave;", 232}, {"&eacute;", 233}, {"&ecirc;", 234}, {"&euml;", 235},
    {"&igrave;", 236}, {"&iacute;", 237}, {"&icirc;", 238}, {"&iuml;", 239}, {"&eth;", 240},
    {"&ntilde;", 241}, {"&ograve;", 242}, {"&oacute;", 243}, {"&ocirc;", 244}, {"&otilde;", 245},
    {"&ouml;", 246}, {"&divide;", 247}, {"&oslash;", 248}, {"&ugrave;", 249}, {"&uacute;", 250},
    {"&ucirc;", 251}, {"&uuml;", 252}, {"&yacute;", 253}, {"&thorn;", 254}, {"&yuml;", 255},
    {"&OElig;", 338}, {"&oelig;", 339}, {"&Scaron;", 352}, {"&scaron;", 353}, {"&Yuml;", 376},
    {"&fnof;", 402}, {"&circ;", 710}, {"&tilde;", 732}, {"&Alpha;", 913}, {"&Beta;", 914},
    {"&Gamma;", 915}, {"&Delta;", 916}, {"&Epsilon;", 917}, {"&Zeta;", 918}, {"&Eta;", 919},
    {"&Theta;", 920}, {"&Iota;", 921}, {"&Kappa;", 922}, {"&Lambda;", 923}, {"&Mu;", 924},
    {"&Nu;", 925}, {"&Xi;", 926}, {"&Omicron;", 927}, {"&Pi;", 928}, {"&Rho;", 929},
    {"&Sigma;", 931}, {"&Tau;", 932}, {"&Upsilon;", 933}, {"&Phi;", 934}, {"&Chi;", 935},
    {"&Psi;", 936}, {"&Omega;", 937}, {"&alpha;", 945}, {"&beta;", 946}, {"&gamma;", 947},
    {"&delta;", 948}, {"&epsilon;", 949}, {"&zeta;", 950}, {"&eta;", 951}, {"&theta;", 952},
    {"&iota;", 953}, {"&kappa;", 954}, {"&lambda;", 955}, {"&mu;", 956}, {"&nu;", 957},
    {"&xi;", 958}, {"&omicron;", 959}, {"&pi;", 960}, {"&rho;", 961}, {"&sigmaf;", 962},
    {"&sigma;", 963}, {"&tau;", 964}, {"&upsilon;", 965}, {"&phi;", 966}, {"&chi;", 967},
    {"&psi;", 968}, {"&omega;", 969}, {"&thetasym;", 977}, {"&upsih;", 978}, {"&piv;", 982},
    {"&ensp;", 8194}, {"&emsp;", 8195}, {"&thinsp;", 8201}, {"&zwnj;", 8204}, {"&zwj;", 8205},
    {"&lrm;", 8206}, {"&rlm;", 8207}, {"&ndash;", 8211}, {"&mdash;", 8212}, {"&lsquo;", 8216},
    {"&rsquo;", 8217}, {"&sbquo;", 8218}, {"&ldquo;", 8220}, {"&rdquo;", 8221}, {"&bdquo;", 8222},
    {"&dagger;", 8224}, {"&Dagger;", 8225}, {"&bull;", 8226}, {"&hellip;", 8230},
    {"&permil;", 8240}, {"&prime;", 8242}, {"&Prime;", 8243}, {"&lsaquo;", 8249},
    {"&rsaquo;", 8250}, {"&oline;", 8254}, {"&frasl;", 8260}, {"&euro;", 8364}, {"&image;", 8465},
    {"&weierp;", 8472}, {"&real;", 8476}, {"&trade;", 8482}, {"&alefsym;", 8501}, {"&larr;", 8592},
    {"&uarr;", 8593}, {"&rarr;", 8594}, {"&darr;", 8595}, {"&harr;", 8596}, {"&crarr;", 8629},
    {"&lArr;", 8656}, {"&uArr;", 8657}, {"&rArr;", 8658}, {"&dArr;", 8659}, {"&hArr;", 8660},
    {"&forall;", 8704}, {"&part;", 8706}, {"&exist;", 8707}, {"&empty;", 8709}, {"&nabla;", 8711},
    {"&isin;", 8712}, {"&notin;", 8713}, {"&ni;", 8715}, {"&prod;", 8719}, {"&sum;", 8721},
    {"&minus;", 8722}, {"&lowast;", 8727}, {"&radic;", 8730}, {"&prop;", 8733}, {"&infin;", 8734},
    {"&ang;", 8736}, {"&and;", 8743}, {"&or;", 8744}, {"&cap;", 8745}, {"&cup;", 8746},
    {"&int;", 8747}, {"&there4;", 8756}, {"&sim;", 8764}, {"&cong;", 8773}, {"&asymp;", 8776},
    {"&ne;", 8800}, {"&equiv;", 8801}, {"&le;", 8804}, {"&ge;", 8805}, {"&sub;", 8834},
    {"&sup;", 8835}, {"&nsub;", 8836}, {"&sube;", 8838}, {"&supe;", 8839}, {"&oplus;", 8853},
    {"&otimes;", 8855}, {"&perp;", 8869}, {"&sdot;", 8901}, {"&lceil;", 8968}, {"&rceil;", 8969},
    {"&lfloor;", 8970}, {"&rfloor;", 8971}, {"&lang;", 9001}, {"&rang;", 9002}, {"&loz;", 9674},
    {"&spades;", 9824}, {"&clubs;", 9827}, {"&hearts;", 9829}, {"&diams;", 9830},
};

// Also rising by code point; these are the only characters stringByEscapingForHTML replaces, and
// everything else passes through.
constexpr HTMLEscapeMap kSpecialTable[] = {
    {"&quot;", 34}, {"&amp;", 38}, {"&apos;", 39}, {"&lt;", 60}, {"&gt;", 62}, {"&OElig;", 338},
    {"&oelig;", 339}, {"&Scaron;", 352}, {"&scaron;", 353}, {"&Yuml;", 376}, {"&circ;", 710},
    {"&tilde;", 732}, {"&ensp;", 8194}, {"&emsp;", 8195}, {"&thinsp;", 8201}, {"&zwnj;", 8204},
    {"&zwj;", 8205}, {"&lrm;", 8206}, {"&rlm;", 8207}, {"&ndash;", 8211}, {"&mdash;", 8212},
    {"&lsquo;", 8216}, {"&rsquo;", 8217}, {"&sbquo;", 8218}, {"&ldquo;", 8220}, {"&rdquo;", 8221},
    {"&bdquo;", 8222}, {"&dagger;", 8224}, {"&Dagger;", 8225}, {"&permil;", 8240},
    {"&lsaquo;", 8249}, {"&rsaquo;", 8250}, {"&euro;", 8364},
};

bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// From 0x10000 up, a code point becomes a surrogate pair: 0x1F600 gives 0xD83D then 0xDE00.
void appendCodePoint(std::u16string& out, char32_t value) {
    if (value < 0x10000) {
        out.push_back(static_cast<char16_t>(value));
    } else {
        value -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
    }
}

std::optional<unichar> namedEntity(std::u16string_view candidate) {
    // Built on first use, once even across threads as a function-local static, and kept for the
    // program's life; the ASCII names widen byte by byte.
    static const auto* const names = [] {
        auto* map = new std::unordered_map<std::u16string, unichar>();
        for (const HTMLEscapeMap& e : kFullTable) {
            std::u16string name;
            for (const char* c = e.escapeSequence; *c; ++c) name.push_back(static_cast<char16_t>(*c));
            map->emplace(std::move(name), e.uchar);
        }
        return map;
    }();
    // The lookup is exact and case-sensitive over the whole "&name;" text, so "&Eacute;" and
    // "&eacute;" are different keys.
    const auto it = names->find(std::u16string(candidate));
    if (it == names->end()) return std::nullopt;
    return it->second;
}

// The digits must make up the whole text; at most 7 digits reach here, so no overflow.
std::optional<long> parseNumber(std::u16string_view digits, int base) {
    // An empty digit run, as in "&#x;", is no number and the reference stays as written.
    if (digits.empty()) return std::nullopt;
    long value = 0;
    for (char16_t c : digits) {
        int d;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
        else return std::nullopt;
        value = value * base + d;
    }
    return value;
}

// The character a reference ("&...;", 4 to 10 units) stands for.
std::optional<char32_t> referenceValue(std::u16string_view candidate) {
    // Without '#' after '&', the whole candidate, '&' and ';' included, is looked up as a named
    // entity.
    if (candidate[1] != u'#') {
        if (auto unit = namedEntity(candidate)) return *unit;
        return std::nullopt;
    }
    // The body drops "&#" and ";": for "&#x41;" it is "x41", read in base 16 as 65.
    const std::u16string_view body = candidate.substr(2, candidate.size() - 3);
    std::optional<long> value;
    if (body[0] == u'x' || body[0] == u'X') {
        value = parseNumber(body.substr(1), 16);
    } else if (body[0] == u'+' || body[0] == u'-') {
        value = parseNumber(body.substr(1), 10);
        if (value && body[0] == u'-') value = -*value;
    } else {
        value = parseNumber(body, 10);
    }
    if (!value) return std::nullopt;
    const long v = *value;
    // A reference to a surrogate would leave a lone half, which is no character: kept as written.
    if (v >= 1 && v <= 0xFFFE && !(v >= 0xD800 && v <= 0xDFFF)) return static_cast<char32_t>(v);
    // A character beyond the first plane, as the encoder writes it, becomes its surrogate pair.
    if (v >= 0x10000 && v <= 0x10FFFF) return static_cast<char32_t>(v);
    return std::nullopt;
}

// Widens an ASCII C string one byte per unit.
void appendASCII(std::u16string& out, const char* text) {
    for (const char* c = text; *c; ++c) out.push_back(static_cast<char16_t>(*c));
}

}  // namespace

namespace HTMLAdditions {

// Both tables are exposed as read-only spans whose size comes from the arrays.
std::span<const HTMLEscapeMap> fullEntityTable() noexcept { return kFullTable; }

std::span<const HTMLEscapeMap> specialEntityTable() noexcept { return kSpecialTable; }

rt::Ref<NSString> stringByEscapingHTMLUsingTableOfSizeEscapingUnicode(const NSString* string,
                                                                     const HTMLEscapeMap* table, NSUInteger size,
                                                                     bool escapingUnicode) {
    if (!string) return nullptr;
    // Empty text is answered as the receiver itself, not copied.
    if (string->length() == 0) return rt::Ref<NSString>(const_cast<NSString*>(string));
    const std::u16string_view s = string->view();
    // A null table gives an empty range, leaving only the numeric escaping.
    const HTMLEscapeMap* const tableEnd = table ? table + size : table;
    std::u16string out;
    // Room for a quarter more units than the input; the string grows beyond that when needed.
    out.reserve(s.size() + s.size() / 4);
    size_t run = 0;
    // "run" is the first unit not yet copied; flush copies up to a position so each reference
    // lands after the text before it.
    auto flush = [&](size_t upTo) {
        out.append(s.substr(run, upTo - run));
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const unichar u = s[i];
        // A unit found in the table gets its name even when unicode escaping is on: the full table
        // writes "&eacute;", not a decimal reference.
        const HTMLEscapeMap* hit = std::lower_bound(
            table, tableEnd, u, [](const HTMLEscapeMap& e, unichar key) { return e.uchar < key; });
        // The equality test rejects the neighbouring entry that lower_bound answers when the unit
        // itself is absent.
        if (hit != tableEnd && hit->uchar == u) {
            flush(i);
            appendASCII(out, hit->escapeSequence);
            run = i + 1;
            continue;
        }
        // ASCII, or any unit when unicode escaping is off, stays in the pending run and is copied
        // by a later flush.
        if (!escapingUnicode || u < 128) continue;
        flush(i);
        char32_t codePoint = u;
        // One reference per character: a surrogate pair is one code point.
        if (isHighSurrogate(u) && i + 1 < s.size() && isLowSurrogate(s[i + 1])) {
            // 0xD83D then 0xDE00 combine to 0x1F600 and are written as "&#128512;", both units
            // consumed.
            codePoint = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
            // A lone surrogate half is written as "&#65533;", the replacement character.
            codePoint = 0xFFFD;
        }
        appendASCII(out, ("&#" + std::to_string(codePoint) + ";").c_str());
        run = i + 1;
    }
    // Copies whatever follows the last reference, or the whole input when nothing was escaped.
    flush(s.size());
    return NSString::withUTF16(std::move(out));
}

rt::Ref<NSString> stringByEscapingForHTML(const NSString* string) {
    return stringByEscapingHTMLUsingTableOfSizeEscapingUnicode(string, kSpecialTable, std::size(kSpecialTable), false);
}

rt::Ref<NSString> stringByEscapingForAsciiHTML(const NSString* string) {
    return stringByEscapingHTMLUsingTableOfSizeEscapingUnicode(string, kFullTable, std::size(kFullTable), true);
}

rt::Ref<NSString> stringByUnescapingFromHTML(const NSString* string) {
    if (!string) return nullptr;
    const std::u16string_view original = string->view();
    // Text with no ampersand is answered as the receiver itself, which callers can tell by
    // pointer.
    if (original.find(u'&') == std::u16string_view::npos) return rt::Ref<NSString>(const_cast<NSString*>(string));
    std::u16string out(original);
    // From right to left, so the positions still to be examined never move; a reference never
    // reaches past the next ampersand to its right.
    size_t end = out.size();
    for (;;) {
        // Only units before "end" are searched, and "end" moves to every ampersand examined,
        // whether it decodes or not.
        const std::u16string_view range(out.data(), end);
        const size_t amp = range.rfind(u'&');
        if (amp == std::u16string_view::npos) break;
        // The semicolon must lie before the next ampersand to the right: in "&a&amp;" the first
        // '&' is kept and the second decodes.
        const size_t semicolon = range.find(u';', amp);
        end = amp;
        if (semicolon == std::u16string_view::npos) continue;
        const size_t length = semicolon - amp + 1;
        // Candidates outside 4 to 10 units, the span from "&lt;" to "&#x10FFFF;", are kept as
        // written without lookup.
        if (length < 4 || length > 10) continue;
        const auto value = referenceValue(std::u16string_view(out.data() + amp, length));
        if (!value) continue;
        std::u16string replacement;
        appendCodePoint(replacement, *value);
        // Decoded text sits right of the new "end" and is never examined again, so "&amp;lt;"
        // gives "&lt;", not "<".
        out.replace(amp, length, replacement);
    }
    return NSString::withUTF16(std::move(out));
}

}  // namespace HTMLAdditions
