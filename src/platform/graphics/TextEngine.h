// Fonts and text runs behind UIFont and the string drawing functions: a private fontconfig
// set (DejaVu and the fonts in the resources), Pango for shaping and measuring, PangoCairo for
// drawing, and the fixed test metrics. Internal to the graphics library; all calls are
// serialised by one lock (Pango's font maps are not shared between threads safely).
#pragma once

#include "platform/graphics/FontSpec.h"

#include <cairo.h>

#include <string>
#include <string_view>
#include <vector>

namespace gfx::detail {

struct FontMetrics {
    double ascender = 0;   // above the baseline
    double descender = 0;  // below the baseline, positive
    double lineHeight = 0;
    double capHeight = 0;
    double xHeight = 0;
};

// The face for a font name: a face registered from the resources (by PostScript name, full
// name or family), else the DejaVu family closest to the name's family and style words.
FontSpec resolveFontName(const std::string& name, double size);
FontSpec systemFont(double size, int weight, bool italic);
bool registerFontFile(const std::string& path);

FontMetrics metrics(const FontSpec& font);
// The advance of a run of text on one line.
double runWidth(const FontSpec& font, std::string_view text);
// Draws a run with its baseline's left end at (x, baseline) in the cairo context's user space,
// with its current source.
void drawRun(cairo_t* cr, const FontSpec& font, std::string_view text, double x, double baseline);

// Break opportunities of a text: for each character and the end, its byte offset, whether a
// line may break before it, whether it starts a grapheme, and whether it is white space.
struct CharInfo {
    size_t offset = 0;
    bool lineBreak = false;
    bool cursor = false;
    bool white = false;
};
std::vector<CharInfo> analyse(std::string_view text);

}  // namespace gfx::detail
