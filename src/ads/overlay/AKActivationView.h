// The activation overlay of a swipeable banner: a transparent page laid over the ad that
// decides when the ad is activated (expanded by the user's swipe) or deactivated and where the
// overlay sits, through its one command "setNativeActivationOverlay". It is also told, as the
// delegate of the ad's opener, when the ad opened something inside the application
// ("onopeninapp") or sent the user out of it ("onleaveapp"). Owned by the swipeable slot; main
// thread.
#pragma once

#include "platform/web/UIWebView.h"

class AKActivationView : public UIWebView {
    TN_DECLARE_CLASS(AKActivationView, UIWebView)
public:
    // Refused: an ad's activation overlay is made by its slot.
    AKActivationView* initWithCoder(NSCoder* coder) override;

    // Clear and not scaled, no scrolling, clipping, resizing with the banner.
    AKActivationView* initWithFrame(CGRect frame) override;

    // Runtime methods: the opener's delegate.
    void didLeaveApplication();
    void didOpenInApplication();

    AKActivationView() noexcept = default;
};
