/*
 * Adds landing-page timings and a one-time "onshow" page event to the base web view delegate. Two
 * flags coordinate the event. setPendingOnShow records that the controller appeared and tries at
 * once if a page has already loaded, and each finished load tries again. postOnShowEvent sends
 * only while the event is pending and not yet sent, and only while the web app and its web view
 * still exist.
 */
#include "ads/channel/AKWebAppWebViewDelegate.h"

#include "ads/channel/AKLandingPageTimings.h"
#include "ads/channel/AKNotificationCenter.h"
#include "ads/controllers/AKWebAppViewController.h"
#include "ads/view/AKWebView.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(AKWebAppWebViewDelegate) {}

rt::Ref<AKWebAppWebViewDelegate> AKWebAppWebViewDelegate::initWithWebAppPrivate(AKWebAppViewControllerPrivate* webApp) {
    init();
    webApp_ = webApp;
    return rt::Ref<AKWebAppWebViewDelegate>(this);
}

void AKWebAppWebViewDelegate::setPendingOnShow(bool pending) {
    pendingOnShow_ = pending;
    // If no page has loaded yet, the request stays pending and the next finished load sends it.
    if (hasLoadedAtLeastOnce()) postOnShowEvent();
}

void AKWebAppWebViewDelegate::postOnShowEvent() {
    if (!pendingOnShow_ || onShowSent_) return;
    rt::Ref<AKWebAppViewControllerPrivate> webApp = webApp_.lock();
    if (!webApp || !webApp->webView) return;
    // The flags change only once the event can actually go out, so a missing web view leaves it
    // pending for a later try.
    pendingOnShow_ = false;
    onShowSent_ = true;
    webApp->webView->notifyOfSdkEvent(AKPageMessage::onshow);
}

void AKWebAppWebViewDelegate::webViewDidStartLoad(UIWebView* webView) {
    AKWebViewDelegate::webViewDidStartLoad(webView);
    if (rt::Ref<AKWebAppViewControllerPrivate> webApp = webApp_.lock()) AKLandingPageTimings::pageDidStartLoad(webApp->adController.get());
}

void AKWebAppWebViewDelegate::webViewDidFinishLoad(UIWebView* webView) {
    // Holds this delegate through the base call's notifications and the timing and event steps
    // after it.
    rt::Ref<AKWebAppWebViewDelegate> self(this);
    AKWebViewDelegate::webViewDidFinishLoad(webView);
    if (rt::Ref<AKWebAppViewControllerPrivate> webApp = webApp_.lock()) AKLandingPageTimings::pageDidFinishLoad(webApp->adController.get());
    postOnShowEvent();
}
