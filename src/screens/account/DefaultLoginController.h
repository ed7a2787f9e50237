// The fallback sign-in: VK's own authorisation page in a web view, opened by the scripted
// sign-in driver (VKAuthenticator) when its flow meets a page it does not expect, such as a
// captcha. It pre-fills VK's form with the e-mail and password it was given, remembers what the
// user types there, and reports the outcome back to the driver: the token and user identifier
// of the final redirect, a cancel, or a failure.
//
// What it trusts: the credentials are put into, and read back from, only pages served over
// https by the configured sign-in hosts (VKAuthenticator::isSignInPageURL), passed as escaped
// script strings; the token is taken only from the configured redirect, by name, with a
// decimal user identifier (VKAuthenticator::tokenRedirectFromURL).
//
// Presented modally inside a navigation controller by DefaultLoginPresenter; dismisses itself
// after a success, a cancel, an error page or "Login success" (a load failure reports and
// stays). Main thread only. The driver is not retained.
#pragma once

#include "core/vk/VKAuthenticator.h"
#include "platform/uikit/UIViewController.h"
#include "platform/web/UIWebView.h"

#include <string>

class NSError;
class NSURLRequest;

class DefaultLoginController : public UIViewController {
    TN_DECLARE_CLASS(DefaultLoginController, UIViewController)
public:
    // The page view's frame.
    static constexpr CGRect kWebViewFrame{{0, 0}, {320, 460}};

    // View and lifecycle
    void loadView() override;
    void viewDidLoad() override;
    // The Cancel button: counts as cancelled by the user.
    void cancelAuthorization();

    // Orientation: portrait only.
    bool shouldAutorotate() override { return false; }
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) override;
    NSUInteger supportedInterfaceOrientations() override;

    // The web view's delegate
    bool webViewShouldStartLoadWithRequestNavigationType(UIWebView* webView, NSURLRequest* request, NSInteger type);
    void webViewDidStartLoad(UIWebView* webView);
    void webViewDidFinishLoad(UIWebView* webView);
    void webViewDidFailLoadWithError(UIWebView* webView, NSError* error);

    // Accessors
    UIWebView* defaultLoginWebView() const noexcept { return defaultLoginWebView_.get(); }
    void setDefaultLoginWebView(UIWebView* view);
    const std::string& email() const noexcept { return email_; }
    void setEmail(std::string email) { email_ = std::move(email); }
    const std::string& pass() const noexcept { return pass_; }
    void setPass(std::string pass) { pass_ = std::move(pass); }
    rt::Ref<VKAuthenticator> authentificator() const;
    void setAuthentificator(VKAuthenticator* authenticator);
    // Whether the screen has given its last word (success, cancel, error page, "Login success").
    bool hasFinished() const noexcept { return finished_; }

    // The script that fills VK's form with the two values, each as an escaped script string.
    static std::string prefillScript(const std::string& email, const std::string& pass);

    DefaultLoginController() = default;
    ~DefaultLoginController() override;

private:
    // Tells the driver, then dismisses the screen when the outcome is final.
    void finish(bool success, const std::string& accessToken, const std::string& userId);
    bool showsSignInPage() const;

    rt::Ref<UIWebView> defaultLoginWebView_;
    std::string email_;
    std::string pass_;
    rt::Weak<VKAuthenticator> authentificator_;
    bool finished_ = false;
};
