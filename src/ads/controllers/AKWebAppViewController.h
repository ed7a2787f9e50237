// A full-screen web app: an interstitial's ad, a web app an ad opened (from a URL or HTML), or
// a banner's own web view expanded to full screen. An expanded banner's view is borrowed: a
// picture of it holds its place in the banner while it is away, the page hears "expanding"
// then, and "onhide" and "collapsed" as it goes back. A close button (top left; top right, and
// larger, for an MRAID ad) gives the screen back; with the ad's own close it shows no image but
// still works. The page hears "onshow" once the controller has appeared and the page has
// loaded. Main thread.
#pragma once

#include "ads/controllers/AKViewController.h"

class AKWebAppWebViewDelegate;
class AKWebView;
class NSURL;
class UIButton;
class UIImageView;

class AKWebAppViewControllerPrivate : public AKViewControllerPrivate {
    TN_DECLARE_CLASS(AKWebAppViewControllerPrivate, AKViewControllerPrivate)
public:
    bool viewHasAppeared = false;
    bool isExpandable = false;
    bool isCollapsing = false;
    rt::Ref<UIImageView> bannerScreenshot;
    bool allowFileAccess = false;
    rt::Ref<NSURL> urlToLoad;
    rt::Ref<NSString> htmlToLoad;
    rt::Ref<NSURL> htmlBaseURLToLoad;
    rt::Ref<AKWebAppWebViewDelegate> webViewDelegate;
    rt::Ref<AKWebView> webView;
    rt::Ref<UIButton> closeButton;
    bool useCustomClose = false;

    AKWebAppWebViewDelegate* delegate() const noexcept { return webViewDelegate.get(); }

    AKWebAppViewControllerPrivate() noexcept = default;
    // The picture of a borrowed banner goes with the controller.
    ~AKWebAppViewControllerPrivate() override;
};

class AKWebAppViewController : public AKViewController {
    TN_DECLARE_CLASS(AKWebAppViewController, AKViewController)
public:
    // The close button's side: 50 points for an MRAID ad, else 32.
    static constexpr CGFloat kMRAIDCloseSize = 50;
    static constexpr CGFloat kCloseSize = 32;
    // How long the MRAID close button takes to hide and come back around a rotation.
    static constexpr double kCloseFadeSeconds = 0.2;

    // Making: with a web view, that view is shown (expandable); without, a new one.
    UIViewController* init() override;
    AKWebAppViewController* initWithWebView(AKWebView* webView);
    void createPrivateData() override;
    AKWebAppViewControllerPrivate* vars() const;

    AKWebView* webView() const;
    void setWebView(AKWebView* webView);
    bool allowFileAccess() const;
    void setAllowFileAccess(bool allow);
    bool useCustomClose() const;
    void setUseCustomClose(bool custom);
    UIButton* closeButton() const;

    // Loading (nil is ignored)
    void load(NSURL* url);
    void loadHTMLBaseURL(NSString* html, NSURL* baseURL);

    // Appearance and rotation
    void viewWillAppear(bool animated) override;
    using AKViewController::viewDidAppear;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void willRotateToInterfaceOrientationDuration(UIInterfaceOrientation to, double duration);
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from);

    // Giving the screen back: "onhide", and an expanded banner goes home.
    void relinquishScreen() override;
    // NO once after the ad sent the user to another program (the user comes back to the ad).
    bool shouldDismissOnAppClose() override;

    AKWebAppViewController() noexcept = default;
    ~AKWebAppViewController() override;

private:
    void applyCloseImage();
};
