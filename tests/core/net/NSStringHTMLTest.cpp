/*
 * Checks HTML entity decoding and encoding, conversion of HTML to plain text, and related string
 * helpers. The entity tables are compared with libxml2's HTML 4 list. Decoding is traced over
 * numeric, named and malformed references, and encoding over ASCII-only and Unicode output,
 * including characters beyond the first plane. A round trip shows that decoding undoes ASCII
 * encoding, and the HTML and XMLEntities wrappers are checked for plain text, line breaks, white
 * space, linkifying and tag stripping.
 */
#include "core/net/NSStringHTML.h"
#include "core/net/NSStringHTMLAdditions.h"
#include "core/net/NSStringXMLEntities.h"

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>

#include <set>
#include <string>

namespace {

rt::Ref<NSString> ns(std::string_view utf8) { return NSString::with(utf8); }

std::string decode(std::string_view utf8) {
    return HTMLAdditions::stringByUnescapingFromHTML(ns(utf8).get())->utf8();
}

std::string encodeAscii(const NSString* s) { return HTMLAdditions::stringByEscapingForAsciiHTML(s)->utf8(); }

}  // namespace

TEST(HTMLAdditionsTest, TablesAreHTML401SortedByUnit) {
    const auto full = HTMLAdditions::fullEntityTable();
    const auto special = HTMLAdditions::specialEntityTable();
    // The full table has 253 entries and the special table 33, and both must be strictly ascending
    // by character.
    ASSERT_EQ(full.size(), 253u);
    ASSERT_EQ(special.size(), 33u);
    for (const auto* table : {&full, &special}) {
        for (size_t i = 1; i < table->size(); ++i) EXPECT_LT((*table)[i - 1].uchar, (*table)[i].uchar);
    }
    // Every entry agrees with libxml2's own table of HTML 4 entities.
    std::set<std::string> fullNames;
    for (const HTMLEscapeMap& e : full) {
        const std::string text = e.escapeSequence;
        ASSERT_GE(text.size(), 3u);
        ASSERT_EQ(text.front(), '&');
        ASSERT_EQ(text.back(), ';');
        // The & and ; are removed to leave the bare name, which libxml2 must know and map to the
        // same character.
        const std::string name = text.substr(1, text.size() - 2);
        const htmlEntityDesc* known = htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.c_str()));
        ASSERT_TRUE(known) << name;
        EXPECT_EQ(known->value, e.uchar) << name;
        fullNames.insert(text);
    }
    // 253 distinct sequences means no name appears twice in the full table.
    EXPECT_EQ(fullNames.size(), 253u);
    for (const HTMLEscapeMap& e : special) EXPECT_TRUE(fullNames.count(e.escapeSequence)) << e.escapeSequence;
    EXPECT_STREQ(special.front().escapeSequence, "&quot;");
    EXPECT_STREQ(special.back().escapeSequence, "&euro;");
}

TEST(HTMLAdditionsTest, DecodesReferences) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Decimal references, hex with x or X, leading zeros and a + sign all decode. Zero, a negative
    // sign, empty hex or a bad hex digit leave the text as written. Named references match only
    // their exact case, and decoding is a single pass, so &amp;lt; gives &lt; and not <. A name
    // with no semicolon stays as written, and ten digits after # stay while seven decode.
    const Case cases[] = {
        {"&lt;b&gt;", "<b>"},
        {"&#65;&#x41;&#X41;&#0065;&#+65;", "AAAAA"},
        {"&#0; &#65535; &#-65; &#x; &#xG1;", "&#0; &#65535; &#-65; &#x; &#xG1;"},
        {"&LT; &Lt;", "&LT; &Lt;"},
        {"AT&amp;T", "AT&T"},
        {"&amp;lt;", "&lt;"},
        {"a & b; c", "a & b; c"},
        {"&lt &gt;", "&lt >"},
        {"&nbsp;&eacute;&euro;&apos;&hellip;", "\u00a0é€'…"},
        {"&#0000000065;", "&#0000000065;"},
        {"&#0000065;", "A"},
        {"&;&#;&a;", "&;&#;&a;"},
        {"&#1058;&#1080;&#1093;&#1086;", "Тихо"},
        // A reference to a surrogate half is left as written: alone it is no character.
        {"&#xD800;&#55357;&#56832;&#xDFFF;", "&#xD800;&#55357;&#56832;&#xDFFF;"},
        // One reference per character beyond the first plane, as the encoder writes it.
        {"&#128512;&#x1F600;&#1114111;", "😀😀\U0010FFFF"},
        {"&#1114112;", "&#1114112;"},
        {"tail &amp", "tail &amp"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.in), c.out) << c.in;

    auto plain = ns("no references here");
    // When nothing changes, the very same object is returned.
    EXPECT_EQ(HTMLAdditions::stringByUnescapingFromHTML(plain.get()).get(), plain.get());
    EXPECT_FALSE(HTMLAdditions::stringByUnescapingFromHTML(nullptr));
}

