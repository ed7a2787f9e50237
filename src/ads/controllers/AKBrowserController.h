// The in-app browser: a clicked ad's landing page shown inside the application, with a toolbar
// of back, forward, reload (a spinner while the page loads), open outside (the system's
// browser) and done (gives the screen back). The page's view and toolbar are built when the
// controller first appears; a URL given before that waits for it. Main thread.
#pragma once

#include "ads/controllers/AKViewController.h"

class AKBrowserWebViewDelegate;
class AKWebView;
class NSURL;
class UIActivityIndicatorView;
class UIBarButtonItem;
class UIImage;
class UIToolbar;

class AKBrowserControllerPrivate : public AKViewControllerPrivate {
    TN_DECLARE_CLASS(AKBrowserControllerPrivate, AKViewControllerPrivate)
public:
    rt::Ref<NSURL> urlToLoad;
    rt::Ref<NSURL> referringURLToLoad;
    rt::Ref<AKBrowserWebViewDelegate> webViewDelegate;
    rt::Ref<AKWebView> webView;
    rt::Ref<UIToolbar> toolbar;
    rt::Ref<UIBarButtonItem> flexibleSpaceButton, backButton, forwardButton, reloadButton, safariButton, doneButton,
        spinnerContainingButton;
    // Kept for completeness: nothing fills them (back and forward are disabled in place).
    rt::Ref<UIBarButtonItem> backButtonDisabled, forwardButtonDisabled;
    rt::Ref<UIActivityIndicatorView> spinner;

    AKBrowserControllerPrivate() noexcept = default;
};

class AKBrowserController : public AKViewController {
    TN_DECLARE_CLASS(AKBrowserController, AKViewController)
public:
    // The toolbar's height: 44 points, 30 on a phone in landscape.
    static constexpr CGFloat kToolbarHeight = 44;
    static constexpr CGFloat kLandscapePhoneToolbarHeight = 30;

    UIViewController* init() override;
    void createPrivateData() override;
    AKBrowserControllerPrivate* vars() const;

    AKWebView* webView() const;
    void setWebView(AKWebView* webView);
    UIToolbar* toolbar() const;
    void setToolbar(UIToolbar* toolbar);

    // Loading (nil is ignored): the request carries the referring URL's host as "Referer".
    void load(NSURL* url);
    void loadReferringURL(NSURL* url, NSURL* referringURL);

    // Building the page's view and toolbar, once
    void viewWillAppear(bool animated) override;
    rt::Ref<UIBarButtonItem> buttonWithImageNameWidthEnabledAction(UIImage* image, const std::string& name, CGFloat width,
                                                                   bool enabled, rt::SEL action);
    void createToolbarButtons();
    void refreshToolbar();
    // After the interface turned, the page hears of it.
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from);

    // Runtime methods: the toolbar's actions.
    void back();
    void forward();
    void stop();
    void reload();
    void openInSafari();

    AKBrowserController() noexcept = default;
};
