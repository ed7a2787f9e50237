/*
 * Builds UIColor values around the CGColor held in cg_, which every initializer sets and every
 * reader, drawing call, coder method, equality test and description reads. The factories allocate
 * and then init; the hue factory converts to RGB first. The named colours are built once, made
 * immortal and handed out as raw pointers. Encoding writes a two-component colour as white and
 * alpha and any other as four RGBA numbers. Decoding reverses this and fails the coder when a
 * number is missing or not finite.
 */
#include "platform/graphics/UIColor.h"

#include "platform/foundation/NSCoder.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/ClassBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Adopts NSCoding and routes the protocol's init through initWithCoder_r, which widens the result
// to NSObject*.
TN_DEFINE_CLASS(UIColor) {
    b.adopt(NSCoding::protocol());
    b.method<&UIColor::initWithCoder_r>(NSCoding::initWithCoder);
    b.method<&UIColor::encodeWithCoder>(NSCoding::encodeWithCoder);
}

namespace {

// Marks the colour immortal and takes it out of the Ref with leak, so the raw pointer kept in each
// function-local static outlives the Ref.
UIColor* shared(rt::Ref<UIColor> c) {
    c->makeImmortal();
    return c.leak();
}

}  // namespace

rt::Ref<UIColor> UIColor::colorWithRedGreenBlueAlpha(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
    return UIColor::alloc()->initWithRedGreenBlueAlpha(red, green, blue, alpha);
}

rt::Ref<UIColor> UIColor::colorWithWhiteAlpha(CGFloat white, CGFloat alpha) {
    return UIColor::alloc()->initWithWhiteAlpha(white, alpha);
}

rt::Ref<UIColor> UIColor::colorWithHueSaturationBrightnessAlpha(CGFloat hue, CGFloat saturation, CGFloat brightness,
                                                                CGFloat alpha) {
    // Wraps hue into [0, 1), so 1.25 becomes 0.25 and -0.25 becomes 0.75; after scaling by 6,
    // floor picks the sector and f is the fraction within it.
    CGFloat h = std::fmod(hue, 1.0);
    if (h < 0) h += 1.0;
    h *= 6;
    // The % 6 maps h == 6 to sector 0; that value appears when a tiny negative hue plus 1.0 rounds
    // to 1.0.
    int sector = static_cast<int>(std::floor(h)) % 6;
    CGFloat f = h - std::floor(h);
    CGFloat v = brightness, s = saturation;
    CGFloat p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    CGFloat r = v, g = t, b = p;
    // Worked case: hue 0.25, saturation 1, brightness 1 gives h 1.5, sector 1, f 0.5, p 0 and q
    // 0.5, so the colour is (0.5, 1, 0); sector 5 takes the default branch.
    switch (sector) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
    return colorWithRedGreenBlueAlpha(r, g, b, alpha);
}

rt::Ref<UIColor> UIColor::colorWithCGColor(::CGColor* color) { return UIColor::alloc()->initWithCGColor(color); }

rt::Ref<UIColor> UIColor::initWithRedGreenBlueAlpha(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
    cg_ = CGColor::createRGB(red, green, blue, alpha);
    return this;
}

rt::Ref<UIColor> UIColor::initWithWhiteAlpha(CGFloat white, CGFloat alpha) {
    cg_ = CGColor::createGray(white, alpha);
    return this;
}

rt::Ref<UIColor> UIColor::initWithCGColor(::CGColor* color) {
    // A null CGColor returns null rather than a colour whose cg_ is empty.
    if (!color) return nullptr;
    cg_ = color;
    return this;
}

UIColor* UIColor::initWithCoder(NSCoder* coder) {
    // The presence of UIWhite selects the grey form: keys[0] becomes UIWhite, the green and blue
    // slots are skipped and stay 0, and the alpha key is still required.
    const bool grey = coder->containsValueForKey("UIWhite"_ns);
    const char* const keys[] = {grey ? "UIWhite" : "UIRed", "UIGreen", "UIBlue", "UIAlpha"};
    CGFloat values[4] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        if (grey && (i == 1 || i == 2)) continue;
        rt::Ref<NSString> key = NSString::with(keys[i]);
        // A missing key short-circuits before any decode; otherwise the decoded number is stored
        // into values[i] and then checked, so NaN and infinity also fail the coder.
        if (!coder->containsValueForKey(key.get()) || !std::isfinite(values[i] = coder->decodeDoubleForKey(key.get()))) {
            coder->failWithCode(NSCoderReadCorruptError, std::string("a colour has no number under \"") + keys[i] + "\"");
            return nullptr;
        }
    }
    // Returns null if the coder recorded an error during the decodes, even when every value passed
    // the checks above.
    if (coder->error()) return nullptr;
    cg_ = grey ? CGColor::createGray(values[0], values[3]) : CGColor::createRGB(values[0], values[1], values[2], values[3]);
    return this;
}

