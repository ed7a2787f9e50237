/*
 * Lays text out into lines for a font, width, line limit and break mode, then reports the size or
 * draws the lines into the current context. layoutText splits the text into paragraphs and fills
 * each line greedily, using a binary search over the break points that lastFitting provides. When
 * a line is the last one allowed, the rest of the text is joined to it and then truncated by
 * truncate or clipped. The sizeWith functions only measure, while draw uses the same layout and
 * places each line on its baseline with the chosen alignment. Sizes are rounded up to whole
 * points.
 */
#include "platform/graphics/UIStringDrawing.h"

#include "platform/graphics/CairoBridge.h"
#include "platform/graphics/TextEngine.h"
#include "platform/graphics/UIGraphics.h"

#include <cmath>
#include <limits>
#include <string_view>

namespace {

using gfx::detail::CharInfo;
using gfx::detail::FontSpec;

constexpr const char* kEllipsis = "\xE2\x80\xA6";

double widthOf(const FontSpec& f, std::string_view s) { return gfx::detail::runWidth(f, s); }

// Only spaces and tabs count as blanks for trimming and for skipping.
bool isSpace(unsigned char c) { return c == ' ' || c == '\t'; }

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && isSpace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && isSpace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    return s;
}

// Paragraphs split at line feeds, carriage returns (a CR LF pair counts once) and the Unicode
// line and paragraph separators.
std::vector<std::string> paragraphs(const std::string& text) {
    // Starting with one empty paragraph means empty text gives one paragraph and a trailing break
    // adds an empty one: "a\n" gives ["a", ""] and "a\r\nb" gives ["a", "b"].
    std::vector<std::string> out(1);
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out.emplace_back();
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            i += 2;
            out.emplace_back();
        } else {
            out.back() += text[i];
        }
    }
    return out;
}

// Grapheme start offsets of a text, and its end.
std::vector<size_t> graphemes(std::string_view s) {
    std::vector<size_t> out;
    for (const CharInfo& c : gfx::detail::analyse(s))
        if (c.cursor || c.offset == s.size()) out.push_back(c.offset);
    // The end offset is added once even when the analysis leaves it out, so every range between
    // two adjacent entries is a whole grapheme.
    if (out.empty() || out.back() != s.size()) out.push_back(s.size());
    return out;
}

