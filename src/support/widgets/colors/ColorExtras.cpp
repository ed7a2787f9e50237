/*
 * Derives almost everything from the components of a grey or RGB colour. components copies them,
 * and rgba widens grey (w, a) to (w, w, w, a). The accessors, hue conversions, hex packing and
 * arithmetic all read that four-value form, while stringFromColor prints the raw components. The
 * arithmetic goes through combine, which applies one of four symmetric ops to each component and
 * clamps the result to 0..1. Named colours come from two comma-separated tables, parsed into
 * dictionaries on first use under a lock for each cache. The nearest-name search scans the raw
 * table text on every call.
 */
#include "support/widgets/colors/ColorExtras.h"

#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSScanner.h"
#include "platform/foundation/NSString.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace UIColor_Extras {
namespace {

// The components as 32-bit floats: (white, alpha) for grey, (red, green, blue, alpha) for RGB.
bool components(const UIColor* color, std::vector<float>* out) {
    // Only grey and RGB spaces pass this check, which is why the code below handles just two
    // component counts: 2 for grey and 4 for RGB.
    if (!canProvideRGBComponents(color)) return false;
    const auto& c = color->CGColor()->components();
    out->assign(c.begin(), c.end());
    return true;
}

// Red, green, blue and alpha of a colour with components (grey spread to the three).
bool rgba(const UIColor* color, float out[4]) {
    std::vector<float> c;
    if (!components(color, &c)) return false;
    // Grey (w, a) becomes (w, w, w, a); e.g. (0.4, 1) gives (0.4, 0.4, 0.4, 1).
    if (c.size() == 2) {
        out[0] = out[1] = out[2] = c[0];
        out[3] = c[1];
    } else {
        std::copy_n(c.begin(), 4, out);
    }
    return true;
}

// Every combined component passes through this, so adding 0.3 to 0.9 gives 1 and multiplying by -1
// gives 0.
float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

rt::Ref<UIColor> rgbColor(float r, float g, float b, float a) {
    return UIColor::colorWithRedGreenBlueAlpha(r, g, b, a);
}

// Applies `op` per component with the argument's values; null without components.
template <class Op>
rt::Ref<UIColor> combine(const UIColor* color, const float with[4], Op op) {
    float c[4];
    // The with array runs red, green, blue, alpha, the same order rgba uses.
    if (!rgba(color, c)) return nullptr;
    return rgbColor(clamp01(op(c[0], with[0])), clamp01(op(c[1], with[1])), clamp01(op(c[2], with[2])),
                    clamp01(op(c[3], with[3])));
}

// The other colour's alpha is replaced by otherAlpha, the neutral value of op on 0..1 (1 for
// multiply and min, 0 for add and max), so only the receiver's alpha reaches the result.
template <class Op>
rt::Ref<UIColor> combineWithColor(const UIColor* color, const UIColor* other, float otherAlpha, Op op) {
    float o[4];
    if (!rgba(other, o)) return nullptr;
    o[3] = otherAlpha;
    return combine(color, o, op);
}

// All four ops are symmetric, so argument order in combine does not matter.
const auto kMultiply = [](float a, float b) { return a * b; };
const auto kAdd = [](float a, float b) { return a + b; };
const auto kMax = [](float a, float b) { return std::max(a, b); };
const auto kMin = [](float a, float b) { return std::min(a, b); };

// Gives 0..15 for a hexadecimal character in either case and -1 for anything else, including the
// terminating NUL, which is what stops the digit loops.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Each cache and its lock; the locks exist from program start (constant-initialised).
struct NameCache {
    std::mutex lock;
    rt::Ref<NSDictionary> names;
};
// There is one cache per table, and each lock guards only its own names, so building one cache
// never waits on the other.
NameCache webCache;
NameCache crayonCache;

// The lock is held across populate, so a second caller waits for the first build and then gets the
// same dictionary. The returned pointer stays valid because the cache keeps its reference.
NSDictionary* cached(NameCache& cache, rt::Ref<NSDictionary> (*populate)()) {
    std::lock_guard<std::mutex> hold(cache.lock);
    if (!cache.names) cache.names = populate();
    return cache.names.get();
}

// Builds a name cache: entries start after a comma, the name runs to the '#', then the run of
// hexadecimal digits; an entry whose number cannot be read ends the build.
rt::Ref<NSDictionary> populate(const char* table) {
    rt::Ref<NSMutableDictionary> names = NSMutableDictionary::dictionary();
    // Text before the first comma is skipped, and a table with no comma yields an empty
    // dictionary.
    const char* p = std::strchr(table, ',');
    while (p) {
        const char* nameStart = p + 1;
        const char* hash = std::strchr(nameStart, '#');
        if (!hash) break;
        const char* digits = hash + 1;
        unsigned long value = 0;
        const char* q = digits;
        // Reads the whole run of digits, so '#FF8000' gives 0xFF8000; colorWithRGBHex then uses
        // only the low 24 bits.
        for (; hexDigit(*q) >= 0; ++q) value = value * 16 + unsigned(hexDigit(*q));
        // A '#' with no digit after it stops the whole build, so every entry after it is dropped.
        if (q == digits) break;
        names->setObjectForKey(colorWithRGBHex(uint32_t(value)).get(),
                               NSString::with(std::string_view(nameStart, size_t(hash - nameStart))).get());
        // The next entry starts at the first comma after the digits; with none left, the loop
        // ends.
        p = std::strchr(q, ',');
    }
    return NSDictionary::dictionaryWithDictionary(names.get());
}

}  // namespace

