/*
 * Turns the built-in base64 PNG texts into images for the shared instance. Each button accessor
 * picks the 1x or 2x text by the density the device specs report, decodes it with the RFC 4648
 * base64 coder, makes an image at that density and caches it in its own field. Without device
 * specs the choice is empty, so the accessor returns nil and tries again on its next call.
 * Screenshots are taken from the view each time and are not cached.
 */
#include "ads/controllers/AKIntrinsicImages.h"

#include "ads/device/AKIdentifierUtilities.h"
#include "ads/util/AK_StringEncoding.h"
#include "platform/foundation/Foundation.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIView.h"

namespace {

// Drawn by resources/ads/make-button-images.py.
constexpr std::string_view kBackButton1x =
    "iVBORw0KGgoAAAANSUhEUgAAABsAAAAbCAYAAACN1PRVAAAAeElEQVR42mNgGAWjYNiB////cwCxAT0sigDi+0DcQEtLdIB4/38E"
    "aKCFJQJAPB2If/9HBQ3UtIQFiDOA+P1/7KCBWhY5APHl//hBA6WWKADx8v/EgQZKLXr/n3gwRHxG9zgbkNRI93w2ICXIgJSNA1Lq"
    "j4JRQBUAAJM0mXy0bkOxAAAAAElFTkSuQmCC";
constexpr std::string_view kBackButton2x =
    "iVBORw0KGgoAAAANSUhEUgAAADYAAAA2CAYAAACMRWrdAAAAs0lEQVR42u3YMRECMRSE4RQIoEQAIpCADGTgABnIQAIiEEB5AiiW"
    "LSkyR1Ixb/m/mRWwMzebS1oDAAAA8HuS9s4tqdDWuTgvRymlTs5TH6oXOjh3dVQttHOuWlGt0MY5O4u+qFTq6Dw0qMx8a1KZ+Y4o"
    "1pvv0sXW5rtksZH5LlVsZr7LFJudb4rxKTIezP3/HdDxv1TRP8Hx15b4i2b000D8Y07881v8g2nveGgAAAAAxr0BG1WarC2fa6MA"
    "AAAASUVORK5CYII=";
constexpr std::string_view kForwardButton1x =
    "iVBORw0KGgoAAAANSUhEUgAAABsAAAAbCAYAAACN1PRVAAAAa0lEQVR42mNgGAWjYEiA////GwAxB70sawDi+0AcQS/LYGA/EOvQ"
    "yzIQ+A3E04FYgB6WwcB7IM4AYhZ6WAYDl4HYgV6WwcByIFagl2WwoFUYNj6jS5zRJTXSLZ/RpQShW9lIv1J/FIwCugIAosuZfL+Z"
    "w6sAAAAASUVORK5CYII=";
constexpr std::string_view kForwardButton2x =
    "iVBORw0KGgoAAAANSUhEUgAAADYAAAA2CAYAAACMRWrdAAAAsklEQVR42u3YQQ3CUBBF0S4QwBIBiKgEZCADB8hABhIqAgEsK4DF"
    "MF38PYFPmF7uSZ6AlzR97QyDJEmSpNdFxDWzJxZbPDLnzJZWrLlnjsRizZQZicWaS2ZHLLaYM6fMhlasuWUOxGLNOuYh3lN/HuIz"
    "dech+qg3D9FXnXmI/mrMQ3zPb+fBYn/+KOJeHrjXPW6gkZ9UuI9g3G8L8kcTdxrAHXNw5zfkwZR54pYkSZLW6AnuAJqsGV08VwAA"
    "AABJRU5ErkJggg==";
constexpr std::string_view kCloseButton1x =
    "iVBORw0KGgoAAAANSUhEUgAAABkAAAAZCAYAAADE6YVjAAABSElEQVR42r1WPQ6FIAxmcGD0CB7EwUMweoA3Mr6RxNHjeJA3OHoI"
    "B8c39PGRklSCxvdHky+E0n610IJKXRAiajyMx93D8Yh5o74RT6A9bh4POpcH2+l3A3QeS2TZto2maaJxHMk5F0bMoRcC++5qAOvx"
    "hNc8z2SMIa01YSkF9FiHHQv87JUAQYZhoKqqsuQpYAd7IfZsi0IGfd9fIk8BP5FRlzvkJWbwSYAIkdGyKwaujrC3uS2q6zpLmNPD"
    "X5zRTQYJZYpDTJ2gW9eV2rbd6TGH/sgnlrdstFCOaRXhS0EU12MgjLF8sZ5mBB5R3o3izg11n9sSSYjRWrubpxlGgI/FKL4iQoMd"
    "HaYMJBv0KAAAPpa74rsodPJZ1SCDXSP4+Zk9+FhcsUyKnMn/q6tIn5Ts+P/fXUVu4WLvSbGXsdgbX+xv5df/XS+JMHIZB6RyqgAA"
    "AABJRU5ErkJggg==";
constexpr std::string_view kCloseButton2x =
    "iVBORw0KGgoAAAANSUhEUgAAADIAAAAyCAYAAAAeP4ixAAACVElEQVR42u2aL7LCMBDGEZUIBKKiB0BwCI7QAyA5QAUSxwE4BMdA"
    "IhFIZCUCWVGB2JfvTfpoMts2aVNgdt7OfDNMyZ/9QbLZJJ1M/s00IkqU1koHpZNSrlTSy0r97KTLoGzyLc7PlTKlC/W3i25j/gmA"
    "WP+qJYWzUrcZvwMgUtoFBuCA0Ec0FsRS6drmwfl8pv1+T2ma0mKxoOl0SqgK4TOe4TuUQdkOQ1/L0BCpUsH1luc5bbdbSpLkz2lX"
    "oQ7qoo0GQ59pKIiM6+HxeNBms6EoirwBbKENtIU2GywbBeJ4PNJsNhsMYAttou2gMHo4GfZ8Pn9/udAAttAH+mIs7TOxjTlRFAWt"
    "VqvRISqhL/TJzJmlT4i92v/EOyHqMMw/c3UKzTqGG/aO4dQ2zBjbuazYpT2xPwVRiQkAZWsGoFMEI8SOEZ36RDMmNB/aEsCy75DC"
    "qh3HsXN5lEWdAUOsZBNNe83Aauu62MGh+/1Ot9vNCQZlUBZ1XGHgC5MBZByIkYojdfCBqKwLpoKozAcGPtlbAG5TZJhL7mRDdMHY"
    "EL4w8ImxpA6ytrNY13HOOcbB+JRtE5M1rxujFdJsn0nb5WAoCAi+NUYvvY9+JTRqz+ATHrscDQUBwTfLTnUQIxz4hEUXmFAQ1by0"
    "t0R1EGP9qO/sxoDpC1HtNO31pA5i2JBVuAtmCEQlxl95IGKGlpjJLib8ilkQxaQoMpJGMWm8tI2VjK2umMMHUcdBYg7oRB2ZijnE"
    "FnWtIOqiR9TVm6jLUFHX06JeGBD1Coe4l2rEveb0TfYDJLCV8TJxfokAAAAASUVORK5CYII=";

}  // namespace

