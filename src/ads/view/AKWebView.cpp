/*
 * Implements the ad web view and its state object. Each AKWebView files an AKWebViewPrivate in the
 * private-object table in initWithFrame, and every accessor goes through vars(), doing nothing or
 * returning false or nil when no state is filed. Hit tests record touches and their time. A load
 * decision stored by allowMainFrameURL is registered in the ad-URL stash only when
 * mainFrameWillLoadURL sees the same address. The impression-ticket gesture opens an alert whose
 * Copy and Report buttons use the debug text, and restoreState only acts after a saveState.
 */
#include "ads/view/AKWebView.h"

#include "ads/channel/AKNotificationCenter.h"
#include "ads/device/AKIdentifierUtilities.h"
#include "ads/net/AKAdURLStash.h"
#include "ads/request/AKRequest.h"
#include "ads/track/AKImpressionTicketGestureRecognizer.h"
#include "ads/util/AKPrivateUtilities.h"
#include "ads/util/AKTiming.h"
#include "ads/view/AKBadAdUtil.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/Foundation.h"
#include "platform/graphics/UIColor.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIEvent.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UIScrollView.h"

#include <cstdio>

namespace {

// The selector the debug gesture calls, which is registered to handleGesture below.
const rt::Sel<void(UIGestureRecognizer*)> handleGestureSel("handleGesture:");

// The dialog's texts.
constexpr const char* kDialogTitle = "Creative Info";
constexpr const char* kNoDebugText = "Creative information is not available";
// Button indices as the alert numbers them: OK, the cancel button, is 0, then Copy is 1 and Report
// is 2.
constexpr NSInteger kCopyButton = 1;
constexpr NSInteger kReportButton = 2;

bool isEmpty(const NSString* text) { return !text || text->length() == 0; }

// Only http and https, in any letter case, count as pages to register.
bool isWebScheme(const NSURL* url) {
    rt::Ref<NSString> scheme = url ? url->scheme() : nullptr;
    if (!scheme) return false;
    std::string s = scheme->lowercaseString()->utf8();
    return s == "http" || s == "https";
}

}  // namespace

// The debug gesture's delegate: it may always begin and receive touches, and recognizes
// together with anything but another debug gesture.
class AKUIWebViewGestureDelgate : public NSObject {
    TN_DECLARE_CLASS(AKUIWebViewGestureDelgate, NSObject)
public:
    bool gestureRecognizerShouldBegin(UIGestureRecognizer*) { return true; }
    // Refuses only another impression-ticket recognizer, so the debug gesture still recognizes
    // together with the page's other gestures.
    bool shouldRecognizeSimultaneously(UIGestureRecognizer*, UIGestureRecognizer* other) {
        return !(other && other->isKindOfClass(AKImpressionTicketGestureRecognizer::staticClass()));
    }
    bool shouldReceiveTouch(UIGestureRecognizer*, UITouch*) { return true; }

    AKUIWebViewGestureDelgate() noexcept = default;
};

TN_DEFINE_CLASS(AKUIWebViewGestureDelgate) {
    b.adopt(UIGestureRecognizerDelegate::protocol());
    b.method<&AKUIWebViewGestureDelgate::gestureRecognizerShouldBegin>(UIGestureRecognizerDelegate::gestureRecognizerShouldBegin);
    b.method<&AKUIWebViewGestureDelgate::shouldRecognizeSimultaneously>(
        UIGestureRecognizerDelegate::gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer);
    b.method<&AKUIWebViewGestureDelgate::shouldReceiveTouch>(UIGestureRecognizerDelegate::gestureRecognizerShouldReceiveTouch);
}

// AKWebViewPrivate

TN_DEFINE_CLASS(AKWebViewPrivate) {}

// The gesture's delegate is also kept in gestureDelegate, so it lives as long as this state does.
rt::Ref<AKWebViewPrivate> AKWebViewPrivate::init() {
    rt::Ref<AKImpressionTicketGestureRecognizer> recognizer = AKImpressionTicketGestureRecognizer::alloc();
    recognizer->init();
    gestureDelegate = AKUIWebViewGestureDelgate::alloc();
    recognizer->setDelegate(gestureDelegate.get());
    gesture = recognizer;
    showDebug = true;
    return rt::Ref<AKWebViewPrivate>(this);
}