// The largest index i of `cuts` (ascending) for which fits(cuts[i]) holds, given that it is
// monotonic (true, then false); -1 when none fits.
template <class Fits>
long lastFitting(const std::vector<size_t>& cuts, Fits fits) {
    // Binary search keeping the last index that fits. For cuts [2, 5, 9] where 2 and 5 fit, the
    // result is 1.
    long lo = 0, hi = static_cast<long>(cuts.size()) - 1, best = -1;
    while (lo <= hi) {
        long mid = (lo + hi) / 2;
        if (fits(cuts[static_cast<size_t>(mid)])) {
            best = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return best;
}

std::string truncate(const FontSpec& f, std::string_view s, double maxWidth, NSLineBreakMode mode) {
    std::vector<size_t> g = graphemes(s);
    if (mode == NSLineBreakByTruncatingHead) {
        // Keep the longest tail: cut points from the end.
        std::vector<size_t> starts(g.rbegin(), g.rend());
        long i = lastFitting(starts, [&](size_t start) {
            return widthOf(f, std::string(kEllipsis) + std::string(trimLeft(s.substr(start)))) <= maxWidth;
        });
        return std::string(kEllipsis) + std::string(trimLeft(i < 0 ? std::string_view() : s.substr(starts[static_cast<size_t>(i)])));
    }
    if (mode == NSLineBreakByTruncatingMiddle) {
        size_t count = g.size() - 1;
        std::vector<size_t> kept(count + 1);
        for (size_t k = 0; k <= count; ++k) kept[k] = k;
        auto compose = [&](size_t k) {
            // k graphemes are kept in all, with the head taking the extra one: k = 5 keeps 3 at
            // the front and 2 at the end. Nothing fitting falls back to k = 0, which is only the
            // marker.
            size_t head = (k + 1) / 2, tail = k / 2;
            return std::string(trimRight(s.substr(0, g[head]))) + kEllipsis +
                   std::string(trimLeft(s.substr(g[count - tail])));
        };
        long i = lastFitting(kept, [&](size_t k) { return widthOf(f, compose(k)) <= maxWidth; });
        return compose(i < 0 ? 0 : static_cast<size_t>(i));
    }
    // Tail mode, the default: the longest grapheme-bounded prefix that fits with the marker
    // appended.
    long i = lastFitting(g, [&](size_t end) {
        return widthOf(f, std::string(trimRight(s.substr(0, end))) + kEllipsis) <= maxWidth;
    });
    return std::string(trimRight(s.substr(0, i < 0 ? 0 : g[static_cast<size_t>(i)]))) + kEllipsis;
}

bool truncating(NSLineBreakMode mode) {
    return mode == NSLineBreakByTruncatingHead || mode == NSLineBreakByTruncatingTail ||
           mode == NSLineBreakByTruncatingMiddle;
}

// Rounds up to whole points, with an epsilon so that 20.0000000000004 stays 20 while 20.3 becomes
// 21.
CGSize rounded(CGSize s) { return {std::ceil(s.width - 1e-9), std::ceil(s.height - 1e-9)}; }

}  // namespace

namespace gfx {

TextLayout layoutText(const std::string& text, UIFont* font, CGFloat maxWidth, size_t maxLines, NSLineBreakMode mode) {
    TextLayout out;
    // A null font or empty text gives no lines, a zero size and a zero line height.
    if (!font || text.empty()) return out;
    const FontSpec& f = font->spec();
    gfx::detail::FontMetrics m = gfx::detail::metrics(f);
    out.lineHeight = m.lineHeight;
    out.ascender = m.ascender;
    // A zero, negative, NaN or infinite width means no width limit.
    bool unbounded = !(maxWidth > 0) || std::isinf(maxWidth);
    double limit = unbounded ? std::numeric_limits<double>::infinity() : maxWidth;

    std::vector<std::string> paras = paragraphs(text);
    // Measuring one line with no width joins the paragraphs with spaces, so "a\nb" is measured as
    // "a b".
    if (unbounded && maxLines == 1 && paras.size() > 1) {
        std::string joined;
        for (size_t i = 0; i < paras.size(); ++i) joined += (i ? " " : "") + paras[i];
        paras = {joined};
    }
    auto push = [&](std::string line, double width) {
        out.lines.push_back({std::move(line), width});
    };
    for (size_t p = 0; p < paras.size(); ++p) {
        std::string_view para = paras[p];
        std::vector<CharInfo> info = gfx::detail::analyse(para);
        size_t pos = 0;
        // Each pass emits one line. The do-while keeps an empty paragraph as one empty line, so it
        // still counts toward the height.
        do {
            // A maxLines of 0 means no limit. With maxLines 3 and two lines already made, this is
            // the last line.
            bool lastAllowed = maxLines && out.lines.size() + 1 == maxLines;
            std::string_view rest = para.substr(pos);
            if (lastAllowed && (truncating(mode) || mode == NSLineBreakByClipping)) {
                std::string all(rest);
                // The remaining paragraphs are joined to the last line with spaces, so truncation
                // takes account of all the text that is left.
                for (size_t q = p + 1; q < paras.size(); ++q) all += " " + paras[q];
                double w = widthOf(f, trimRight(all));
                if (truncating(mode) && w > limit) {
                    std::string t = truncate(f, all, limit, mode);
                    double tw = widthOf(f, t);
                    push(std::move(t), tw);
                } else {
                    // Clipping keeps only the rest of this paragraph and reports its width capped
                    // at the limit, and the drawing clip cuts off the overflow. Truncating text
                    // that fits keeps all of it.
                    std::string line(trimRight(mode == NSLineBreakByClipping ? std::string_view(rest) : std::string_view(all)));
                    double lw = widthOf(f, line);
                    push(std::move(line), std::min(lw, limit));
                }
                out.size.height = static_cast<CGFloat>(out.lines.size()) * out.lineHeight;
                for (const TextLine& l : out.lines) out.size.width = std::max(out.size.width, l.width);
                return out;
            }
            double restWidth = widthOf(f, trimRight(rest));
            // Trailing blanks are left out of the width, so a line may end in blanks that run past
            // the limit.
            if (restWidth <= limit) {
                push(std::string(trimRight(rest)), restWidth);
                pos = para.size();
                break;
            }
            // Candidate ends of this line, ascending.
            std::vector<size_t> cuts;
            bool byWords = mode != NSLineBreakByCharWrapping;
            for (const CharInfo& c : info) {
                if (c.offset <= pos) continue;
                // Word modes break only where the analysis allows a line break, character wrapping
                // breaks at any grapheme, and the paragraph end is always a candidate.
                if (c.offset == para.size() || (byWords ? c.lineBreak : c.cursor)) cuts.push_back(c.offset);
            }
            auto fits = [&](size_t end) { return widthOf(f, trimRight(para.substr(pos, end - pos))) <= limit; };
            long i = lastFitting(cuts, fits);
            if (i < 0 && byWords) {
                // A word wider than the line breaks between characters.
                cuts.clear();
                for (const CharInfo& c : info)
                    if (c.offset > pos && (c.cursor || c.offset == para.size())) cuts.push_back(c.offset);
                i = lastFitting(cuts, fits);
            }
            // When not even the first candidate fits, it is taken anyway so that each line holds
            // at least one grapheme and the loop moves forward. With no candidates at all, the
            // rest of the paragraph is taken.
            size_t end = i < 0 ? (cuts.empty() ? para.size() : cuts.front()) : cuts[static_cast<size_t>(i)];
            std::string_view line = trimRight(para.substr(pos, end - pos));
            push(std::string(line), widthOf(f, line));
            pos = end;
            // Character wrapping can cut just before blanks, so they are skipped rather than
            // starting the next line with them.
            if (!byWords) {
                while (pos < para.size() && isSpace(static_cast<unsigned char>(para[pos]))) ++pos;
            }
            // Once the limit is reached, any text left is dropped without a marker, since only
            // truncating and clipping modes handle the last line specially.
            if (maxLines && out.lines.size() >= maxLines) break;
        } while (pos < para.size());
        if (maxLines && out.lines.size() >= maxLines) break;
    }
    out.size.height = static_cast<CGFloat>(out.lines.size()) * out.lineHeight;
    for (const TextLine& l : out.lines) out.size.width = std::max(out.size.width, l.width);
    return out;
}

}  // namespace gfx

namespace UIStringDrawing {

namespace {

size_t linesFitting(UIFont* font, CGFloat height) {
    // With a null font the count does not matter, because layoutText returns nothing for it.
    if (!font) return 1;
    CGFloat lh = font->lineHeight();
    // 0 means no line limit, which is what a zero, negative, NaN or infinite height gives.
    if (!(height > 0) || std::isinf(height) || lh <= 0) return 0;
    // Callers pass huge heights (MAXFLOAT) for "no limit"; such a count must not overflow size_t.
    double lines = std::floor(height / lh + 1e-9);
    if (lines >= 1e9) return 0;
    // A height shorter than one line still allows one line.
    return std::max<size_t>(1, static_cast<size_t>(lines));
}

CGSize draw(const std::string& text, CGRect rect, UIFont* font, size_t maxLines, NSLineBreakMode mode,
            NSTextAlignment alignment) {
    gfx::TextLayout layout = gfx::layoutText(text, font, rect.size.width, maxLines, mode);
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (ctx && !layout.lines.empty()) {
        // Lines are only non-empty when the font is non-null, so the spec call is safe to make.
        const FontSpec& f = font->spec();
        bool clip = mode == NSLineBreakByClipping && rect.size.width > 0 && !std::isinf(rect.size.width);
        gfx::detail::ContextAccess::perform(ctx, [&](cairo_t* cr) {
            gfx::detail::ContextAccess::setFillSource(ctx, cr);
            if (clip) {
                cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width,
                                std::max(rect.size.height, layout.size.height));
                cairo_clip(cr);
            }
            for (size_t i = 0; i < layout.lines.size(); ++i) {
                const gfx::TextLine& line = layout.lines[i];
                double x = rect.origin.x;
                if (rect.size.width > 0 && !std::isinf(rect.size.width)) {
                    if (alignment == NSTextAlignmentCenter) x += (rect.size.width - line.width) / 2;
                    else if (alignment == NSTextAlignmentRight) x += rect.size.width - line.width;
                }
                // Each line's baseline is one line height below the previous one, starting an
                // ascender below the top of the rect.
                double baseline = rect.origin.y + static_cast<double>(i) * layout.lineHeight + layout.ascender;
                gfx::detail::drawRun(cr, f, line.text, x, baseline);
            }
        });
    }
    // The size is returned even when there is no context to draw into.
    return rounded(layout.size);
}

}  // namespace

CGSize sizeWithFont(const std::string& text, UIFont* font) {
    // Width 0 means no width limit and one line, so the paragraphs are measured joined as a single
    // line.
    return rounded(gfx::layoutText(text, font, 0, 1, NSLineBreakByWordWrapping).size);
}

CGSize sizeWithFontForWidthLineBreakMode(const std::string& text, UIFont* font, CGFloat width, NSLineBreakMode mode) {
    // With a limit of one line, the first line is already the last one, so truncating and clipping
    // modes apply to it directly.
    return rounded(gfx::layoutText(text, font, width, 1, mode).size);
}

CGSize sizeWithFontConstrainedToSize(const std::string& text, UIFont* font, CGSize size) {
    return sizeWithFontConstrainedToSizeLineBreakMode(text, font, size, NSLineBreakByWordWrapping);
}

CGSize sizeWithFontConstrainedToSizeLineBreakMode(const std::string& text, UIFont* font, CGSize size,
                                                  NSLineBreakMode mode) {
    return rounded(gfx::layoutText(text, font, size.width, linesFitting(font, size.height), mode).size);
}

CGSize drawAtPointWithFont(const std::string& text, CGPoint point, UIFont* font) {
    // A zero-size rect means no width limit, no clip and no alignment offset.
    return draw(text, {point, {0, 0}}, font, 1, NSLineBreakByWordWrapping, NSTextAlignmentLeft);
}

CGSize drawAtPointForWidthWithFontLineBreakMode(const std::string& text, CGPoint point, CGFloat width, UIFont* font,
                                                NSLineBreakMode mode) {
    return draw(text, {point, {width, 0}}, font, 1, mode, NSTextAlignmentLeft);
}

CGSize drawInRectWithFont(const std::string& text, CGRect rect, UIFont* font) {
    return drawInRectWithFontLineBreakModeAlignment(text, rect, font, NSLineBreakByWordWrapping, NSTextAlignmentLeft);
}

CGSize drawInRectWithFontLineBreakMode(const std::string& text, CGRect rect, UIFont* font, NSLineBreakMode mode) {
    return drawInRectWithFontLineBreakModeAlignment(text, rect, font, mode, NSTextAlignmentLeft);
}

CGSize drawInRectWithFontLineBreakModeAlignment(const std::string& text, CGRect rect, UIFont* font,
                                                NSLineBreakMode mode, NSTextAlignment alignment) {
    // The line limit comes from the rect's height as given, while the drawing uses the
    // standardized rect.
    return draw(text, CGRectStandardize(rect), font, linesFitting(font, rect.size.height), mode, alignment);
}

}  // namespace UIStringDrawing
