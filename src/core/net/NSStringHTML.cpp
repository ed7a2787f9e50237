/*
 * Converts HTML text with forward scans over the string's UTF-16 units, each building a new
 * u16string, and hands entity work to the HTML additions and link wrapping to the regex library.
 * Plain-text conversion folds white space in its own scan and decodes entities last; tag stripping
 * replaces collected tag texts and then folds white space through
 * stringByRemovingNewLinesAndWhitespace.
 */
#include "core/net/NSStringHTML.h"

#include "core/net/NSStringHTMLAdditions.h"

#include "support/regex/RegexLibAdditions.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

using View = std::u16string_view;

bool isLineBreak(char16_t c) {
    // Besides LF and CR, next-line, form feed and the line and paragraph separators count as
    // breaks, both for folding and for <br />.
    return c == u'\n' || c == u'\r' || c == 0x0085 || c == 0x000C || c == 0x2028 || c == 0x2029;
}
bool isWhite(char16_t c) { return c == u' ' || c == u'\t' || isLineBreak(c); }
bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Clamping "at" makes a position past the end test an empty tail instead of making substr throw.
bool startsWithAt(View s, size_t at, View prefix) { return s.substr(std::min(at, s.size())).starts_with(prefix); }

rt::Ref<NSString> same(const NSString* string) { return rt::Ref<NSString>(const_cast<NSString*>(string)); }

// Appends the text from `at` up to the first unit that `stop` accepts; answers that position.
template <class Stop>
size_t appendUntil(std::u16string& out, View s, size_t at, Stop stop) {
    size_t end = at;
    while (end < s.size() && !stop(s[end])) ++end;
    out.append(s.substr(at, end - at));
    return end;
}

// Closing tags of these leave no space in plain text: they sit inside a line of text.
bool isInlineTagName(std::u16string name) {
    static constexpr std::array<View, 11> names = {u"a",    u"b",    u"i",    u"q",    u"span",   u"em",
                                                   u"strong", u"cite", u"abbr", u"acronym", u"label"};
    // Only ASCII letters are lowered, so "SPAN" matches as inline.
    for (char16_t& c : name) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return std::find(names.begin(), names.end(), View(name)) != names.end();
}