// Removes this view's stash entry and unhooks the gesture and the dialog from their delegates.
AKWebViewPrivate::~AKWebViewPrivate() {
    if (url_) AKAdURLStash::remove(url_.get());
    if (gesture) gesture->setDelegate(nullptr);
    if (alertView) alertView->setDelegate(nullptr);
}

// The old entry is removed first, then a copy of url is registered. A null url still calls
// addForView, with nil.
void AKWebViewPrivate::setURLForView(const NSURL* url, NSObject* view) {
    if (url_) AKAdURLStash::remove(url_.get());
    url_ = url ? rt::static_ref_cast<NSURL>(url->copy()) : nullptr;
    AKAdURLStash::addForView(url_.get(), view);
}

// AKWebView

TN_DEFINE_CLASS(AKWebView) {
    b.adopt(UIAlertViewDelegate::protocol());
    b.method<&AKWebView::handleGesture>(handleGestureSel);
    b.method<&AKWebView::alertViewClickedButtonAtIndex>(UIAlertViewDelegate::alertViewClickedButtonAtIndex);
}

AKWebView* AKWebView::initWithCoder(NSCoder* coder) {
    return refuseArchive(coder, "an ad's web view is made by its slot");
}

AKWebView::~AKWebView() {
    // The delegate's storage directly: no message goes to an object on its way out.
    setDelegate_r(nullptr);
    AKPrivateUtilities::removePrivateObjectForKey(this);
}

// The state is filed before reset, because reset's createGestureRecognizer reads vars() and would
// attach no gesture without it.
AKWebView* AKWebView::initWithFrame(CGRect frame) {
    UIWebView::initWithFrame(frame);
    rt::Ref<AKWebViewPrivate> state = AKWebViewPrivate::alloc()->init();
    AKPrivateUtilities::setPrivateObjectForKey(state.get(), this);
    reset();
    return this;
}

// Nil when no state is filed under this view, which is why every accessor below checks for it.
AKWebViewPrivate* AKWebView::vars() const {
    return static_cast<AKWebViewPrivate*>(AKPrivateUtilities::privateObjectForKey(this));
}

// State

bool AKWebView::touched() const { return vars() && vars()->touched; }

void AKWebView::setTouched(bool touched) {
    if (AKWebViewPrivate* v = vars()) v->touched = touched;
}

NSString* AKWebView::adDebugDialog() const { return vars() ? vars()->adDebugDialog.get() : nullptr; }

void AKWebView::setAdDebugDialog(const NSString* text) {
    if (AKWebViewPrivate* v = vars()) v->adDebugDialog = text ? rt::static_ref_cast<NSString>(text->copy()) : nullptr;
}

UIAlertView* AKWebView::alertView() const { return vars() ? vars()->alertView.get() : nullptr; }

void AKWebView::setAlertView(UIAlertView* alert) {
    if (AKWebViewPrivate* v = vars()) v->alertView = rt::Ref<UIAlertView>(alert);
}

bool AKWebView::showDebug() const { return vars() && vars()->showDebug; }

void AKWebView::setShowDebug(bool show) {
    if (AKWebViewPrivate* v = vars()) v->showDebug = show;
}

bool AKWebView::didReceiveLoadEvent() const { return vars() && vars()->didReceiveLoadEvent; }

void AKWebView::setDidReceiveLoadEvent(bool received) {
    if (AKWebViewPrivate* v = vars()) v->didReceiveLoadEvent = received;
}

bool AKWebView::hasUserTap() const {
    AKWebViewPrivate* v = vars();
    // A touch at 10.0 on the clock still counts at 10.8 (0.8 <= 1) but not at 11.2. No touch, or a
    // spent one, leaves -1, which fails the first test.
    return v && v->lastTouchSeconds >= 0 && AKTiming::counter() - v->lastTouchSeconds <= kUserTapSeconds;
}

