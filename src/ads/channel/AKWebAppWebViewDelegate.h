// The delegate of a full-screen web app's web view: the channel's decisions, the landing page's
// timings, and the page's "onshow" event, sent once per delegate after both the controller has
// appeared and the page has loaded, in whichever order they come. Main thread; the web app's
// state is not retained.
#pragma once

#include "ads/channel/AKWebViewDelegate.h"

class AKWebAppViewControllerPrivate;

class AKWebAppWebViewDelegate : public AKWebViewDelegate {
    TN_DECLARE_CLASS(AKWebAppWebViewDelegate, AKWebViewDelegate)
public:
    rt::Ref<AKWebAppWebViewDelegate> initWithWebAppPrivate(AKWebAppViewControllerPrivate* webApp);

    // The controller has appeared: "onshow" goes out now or once the page has loaded.
    void setPendingOnShow(bool pending);
    bool pendingOnShow() const noexcept { return pendingOnShow_; }
    void postOnShowEvent();

    void webViewDidStartLoad(UIWebView* webView) override;
    void webViewDidFinishLoad(UIWebView* webView) override;

    AKWebAppWebViewDelegate() noexcept = default;

private:
    rt::Weak<AKWebAppViewControllerPrivate> webApp_;
    bool pendingOnShow_ = false;
    bool onShowSent_ = false;
};