void UIColor::encodeWithCoder(NSCoder* coder) {
    // Two components mean white and alpha; every other colour is written through getRGBA, so its
    // keys are always red, green, blue and alpha.
    const auto& c = cg_->components();
    if (c.size() == 2) {
        coder->encodeDoubleForKey(c[0], "UIWhite"_ns);
        coder->encodeDoubleForKey(c[1], "UIAlpha"_ns);
        return;
    }
    CGFloat rgba[4];
    cg_->getRGBA(rgba);
    coder->encodeDoubleForKey(rgba[0], "UIRed"_ns);
    coder->encodeDoubleForKey(rgba[1], "UIGreen"_ns);
    coder->encodeDoubleForKey(rgba[2], "UIBlue"_ns);
    coder->encodeDoubleForKey(rgba[3], "UIAlpha"_ns);
}

rt::Ref<UIColor> UIColor::colorWithAlphaComponent(CGFloat alpha) const {
    // Copies the CGColor with only its alpha replaced, so a grey colour stays grey.
    return UIColor::alloc()->initWithCGColor(cg_->createCopyWithAlpha(alpha).get());
}

UIColor* UIColor::blackColor() {
    // A function-local static is initialised once, even with concurrent first calls, and every
    // later call returns the same pointer.
    static UIColor* const c = shared(colorWithWhiteAlpha(0, 1));
    return c;
}
UIColor* UIColor::darkGrayColor() {
    static UIColor* const c = shared(colorWithWhiteAlpha(1.0 / 3.0, 1));
    return c;
}
UIColor* UIColor::lightGrayColor() {
    static UIColor* const c = shared(colorWithWhiteAlpha(2.0 / 3.0, 1));
    return c;
}
UIColor* UIColor::whiteColor() {
    static UIColor* const c = shared(colorWithWhiteAlpha(1, 1));
    return c;
}
UIColor* UIColor::grayColor() {
    static UIColor* const c = shared(colorWithWhiteAlpha(0.5, 1));
    return c;
}
UIColor* UIColor::redColor() {
    static UIColor* const c = shared(colorWithRedGreenBlueAlpha(1, 0, 0, 1));
    return c;
}
UIColor* UIColor::greenColor() {
    static UIColor* const c = shared(colorWithRedGreenBlueAlpha(0, 1, 0, 1));
    return c;
}
UIColor* UIColor::blueColor() {
    static UIColor* const c = shared(colorWithRedGreenBlueAlpha(0, 0, 1, 1));
    return c;
}
UIColor* UIColor::cyanColor() {
    static UIColor* const c = shared(colorWithRedGreenBlueAlpha(0, 1, 1, 1));
    return c;
}
UIColor* UIColor::yellowColor() {
    static UIColor* const c = shared(colorWithRedGreenBlueAlpha(1, 1, 0, 1));
    return c;
}
UIColor* UIColor::magentaColor() {
    static UIColor* const c = shared(colorWithRedGreenBlueAlpha(1, 0, 1, 1));
    return c;
}
UIColor* UIColor::orangeColor() {
    static UIColor* const c = shared(colorWithRedGreenBlueAlpha(1, 0.5, 0, 1));
    return c;
}
UIColor* UIColor::purpleColor() {
    static UIColor* const c = shared(colorWithRedGreenBlueAlpha(0.5, 0, 0.5, 1));
    return c;
}
UIColor* UIColor::brownColor() {
    static UIColor* const c = shared(colorWithRedGreenBlueAlpha(0.6, 0.4, 0.2, 1));
    return c;
}
UIColor* UIColor::clearColor() {
    // Clear is black with zero alpha in the grey form, so getWhiteAlpha answers (0, 0).
    static UIColor* const c = shared(colorWithWhiteAlpha(0, 0));
    return c;
}
UIColor* UIColor::lightTextColor() {
    static UIColor* const c = shared(colorWithWhiteAlpha(1, 0.6));
    return c;
}
UIColor* UIColor::darkTextColor() {
    static UIColor* const c = shared(colorWithWhiteAlpha(0, 1));
    return c;
}

