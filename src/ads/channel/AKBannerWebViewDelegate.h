// The delegate of a slot's ad web view. A navigation counts as the user's click when the ad is
// shown, has been for at least 0.15 s, the view was touched and the page is not going back or
// reloading: a click is counted in the slot's statistics, an http link opens in the in-app
// browser, and the ad view itself never navigates. It moves the slot from loading to shown when
// the ad's page has loaded (pinging the impression URLs of a banner and telling the publisher)
// and to failed when the page fails, and passes the ad's application events on. Main thread;
// the slot is not retained.
#pragma once

#include "ads/channel/AKWebViewDelegate.h"

class AKAdSlot;

class AKBannerWebViewDelegate : public AKWebViewDelegate {
    TN_DECLARE_CLASS(AKBannerWebViewDelegate, AKWebViewDelegate)
public:
    // How long after the ad was shown a touch may count as a click, in seconds.
    static constexpr double kMinimumSecondsBeforeClick = 0.15;

    // Becomes the delegate of the slot's web view; the opener serves the slot.
    rt::Ref<AKBannerWebViewDelegate> initWithObjectPrivate(AKAdSlot* slot);
    AKAdSlot* objectPrivate() const { return slot_.lock().get(); }

    bool isClick(NSInteger navigationType, UIWebView* webView) const;

    bool webViewShouldStartLoadWithRequestNavigationType(UIWebView* webView, NSURLRequest* request,
                                                         NSInteger navigationType) override;
    void webViewDidFinishLoad(UIWebView* webView) override;
    void webViewDidFailLoadWithError(UIWebView* webView, NSError* error) override;
    void processAppEvent(const NSDictionary* parameters) override;

    AKBannerWebViewDelegate() noexcept = default;
    ~AKBannerWebViewDelegate() override;

private:
    rt::Weak<AKAdSlot> slot_;
    rt::Weak<UIWebView> webView_;
};
