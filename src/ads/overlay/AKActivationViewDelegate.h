// The delegate of the activation overlay: ordinary links load in the overlay; its one command,
// "setNativeActivationOverlay", activates ("a"=1) or deactivates ("a"=0) the ad through the
// slot's delegate manager and moves the overlay ("x", "y", "w", "h" replace parts of its frame
// as whole numbers; none of them: it covers the banner) on the next turn of the main queue;
// every other command is refused and does nothing. Owned by the swipeable slot, which it holds
// weakly; main thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/runtime/Ref.h"

class AKAdSlot;
class NSError;
class NSURLRequest;
class UIWebView;

class AKActivationViewDelegate : public NSObject {
    TN_DECLARE_CLASS(AKActivationViewDelegate, NSObject)
public:
    // Runtime methods: the overlay's delegate contract.
    bool webViewShouldStartLoadWithRequestNavigationType(UIWebView* webView, NSURLRequest* request, NSInteger navigationType);
    void webViewDidStartLoad(UIWebView*) {}
    void webViewDidFinishLoad(UIWebView*) {}
    void webViewDidFailLoadWithError(UIWebView*, NSError*) {}

    // Sets the frame of the slot's activation view as it is then, on the next turn.
    void setActivationOverlayFrameOnNextRunLoop(CGRect frame);

    AKAdSlot* adController() const;
    void setAdController(AKAdSlot* slot);

    AKActivationViewDelegate() noexcept = default;

private:
    rt::Weak<AKAdSlot> adController_;
};
