// Colour utilities over the platform's colours: component access, RGB <-> hue-saturation-
// brightness with the hue in degrees (0 up to 360; UIColor's own HSB runs from 0 to 1 and is a
// different thing), per-component arithmetic, text and hexadecimal forms, and lookup in two name
// tables (the CSS web colour keywords and the crayon names), with the nearest name for any
// colour.
//
// Components are 32-bit floats, as the tables and the nearest-name distance are defined on them.
// Only grey (monochrome) and RGB colours give components; the operations answer zero, false,
// null or an empty list for other colours. Everything is stateless and callable from any thread
// except the two name caches, which are built once, each under its own lock.
#pragma once

#include "platform/foundation/NSDictionary.h"
#include "platform/graphics/UIColor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace UIColor_Extras {

// The two name tables: entries ",name#RRGGBB" one after another.
extern const char* const kWebColorTable;
extern const char* const kCrayonTable;

// Colour space
int colorSpaceModel(const UIColor* color);
std::string colorSpaceString(const UIColor* color);
bool canProvideRGBComponents(const UIColor* color);

// Components. The out-pointers may be null; false (nothing written) without components.
std::vector<float> arrayFromRGBAComponents(const UIColor* color);  // empty without components
bool redGreenBlueAlpha(const UIColor* color, float* red, float* green, float* blue, float* alpha);
bool hueSaturationBrightnessAlpha(const UIColor* color, float* hue, float* saturation, float* brightness,
                                  float* alpha);
float red(const UIColor* color);
float green(const UIColor* color);
float blue(const UIColor* color);
float white(const UIColor* color);
float hue(const UIColor* color);
float saturation(const UIColor* color);
float brightness(const UIColor* color);
float alpha(const UIColor* color);
float luminance(const UIColor* color);
uint32_t rgbHex(const UIColor* color);

// Arithmetic: each answers null without components (also for the argument colour).
rt::Ref<UIColor> colorByLuminanceMapping(const UIColor* color);
rt::Ref<UIColor> colorByMultiplyingByRedGreenBlueAlpha(const UIColor* color, float red, float green, float blue,
                                                       float alpha);
rt::Ref<UIColor> colorByAddingRedGreenBlueAlpha(const UIColor* color, float red, float green, float blue, float alpha);
rt::Ref<UIColor> colorByLighteningToRedGreenBlueAlpha(const UIColor* color, float red, float green, float blue,
                                                      float alpha);
rt::Ref<UIColor> colorByDarkeningToRedGreenBlueAlpha(const UIColor* color, float red, float green, float blue,
                                                     float alpha);
rt::Ref<UIColor> colorByMultiplyingBy(const UIColor* color, float f);
rt::Ref<UIColor> colorByAdding(const UIColor* color, float f);
rt::Ref<UIColor> colorByLighteningTo(const UIColor* color, float f);
rt::Ref<UIColor> colorByDarkeningTo(const UIColor* color, float f);
rt::Ref<UIColor> colorByMultiplyingByColor(const UIColor* color, const UIColor* other);
rt::Ref<UIColor> colorByAddingColor(const UIColor* color, const UIColor* other);
rt::Ref<UIColor> colorByLighteningToColor(const UIColor* color, const UIColor* other);
rt::Ref<UIColor> colorByDarkeningToColor(const UIColor* color, const UIColor* other);

// Related colours
rt::Ref<UIColor> contrastingColor(const UIColor* color);
rt::Ref<UIColor> complementaryColor(const UIColor* color);
std::vector<rt::Ref<UIColor>> triadicColors(const UIColor* color);
std::vector<rt::Ref<UIColor>> analogousColorsWithStepAnglePairCount(const UIColor* color, float stepAngle,
                                                                   int pairCount);

// Text forms; stringFromColor answers nullopt for colours without components.
std::optional<std::string> stringFromColor(const UIColor* color);
std::string hexStringFromColor(const UIColor* color);

// Names: the nearest entry of a table (by a logarithmic per-byte distance, the first on ties).
std::string closestColorNameFor(const UIColor* color, const char* table);
std::string closestColorName(const UIColor* color);
std::string closestCrayonName(const UIColor* color);

// Making
rt::Ref<UIColor> colorWithString(const std::string& text);
rt::Ref<UIColor> randomColor();
rt::Ref<UIColor> colorWithRGBHex(uint32_t hex);
rt::Ref<UIColor> colorWithHexString(const std::string& text);
rt::Ref<UIColor> colorWithName(const std::string& name);
rt::Ref<UIColor> crayonWithName(const std::string& name);
// The caches (name -> UIColor), built on the first call and kept for the life of the process.
NSDictionary* namedColors();
NSDictionary* namedCrayons();
rt::Ref<UIColor> confirmColorWithHueSaturationBrightnessAlpha(float hue, float saturation, float brightness,
                                                               float alpha);

// Conversions, hue in degrees. Each output is written only when its pointer is given. A hue
// outside 0..360 is taken modulo 360.
void hueSaturationBrightnessToRedGreenBlue(float hue, float saturation, float brightness, float* red, float* green,
                                           float* blue);
void redGreenBlueToHueSaturationBrightness(float red, float green, float blue, float* hue, float* saturation,
                                           float* brightness);

}  // namespace UIColor_Extras

namespace UIColor_Extras_Support {

// Builds a cache from its table. Called only by namedColors and namedCrayons, holding that
// cache's lock, while the cache is empty.
rt::Ref<NSDictionary> populateColorNameCache();
rt::Ref<NSDictionary> populateCrayonNameCache();

}  // namespace UIColor_Extras_Support