int colorSpaceModel(const UIColor* color) {
    // A null colour, CGColor or colour space answers the unknown model, so every function built on
    // this accepts null.
    if (!color || !color->CGColor() || !color->CGColor()->colorSpace()) return kCGColorSpaceModelUnknown;
    return color->CGColor()->colorSpace()->model();
}

std::string colorSpaceString(const UIColor* color) {
    static const char* const names[] = {
        "kCGColorSpaceModelUnknown", "kCGColorSpaceModelMonochrome", "kCGColorSpaceModelRGB",
        "kCGColorSpaceModelCMYK",    "kCGColorSpaceModelLab",        "kCGColorSpaceModelDeviceN",
        "kCGColorSpaceModelIndexed", "kCGColorSpaceModelPattern"};
    int model = colorSpaceModel(color);
    // names[0] is the unknown model, so -1 maps to it and 0..6 follow in order; any other value
    // falls outside the array.
    if (model < -1 || model > 6) return "Not a valid color space";
    return names[model + 1];
}

bool canProvideRGBComponents(const UIColor* color) {
    int model = colorSpaceModel(color);
    return model == kCGColorSpaceModelMonochrome || model == kCGColorSpaceModelRGB;
}

std::vector<float> arrayFromRGBAComponents(const UIColor* color) {
    float c[4];
    if (!rgba(color, c)) return {};
    return {c[0], c[1], c[2], c[3]};
}

bool redGreenBlueAlpha(const UIColor* color, float* red, float* green, float* blue, float* alpha) {
    float c[4];
    if (!rgba(color, c)) return false;
    if (red) *red = c[0];
    if (green) *green = c[1];
    if (blue) *blue = c[2];
    if (alpha) *alpha = c[3];
    return true;
}

bool hueSaturationBrightnessAlpha(const UIColor* color, float* hue, float* saturation, float* brightness,
                                  float* alpha) {
    float c[4];
    if (!rgba(color, c)) return false;
    // Alpha takes no part in the conversion and is passed through unchanged.
    redGreenBlueToHueSaturationBrightness(c[0], c[1], c[2], hue, saturation, brightness);
    if (alpha) *alpha = c[3];
    return true;
}

