/*
 * Acts as the overlay page's web-view delegate. It intercepts navigations that parse as SDK
 * commands and acts only on "setNativeActivationOverlay". The command's "a" parameter reaches the
 * slot's delegate manager as activation or deactivation. The x, y, w and h parameters give a
 * frame, which is applied on a later main-queue turn to the slot's activation view. Ordinary
 * navigations load, and every command navigation is cancelled.
 */
#include "ads/overlay/AKActivationViewDelegate.h"

#include "ads/channel/AKNotification.h"
#include "ads/overlay/AKActivationView.h"
#include "ads/slot/AKAdSlot.h"
#include "ads/slot/AKDelegateManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/runtime/Runtime.h"

namespace {

constexpr std::string_view kOverlayCommand = "setNativeActivationOverlay";

}  // namespace

TN_DEFINE_CLASS(AKActivationViewDelegate) {
    b.adopt(UIWebViewDelegate::protocol());
    b.method<&AKActivationViewDelegate::webViewShouldStartLoadWithRequestNavigationType>(
        UIWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType);
    b.method<&AKActivationViewDelegate::webViewDidStartLoad>(UIWebViewDelegate::webViewDidStartLoad);
    b.method<&AKActivationViewDelegate::webViewDidFinishLoad>(UIWebViewDelegate::webViewDidFinishLoad);
    b.method<&AKActivationViewDelegate::webViewDidFailLoadWithError>(UIWebViewDelegate::webViewDidFailLoadWithError);
}

AKAdSlot* AKActivationViewDelegate::adController() const { return adController_.lock().get(); }

void AKActivationViewDelegate::setAdController(AKAdSlot* slot) { adController_ = slot; }

bool AKActivationViewDelegate::webViewShouldStartLoadWithRequestNavigationType(UIWebView* webView, NSURLRequest* request,
                                                                                 NSInteger) {
    rt::Ref<AKNotification> command = AKNotification::notificationFromURL(request ? request->URL() : nullptr);
    // Anything that doesn't parse as a command loads normally.
    if (!command) return true;
    auto* overlay = rt::as<AKActivationView>(webView);
    // Any other command, or this delegate serving a web view that isn't an activation overlay, is
    // cancelled and otherwise ignored.
    if (!overlay || !command->name() || command->name()->utf8() != kOverlayCommand) return false;

    rt::Ref<AKAdSlot> slot = adController_.lock();
    AKDelegateManager* manager = slot ? slot->delegateManager() : nullptr;
    if (NSString* a = command->parameter("a"); a && manager) {
        // Only "1" and "0" act; other values, or a missing manager, skip this step, but the frame
        // below is still applied.
        if (a->utf8() == "1") manager->didActivateAd();
        else if (a->utf8() == "0") manager->didDeactivatedAd();
    }

    NSString* x = command->parameter("x");
    NSString* y = command->parameter("y");
    NSString* w = command->parameter("w");
    NSString* h = command->parameter("h");
    CGRect frame;
    // With no position parameters, the overlay fills its superview's bounds; without a superview,
    // it keeps its frame.
    if (!x && !y && !w && !h) {
        frame = overlay->superview() ? overlay->superview()->bounds() : overlay->frame();
    } else {
        // Each given value replaces one field, truncated by intValue. Example: frame (0,0,320,50)
        // with w="300.9" becomes (0,0,300,50).
        frame = overlay->frame();
        if (x) frame.origin.x = x->intValue();
        if (y) frame.origin.y = y->intValue();
        if (w) frame.size.width = w->intValue();
        if (h) frame.size.height = h->intValue();
    }
    setActivationOverlayFrameOnNextRunLoop(frame);
    // A command never loads as a page, even after being handled.
    return false;
}

void AKActivationViewDelegate::setActivationOverlayFrameOnNextRunLoop(CGRect frame) {
    rt::Weak<AKAdSlot> weak = adController_;
    // The slot may have gone by the next turn: it is looked up then, weakly.
    dispatch_async(dispatch_get_main_queue(), [weak, frame] {
        rt::Ref<AKAdSlot> slot = weak.lock();
        // The frame goes to the slot's current activation view at that later turn, which need not
        // be the web view that sent the command.
        if (UIView* view = slot ? slot->activationView() : nullptr) view->setFrame(frame);
    });
}