TEST(HTMLAdditionsTest, EncodesCharacters) {
    // The ASCII encoder writes ' as &apos;, and uses a name where the table has one and a decimal
    // reference otherwise.
    EXPECT_EQ(encodeAscii(ns("<a & 'b'>").get()), "&lt;a &amp; &apos;b&apos;&gt;");
    EXPECT_EQ(encodeAscii(ns("café Т").get()), "caf&eacute; &#1058;");
    EXPECT_EQ(encodeAscii(ns("€ — ∑").get()), "&euro; &mdash; &sum;");
    // One reference per code point, not per surrogate half.
    EXPECT_EQ(encodeAscii(ns("😀!").get()), "&#128512;!");
    // A lone half stands for no character: written as the replacement character.
    const unichar lone[] = {u'a', 0xD83D, u'b', 0xDE00};
    EXPECT_EQ(encodeAscii(NSString::stringWithCharacters(lone, 4).get()), "a&#65533;b&#65533;");

    // é passes through unchanged while € is named, matching the special table, which ends with
    // &euro;.
    EXPECT_EQ(HTMLAdditions::stringByEscapingForHTML(ns("<é€>").get())->utf8(), "&lt;é&euro;&gt;");
    auto empty = NSString::string();
    EXPECT_EQ(HTMLAdditions::stringByEscapingForAsciiHTML(empty.get()).get(), empty.get());
    EXPECT_FALSE(HTMLAdditions::stringByEscapingForAsciiHTML(nullptr));
    // A table of one entry, given by the caller.
    const HTMLEscapeMap amp[] = {{"&amp;", u'&'}};
    EXPECT_EQ(HTMLAdditions::stringByEscapingHTMLUsingTableOfSizeEscapingUnicode(ns("<&é>").get(), amp, 1, true)->utf8(),
              "<&amp;&#233;>");
}

TEST(HTMLAdditionsTest, CyrillicAndEmojiRoundTrip) {
    // Cyrillic, punctuation, an apostrophe, & and an emoji must all survive the round trip.
    auto original = ns("Кино — «Группа крови» (Live '88) & ёлка 😀 café");
    auto encoded = HTMLAdditions::stringByEscapingForAsciiHTML(original.get());
    for (char16_t unit : encoded->view()) ASSERT_LT(unit, 128) << "pure ASCII";
    // Each Cyrillic letter becomes one decimal reference.
    EXPECT_NE(encoded->utf8().find("&#1050;&#1080;&#1085;&#1086;"), std::string::npos);
    auto decoded = HTMLAdditions::stringByUnescapingFromHTML(encoded.get());
    EXPECT_TRUE(decoded->isEqualToString(original.get())) << decoded->utf8();
}

TEST(HTMLTest, DecodingAndEncodingGiveNewStrings) {
    auto plain = ns("plain");
    auto decoded = HTML::stringByDecodingHTMLEntities(plain.get());
    EXPECT_TRUE(decoded->isEqualToString(plain.get()));
    EXPECT_EQ(HTML::stringByDecodingHTMLEntities(ns("Guns N&#39; Roses").get())->utf8(), "Guns N' Roses");
    // Ä has a name in the full table, so encoding uses that name.
    EXPECT_EQ(HTML::stringByEncodingHTMLEntities(ns("Ä").get())->utf8(), "&Auml;");
    EXPECT_FALSE(HTML::stringByDecodingHTMLEntities(nullptr));
    EXPECT_EQ(XMLEntities::stringByDecodingXMLEntities(ns("&quot;q&quot;").get())->utf8(), "\"q\"");
    // The XML encoder writes " as &quot; and ж as a decimal reference.
    EXPECT_EQ(XMLEntities::stringByEncodingXMLEntities(ns("\"ж\"").get())->utf8(), "&quot;&#1078;&quot;");
}