float red(const UIColor* color) {
    float c[4];
    return rgba(color, c) ? c[0] : 0;
}
float green(const UIColor* color) {
    float c[4];
    return rgba(color, c) ? c[1] : 0;
}
float blue(const UIColor* color) {
    float c[4];
    return rgba(color, c) ? c[2] : 0;
}
// For grey, rgba copies the grey value into red, so this is that value.
float white(const UIColor* color) { return red(color); }

float hue(const UIColor* color) {
    float h = 0;
    // A colour without components answers 0, the same as a real hue of 0.
    return hueSaturationBrightnessAlpha(color, &h, nullptr, nullptr, nullptr) ? h : 0;
}
float saturation(const UIColor* color) {
    float s = 0;
    return hueSaturationBrightnessAlpha(color, nullptr, &s, nullptr, nullptr) ? s : 0;
}
float brightness(const UIColor* color) {
    float v = 0;
    return hueSaturationBrightnessAlpha(color, nullptr, nullptr, &v, nullptr) ? v : 0;
}
// Read from the CGColor itself, so this works in any colour space, unlike the component accessors.
float alpha(const UIColor* color) { return color && color->CGColor() ? float(color->CGColor()->alpha()) : 0; }

float luminance(const UIColor* color) {
    float c[4];
    if (!rgba(color, c)) return 0;
    // The weights sum to 1, so white gives 1 and pure green gives 0.7152. Alpha is ignored.
    return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
}

uint32_t rgbHex(const UIColor* color) {
    float c[4];
    if (!rgba(color, c)) return 0;
    // Rounds to the nearest value after clamping: 0.5 gives lround(127.5) = 128 = 0x80, so (1,
    // 0.5, 0) packs to 0xFF8000. Alpha is dropped.
    auto byte = [](float v) { return uint32_t(std::lround(clamp01(v) * 255.0f)); };
    return (byte(c[0]) << 16) | (byte(c[1]) << 8) | byte(c[2]);
}

rt::Ref<UIColor> colorByLuminanceMapping(const UIColor* color) {
    // This check comes first because luminance answers 0 without components, which would give
    // black instead of null.
    if (!canProvideRGBComponents(color)) return nullptr;
    // The result is opaque grey whatever the input's alpha.
    return UIColor::colorWithWhiteAlpha(luminance(color), 1);
}

rt::Ref<UIColor> colorByMultiplyingByRedGreenBlueAlpha(const UIColor* color, float r, float g, float b, float a) {
    const float with[4] = {r, g, b, a};
    return combine(color, with, kMultiply);
}
rt::Ref<UIColor> colorByAddingRedGreenBlueAlpha(const UIColor* color, float r, float g, float b, float a) {
    const float with[4] = {r, g, b, a};
    return combine(color, with, kAdd);
}
rt::Ref<UIColor> colorByLighteningToRedGreenBlueAlpha(const UIColor* color, float r, float g, float b, float a) {
    const float with[4] = {r, g, b, a};
    return combine(color, with, kMax);
}
rt::Ref<UIColor> colorByDarkeningToRedGreenBlueAlpha(const UIColor* color, float r, float g, float b, float a) {
    const float with[4] = {r, g, b, a};
    return combine(color, with, kMin);
}

// The uniform forms pass the op's neutral alpha (1 for multiply and min, 0 for add and max), so
// they change only red, green and blue.
rt::Ref<UIColor> colorByMultiplyingBy(const UIColor* color, float f) {
    return colorByMultiplyingByRedGreenBlueAlpha(color, f, f, f, 1);
}
rt::Ref<UIColor> colorByAdding(const UIColor* color, float f) { return colorByAddingRedGreenBlueAlpha(color, f, f, f, 0); }
rt::Ref<UIColor> colorByLighteningTo(const UIColor* color, float f) {
    return colorByLighteningToRedGreenBlueAlpha(color, f, f, f, 0);
}
rt::Ref<UIColor> colorByDarkeningTo(const UIColor* color, float f) {
    return colorByDarkeningToRedGreenBlueAlpha(color, f, f, f, 1);
}

