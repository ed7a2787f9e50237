/*
 * Measures and draws single-line text runs through Pango on a private fontconfig configuration.
 * One Engine is made lazily and guarded by a single mutex. It owns the configuration, a FreeType
 * font map, a 72-dpi Pango context with unhinted metrics, and the names of faces added from the
 * resources folder or through registerFontFile. Every call that reaches Pango locks the mutex and
 * first rescans resource fonts if the resource generation has moved. With fixed text metrics on,
 * metrics, runWidth and drawRun bypass the engine and work from constants and analyse's cursor
 * positions.
 */
#include "platform/graphics/TextEngine.h"

#include "platform/graphics/GraphicsSettings.h"

#include "platform/foundation/Configuration.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>

namespace gfx::detail {

namespace {

// Fixed test metrics, in units of the font size.
constexpr double kFixedAdvance = 0.6, kFixedAscender = 1.0, kFixedDescender = 0.2;

// Tried in order; the first folder that exists is added whole and the rest are skipped.
const char* const kDejaVuDirs[] = {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu",
                                   "/usr/share/fonts/TTF"};

struct Face {
    std::string family, fullName, postscriptName;
    int weight = 400;
    bool italic = false;
};

struct Engine {
    std::mutex mutex;
    FcConfig* config = nullptr;
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;
    // Appended to, never cleared; resolveFontName searches it in insertion order.
    std::vector<Face> registered;  // faces from the resources and explicit registration
    // Differs from the resource counter's starting value of 0, so the first refreshResources call
    // scans the resource fonts.
    unsigned resourceGeneration = ~0u;
};

// Maps fontconfig's weight scale onto CSS steps by thresholds. For example, FC_WEIGHT_REGULAR
// gives 400, a weight between regular and medium gives 500, and anything past bold gives 800.
int cssWeight(int fcWeight) {
    if (fcWeight <= FC_WEIGHT_EXTRALIGHT) return 200;
    if (fcWeight <= FC_WEIGHT_LIGHT) return 300;
    if (fcWeight <= FC_WEIGHT_MEDIUM) return fcWeight <= FC_WEIGHT_REGULAR ? 400 : 500;
    if (fcWeight <= FC_WEIGHT_DEMIBOLD) return 600;
    if (fcWeight <= FC_WEIGHT_BOLD) return 700;
    return 800;
}

void readFaces(const std::string& file, std::vector<Face>& out) {
    FcFontSet* set = FcFontSetCreate();
    // Lists every face in the file, so one collection file may add several entries.
    if (FcFileScan(set, nullptr, nullptr, nullptr, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* p = set->fonts[i];
            Face f;
            FcChar8* s = nullptr;
            if (FcPatternGetString(p, FC_FAMILY, 0, &s) == FcResultMatch) f.family = reinterpret_cast<char*>(s);
            if (FcPatternGetString(p, FC_FULLNAME, 0, &s) == FcResultMatch) f.fullName = reinterpret_cast<char*>(s);
            if (FcPatternGetString(p, FC_POSTSCRIPT_NAME, 0, &s) == FcResultMatch)
                f.postscriptName = reinterpret_cast<char*>(s);
            int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
            // A missing weight or slant keeps the regular and roman defaults; faces without a
            // family are dropped below.
            FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(p, FC_SLANT, 0, &slant);
            f.weight = cssWeight(weight);
            f.italic = slant != FC_SLANT_ROMAN;
            if (!f.family.empty()) out.push_back(std::move(f));
        }
    }
    FcFontSetDestroy(set);
}

bool addFontFile(Engine& e, const std::string& path) {
    // Only files that fontconfig accepts are scanned for names.
    if (!FcConfigAppFontAddFile(e.config, reinterpret_cast<const FcChar8*>(path.c_str()))) return false;
    readFaces(path, e.registered);
    return true;
}

void addResourceFonts(Engine& e) {
    std::error_code ec;
    std::string root = resourceRoot();
    for (const char* sub : {"fonts", "Fonts"}) {
        std::filesystem::path dir = std::filesystem::path(root) / sub;
        if (!std::filesystem::is_directory(dir, ec)) continue;
        // The extension test ignores case, so "Title.TTF" is added as well as "title.ttf".
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
            std::string ext = entry.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
            if (ext == ".ttf" || ext == ".otf" || ext == ".ttc") addFontFile(e, entry.path().string());
        }
    }
}

// The engine, made on first use under its lock and never destroyed.
Engine& engine() {
    // Static initialisation runs this lambda once, even with concurrent first callers.
    static Engine* const e = [] {
        auto* en = new Engine;
        en->config = FcConfigCreate();
        std::error_code ec;
        // A private configuration has no cache folder of its own; without one fontconfig
        // complains on every start. The sandbox's caches hold it.
        std::string cacheDir = tn::Configuration::current().sandboxPath("Library/Caches/fontconfig");
        // The cache path is placed inside XML text, so &, < and > are escaped; for example, "a&b"
        // becomes "a&amp;b".
        std::string escaped;
        for (char c : cacheDir) {
            if (c == '&') escaped += "&amp;";
            else if (c == '<') escaped += "&lt;";
            else if (c == '>') escaped += "&gt;";
            else escaped += c;
        }
        std::string cacheConfig = "<fontconfig><cachedir>" + escaped + "</cachedir></fontconfig>";
        // FcFalse asks fontconfig not to report problems in this snippet.
        FcConfigParseAndLoadFromMemory(en->config, reinterpret_cast<const FcChar8*>(cacheConfig.c_str()), FcFalse);
        bool found = false;
        for (const char* dir : kDejaVuDirs) {
            if (std::filesystem::is_directory(dir, ec)) {
                FcConfigAppFontAddDir(en->config, reinterpret_cast<const FcChar8*>(dir));
                found = true;
                break;
            }
        }
        if (!found) {
            // Elsewhere than Debian: take the DejaVu files the system's configuration knows.
            FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"));
            FcObjectSet* os = FcObjectSetBuild(FC_FILE, nullptr);
            // A null configuration lists the system's current configuration, not the private one;
            // the files it finds are then added to the private one.
            FcFontSet* fs = FcFontList(nullptr, pat, os);
            for (int i = 0; fs && i < fs->nfont; ++i) {
                FcChar8* file = nullptr;
                if (FcPatternGetString(fs->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
                    FcConfigAppFontAddFile(en->config, file);
            }
            if (fs) FcFontSetDestroy(fs);
            FcObjectSetDestroy(os);
            FcPatternDestroy(pat);
        }
        // The font map looks fonts up through the private configuration set on the next line.
        en->fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(en->fontMap), en->config);
        en->context = pango_font_map_create_context(en->fontMap);
        // At 72 dpi one point is one unit of user space.
        pango_cairo_context_set_resolution(en->context, 72.0);
        cairo_font_options_t* options = cairo_font_options_create();
        // Unhinted metrics keep every measurement independent of the drawing scale.
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(en->context, options);
        cairo_font_options_destroy(options);
        // A fixed language keeps font choice and break rules the same whatever the process locale.
        pango_context_set_language(en->context, pango_language_from_string("en"));
        return en;
    }();
    return *e;
}

// Picks up the resource fonts when the resource root is first used or changes.
void refreshResources(Engine& e) {
    // The caller holds e.mutex; resourceGeneration takes its own, separate lock.
    if (e.resourceGeneration == resourceGeneration()) return;
    e.resourceGeneration = resourceGeneration();
    addResourceFonts(e);
    // Tells Pango that the configuration gained fonts, so cached lookups are dropped.
    pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(e.fontMap));
}

PangoFontDescription* describe(const FontSpec& f) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, f.family.c_str());
    // CSS weights are PangoWeight values (400 normal, 700 bold), so the cast needs no table.
    pango_font_description_set_weight(d, static_cast<PangoWeight>(f.weight));
    pango_font_description_set_style(d, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // An absolute size in user units, scaled by PANGO_SCALE (1024); for example, size 12 becomes
    // 12288.
    pango_font_description_set_absolute_size(d, f.size * PANGO_SCALE);
    return d;
}