bool UIColor::getRedGreenBlueAlpha(CGFloat* red, CGFloat* green, CGFloat* blue, CGFloat* alpha) const {
    CGColorSpaceModel model = cg_->colorSpace()->model();
    // RGB and monochrome colours both pass and are read through getRGBA; for any other model it
    // returns false and leaves the outputs unchanged. Any output pointer may be null.
    if (model != kCGColorSpaceModelRGB && model != kCGColorSpaceModelMonochrome) return false;
    CGFloat rgba[4];
    cg_->getRGBA(rgba);
    if (red) *red = rgba[0];
    if (green) *green = rgba[1];
    if (blue) *blue = rgba[2];
    if (alpha) *alpha = rgba[3];
    return true;
}

bool UIColor::getWhiteAlpha(CGFloat* white, CGFloat* alpha) const {
    // Only a monochrome colour answers, so an RGB colour (0.5, 0.5, 0.5) returns false.
    if (cg_->colorSpace()->model() != kCGColorSpaceModelMonochrome) return false;
    if (white) *white = cg_->components()[0];
    if (alpha) *alpha = cg_->alpha();
    return true;
}

bool UIColor::getHueSaturationBrightnessAlpha(CGFloat* hue, CGFloat* saturation, CGFloat* brightness,
                                              CGFloat* alpha) const {
    CGFloat r = 0, g = 0, b = 0, a = 0;
    if (!getRedGreenBlueAlpha(&r, &g, &b, &a)) return false;
    // Hue comes from whichever channel is largest. For (1, 0.5, 0), delta is 1 and h = 0.5 / 6 ≈
    // 0.083. For (1, 0, 0.5), h is -0.5 / 6, which is wrapped to ≈ 0.917. A grey colour has delta
    // 0 and so gets hue 0.
    CGFloat mx = std::max({r, g, b}), mn = std::min({r, g, b}), delta = mx - mn;
    CGFloat h = 0;
    if (delta > 0) {
        if (mx == r) h = (g - b) / delta;
        else if (mx == g) h = 2 + (b - r) / delta;
        else h = 4 + (r - g) / delta;
        h /= 6;
        if (h < 0) h += 1;
    }
    if (hue) *hue = h;
    // Black has a maximum of 0 and gets saturation 0 instead of a division by zero.
    if (saturation) *saturation = mx > 0 ? delta / mx : 0;
    if (brightness) *brightness = mx;
    if (alpha) *alpha = a;
    return true;
}

void UIColor::set() const {
    setFill();
    setStroke();
}

void UIColor::setFill() const {
    // Does nothing when there is no current graphics context.
    if (CGContext* ctx = UIGraphicsGetCurrentContext()) ctx->setFillColorWithColor(cg_.get());
}

void UIColor::setStroke() const {
    if (CGContext* ctx = UIGraphicsGetCurrentContext()) ctx->setStrokeColorWithColor(cg_.get());
}

bool UIColor::isEqual(const NSObject* other) const {
    if (other == this) return true;
    if (!other || !other->isKindOfClass(UIColor::staticClass())) return false;
    // Compares through CGColor::equalToColor, so two separately made colours with equal values are
    // equal.
    return CGColor::equalToColor(cg_.get(), static_cast<const UIColor*>(other)->cg_.get());
}

// A colour with no CGColor hashes to 0.
NSUInteger UIColor::hash() const { return cg_ ? cg_->hash() : 0; }

std::string UIColor::description() const {
    if (!cg_) return "UIColor (null)";
    bool grey = cg_->colorSpace()->model() == kCGColorSpaceModelMonochrome;
    // Lists every component after the space name; a grey at 0.5 with alpha 1 reads
    // "UIDeviceWhiteColorSpace 0.5 1".
    std::string s = grey ? "UIDeviceWhiteColorSpace" : "UIDeviceRGBColorSpace";
    char buf[32];
    for (CGFloat c : cg_->components()) {
        std::snprintf(buf, sizeof buf, " %g", c);
        s += buf;
    }
    return s;
}

// Colours are immutable: a copy is the same object.
rt::Ref<NSObject> UIColor::copy() const { return rt::Ref<NSObject>(const_cast<UIColor*>(this)); }
