/*
 * Runs VK's authorisation page in a web view as the fallback sign-in. viewDidLoad loads the
 * authorize address. Each finished load pre-fills the form on a sign-in page, then reads the
 * page's address and body to decide the outcome, and typed values are read back before each
 * navigation. Every final outcome goes through finish, which sets finished_, stops and detaches
 * the web view, reports to the weakly held driver and dismisses the screen; after that the
 * delegate methods and Cancel do nothing.
 */
#include "screens/account/DefaultLoginController.h"

#include "core/vk/VKAPI.h"
#include "core/vk/VKAuthenticator.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/foundation/url/NetworkActivityIndicator.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/web/UIWebView.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

const rt::Sel<void()> cancelAuthorizationSel("cancelAuthorization");

// Each script evaluates to the value of the first element with that name on the page.
constexpr const char* kEmailValueScript = "document.getElementsByName('email')[0].value";
constexpr const char* kPassValueScript = "document.getElementsByName('pass')[0].value";

// Lower-cases byte by byte; the unsigned char cast keeps std::tolower defined for bytes above
// 0x7F.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The text as the inside of a quoted script string: quotes, backslashes, line breaks and other
// control characters escaped, so a value can neither end the string nor run as script.
std::string scriptString(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    // Worked example: it's becomes it\'s, a newline becomes \n and byte 0x01 becomes \x01; other
    // printable bytes, multi-byte UTF-8 included, are copied as they are.
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\'': out += "\\'"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '<': out += "\\x3C"; break;
            default:
                // Remaining control bytes and DEL get a two-digit hex escape; snprintf writes four
                // characters plus the terminator into the 8-byte buffer.
                if (c < 0x20 || c == 0x7f) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
                    out += escaped;
                } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                            static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                    // U+2028 and U+2029 end a line inside a script string.
                    out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                    i += 2;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

}  // namespace

TN_DEFINE_CLASS(DefaultLoginController) {
    b.adopt(UIWebViewDelegate::protocol());
    b.method<&DefaultLoginController::cancelAuthorization>(cancelAuthorizationSel);
    b.method<&DefaultLoginController::webViewShouldStartLoadWithRequestNavigationType>(
        UIWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType);
    b.method<&DefaultLoginController::webViewDidStartLoad>(UIWebViewDelegate::webViewDidStartLoad);
    b.method<&DefaultLoginController::webViewDidFinishLoad>(UIWebViewDelegate::webViewDidFinishLoad);
    b.method<&DefaultLoginController::webViewDidFailLoadWithError>(UIWebViewDelegate::webViewDidFailLoadWithError);
}

DefaultLoginController::~DefaultLoginController() {
    if (defaultLoginWebView_) defaultLoginWebView_->setDelegate(nullptr);
}

// Sets both fields' values, widens the email, password and captcha fields to 275px and the footer
// to 35px, all in one script run on the page.
std::string DefaultLoginController::prefillScript(const std::string& email, const std::string& pass) {
    return "var email = document.getElementsByName('email')[0]; email.value='" + scriptString(email) +
           "'; email.setAttribute('style', 'width:275px'); var pass= document.getElementsByName('pass')[0]; "
           "pass.value='" +
           scriptString(pass) +
           "'; pass.setAttribute('style', 'width:275px');var captcha= document.getElementsByName('captcha_key')[0]; "
           "captcha.setAttribute('style', 'width:275px'); var footer= document.getElementById('touch_footer'); "
           "footer.setAttribute('style', 'height:35px');";
}

void DefaultLoginController::setDefaultLoginWebView(UIWebView* view) {
    // Detaches the previous view only when a different one replaces it, so setting the same view
    // again keeps its delegate.
    if (defaultLoginWebView_ && defaultLoginWebView_.get() != view) defaultLoginWebView_->setDelegate(nullptr);
    defaultLoginWebView_ = rt::Ref<UIWebView>(view);
}

rt::Ref<VKAuthenticator> DefaultLoginController::authentificator() const { return authentificator_.lock(); }

void DefaultLoginController::setAuthentificator(VKAuthenticator* authenticator) { authentificator_ = authenticator; }

void DefaultLoginController::loadView() {
    rt::Ref<UIWebView> webView = UIView::make<UIWebView>(kWebViewFrame);
    webView->setDelegate(this);
    setDefaultLoginWebView(webView.get());
    setView(webView.get());
}

void DefaultLoginController::viewDidLoad() {
    UIViewController::viewDidLoad();
    rt::Ref<UIBarButtonItem> cancel = UIBarButtonItem::alloc();
    cancel->initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItemCancel, this, cancelAuthorizationSel);
    navigationItem()->setRightBarButtonItem(cancel.get());
    // The driver's own authorize address: the configured OAuth base, https unless configured
    // otherwise, where the page used to be asked for over plain HTTP.
    rt::Ref<NSURL> address = NSURL::URLWithString(VKAuthenticator::authorizeAddress());
    // If the address does not parse or there is no web view, nothing loads and the screen waits
    // for Cancel.
    if (address && defaultLoginWebView_) {
        defaultLoginWebView_->loadRequest(NSURLRequest::requestWithURL(address.get()).get());
    }
}

bool DefaultLoginController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) {
    return orientation == UIInterfaceOrientationPortrait;
}

NSUInteger DefaultLoginController::supportedInterfaceOrientations() { return UIInterfaceOrientationMaskPortrait; }