PangoLayout* layoutFor(Engine& e, const FontSpec& f, std::string_view text) {
    PangoLayout* layout = pango_layout_new(e.context);
    PangoFontDescription* d = describe(f);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    return layout;
}

// analyse also gives an entry at text.size(), which is excluded; for example, "ab" has entries at
// 0, 1 and 2 and counts 2.
size_t graphemeCount(std::string_view text) {
    size_t n = 0;
    for (const CharInfo& c : analyse(text))
        if (c.cursor && c.offset < text.size()) ++n;
    return n;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool contains(const std::string& hay, const char* needle) { return hay.find(needle) != std::string::npos; }

}  // namespace

FontSpec systemFont(double size, int weight, bool italic) { return {"DejaVu Sans", weight, italic, size}; }

FontSpec resolveFontName(const std::string& name, double size) {
    Engine& e = engine();
    {
        std::lock_guard lock(e.mutex);
        refreshResources(e);
        std::string want = lower(name);
        // Exact PostScript or full names win first and keep the face's own weight and slant. After
        // that, a family name takes the first non-italic face registered. Matching is
        // case-insensitive through lower.
        for (const Face& f : e.registered) {
            if (lower(f.postscriptName) == want || lower(f.fullName) == want)
                return {f.family, f.weight, f.italic, size};
        }
        for (const Face& f : e.registered) {
            if (lower(f.family) == want && !f.italic) return {f.family, f.weight, false, size};
        }
    }
    // Not a face of ours: the DejaVu family and style that the name describes.
    std::string n = lower(name);
    FontSpec spec{"DejaVu Sans", 400, false, size};
    // Substring checks on the lowered name; for example, "Helvetica-BoldOblique" becomes sans,
    // 700, italic.
    if (contains(n, "mono") || contains(n, "courier") || contains(n, "menlo")) spec.family = "DejaVu Sans Mono";
    else if (contains(n, "serif") && !contains(n, "sans")) spec.family = "DejaVu Serif";
    else if (contains(n, "times") || contains(n, "georgia")) spec.family = "DejaVu Serif";
    // Order matters: "ultralight" and "semibold" are tested before the "light" and "bold" they
    // contain.
    if (contains(n, "ultralight") || contains(n, "thin") || contains(n, "extralight")) spec.weight = 200;
    else if (contains(n, "light")) spec.weight = 300;
    else if (contains(n, "medium")) spec.weight = 500;
    else if (contains(n, "semibold") || contains(n, "demibold")) spec.weight = 600;
    else if (contains(n, "bold") || contains(n, "heavy") || contains(n, "black")) spec.weight = 700;
    spec.italic = contains(n, "italic") || contains(n, "oblique");
    return spec;
}

