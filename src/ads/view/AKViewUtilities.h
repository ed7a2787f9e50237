// Where an ad view is on the screen, as the ad request reports it ("ad_pos"): its rectangle in
// screen coordinates and whether any of it is visible within the application's frame. Main
// thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

class NSDictionary;
class UIScreen;
class UIView;

class AKViewUtilities : public NSObject {
    TN_DECLARE_CLASS(AKViewUtilities, NSObject)
public:
    // {"x", "y", "width", "height" (floats), "visible" (boolean)}; nil for a view outside a
    // window or without a superview.
    static rt::Ref<NSDictionary> positionOfIn(UIView* view, UIScreen* screen);

    AKViewUtilities() noexcept = default;
};