rt::Ref<UIColor> colorByMultiplyingByColor(const UIColor* color, const UIColor* other) {
    return combineWithColor(color, other, 1, kMultiply);
}
rt::Ref<UIColor> colorByAddingColor(const UIColor* color, const UIColor* other) {
    return combineWithColor(color, other, 0, kAdd);
}
rt::Ref<UIColor> colorByLighteningToColor(const UIColor* color, const UIColor* other) {
    return combineWithColor(color, other, 0, kMax);
}
rt::Ref<UIColor> colorByDarkeningToColor(const UIColor* color, const UIColor* other) {
    return combineWithColor(color, other, 1, kMin);
}

rt::Ref<UIColor> contrastingColor(const UIColor* color) {
    // A colour without components has luminance 0 and so gets white rather than null.
    return luminance(color) > 0.5f ? UIColor::colorWithWhiteAlpha(0, 1) : UIColor::colorWithWhiteAlpha(1, 1);
}

rt::Ref<UIColor> complementaryColor(const UIColor* color) {
    float h, s, v, a;
    if (!hueSaturationBrightnessAlpha(color, &h, &s, &v, &a)) return nullptr;
    // Example: 200 becomes 380 and then 20; exactly 180 becomes 360, which the conversion later
    // treats as 0.
    h += 180.0f;
    if (h > 360.0f) h -= 360.0f;
    return confirmColorWithHueSaturationBrightnessAlpha(h, s, v, a);
}

std::vector<rt::Ref<UIColor>> triadicColors(const UIColor* color) {
    // One pair at 120 degrees, so a hue of 10 gives 130 and 250.
    return analogousColorsWithStepAnglePairCount(color, 120, 1);
}

std::vector<rt::Ref<UIColor>> analogousColorsWithStepAnglePairCount(const UIColor* color, float stepAngle,
                                                                    int pairCount) {
    float h, s, v, a;
    if (!hueSaturationBrightnessAlpha(color, &h, &s, &v, &a)) return {};
    std::vector<rt::Ref<UIColor>> colors;
    for (int k = 1; k <= pairCount; ++k) {
        // Step k moves k times |stepAngle| both ways, modulo 360. For h 10, step 30 and two pairs,
        // the hues are 40, 340, 70 and 310, in that order. A pairCount below 1 gives an empty
        // list.
        float d = std::fmod(std::fabs(stepAngle) * float(k), 360.0f);
        colors.push_back(confirmColorWithHueSaturationBrightnessAlpha(std::fmod(h + d, 360.0f), s, v, a));
        colors.push_back(confirmColorWithHueSaturationBrightnessAlpha(std::fmod(h + 360.0f - d, 360.0f), s, v, a));
    }
    return colors;
}

std::optional<std::string> stringFromColor(const UIColor* color) {
    std::vector<float> c;
    // Uses the raw components rather than rgba, so grey prints two values and RGB four, matching
    // the two forms colorWithString accepts; e.g. opaque grey 0.5 gives {0.500, 1.000}.
    if (!components(color, &c)) return std::nullopt;
    char buf[96];
    if (c.size() == 2)
        std::snprintf(buf, sizeof buf, "{%0.3f, %0.3f}", double(c[0]), double(c[1]));
    else
        std::snprintf(buf, sizeof buf, "{%0.3f, %0.3f, %0.3f, %0.3f}", double(c[0]), double(c[1]), double(c[2]),
                      double(c[3]));
    return std::string(buf);
}

std::string hexStringFromColor(const UIColor* color) {
    char buf[16];
    // Prints six uppercase digits, zero-padded; a colour without components prints 000000.
    std::snprintf(buf, sizeof buf, "%06lX", static_cast<unsigned long>(rgbHex(color)));
    return buf;
}

