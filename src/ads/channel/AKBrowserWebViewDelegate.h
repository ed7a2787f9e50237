// The delegate of the in-app browser's web view: the channel's decisions, page navigations
// counted in the slot's statistics (http and https apart), the landing page's timings, and the
// browser's toolbar refreshed after each start, finish and failure. Main thread; the browser is
// not retained.
#pragma once

#include "ads/channel/AKWebViewDelegate.h"

class AKBrowserController;

class AKBrowserWebViewDelegate : public AKWebViewDelegate {
    TN_DECLARE_CLASS(AKBrowserWebViewDelegate, AKWebViewDelegate)
public:
    rt::Ref<AKBrowserWebViewDelegate> initWithBrowserController(AKBrowserController* browser);
    AKBrowserController* browserController() const;

    bool webViewShouldStartLoadWithRequestNavigationType(UIWebView* webView, NSURLRequest* request,
                                                         NSInteger navigationType) override;
    void webViewDidStartLoad(UIWebView* webView) override;
    void webViewDidFinishLoad(UIWebView* webView) override;
    void webViewDidFailLoadWithError(UIWebView* webView, NSError* error) override;

    AKBrowserWebViewDelegate() noexcept = default;

private:
    rt::Weak<AKBrowserController> browser_;
};
