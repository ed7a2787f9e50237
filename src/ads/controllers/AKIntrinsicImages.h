// The ad library's built-in button images: the in-app browser's back and forward triangles
// (27x27 points) and the web app's close button (25x25 points: a white cross in a black disc with
// a white ring), each carried as base64 PNG text at 1x and 2x (drawn by
// resources/ads/make-button-images.py) and made once at the density of the screen. One shared
// instance; main thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

#include <string_view>

class AKIdentifierUtilities;
class NSString;
class UIImage;
class UIView;

class AKIntrinsicImages : public NSObject {
    TN_DECLARE_CLASS(AKIntrinsicImages, NSObject)
public:
    static AKIntrinsicImages* sharedInstance();

    UIImage* browserBackButton();
    UIImage* browserForwardButton();
    UIImage* closeButton();

    // The text for the screen's density: 1x at density 1, 2x otherwise.
    std::string_view chooseImageOrDoubleDensityImage(std::string_view single, std::string_view doubled) const;
    // The image of base64 PNG text at the screen's density (1 when it cannot be read); nil for
    // text that is no image.
    rt::Ref<UIImage> createImageFromEncoding(std::string_view base64) const;
    // The view as it is on screen now, at its bounds' size.
    static rt::Ref<UIImage> screenshotOfView(UIView* view);

    AKIdentifierUtilities* deviceSpecs() const noexcept { return deviceSpecs_.get(); }
    void setDeviceSpecs(AKIdentifierUtilities* specs);

    AKIntrinsicImages() noexcept = default;

private:
    rt::Ref<AKIdentifierUtilities> deviceSpecs_;
    rt::Ref<UIImage> back_, forward_, close_;
};