std::string closestColorNameFor(const UIColor* color, const char* table) {
    uint32_t hex = rgbHex(color);
    // A colour without components is matched as black, because rgbHex answers 0.
    const int R = int((hex >> 16) & 255), G = int((hex >> 8) & 255), B = int(hex & 255);
    float best = INFINITY;
    std::string bestName;
    // Each '#' starts a candidate; one not followed by six hex digits is skipped, and the search
    // goes on.
    for (const char* hash = std::strchr(table, '#'); hash; hash = std::strchr(hash + 1, '#')) {
        int bytes[3];
        bool complete = true;
        for (int i = 0; i < 3 && complete; ++i) {
            int hi = hexDigit(hash[1 + 2 * i]);
            int lo = hi < 0 ? -1 : hexDigit(hash[2 + 2 * i]);
            complete = hi >= 0 && lo >= 0;
            if (complete) bytes[i] = hi * 16 + lo;
        }
        if (!complete) continue;
        // Sums the log of each byte difference plus 1, so an exact match scores 0. Three misses of
        // 7 score 3 × ln 8 ≈ 6.24, which ranks below a single miss of 255 at ln 256 ≈ 5.55.
        float distance = std::log(float(std::abs(R - bytes[0]) + 1)) + std::log(float(std::abs(G - bytes[1]) + 1)) +
                         std::log(float(std::abs(B - bytes[2]) + 1));
        // The strict comparison keeps the first entry on ties, and an empty table leaves the name
        // empty.
        if (distance < best) {
            best = distance;
            // The name runs back from the '#' to the preceding comma, or to the start of the
            // table.
            const char* start = hash;
            while (start > table && start[-1] != ',') --start;
            bestName.assign(start, hash);
        }
    }
    return bestName;
}

std::string closestColorName(const UIColor* color) { return closestColorNameFor(color, kWebColorTable); }
std::string closestCrayonName(const UIColor* color) { return closestColorNameFor(color, kCrayonTable); }

rt::Ref<UIColor> colorWithString(const std::string& text) {
    rt::Ref<NSString> string = NSString::with(text);
    rt::Ref<NSScanner> scanner = NSScanner::scannerWithString(string.get());
    // The accepted forms are {w, a} and {r, g, b, a}, with each value a float and the values
    // separated by commas.
    if (!scanner->scanString(NSString::with("{").get(), nullptr)) return nullptr;
    std::vector<float> values;
    for (;;) {
        float v = 0;
        if (!scanner->scanFloat(&v)) return nullptr;
        values.push_back(v);
        if (scanner->scanString(NSString::with(",").get(), nullptr)) continue;
        if (!scanner->scanString(NSString::with("}").get(), nullptr)) return nullptr;
        break;
    }
    // Nothing may follow the closing brace, not even blanks.
    if (scanner->scanLocation() != string->length()) return nullptr;
    // Values are used as given, without clamping, so {0.5, 1} gives opaque mid grey. Any other
    // count, such as three values, answers null.
    if (values.size() == 2) return UIColor::colorWithWhiteAlpha(values[0], values[1]);
    if (values.size() == 4) return rgbColor(values[0], values[1], values[2], values[3]);
    return nullptr;
}

rt::Ref<UIColor> randomColor() {
    // random() yields 0 up to 2^31 - 1, so dividing by 2^31 puts each channel in [0, 1).
    float r = float(double(random()) / 2147483648.0);
    float g = float(double(random()) / 2147483648.0);
    float b = float(double(random()) / 2147483648.0);
    return rgbColor(r, g, b, 1);
}

// Only the low 24 bits are read, as 0xRRGGBB; e.g. 0xFF8000 gives (1, 128/255 ≈ 0.502, 0), opaque.
rt::Ref<UIColor> colorWithRGBHex(uint32_t hex) {
    return rgbColor(float((hex >> 16) & 255) / 255.0f, float((hex >> 8) & 255) / 255.0f, float(hex & 255) / 255.0f,
                    1);
}

rt::Ref<UIColor> colorWithHexString(const std::string& text) {
    rt::Ref<NSScanner> scanner = NSScanner::scannerWithString(NSString::with(text).get());
    unsigned value = 0;
    // Text that does not start with a hexadecimal number answers null; whatever follows the number
    // is not checked.
    if (!scanner->scanHexInt(&value)) return nullptr;
    return colorWithRGBHex(value);
}