TN_DEFINE_CLASS(AKIntrinsicImages) {}

AKIntrinsicImages* AKIntrinsicImages::sharedInstance() {
    // A function-local static is made once, even when first calls come at the same time. leak()
    // and makeImmortal() keep the instance from ever being freed, so the returned raw pointer
    // stays valid for the life of the process.
    static AKIntrinsicImages* const shared = [] {
        AKIntrinsicImages* images = alloc().leak();
        images->makeImmortal();
        images->deviceSpecs_ = rt::Ref<AKIdentifierUtilities>(AKIdentifierUtilities::sharedInstance());
        return images;
    }();
    return shared;
}

// Images already cached keep the density they were made at; only images made after this call use
// the new specs.
void AKIntrinsicImages::setDeviceSpecs(AKIdentifierUtilities* specs) { deviceSpecs_ = rt::Ref<AKIdentifierUtilities>(specs); }

std::string_view AKIntrinsicImages::chooseImageOrDoubleDensityImage(std::string_view single, std::string_view doubled) const {
    // Without specs there is no density to choose by, so the empty text is returned and
    // createImageFromEncoding turns it into nil.
    if (!deviceSpecs_) return {};
    // The comparison is exact: density 1 picks the 1x text, and any other value, 2 or 3 alike,
    // picks the 2x text.
    return deviceSpecs_->screenDensity() == 1.0 ? single : doubled;
}

rt::Ref<UIImage> AKIntrinsicImages::createImageFromEncoding(std::string_view base64) const {
    if (base64.empty()) return nullptr;
    rt::Ref<NSData> data = AK_StringEncoding::rfc4648Base64StringEncoding()->decode(NSString::with(base64).get());
    if (!data) return nullptr;
    // This is the scale given to the image: with density 2 its point size is half its pixel size.
    // No specs, or a reported density of 0 or less, falls back to 1, so the image is never built
    // with a zero or negative scale.
    CGFloat density = deviceSpecs_ ? deviceSpecs_->screenDensity() : 0;
    if (density <= 0) density = 1;
    const auto* bytes = static_cast<const uint8_t*>(data->bytes());
    return UIImage::imageWithDataScale(std::span<const uint8_t>(bytes, data->length()), density);
}

UIImage* AKIntrinsicImages::browserBackButton() {
    // The image is made on the first call and kept. A nil result (no specs, or text that does not
    // decode) is not cached, so the next call tries again.
    if (!back_) back_ = createImageFromEncoding(chooseImageOrDoubleDensityImage(kBackButton1x, kBackButton2x));
    return back_.get();
}

UIImage* AKIntrinsicImages::browserForwardButton() {
    if (!forward_) forward_ = createImageFromEncoding(chooseImageOrDoubleDensityImage(kForwardButton1x, kForwardButton2x));
    return forward_.get();
}

UIImage* AKIntrinsicImages::closeButton() {
    if (!close_) close_ = createImageFromEncoding(chooseImageOrDoubleDensityImage(kCloseButton1x, kCloseButton2x));
    return close_.get();
}

// A nil view gives nil; otherwise a fresh snapshot is made on every call.
rt::Ref<UIImage> AKIntrinsicImages::screenshotOfView(UIView* view) { return view ? view->snapshotImage() : nullptr; }