TEST(HTMLTest, ConvertsHTMLToPlainText) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A closing p or div adds a space while inline tags add none, comments disappear, runs of
    // white space fold to one space and the ends are trimmed. A < with no closing > drops the rest
    // of the text.
    const Case cases[] = {
        {"<p>One</p><p>Two</p>", "One Two "},
        {"<b>bold</b>face and <a href='x'>link</a>s", "boldface and links"},
        {"<SPAN>in</SPAN>line", "inline"},
        {"a<!-- <p>hidden</p> -->b", "ab"},
        {"  lots \n\n of\t\twhite   space  ", "lots of white space"},
        {"x<br/>y", "xy"},
        {"</p>start", "start"},
        {"end</div>", "end "},
        {"Tom &amp; Jerry&nbsp;&#33;", "Tom & Jerry\u00a0!"},
        {"a < b", "a "},
        {"<unclosed", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HTML::stringByConvertingHTMLToPlainText(ns(c.in).get())->utf8(), c.out) << c.in;
    }
}

TEST(HTMLTest, LineBreaksAndWhiteSpace) {
    // \r\n, \n, \r and U+2028 each count as one break, with \r\n counted once.
    EXPECT_EQ(HTML::stringWithNewLinesAsBRs(ns("a\r\nb\n\nc\rd\u2028e").get())->utf8(),
              "a<br />b<br /><br />c<br />d<br />e");
    EXPECT_EQ(HTML::stringWithNewLinesAsBRs(ns("\n\r\n").get())->utf8(), "<br /><br />");
    EXPECT_EQ(HTML::stringByRemovingNewLinesAndWhitespace(ns("\n  one\t two \r\n three  \n").get())->utf8(),
              "one two three");
    // The paragraph separator counts as white space, so nothing is left.
    EXPECT_EQ(HTML::stringByRemovingNewLinesAndWhitespace(ns(" \u2029 ").get())->utf8(), "");
}

TEST(HTMLTest, LinkifiesWebAddresses) {
    // A trailing full stop is kept outside the link. A URL already inside an attribute, a non-http
    // scheme and a host with no dot are left alone.
    EXPECT_EQ(HTML::stringByLinkifyingURLs(ns("see http://vk.com/audio?id=5 now").get())->utf8(),
              "see <a href=\"http://vk.com/audio?id=5\" class=\"linkified\">http://vk.com/audio?id=5</a> now");
    EXPECT_EQ(HTML::stringByLinkifyingURLs(ns("https://a.b.c/x.").get())->utf8(),
              "<a href=\"https://a.b.c/x\" class=\"linkified\">https://a.b.c/x</a>.");
    // Already inside an attribute, or no host with a dot: left alone.
    EXPECT_EQ(HTML::stringByLinkifyingURLs(ns("<a href=\"http://x.y\">").get())->utf8(), "<a href=\"http://x.y\">");
    EXPECT_EQ(HTML::stringByLinkifyingURLs(ns("ftp://x.y http://localhost").get())->utf8(), "ftp://x.y http://localhost");
}

TEST(HTMLTest, StripsTags) {
    EXPECT_EQ(HTML::stringByStrippingTags(ns("<p>One</p><p>Two <strong>bold</strong><em>!</em></p>").get())->utf8(),
              "One Two bold!");
    // br becomes a space, other tags vanish, and a < that starts no tag stays.
    EXPECT_EQ(HTML::stringByStrippingTags(ns("a<br>b<a href=\"x\">c</a>d").get())->utf8(), "a b cd");
    EXPECT_EQ(HTML::stringByStrippingTags(ns("x < y").get())->utf8(), "x < y");
    auto untouched = ns("  no tags  ");
    auto copy = HTML::stringByStrippingTags(untouched.get());
    EXPECT_EQ(copy->utf8(), "  no tags  ") << "without a tag nothing is folded either";
}