rt::Ref<UIColor> colorWithName(const std::string& name) {
    // Looks the name up in the web-colour cache, which is built on first use.
    return rt::Ref<UIColor>(static_cast<UIColor*>(namedColors()->objectForKey(NSString::with(name).get())));
}

rt::Ref<UIColor> crayonWithName(const std::string& name) {
    return rt::Ref<UIColor>(static_cast<UIColor*>(namedCrayons()->objectForKey(NSString::with(name).get())));
}

// The support functions are passed as builders, and cached calls one only while its cache is
// empty.
NSDictionary* namedColors() { return cached(webCache, &UIColor_Extras_Support::populateColorNameCache); }
NSDictionary* namedCrayons() { return cached(crayonCache, &UIColor_Extras_Support::populateCrayonNameCache); }

rt::Ref<UIColor> confirmColorWithHueSaturationBrightnessAlpha(float hue, float saturation, float brightness,
                                                               float alpha) {
    float r = 0, g = 0, b = 0;
    hueSaturationBrightnessToRedGreenBlue(hue, saturation, brightness, &r, &g, &b);
    return rgbColor(r, g, b, alpha);
}

void hueSaturationBrightnessToRedGreenBlue(float h, float s, float v, float* red, float* green, float* blue) {
    float r, g, b;
    // Zero saturation gives grey at the brightness, whatever the hue.
    if (s == 0) {
        r = g = b = v;
    } else {
        // A hue outside 0..360 is taken modulo 360 rather than leaving the outputs unset.
        h = std::fmod(h, 360.0f);
        if (h < 0) h += 360.0f;
        // fmod of a small negative hue plus 360 can round to exactly 360, which would select
        // sector 6, so it is reset to 0.
        if (h >= 360.0f) h = 0;
        // The circle is cut into six sectors of 60 degrees, and f is the position within one. For
        // h 30, s 1, v 1 this gives i 0, f 0.5, p 0 and t 0.5, so the colour is (1, 0.5, 0).
        float x = h / 60.0f;
        int i = int(std::floor(x));
        float f = x - float(i);
        float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
        switch (i) {
        case 0: r = v, g = t, b = p; break;
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        // Only sector 5 reaches here, because h is below 360.
        default: r = v, g = p, b = q; break;
        }
    }
    if (red) *red = r;
    if (green) *green = g;
    if (blue) *blue = b;
}

void redGreenBlueToHueSaturationBrightness(float r, float g, float b, float* hue, float* saturation,
                                           float* brightness) {
    float max = std::max({r, g, b}), min = std::min({r, g, b});
    // Black has max 0 and gets saturation 0. The check on s below then keeps max - min from being
    // zero in the divisions.
    float s = max != 0 ? (max - min) / max : 0;
    float h = 0;
    if (s != 0) {
        float d = max - min;
        float rc = (max - r) / d, gc = (max - g) / d, bc = (max - b) / d;
        // Example: (1, 0.5, 0) gives d 1, rc 0, gc 0.5 and bc 1. Red is the max, so h = 0.5
        // sextants, which is 30 degrees.
        if (r == max)
            h = bc - gc;
        else if (g == max)
            h = 2 + rc - bc;
        else
            h = 4 + gc - rc;
        h *= 60;
        // Only the red-max case can go negative; e.g. (1, 0, 0.5) gives -30, stored as 330.
        if (h < 0) h += 360;
    }
    if (hue) *hue = h;
    if (saturation) *saturation = s;
    if (brightness) *brightness = max;
}

}  // namespace UIColor_Extras

namespace UIColor_Extras_Support {

// Both use the same file-local parser, each with its own table.
rt::Ref<NSDictionary> populateColorNameCache() { return UIColor_Extras::populate(UIColor_Extras::kWebColorTable); }
rt::Ref<NSDictionary> populateCrayonNameCache() { return UIColor_Extras::populate(UIColor_Extras::kCrayonTable); }

}  // namespace UIColor_Extras_Support