void AKWebView::spendUserTap() {
    if (AKWebViewPrivate* v = vars()) v->lastTouchSeconds = -1;
}

// Loading

void AKWebView::loadHTMLStringBaseURL(const std::string& html, const NSURL* baseURL) {
    // Events wait for the new page's load event, and a decision made for the old page is dropped
    // so it cannot register a later load. The base URL is registered before the load starts.
    setDidReceiveLoadEvent(false);
    if (AKWebViewPrivate* v = vars()) {
        v->setURLForView(baseURL, this);
        v->allowedMainFrameURL = nullptr;
    }
    UIWebView::loadHTMLStringBaseURL(html, baseURL);
}

void AKWebView::allowMainFrameURL(const NSURL* url) {
    if (AKWebViewPrivate* v = vars()) v->allowedMainFrameURL = url ? rt::static_ref_cast<NSURL>(url->copy()) : nullptr;
}

void AKWebView::mainFrameWillLoadURL(NSURL* url) {
    UIWebView::mainFrameWillLoadURL(url);
    AKWebViewPrivate* v = vars();
    // Only the page itself is the ad's: a frame inside it (which the decision also allowed)
    // never replaces the entry, and only a load the decision let through is registered.
    if (!v || !url || !v->allowedMainFrameURL || !isWebScheme(url)) return;
    // Only the exact address the decision allowed is accepted.
    if (!v->allowedMainFrameURL->absoluteString()->isEqualToString(url->absoluteString().get())) return;
    // Each decision registers at most one load.
    v->allowedMainFrameURL = nullptr;
    // An address that is already registered is left as it is.
    if (v->url() && v->url()->absoluteString()->isEqualToString(url->absoluteString().get())) return;
    v->setURLForView(url, this);
}

void AKWebView::reportBadAd(const NSString* debugHeader) { AKBadAdUtil::sharedInstance()->reportBadAd(debugHeader); }

// Called from initWithFrame. Calling it again re-adds the debug gesture without doubling its
// action.
void AKWebView::reset() {
    setClipsToBounds(true);
    setScalesPageToFit(true);
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setOpaque(false);
    setBackgroundColor(UIColor::clearColor());
    setDataDetectorTypes(UIDataDetectorTypeNone);
    setAllowsInlineMediaPlayback(true);
    setMediaPlaybackRequiresUserAction(false);
    scrollView()->setScrollsToTop(false);
    createGestureRecognizer();
}

// Lending

void AKWebView::saveState() {
    AKWebViewPrivate* v = vars();
    if (!v) return;
    // Frame, superview and delegate are held so that restoreState can put the view back where it
    // was before it was lent.
    v->savedFrame = frame();
    v->savedSuperview = rt::Ref<UIView>(superview());
    v->savedDelegate = rt::Ref<NSObject>(delegate());
    v->savedState = true;
}

void AKWebView::restoreState() {
    AKWebViewPrivate* v = vars();
    if (!v || !v->savedState) return;
    // Alive to the end of this turn: leaving the superview may drop the last other hold.
    rt::Ref<AKWebView> self(this);
    // The empty block holds self until the main run loop runs it.
    NSRunLoop::mainRunLoop()->performBlock([self] {});
    removeFromSuperview();
    setFrame(v->savedFrame);
    v->savedFrame = CGRectZero;
    // The view is re-added only when there was a superview; a view saved without one stays
    // detached.
    if (v->savedSuperview) v->savedSuperview->addSubview(this);
    v->savedSuperview = nullptr;
    setDelegate(v->savedDelegate.get());
    v->savedDelegate = nullptr;
    // Cleared so that a second restoreState does nothing until the next saveState.
    v->savedState = false;
}

// The page

void AKWebView::notifyOfSdkEvent(const AKPageMessage& event) {
    // Nothing is sent before the page's load event.
    if (!didReceiveLoadEvent()) return;
    rt::Ref<NSMutableDictionary> info = NSMutableDictionary::dictionary();
    // version and device are left out when they are unavailable.
    if (rt::Ref<NSString> version = AKRequest::sdkVersion()) info->setObjectForKey(version.get(), "version"_ns);
    if (NSString* device = AKIdentifierUtilities::sharedInstance()->deviceSubmodel()) info->setObjectForKey(device, "device"_ns);
    AKNotificationCenter::postJSNotificationUserInfoWebView(event, info.get(), this);
}

