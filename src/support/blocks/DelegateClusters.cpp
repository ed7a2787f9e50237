// The stand-in delegates of web views, caches, the two composers and popovers, and their wiring
// at load. Each method calls the real delegate first, then the closure linked to the method.
#include "platform/foundation/NSCache.h"
#include "platform/uikit/MFMailComposeViewController.h"
#include "platform/uikit/MFMessageComposeViewController.h"
#include "platform/uikit/UIPopoverController.h"
#include "platform/web/UIWebView.h"
#include "support/blocks/DelegateCalls.h"

using namespace BlockLibDetail;

// Web view delegate methods, each routed through the real delegate and then the linked closure.
class DynamicUIWebViewDelegate : public DynamicDelegate {
    TN_DECLARE_CLASS(DynamicUIWebViewDelegate, DynamicDelegate)
public:
    // The load proceeds only if every answer present is YES. For example, real delegate NO and
    // closure YES answer NO, and the closure still runs.
    bool webViewShouldStartLoadWithRequestNavigationType(UIWebView* view, NSURLRequest* request, NSInteger type) {
        return askBoth(this, UIWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType, view, request, type);
    }
    void webViewDidStartLoad(UIWebView* view) { tellBoth(this, UIWebViewDelegate::webViewDidStartLoad, view); }
    void webViewDidFinishLoad(UIWebView* view) { tellBoth(this, UIWebViewDelegate::webViewDidFinishLoad, view); }
    void webViewDidFailLoadWithError(UIWebView* view, NSError* error) {
        tellBoth(this, UIWebViewDelegate::webViewDidFailLoadWithError, view, error);
    }

    DynamicUIWebViewDelegate() = default;
};

// Registers each member function under the protocol's selector, so the runtime dispatches the
// delegate calls to it.
TN_DEFINE_CLASS(DynamicUIWebViewDelegate) {
    using D = DynamicUIWebViewDelegate;
    b.method<&D::webViewShouldStartLoadWithRequestNavigationType>(
        UIWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType);
    b.method<&D::webViewDidStartLoad>(UIWebViewDelegate::webViewDidStartLoad);
    b.method<&D::webViewDidFinishLoad>(UIWebViewDelegate::webViewDidFinishLoad);
    b.method<&D::webViewDidFailLoadWithError>(UIWebViewDelegate::webViewDidFailLoadWithError);
}

// Forwards the cache's eviction notice to the real delegate, then to "willEvictBlock".
class DynamicNSCacheDelegate : public DynamicDelegate {
    TN_DECLARE_CLASS(DynamicNSCacheDelegate, DynamicDelegate)
public:
    void cacheWillEvictObject(NSCache* cache, NSObject* object) {
        tellBoth(this, NSCacheDelegate::cacheWillEvictObject, cache, object);
    }

    DynamicNSCacheDelegate() = default;
};

TN_DEFINE_CLASS(DynamicNSCacheDelegate) {
    b.method<&DynamicNSCacheDelegate::cacheWillEvictObject>(NSCacheDelegate::cacheWillEvictObject);
}

// A composer whose real delegate does not take the finish dismisses itself, so a caller that
// only set the completion closure still sees the screen go.
class DynamicMFMailComposeViewControllerDelegate : public DynamicDelegate {
    TN_DECLARE_CLASS(DynamicMFMailComposeViewControllerDelegate, DynamicDelegate)
public:
    void mailComposeControllerDidFinishWithResultError(MFMailComposeViewController* composer, MFMailComposeResult result,
                                                       NSError* error) {
        // Keeps the composer alive through both callbacks and the dismissal, since either callback
        // may let go of it.
        rt::Ref<MFMailComposeViewController> keep(composer);
        // handled is true only when the real delegate implements the method. The closure alone
        // does not count, so a closure-only setup still dismisses.
        const bool handled = tellRealDelegate(
            this, MFMailComposeViewControllerDelegate::mailComposeControllerDidFinishWithResultError, composer, result, error);
        runClosure(this, MFMailComposeViewControllerDelegate::mailComposeControllerDidFinishWithResultError, composer, result,
                   error);
        // Dismissal comes last, after the closure has seen the result.
        if (!handled) composer->dismissModalViewControllerAnimated(true);
    }

    DynamicMFMailComposeViewControllerDelegate() = default;
};

TN_DEFINE_CLASS(DynamicMFMailComposeViewControllerDelegate) {
    b.method<&DynamicMFMailComposeViewControllerDelegate::mailComposeControllerDidFinishWithResultError>(
        MFMailComposeViewControllerDelegate::mailComposeControllerDidFinishWithResultError);
}

