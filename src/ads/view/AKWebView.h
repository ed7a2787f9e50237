// The web view every piece of ad content is shown in: a slot's creative, the in-app browser's
// page and a full-screen web app. Beside the page it keeps what the ad needs of its host: SDK
// events sent into the page once it has loaded, the page's window orientation, whether the user
// touched the view (the click test reads it) and when (a user tap: a touch that hit this view
// within the last second on the program's clock, spent by handing something to the system), its
// place in the view tree while a full-screen controller borrows it, and a hidden "Creative
// Info" dialog that a horizontal zig-zag opens. The page it shows is registered in the ad-URL
// stash once its main frame starts loading it, so that the page's "mraid.js" can be traced to
// this view; pages have no access to files.
//
// Its state lives in an AKWebViewPrivate filed in the private-object table under the view. Main
// thread; owned by the slot, the browser or the web-app controller.
#pragma once

#include "platform/web/UIWebView.h"

#include <string>

class AKImpressionTicketGestureRecognizer;
class AKPageMessage;
class AKWebViewPrivate;
class NSString;
class NSURL;
class UIAlertView;
class UIGestureRecognizer;

class AKWebView : public UIWebView {
    TN_DECLARE_CLASS(AKWebView, UIWebView)
public:
    // Refused: an ad's web view is made by its slot.
    AKWebView* initWithCoder(NSCoder* coder) override;

    // How long a touch counts as the user's tap, in seconds of the program's clock.
    static constexpr double kUserTapSeconds = 1.0;

    // Making: the private state, then `reset`.
    AKWebView* initWithFrame(CGRect frame) override;
    AKWebViewPrivate* vars() const;

    // State kept for the ad
    bool touched() const;
    void setTouched(bool touched);
    NSString* adDebugDialog() const;
    void setAdDebugDialog(const NSString* text);
    UIAlertView* alertView() const;
    void setAlertView(UIAlertView* alert);
    bool showDebug() const;
    void setShowDebug(bool show);
    bool didReceiveLoadEvent() const;
    void setDidReceiveLoadEvent(bool received);

    // The user's tap: a touch hit this view within kUserTapSeconds. Spending it means the next
    // hand-over needs a new touch.
    bool hasUserTap() const;
    void spendUserTap();

    // Loading: clears didReceiveLoadEvent and registers the base URL for this view first.
    void loadHTMLStringBaseURL(const std::string& html, const NSURL* baseURL);
    // The decision to let an http(s) page load here: the page is registered for this view when
    // the main frame starts loading it (a frame inside the page never is).
    void allowMainFrameURL(const NSURL* url);

    // The bad-ad report of the shared AKBadAdUtil.
    void reportBadAd(const NSString* debugHeader);
    // The view's settings for ads, and the debug gesture.
    void reset();

    // Lent to a full-screen controller: frame, superview and delegate saved, and put back.
    void saveState();
    void restoreState();

    // SDK events into the page (only once the page has loaded), with {"version", "device"}.
    void notifyOfSdkEvent(const AKPageMessage& event);
    // The page's window.orientation for an interface orientation (1-4; others ignored, the
    // current one does nothing), with the page's orientationchange event when `fire`.
    void setHtmlWindowWithOrientationAndFireEvent(int orientation, bool fire);
    void forceRotateToOrientation(int orientation);
    // After the interface turned: the page's own event fires from system 5.0 on.
    void didRotateToOrientation(int orientation);

    // Touches: a hit in this view (or inside it) marks it touched.
    UIView* hitTestWithEvent(CGPoint point, UIEvent* event) override;

    // The debug gesture and its dialog
    void createGestureRecognizer();
    // Runtime methods: the gesture's action, and the dialog's buttons ("Copy" 1, "Report" 2).
    void handleGesture(UIGestureRecognizer* recognizer);
    void alertViewClickedButtonAtIndex(UIAlertView* alert, NSInteger buttonIndex);

    AKWebView() noexcept = default;
    ~AKWebView() override;

protected:
    void mainFrameWillLoadURL(NSURL* url) override;
};

// The state of one AKWebView.
class AKWebViewPrivate : public NSObject {
    TN_DECLARE_CLASS(AKWebViewPrivate, NSObject)
public:
    rt::Ref<AKWebViewPrivate> init();

    // Registers `url` for the view in the ad-URL stash, in place of the one registered before.
    void setURLForView(const NSURL* url, NSObject* view);
    NSURL* url() const noexcept { return url_.get(); }

    bool touched = false;
    // When a touch last hit the view (program's clock); negative for none or spent.
    double lastTouchSeconds = -1;
    int orientation = 0;
    bool savedState = false;
    CGRect savedFrame{};
    rt::Ref<UIView> savedSuperview;
    rt::Ref<NSObject> savedDelegate;
    rt::Ref<NSObject> gestureDelegate;
    rt::Ref<UIGestureRecognizer> gesture;
    rt::Ref<NSString> adDebugDialog;
    rt::Ref<UIAlertView> alertView;
    bool showDebug = true;
    bool didReceiveLoadEvent = false;
    // The http(s) page the delegate last let load, to be registered when the main frame starts it.
    rt::Ref<NSURL> allowedMainFrameURL;

    AKWebViewPrivate() noexcept = default;
    ~AKWebViewPrivate() override;

private:
    rt::Ref<NSURL> url_;
};