bool isInlineTag(View tag) {
    // Exact, case-sensitive texts without attributes, so <a href="x"> is not inline here and
    // stripping turns it into a space.
    static constexpr std::array<View, 8> tags = {u"<a>",      u"</a>",      u"<span>", u"</span>",
                                                 u"<strong>", u"</strong>", u"<em>",   u"</em>"};
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

void replaceAll(std::u16string& text, View target, View replacement) {
    size_t at = 0;
    while ((at = text.find(target, at)) != std::u16string::npos) {
        text.replace(at, target.size(), replacement);
        // Resuming after the inserted text keeps a replacement from being scanned again.
        at += replacement.size();
    }
}

// Web addresses not already standing in an attribute value (after `="`).
const NSString* linkPattern() {
    return R"re((?<!=")\b((http|https):\/\/[\w\-_]+(\.[\w\-_]+)+([\w\-\.,@?^=%%&amp;:/~\+#]*[\w\-\@?^=%%&amp;/~\+#])?))re"_ns;
}

}  // namespace

namespace HTML {

rt::Ref<NSString> stringByConvertingHTMLToPlainText(const NSString* string) {
    if (!string) return nullptr;
    const View s = string->view();
    const size_t n = s.size();
    std::u16string result;
    size_t i = 0;
    while (i < n) {
        i = appendUntil(result, s, i, [](char16_t c) { return c == u'<' || isWhite(c); });
        if (i >= n) break;
        if (s[i] == u'<') {
            // A comment runs to the first "-->" after "<!--"; without one, the rest of the text is
            // dropped.
            if (startsWithAt(s, i + 1, u"!--")) {
                const size_t close = s.find(u"-->", i + 4);
                i = close == View::npos ? n : close + 3;
                continue;
            }
            size_t at = i;
            if (startsWithAt(s, i + 1, u"/")) {
                at = i + 2;
                while (at < n && isAsciiLetter(s[at])) ++at;
                const bool named = at > i + 2;
                // A space goes in only for a named, non-inline closing tag with text before it and
                // units after its name: "a</p>b" gives "a b", "<b>x</b>y" gives "xy".
                if (named && !isInlineTagName(std::u16string(s.substr(i + 2, at - i - 2))) && !result.empty() &&
                    at < n) {
                    result.push_back(u' ');
                }
            }
            // A '<' with no later '>' drops everything after it.
            const size_t close = s.find(u'>', at);
            i = close == View::npos ? n : close + 1;
        } else {
            while (i < n && isWhite(s[i])) ++i;
            // A run of white space becomes one space, never at the start or after the last unit: "
            // a  b  " gives "a b".
            if (!result.empty() && i < n) result.push_back(u' ');
        }
    }
    // Decoding last means "&lt;b&gt;" ends as the text "<b>" instead of being dropped as a tag.
    return stringByDecodingHTMLEntities(NSString::withUTF16(std::move(result)).get());
}

rt::Ref<NSString> stringByDecodingHTMLEntities(const NSString* string) {
    if (!string) return nullptr;
    // The unescaper answers its own receiver when there is no ampersand, and the pointer
    // comparison below detects that case.
    rt::Ref<NSString> decoded = HTMLAdditions::stringByUnescapingFromHTML(string);
    // A decoded text is a new immutable string already; only the receiver itself is copied.
    if (decoded.get() != string) return decoded;
    return NSString::stringWithString(string);
}

rt::Ref<NSString> stringByEncodingHTMLEntities(const NSString* string) {
    if (!string) return nullptr;
    return NSString::stringWithString(HTMLAdditions::stringByEscapingForAsciiHTML(string).get());
}

rt::Ref<NSString> stringWithNewLinesAsBRs(const NSString* string) {
    if (!string) return nullptr;
    const View s = string->view();
    const size_t n = s.size();
    std::u16string result;
    size_t i = 0;
    while (i < n) {
        i = appendUntil(result, s, i, isLineBreak);
        while (i < n && isLineBreak(s[i])) {
            result.append(u"<br />");
            // CR followed by LF counts as one break: "a\r\nb" gives "a<br />b", while "a\n\nb"
            // gives two.
            i += s[i] == u'\r' && i + 1 < n && s[i + 1] == u'\n' ? 2 : 1;
        }
    }
    return NSString::withUTF16(std::move(result));
}

rt::Ref<NSString> stringByRemovingNewLinesAndWhitespace(const NSString* string) {
    if (!string) return nullptr;
    const View s = string->view();
    const size_t n = s.size();
    std::u16string result;
    size_t i = 0;
    while (i < n) {
        // The same folding as in plain-text conversion, but '<' is ordinary text here.
        i = appendUntil(result, s, i, isWhite);
        if (i >= n) break;
        while (i < n && isWhite(s[i])) ++i;
        if (!result.empty() && i < n) result.push_back(u' ');
    }
    return NSString::withUTF16(std::move(result));
}

rt::Ref<NSString> stringByLinkifyingURLs(const NSString* string) {
    if (!string) return nullptr;
    try {
        rt::Ref<NSString> linked = RegexLibAdditions::stringByReplacingOccurrencesOfRegexWithStringOptionsRangeError(
            string, linkPattern(), "<a href=\"$1\" class=\"linkified\">$1</a>"_ns, RXLNoOptions, RXLWholeStringRange,
            nullptr);
        // A nil answer from the regex call leaves the input as it is.
        return linked ? linked : same(string);
    } catch (const rxl::RegexException&) {
        // The matcher gave up on this text (ICU's limits): it is left as it is.
        return same(string);
    }
}

rt::Ref<NSString> stringByStrippingTags(const NSString* string) {
    if (!string) return nullptr;
    const View s = string->view();
    // Text with no '<' is copied as it is, without white-space folding.
    if (s.find(u'<') == View::npos) return NSString::stringWithString(string);
    // Every distinct tag, in the order first seen.
    std::vector<std::u16string> tags;
    size_t i = 0;
    for (;;) {
        const size_t open = s.find(u'<', i);
        if (open == View::npos) break;
        const size_t close = s.find(u'>', open);
        // With no '>' the key is the rest of the text plus an added '>', which cannot occur in it,
        // so that tail stays.
        std::u16string tag(s.substr(open, (close == View::npos ? s.size() : close) - open));
        tag.push_back(u'>');
        if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
        if (close == View::npos) break;
        i = close + 1;
    }
    std::u16string result(s);
    // Each tag text is replaced wherever it occurs, in first-seen order; "x<br>y" gives "x y".
    for (const std::u16string& tag : tags) replaceAll(result, tag, isInlineTag(tag) ? u"" : u" ");
    return stringByRemovingNewLinesAndWhitespace(NSString::withUTF16(std::move(result)).get());
}

}  // namespace HTML