// True only while the web view's current request passes VKAuthenticator::isSignInPageURL; false
// with no view or no request.
bool DefaultLoginController::showsSignInPage() const {
    NSURLRequest* shown = defaultLoginWebView_ ? defaultLoginWebView_->request() : nullptr;
    return shown && VKAuthenticator::isSignInPageURL(shown->URL());
}

bool DefaultLoginController::webViewShouldStartLoadWithRequestNavigationType(UIWebView* webView, NSURLRequest*,
                                                                             NSInteger) {
    // What the user typed is read back only from VK's own pages.
    if (webView == defaultLoginWebView_.get() && !finished_ && showsSignInPage()) {
        std::string email = webView->stringByEvaluatingJavaScriptFromString(kEmailValueScript);
        std::string pass = webView->stringByEvaluatingJavaScriptFromString(kPassValueScript);
        if (!email.empty() && !pass.empty()) {
            email_ = email;
            pass_ = pass;
        }
    }
    return true;
}

void DefaultLoginController::webViewDidStartLoad(UIWebView*) { NetworkActivityIndicator::setVisible(true); }

void DefaultLoginController::webViewDidFinishLoad(UIWebView* webView) {
    if (webView != defaultLoginWebView_.get() || finished_) return;
    // Holds the controller for the rest of the method, since finish dismisses it.
    rt::Ref<DefaultLoginController> keep(this);
    // The remembered email and password go back into the form each time a sign-in page finishes
    // loading.
    if (showsSignInPage()) webView->stringByEvaluatingJavaScriptFromString(prefillScript(email_, pass_));
    std::string body = webView->stringByEvaluatingJavaScriptFromString("document.body.innerHTML");
    NetworkActivityIndicator::setVisible(false);

    NSURLRequest* shown = webView->request();
    NSURL* url = shown ? shown->URL() : nullptr;
    rt::Ref<NSString> absolute = url ? url->absoluteString() : nullptr;
    // Lower-cased so the substring tests below ignore case; empty when the view has no request or
    // URL.
    std::string address = lower(absolute ? absolute->utf8() : std::string());

    if (address.find("access_token") != std::string::npos) {
        // Only the configured redirect with a decimal user is a sign-in; where the pieces were
        // once cut out by position, a short address crashed and any page could pass a token.
        std::optional<VKAuthenticator::TokenRedirect> redirect = VKAuthenticator::tokenRedirectFromURL(url);
        // On a valid redirect the driver's flags are set, its email and password taken from this
        // screen, and finish reports success. An address mentioning access_token that fails these
        // checks falls through to the cancel test.
        if (redirect && vk::isDecimal(redirect->userId)) {
            if (rt::Ref<VKAuthenticator> driver = authentificator_.lock()) {
                driver->setIsNetworkErrorsOccurred(false);
                driver->setIsAuthentificationPageFailed(true);
                driver->setEmail(email_);
                driver->setPassword(pass_);
            }
            finish(true, redirect->accessToken, redirect->userId);
            return;
        }
    }
    // Any address containing error, cancel or logout counts as a cancel by the user, e.g. one
    // ending in error=access_denied.
    bool cancelled = address.find("error") != std::string::npos || address.find("cancel") != std::string::npos ||
                     address.find("logout") != std::string::npos;
    if (!cancelled) {
        // Neither a token nor a cancel: the screen finishes without a token on "Login success" and
        // otherwise waits for the next load.
        if (body.find("Login success") != std::string::npos) finish(false, {}, {});
        return;
    }
    if (rt::Ref<VKAuthenticator> driver = authentificator_.lock()) {
        driver->setIsNetworkErrorsOccurred(false);
        driver->setIsAuthentificationPageFailed(true);
        driver->setIsUserCanceledAuthentification(true);
    }
    finish(false, {}, {});
}

void DefaultLoginController::webViewDidFailLoadWithError(UIWebView* webView, NSError*) {
    // Reports a failed attempt without setting finished_, so later loads of the same page are
    // still handled.
    if (webView != defaultLoginWebView_.get() || finished_) return;
    // The screen stays: the user may go on with the page or cancel.
    if (rt::Ref<VKAuthenticator> driver = authentificator_.lock()) driver->controllerdidFinishedAccessTokenUser(false, nullptr, nullptr);
}

void DefaultLoginController::cancelAuthorization() {
    if (finished_) return;
    if (rt::Ref<VKAuthenticator> driver = authentificator_.lock()) driver->setIsUserCanceledAuthentification(true);
    finish(false, {}, {});
}

void DefaultLoginController::finish(bool success, const std::string& accessToken, const std::string& userId) {
    rt::Ref<DefaultLoginController> keep(this);
    finished_ = true;
    if (defaultLoginWebView_) {
        // Stops the page and cuts the delegate so no further load events arrive after the outcome.
        defaultLoginWebView_->stopLoading();
        defaultLoginWebView_->setDelegate(nullptr);
    }
    NetworkActivityIndicator::setVisible(false);
    if (rt::Ref<VKAuthenticator> driver = authentificator_.lock()) {
        // Token and user id strings are made only on success; a failure passes null for both.
        driver->controllerdidFinishedAccessTokenUser(success, success ? NSString::with(accessToken).get() : nullptr,
                                                     success ? NSString::with(userId).get() : nullptr);
    }
    dismissViewControllerAnimatedCompletion(true, nullptr);
}