// Same finish path as the mail composer: real delegate, closure, then self-dismissal when the real
// delegate did not implement the method.
class DynamicMFMessageComposeViewControllerDelegate : public DynamicDelegate {
    TN_DECLARE_CLASS(DynamicMFMessageComposeViewControllerDelegate, DynamicDelegate)
public:
    void messageComposeViewControllerDidFinishWithResult(MFMessageComposeViewController* composer,
                                                         MessageComposeResult result) {
        rt::Ref<MFMessageComposeViewController> keep(composer);
        const bool handled = tellRealDelegate(
            this, MFMessageComposeViewControllerDelegate::messageComposeViewControllerDidFinishWithResult, composer, result);
        runClosure(this, MFMessageComposeViewControllerDelegate::messageComposeViewControllerDidFinishWithResult, composer,
                   result);
        if (!handled) composer->dismissModalViewControllerAnimated(true);
    }

    DynamicMFMessageComposeViewControllerDelegate() = default;
};

TN_DEFINE_CLASS(DynamicMFMessageComposeViewControllerDelegate) {
    b.method<&DynamicMFMessageComposeViewControllerDelegate::messageComposeViewControllerDidFinishWithResult>(
        MFMessageComposeViewControllerDelegate::messageComposeViewControllerDidFinishWithResult);
}

// The popover's yes/no question goes through askBoth, and the dismissal notice goes through
// tellBoth.
class DynamicUIPopoverControllerDelegate : public DynamicDelegate {
    TN_DECLARE_CLASS(DynamicUIPopoverControllerDelegate, DynamicDelegate)
public:
    bool popoverControllerShouldDismissPopover(UIPopoverController* popover) {
        return askBoth(this, UIPopoverControllerDelegate::popoverControllerShouldDismissPopover, popover);
    }
    void popoverControllerDidDismissPopover(UIPopoverController* popover) {
        tellBoth(this, UIPopoverControllerDelegate::popoverControllerDidDismissPopover, popover);
    }

    DynamicUIPopoverControllerDelegate() = default;
};

TN_DEFINE_CLASS(DynamicUIPopoverControllerDelegate) {
    using D = DynamicUIPopoverControllerDelegate;
    b.method<&D::popoverControllerShouldDismissPopover>(UIPopoverControllerDelegate::popoverControllerShouldDismissPopover);
    b.method<&D::popoverControllerDidDismissPopover>(UIPopoverControllerDelegate::popoverControllerDidDismissPopover);
}

namespace BlockLibDetail {

void loadUIWebView() {
    // A null delegate property means "delegate". Each pair links a closure property to the
    // selector whose method runs it; setting didStartLoadBlock, for example, makes
    // webViewDidStartLoad: call that closure.
    wireDelegateClass(UIWebView::staticClass(), nullptr, UIWebViewDelegate::protocol(),
         {{"shouldStartLoadBlock", "webView:shouldStartLoadWithRequest:navigationType:"},
          {"didStartLoadBlock", "webViewDidStartLoad:"},
          {"didFinishLoadBlock", "webViewDidFinishLoad:"},
          {"didFinishWithErrorBlock", "webView:didFailLoadWithError:"}});
}

void loadNSCache() {
    wireDelegateClass(NSCache::staticClass(), nullptr, NSCacheDelegate::protocol(), {{"willEvictBlock", "cache:willEvictObject:"}});
}

void loadMFMailComposeViewController() {
    // Composers keep their delegate under "mailComposeDelegate" rather than "delegate", so that
    // name is passed explicitly.
    wireDelegateClass(MFMailComposeViewController::staticClass(), "mailComposeDelegate",
         MFMailComposeViewControllerDelegate::protocol(),
         {{"completionBlock", "mailComposeController:didFinishWithResult:error:"}});
}

void loadMFMessageComposeViewController() {
    wireDelegateClass(MFMessageComposeViewController::staticClass(), "messageComposeDelegate",
         MFMessageComposeViewControllerDelegate::protocol(),
         {{"completionBlock", "messageComposeViewController:didFinishWithResult:"}});
}

void loadUIPopoverController() {
    // Both closures are tied to the one protocol; shouldDismissBlock takes part in askBoth's
    // combined answer.
    wireDelegateClass(UIPopoverController::staticClass(), nullptr, UIPopoverControllerDelegate::protocol(),
         {{"didDismissBlock", "popoverControllerDidDismissPopover:"},
          {"shouldDismissBlock", "popoverControllerShouldDismissPopover:"}});
}

}  // namespace BlockLibDetail