void AKWebView::setHtmlWindowWithOrientationAndFireEvent(int orientation, bool fire) {
    AKWebViewPrivate* v = vars();
    // Accepts only 1 to 4, and only a change. orientation starts at 0, so the first valid call
    // always applies.
    if (!v || orientation < 1 || orientation > 4 || orientation == v->orientation) return;
    v->orientation = orientation;
    // Indexed by orientation, with 0 unused: 2 gives 180, 3 gives 90 and 4 gives -90.
    static constexpr int kAngles[] = {0, 0, 180, 90, -90};
    char script[128];
    // Redefines window.orientation as a getter that returns the angle. With fire set, a dispatched
    // orientationchange event is appended.
    std::snprintf(script, sizeof script, "window.__defineGetter__('orientation',function(){return %i;});", kAngles[orientation]);
    std::string text = script;
    if (fire)
        text += "(function(){var event = document.createEvent('Events');event.initEvent('orientationchange', true, "
                "false);window.dispatchEvent(event);})();";
    stringByEvaluatingJavaScriptFromString(text);
}

void AKWebView::forceRotateToOrientation(int orientation) { setHtmlWindowWithOrientationAndFireEvent(orientation, true); }

void AKWebView::didRotateToOrientation(int orientation) {
    // The event is fired here only on systems before 5.0.
    setHtmlWindowWithOrientationAndFireEvent(orientation, !AKIdentifierUtilities::isOSAtLeastMajorMinorBug(5, 0, 0));
}

// Touches

UIView* AKWebView::hitTestWithEvent(CGPoint point, UIEvent* event) {
    UIView* hit = UIWebView::hitTestWithEvent(point, event);
    // Only a touch that lands here counts: a hit test that passes the point on (outside the
    // view, or a view that takes no touches) is no touch of this ad.
    if (hit && event && event->type() == UIEventTypeTouches) {
        if (AKWebViewPrivate* v = vars()) {
            // Marks the view as touched and stamps the time that hasUserTap measures from.
            v->touched = true;
            v->lastTouchSeconds = AKTiming::counter();
        }
    }
    return hit;
}

// The debug gesture and dialog

void AKWebView::createGestureRecognizer() {
    AKWebViewPrivate* v = vars();
    if (!v || !v->gesture) return;
    // Removing the target-action first means a repeated call leaves one target-action, not two.
    v->gesture->removeTargetAction(this, handleGestureSel);
    v->gesture->addTargetAction(this, handleGestureSel);
    addGestureRecognizer(v->gesture.get());
}

void AKWebView::handleGesture(UIGestureRecognizer*) {
    // Nothing opens while showDebug is off.
    if (!showDebug()) return;
    NSString* text = adDebugDialog();
    std::vector<std::string> buttons;
    // Copy and Report appear only when there is debug text. Without it, the dialog shows
    // kNoDebugText and only OK.
    if (!isEmpty(text)) buttons = {"Copy", "Report"};
    rt::Ref<UIAlertView> alert = UIAlertView::alloc();
    alert->initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(kDialogTitle, isEmpty(text) ? kNoDebugText : text->utf8(),
                                                                          this, "OK", buttons);
    // The alert is kept in the state, whose destructor clears the alert's delegate.
    setAlertView(alert.get());
    alert->show();
}

void AKWebView::alertViewClickedButtonAtIndex(UIAlertView*, NSInteger buttonIndex) {
    // The text is read and retained at click time. Empty text, or the OK button at index 0, does
    // nothing.
    rt::Ref<NSString> text(adDebugDialog());
    if (isEmpty(text.get())) return;
    if (buttonIndex == kCopyButton) UIPasteboard::generalPasteboard()->setString(text.get());
    else if (buttonIndex == kReportButton) reportBadAd(text.get());
}