bool registerFontFile(const std::string& path) {
    Engine& e = engine();
    std::lock_guard lock(e.mutex);
    if (!addFontFile(e, path)) return false;
    // Unlike resource fonts, no generation check is involved; the font map is told at once.
    pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(e.fontMap));
    return true;
}

FontMetrics metrics(const FontSpec& font) {
    // For example, size 10 gives 10, 2, 12, 7 and 5 in the struct's order.
    if (fixedTextMetrics()) {
        double s = font.size;
        return {kFixedAscender * s, kFixedDescender * s, (kFixedAscender + kFixedDescender) * s, 0.7 * s, 0.5 * s};
    }
    Engine& e = engine();
    std::lock_guard lock(e.mutex);
    refreshResources(e);
    PangoFontDescription* d = describe(font);
    PangoFontMetrics* m = pango_context_get_metrics(e.context, d, pango_language_from_string("en"));
    FontMetrics out;
    out.ascender = pango_font_metrics_get_ascent(m) / double(PANGO_SCALE);
    out.descender = pango_font_metrics_get_descent(m) / double(PANGO_SCALE);
    // Line height is ascent plus descent, with no extra gap.
    out.lineHeight = out.ascender + out.descender;
    pango_font_metrics_unref(m);
    pango_font_description_free(d);
    // Cap and x heights are the ink heights of "H" and "x" laid out in this font.
    for (auto [text, target] : {std::pair{"H", &out.capHeight}, std::pair{"x", &out.xHeight}}) {
        PangoLayout* layout = layoutFor(e, font, text);
        PangoRectangle ink;
        pango_layout_get_extents(layout, &ink, nullptr);
        *target = ink.height / double(PANGO_SCALE);
        g_object_unref(layout);
    }
    return out;
}

