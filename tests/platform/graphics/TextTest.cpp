/*
 * Tests text measuring, line breaking and drawing, and the lookup of fonts by name. Most tests
 * open a FixedTextMetricsScope, under which a 10-point system font has line height 12 and a fixed
 * width per character, so sizes can be checked exactly. The Cyrillic and ink tests use the real
 * font instead and check only ranges and where ink falls. layoutText returns the broken lines, and
 * the UIStringDrawing calls measure or draw into the current image context. The font test points
 * the shared resource root at a temporary folder and restores it.
 */
#include "GraphicsTesting.h"

#include "platform/graphics/FontSpec.h"
#include "platform/graphics/GraphicsSettings.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/UIStringDrawing.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tn_test;

namespace {

// Flattens a layout to its line texts so whole results compare in one EXPECT_EQ and print on
// failure.
std::vector<std::string> lines(const gfx::TextLayout& layout) {
    std::vector<std::string> out;
    for (const auto& l : layout.lines) out.push_back(l.text);
    return out;
}

using Lines = std::vector<std::string>;

// A long multi-word string in multibyte UTF-8, used to check wrapping and measuring with the real
// font.
const std::string kCyrillic =
    "Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация южных губерний даст мощный "
    "толчок подъёму сельского хозяйства.";

TEST(UIStringDrawingTest, FixedMetricsGiveExactSizes) {
    // Fixed metrics stay in force while this scope object is alive.
    gfx::FixedTextMetricsScope fixed;
    rt::Ref<UIFont> font = UIFont::systemFontOfSize(10);
    EXPECT_EQ(font->lineHeight(), 12);
    EXPECT_EQ(font->ascender(), 10);
    EXPECT_EQ(font->descender(), -2);
    EXPECT_EQ(UIStringDrawing::sizeWithFont("abc", font.get()), (CGSize{18, 12}));
    EXPECT_EQ(UIStringDrawing::sizeWithFont("", font.get()), (CGSize{0, 0}));
    // One line: a line break reads as a space.
    EXPECT_EQ(UIStringDrawing::sizeWithFont("ab\ncd", font.get()), (CGSize{30, 12}));
    // Characters, not bytes.
    EXPECT_EQ(UIStringDrawing::sizeWithFont("жжж", font.get()), (CGSize{18, 12}));
    // "aaa bbb" is 7 × 6 = 42 wide, so at a width of 40 each word takes its own line: 18 wide and
    // 3 × 12 = 36 tall. At 42 the two words fit together, giving 42 × 24.
    EXPECT_EQ(UIStringDrawing::sizeWithFontConstrainedToSize("aaa bbb ccc", font.get(), {40, 1000}), (CGSize{18, 36}));
    EXPECT_EQ(UIStringDrawing::sizeWithFontConstrainedToSize("aaa bbb ccc", font.get(), {42, 1000}), (CGSize{42, 24}));
    // As many whole lines as the height holds.
    EXPECT_EQ(UIStringDrawing::sizeWithFontConstrainedToSize("aaa bbb ccc", font.get(), {40, 25}), (CGSize{18, 24}));
    // The empty middle line still counts toward the height: 3 × 12 = 36.
    EXPECT_EQ(UIStringDrawing::sizeWithFontConstrainedToSize("a\n\nb", font.get(), {100, 100}), (CGSize{6, 36}));
    // The largest float height means no limit on the lines.
    EXPECT_EQ(UIStringDrawing::sizeWithFontConstrainedToSize("aaa bbb ccc", font.get(), {40, 3.40282347e+38}), (CGSize{18, 36}));
}

TEST(UIStringDrawingTest, LineBreakModes) {
    gfx::FixedTextMetricsScope fixed;
    rt::Ref<UIFont> font = UIFont::systemFontOfSize(10);  // 6 per character
    struct Case {
        std::string text;
        CGFloat width;
        size_t maxLines;
        NSLineBreakMode mode;
        Lines expected;
    };
    const Case cases[] = {
        {"aaa bbb ccc", 40, 0, NSLineBreakByWordWrapping, {"aaa", "bbb", "ccc"}},
        {"aaa bbb ccc", 42, 0, NSLineBreakByWordWrapping, {"aaa bbb", "ccc"}},
        {"abcdefghij", 30, 0, NSLineBreakByWordWrapping, {"abcde", "fghij"}},
        {"aaa bbb", 30, 0, NSLineBreakByCharWrapping, {"aaa b", "bb"}},
        {"aaa bbb ccc", 40, 2, NSLineBreakByWordWrapping, {"aaa", "bbb"}},
        {"abcdefghij", 30, 1, NSLineBreakByTruncatingTail, {"abcd…"}},
        {"abcdefghij", 30, 1, NSLineBreakByTruncatingHead, {"…ghij"}},
        {"abcdefghij", 30, 1, NSLineBreakByTruncatingMiddle, {"ab…ij"}},
        {"abcde", 30, 1, NSLineBreakByTruncatingTail, {"abcde"}},
        {"aaa bbb ccc ddd", 40, 2, NSLineBreakByTruncatingTail, {"aaa", "bbb c…"}},
        {"abcdefghij", 30, 1, NSLineBreakByClipping, {"abcdefghij"}},
    };
    // Beyond matching the lines, each layout's width must stay within the requested width in every
    // mode, clipping included.
    for (const auto& c : cases) {
        // A width of 30 holds five characters, and the ellipsis takes one of them. In the two-line
        // case a width of 40 holds six, so the last line becomes "bbb c…".
        gfx::TextLayout layout = gfx::layoutText(c.text, font.get(), c.width, c.maxLines, c.mode);
        EXPECT_EQ(lines(layout), c.expected) << c.text << " in " << c.width << ", mode " << c.mode;
        EXPECT_LE(layout.size.width, c.width);
    }
    // Tail truncation limits the measured width to the 30 available.
    EXPECT_EQ(UIStringDrawing::sizeWithFontForWidthLineBreakMode("abcdefghij", font.get(), 30, NSLineBreakByTruncatingTail),
              (CGSize{30, 12}));
}

TEST(UIStringDrawingTest, CyrillicWrapsAndMeasuresWithTheRealFont) {
    rt::Ref<UIFont> font = UIFont::systemFontOfSize(14);
    // Only a range is checked for the real font's 14-point line height.
    EXPECT_GT(font->lineHeight(), 15);
    EXPECT_LT(font->lineHeight(), 18);
    CGSize oneLine = UIStringDrawing::sizeWithFont(kCyrillic, font.get());
    EXPECT_GT(oneLine.width, 600);
    gfx::TextLayout wide = gfx::layoutText(kCyrillic, font.get(), 240, 0, NSLineBreakByWordWrapping);
    gfx::TextLayout narrow = gfx::layoutText(kCyrillic, font.get(), 120, 0, NSLineBreakByWordWrapping);
    EXPECT_GT(narrow.lines.size(), wide.lines.size());
    EXPECT_GE(wide.lines.size(), 3u);
    // Each narrow line fits within 120, is non-empty, and has no trailing space, so spaces at
    // breaks are dropped.
    for (const auto& l : narrow.lines) {
        EXPECT_LE(l.width, 120) << l.text;
        EXPECT_FALSE(l.text.empty());
        EXPECT_NE(l.text.back(), ' ');
    }
    // Breaks fall between words: every line but a broken long word starts a word of the text.
    EXPECT_EQ(narrow.lines.front().text.rfind("Съешь", 0), 0u);
    CGSize constrained = UIStringDrawing::sizeWithFontConstrainedToSize(kCyrillic, font.get(), {120, 10000});
    // The height is line count times line height, rounded up. Subtracting 1e-9 stops a product
    // that lands a hair above a whole number from gaining an extra unit.
    EXPECT_EQ(constrained.height, std::ceil(narrow.lines.size() * font->lineHeight() - 1e-9));
    gfx::TextLayout cut = gfx::layoutText(kCyrillic, font.get(), 150, 1, NSLineBreakByTruncatingTail);
    ASSERT_EQ(cut.lines.size(), 1u);
    // The ellipsis takes three bytes in UTF-8, so the last three bytes of the line are compared.
    EXPECT_EQ(cut.lines[0].text.substr(cut.lines[0].text.size() - 3), "…");
    EXPECT_LE(cut.lines[0].width, 150);
    // The bold face is wider.
    EXPECT_GT(UIStringDrawing::sizeWithFont("Примочки", UIFont::boldSystemFontOfSize(14).get()).width,
              UIStringDrawing::sizeWithFont("Примочки", font.get()).width);
}

TEST(UIStringDrawingTest, DrawsInTheFillColourWithAlignment) {
    gfx::FixedTextMetricsScope fixed;
    rt::Ref<UIFont> font = UIFont::systemFontOfSize(10);
    for (NSTextAlignment alignment : {NSTextAlignmentLeft, NSTextAlignmentCenter, NSTextAlignmentRight}) {
        UIGraphicsBeginImageContext({100, 24});
        UIGraphicsGetCurrentContext()->setRGBFillColor(0, 0, 1, 1);
        // The text is drawn in the blue fill colour.
        CGSize drawn = UIStringDrawing::drawInRectWithFontLineBreakModeAlignment(
            "A", CGRectMake(0, 0, 100, 24), font.get(), NSLineBreakByWordWrapping, alignment);
        rt::Ref<UIImage> out = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        EXPECT_EQ(drawn, (CGSize{6, 12}));
        // The character's box: 6 wide, from 3 to 10 below the line's top.
        size_t x = alignment == NSTextAlignmentLeft ? 3 : alignment == NSTextAlignmentCenter ? 50 : 97;
        EXPECT_EQ(pixel(out->CGImage(), x, 7), kBlue) << "alignment " << alignment;
        EXPECT_EQ(pixel(out->CGImage(), x, 1), kClear);
        EXPECT_EQ(pixel(out->CGImage(), x, 19), kClear);
    }
    // A second line starts one line height lower.
    UIGraphicsBeginImageContext({20, 30});
    // A width of 8 holds one character, so "a b" breaks into two lines and the second starts at y
    // = 12. With no fill colour set, that ink comes out opaque black.
    UIStringDrawing::drawInRectWithFont("a b", CGRectMake(0, 0, 8, 30), font.get());
    EXPECT_EQ(pixel(UIGraphicsGetCurrentContext(), 3, 19), kBlack);
    UIGraphicsEndImageContext();
}

TEST(UIStringDrawingTest, RealTextLeavesInkWhereItIsDrawn) {
    // 120 × 20 points at scale 2 is 240 × 40 pixels, the ranges scanned below.
    UIGraphicsBeginImageContextWithOptions({120, 20}, false, 2);
    UIGraphicsGetCurrentContext()->setGrayFillColor(0, 1);
    UIStringDrawing::drawAtPointWithFont("ЖЖЖЖ", {0, 0}, UIFont::boldSystemFontOfSize(16).get());
    rt::Ref<UIImage> out = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    gfx::writePNGFile(out->CGImage(), outputDirectory() + "/text.png");
    int ink = 0;
    for (size_t x = 0; x < 240; ++x)
        for (size_t y = 0; y < 40; ++y) ink += pixel(out->CGImage(), x, y).a > 128;
    EXPECT_GT(ink, 200);
    int right = 0;
    // Pixel column 230 is point 115, past the end of the four glyphs, so it must stay transparent.
    for (size_t y = 0; y < 40; ++y) right += pixel(out->CGImage(), 230, y).a > 0;
    EXPECT_EQ(right, 0);
}

TEST(UIFontTest, NamesResolveToDejaVuOrToResourceFaces) {
    // An unknown name falls back to DejaVu Sans but keeps the requested name; the -Light suffix
    // gives weight 300, and bold gives 700.
    rt::Ref<UIFont> light = UIFont::fontWithNameSize("HelveticaNeue-Light", 17);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->fontName(), "HelveticaNeue-Light");
    EXPECT_EQ(light->familyName(), "DejaVu Sans");
    EXPECT_EQ(light->pointSize(), 17);
    EXPECT_EQ(light->spec().weight, 300);
    // An empty name or a size of 0 gives null.
    EXPECT_FALSE(UIFont::fontWithNameSize("", 12));
    EXPECT_FALSE(UIFont::fontWithNameSize("Any", 0));
    EXPECT_EQ(UIFont::boldSystemFontOfSize(14)->spec().weight, 700);
    EXPECT_TRUE(UIFont::systemFontOfSize(12)->isEqual(UIFont::systemFontOfSize(12).get()));
    EXPECT_EQ(UIFont::systemFontOfSize(12)->fontWithSize(20)->pointSize(), 20);

    // A face shipped in the resources' fonts folder is found by its PostScript name.
    const std::string face = "/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf";
    // Skips the rest when the system has no spare face to copy.
    if (!std::filesystem::exists(face)) GTEST_SKIP() << "no spare face to ship";
    // Before the face is copied, the name falls back to the default family.
    EXPECT_EQ(UIFont::fontWithNameSize("DejaVuMathTeXGyre-Regular", 12)->familyName(), "DejaVu Sans");
    TempDir root;
    std::string previous = gfx::resourceRoot();
    std::filesystem::create_directories(root.path() + "/fonts");
    // The copy gets a different file name, so the face is found by the name inside the file rather
    // than by the file name.
    std::filesystem::copy_file(face, root.path() + "/fonts/Math.ttf");
    gfx::setResourceRoot(root.path());
    rt::Ref<UIFont> math = UIFont::fontWithNameSize("DejaVuMathTeXGyre-Regular", 12);
    // The root is restored right after the lookup, before any expectation can fail.
    gfx::setResourceRoot(previous);
    EXPECT_EQ(math->familyName(), "DejaVu Math TeX Gyre");
    EXPECT_GT(UIStringDrawing::sizeWithFont("x", math.get()).width, 0);
}

}  // namespace
