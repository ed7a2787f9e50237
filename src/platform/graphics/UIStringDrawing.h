// Measuring and drawing text with a font: the platform's string drawing operations (a category
// of NSString there), here on UTF-8 text until NSString exists. Lines wrap at word boundaries
// (a word wider than the line breaks between characters) or between characters, or are
// clipped or truncated with "…" at their head, tail or middle. Sizes are whole points, rounded
// up, as the platform's string drawing answers them. Drawing goes to the current context
// (UIGraphics) in its fill colour, with its shadow; text lines start at the rectangle's top.
#pragma once

#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIFont.h"

#include <string>

enum NSLineBreakMode : NSInteger {
    NSLineBreakByWordWrapping = 0,
    NSLineBreakByCharWrapping = 1,
    NSLineBreakByClipping = 2,
    NSLineBreakByTruncatingHead = 3,
    NSLineBreakByTruncatingTail = 4,
    NSLineBreakByTruncatingMiddle = 5,
};

enum NSTextAlignment : NSInteger {
    NSTextAlignmentLeft = 0,
    NSTextAlignmentCenter = 1,
    NSTextAlignmentRight = 2,
    NSTextAlignmentJustified = 3,
    NSTextAlignmentNatural = 4,
};

namespace UIStringDrawing {

// Measuring. One line: the text on a single line (line breaks read as spaces).
CGSize sizeWithFont(const std::string& text, UIFont* font);
// One line at most `width` wide, broken or truncated by the mode.
CGSize sizeWithFontForWidthLineBreakMode(const std::string& text, UIFont* font, CGFloat width, NSLineBreakMode mode);
// Lines within `size` (as many whole lines as fit its height, at least one), word wrapping.
CGSize sizeWithFontConstrainedToSize(const std::string& text, UIFont* font, CGSize size);
CGSize sizeWithFontConstrainedToSizeLineBreakMode(const std::string& text, UIFont* font, CGSize size,
                                                  NSLineBreakMode mode);

// Drawing; each answers the size drawn.
CGSize drawAtPointWithFont(const std::string& text, CGPoint point, UIFont* font);
CGSize drawAtPointForWidthWithFontLineBreakMode(const std::string& text, CGPoint point, CGFloat width, UIFont* font,
                                                NSLineBreakMode mode);
CGSize drawInRectWithFont(const std::string& text, CGRect rect, UIFont* font);
CGSize drawInRectWithFontLineBreakMode(const std::string& text, CGRect rect, UIFont* font, NSLineBreakMode mode);
CGSize drawInRectWithFontLineBreakModeAlignment(const std::string& text, CGRect rect, UIFont* font,
                                                NSLineBreakMode mode, NSTextAlignment alignment);

}  // namespace UIStringDrawing

namespace gfx {

// The lines of a text as laid out by the operations above (for labels and tests).
struct TextLine {
    std::string text;
    CGFloat width = 0;
};
struct TextLayout {
    std::vector<TextLine> lines;
    CGFloat lineHeight = 0;
    CGFloat ascender = 0;
    // The unrounded extent: the widest line and the lines' total height.
    CGSize size{};
};
// `maxWidth` ≤ 0 or infinite means one line per paragraph; `maxLines` 0 means no limit.
TextLayout layoutText(const std::string& text, UIFont* font, CGFloat maxWidth, size_t maxLines, NSLineBreakMode mode);

}  // namespace gfx