double runWidth(const FontSpec& font, std::string_view text) {
    if (text.empty()) return 0;
    // For example, "héllo" at size 12 has 5 graphemes: 0.6 · 12 · 5 = 36.
    if (fixedTextMetrics()) return kFixedAdvance * font.size * static_cast<double>(graphemeCount(text));
    Engine& e = engine();
    std::lock_guard lock(e.mutex);
    refreshResources(e);
    PangoLayout* layout = layoutFor(e, font, text);
    PangoRectangle logical;
    // The logical (advance) width, not the ink width, so trailing spaces count.
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return logical.width / double(PANGO_SCALE);
}

void drawRun(cairo_t* cr, const FontSpec& font, std::string_view text, double x, double baseline) {
    if (text.empty()) return;
    if (fixedTextMetrics()) {
        // Each visible character is a box of the cap height, so tests can find it.
        double advance = kFixedAdvance * font.size;
        double pos = x;
        for (const CharInfo& c : analyse(text)) {
            if (!c.cursor || c.offset >= text.size()) continue;
            // Boxes are 0.8 of the advance wide, inset by 0.1 on each side, and rise 0.7 × size
            // from the baseline; whitespace advances without a box. At size 10: advance 6, box
            // from x + 0.6, 4.8 wide and 7 high.
            if (!c.white) cairo_rectangle(cr, pos + advance * 0.1, baseline - 0.7 * font.size, advance * 0.8, 0.7 * font.size);
            pos += advance;
        }
        // One fill paints every box with the context's current source.
        cairo_fill(cr);
        return;
    }
    Engine& e = engine();
    std::lock_guard lock(e.mutex);
    refreshResources(e);
    PangoLayout* layout = layoutFor(e, font, text);
    // Pango places the line's baseline at the current point, hence the move to the baseline.
    cairo_move_to(cr, x, baseline);
    pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(layout, 0));
    // Clears the path and current point left by showing the line, so later drawing on cr starts
    // fresh.
    cairo_new_path(cr);
    g_object_unref(layout);
}

std::vector<CharInfo> analyse(std::string_view text) {
    std::vector<CharInfo> out;
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        // Invalid UTF-8 is measured byte by byte rather than refused.
        for (size_t i = 0; i <= text.size(); ++i)
            out.push_back({i, i > 0 && i < text.size() && text[i - 1] == ' ', true, i < text.size() && text[i] == ' '});
        return out;
    }
    size_t chars = static_cast<size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
    // One attribute per character plus one for the end position, as pango_get_log_attrs requires.
    std::vector<PangoLogAttr> attrs(chars + 1);
    pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, pango_language_from_string("en"), attrs.data(),
                        static_cast<int>(attrs.size()));
    const char* p = text.data();
    for (size_t i = 0; i <= chars; ++i) {
        size_t offset = static_cast<size_t>(p - text.data());
        // Entry i holds the byte offset of character i; the last entry's offset is text.size().
        out.push_back({offset, attrs[i].is_line_break != 0, attrs[i].is_cursor_position != 0, attrs[i].is_white != 0});
        if (i < chars) p = g_utf8_next_char(p);
    }
    return out;
}

}  // namespace gfx::detail
