// Feeds arbitrary text (read as UTF-8, and as raw UTF-16 units so that lone surrogates come too)
// to the HTML entity routines and the text conversions built on them. Escaping for ASCII HTML
// gives pure ASCII that unescapes to the text (a lone surrogate, which stands for no character,
// to U+FFFD; U+FFFF, whose reference unescaping refuses, to that reference); escaping the special characters unescapes to the text; unescaping never lengthens
// and leaves text without "&" as the same object; folding white space leaves no run and no line
// break; line breaks as "<br />" leave none behind.
#include "FuzzTarget.h"

#include "core/net/NSStringHTML.h"
#include "core/net/NSStringHTMLAdditions.h"
#include "core/net/NSStringXMLEntities.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <string>

namespace {

bool isLineBreak(char16_t u) { return u == '\n' || u == '\r' || u == 0x85 || u == 0x0C || u == 0x2028 || u == 0x2029; }
bool isWhite(char16_t u) { return u == ' ' || u == '\t' || isLineBreak(u); }

// The text as escaping and unescaping give it back: a lone surrogate as U+FFFD, and the
// noncharacter U+FFFF as its reference, which unescaping leaves as written.
std::u16string wholeCharacters(std::u16string_view s) {
    std::u16string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const bool high = s[i] >= 0xD800 && s[i] <= 0xDBFF, low = s[i] >= 0xDC00 && s[i] <= 0xDFFF;
        if (high && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            out += s.substr(i++, 2);
        } else if (high || low) {
            out += char16_t(0xFFFD);
        } else if (s[i] == 0xFFFF) {
            out += u"&#65535;";
        } else {
            out += s[i];
        }
    }
    return out;
}

void checkText(const NSString* text) {
    rt::Ref<NSString> ascii = HTML::stringByEncodingHTMLEntities(text);
    TN_FUZZ_CHECK(ascii);
    for (char16_t u : ascii->view()) TN_FUZZ_CHECK(u < 0x80);
    TN_FUZZ_CHECK(HTML::stringByDecodingHTMLEntities(ascii.get())->view() == wholeCharacters(text->view()));
    TN_FUZZ_CHECK(XMLEntities::stringByDecodingXMLEntities(XMLEntities::stringByEncodingXMLEntities(text).get())->view() ==
                  wholeCharacters(text->view()));

    rt::Ref<NSString> special = HTMLAdditions::stringByEscapingForHTML(text);
    TN_FUZZ_CHECK(special && HTMLAdditions::stringByUnescapingFromHTML(special.get())->view() == text->view());

    rt::Ref<NSString> decoded = HTMLAdditions::stringByUnescapingFromHTML(text);
    TN_FUZZ_CHECK(decoded && decoded->length() <= text->length());
    if (text->view().find(u'&') == std::u16string_view::npos) TN_FUZZ_CHECK(decoded.get() == text);

    rt::Ref<NSString> folded = HTML::stringByRemovingNewLinesAndWhitespace(text);
    TN_FUZZ_CHECK(folded);
    const std::u16string_view f = folded->view();
    TN_FUZZ_CHECK(f.empty() || (!isWhite(f.front()) && !isWhite(f.back())));
    for (size_t i = 0; i < f.size(); ++i) {
        TN_FUZZ_CHECK(!isLineBreak(f[i]) && f[i] != '\t');
        TN_FUZZ_CHECK(!(f[i] == ' ' && i + 1 < f.size() && f[i + 1] == ' '));
    }
    rt::Ref<NSString> brs = HTML::stringWithNewLinesAsBRs(text);
    TN_FUZZ_CHECK(brs);
    for (char16_t u : brs->view()) TN_FUZZ_CHECK(!isLineBreak(u));

    TN_FUZZ_CHECK(HTML::stringByConvertingHTMLToPlainText(text));
    TN_FUZZ_CHECK(HTML::stringByStrippingTags(text));
    TN_FUZZ_CHECK(HTML::stringByLinkifyingURLs(text));
}

}  // namespace

TN_FUZZ_TARGET(html_entities) {
    rt::AutoreleasePool pool;
    checkText(NSString::with(std::string_view(reinterpret_cast<const char*>(data), size)).get());
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i + 1 < size; i += 2) units[i / 2] = char16_t(data[i] | data[i + 1] << 8);
    checkText(NSString::withUTF16(std::move(units)).get());
    return 0;
}
