/*
 * Tests the web sign-in screen against a local VK server whose sign-in hosts are reached over
 * HTTPS. Each test presents the screen inside a navigation controller on a root controller and
 * waits for its first page to finish. It then drives the page with scripts run in the web view and
 * with loads of chosen addresses. A WebSignInOutcomes delegate records every report the
 * authenticator passes on, so tests check both the reported values and how many reports came. The
 * cases cover prefilling and submitting, escaping of values, refusing to prefill or read back
 * outside the configured secure hosts, how addresses map to outcomes, cancel and load failure, and
 * the hand-over through the sign-in screen.
 */
#include "screens/account/DefaultLoginController.h"

#include "core/vk/VKServices.h"
#include "screens/account/AccountScreens.h"
#include "screens/account/LoginViewController.h"

#include "core/vk/VKAuthenticator.h"
#include "core/vk/VKTesting.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIKit.h"
#include "platform/web/UIWebView.h"
#include "platform/web/WebDataStore.h"

#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using tn_test::runMainLoopUntil;

// Upper bound, in seconds, for each wait on a page or a report.
constexpr double kWebWait = 30.0;

// The driver's delegate: every outcome it hears.
class WebSignInOutcomes : public NSObject {
    TN_DECLARE_CLASS(WebSignInOutcomes, NSObject)
public:
    struct Outcome {
        bool success;
        // A field is nullopt when the delegate received a null string, so a missing token can be
        // told apart from an empty one.
        std::optional<std::string> token, user, email, password;
    };
    std::vector<Outcome> outcomes;

    // Appends one entry per call, which lets tests assert that a report arrived exactly once.
    void authenticatorDidFinished(VKAuthenticator*, bool success, NSString* token, NSString* user, NSString* email,
                                  NSString* password) {
        auto text = [](NSString* s) { return s ? std::optional<std::string>(s->utf8()) : std::nullopt; };
        outcomes.push_back({success, text(token), text(user), text(email), text(password)});
    }
    WebSignInOutcomes() noexcept = default;
};

// Unlike the window tests' check, a Wayland display also counts here, since the web views need a
// display but not X in particular.
bool hasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* display = std::getenv(name);
        if (display && *display) return true;
    }
    return false;
}

}  // namespace

// Adopts the authenticator's delegate protocol and binds its finishing selector to the recording
// method, which is how the driver's reports reach outcomes.
TN_DEFINE_CLASS(WebSignInOutcomes) {
    b.adopt(VKAuthenticatorDelegate::protocol());
    b.method<&WebSignInOutcomes::authenticatorDidFinished>(VKAuthenticatorDelegate::authenticatorDidFinished);
}

namespace {

// The web sign-in against the local VK server, its sign-in hosts served over TLS as VK's are.
class DefaultLoginControllerTest : public tn_test::VKTest {
protected:
    void SetUp() override {
        if (!hasDisplay()) GTEST_SKIP() << "web views need a display: run under xvfb-run (scripts/test does)";
        // Web data is made ephemeral so stored state from one test does not carry into the next.
        WebDataStore::setEphemeral(true);
        // Both the OAuth and login bases point at the server's HTTPS address, so its pages count
        // as sign-in hosts. The configuration is held in a member so it lasts until TearDown
        // resets it.
        secure_ = std::make_unique<tn::ScopedConfiguration>([this](tn::Settings& s) {
            s.vkOAuthBase = server.httpsBaseUrl();
            s.vkLoginBase = server.httpsBaseUrl();
        });
        window = UIView::make<UIWindow>(UIScreen::mainScreen()->bounds());
        window->makeKeyAndVisible();
        root = UIViewController::alloc();
        root->init();
        window->setRootViewController(root.get());
        // The driver reports to outcomes, which is created with the fixture before SetUp runs.
        driver = VKAuthenticator::alloc()->initWithDelegate(outcomes.get());
    }
    void TearDown() override {
        if (window) {
            // The root controller is detached before the window is hidden, and the configuration
            // is restored last.
            window->setRootViewController(nullptr);
            window->setHidden(true);
        }
        secure_.reset();
    }

    // Presents the screen as the driver's hand-over does and waits for its first page.
    rt::Ref<DefaultLoginController> present(const std::string& email, const std::string& pass) {
        rt::Ref<DefaultLoginController> controller = DefaultLoginController::alloc();
        controller->init();
        controller->setEmail(email);
        controller->setPass(pass);
        controller->setAuthentificator(driver.get());
        rt::Ref<UINavigationController> nav = UINavigationController::alloc();
        nav->initWithRootViewController(controller.get());
        root->presentViewControllerAnimatedCompletion(nav.get(), false, nullptr);
        // EXPECT rather than ASSERT: a first page that never loads is recorded as a failure, but
        // the controller is still returned.
        EXPECT_TRUE(waitForPage(controller.get(), "/authorize"));
        return controller;
    }
    // Waits until the web view shows a page whose address contains `part` and has finished it.
    bool waitForPage(DefaultLoginController* controller, const std::string& part) {
        UIWebView* view = controller->defaultLoginWebView();
        // Matches a substring of the full address and also requires loading to have stopped, so a
        // matching address that is still loading does not end the wait.
        bool ok = runMainLoopUntil(
            [&] {
                NSURLRequest* r = view->request();
                return r && r->URL() && r->URL()->absoluteString()->utf8().find(part) != std::string::npos &&
                       !view->isLoading();
            },
            kWebWait);
        // A script's round trip: the page's events sent before it have arrived when it answers.
        view->stringByEvaluatingJavaScriptFromString("0");
        return ok;
    }
    std::string field(DefaultLoginController* controller, const std::string& name) {
        // Reads the first element with that name; the name is pasted into the script unescaped, so
        // callers pass plain field names.
        return controller->defaultLoginWebView()->stringByEvaluatingJavaScriptFromString(
            "document.getElementsByName('" + name + "')[0].value");
    }
    void load(DefaultLoginController* controller, const std::string& address) {
        // Starts the load and returns at once; callers wait with waitForPage or for an outcome.
        controller->defaultLoginWebView()->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(address).get()).get());
    }

    rt::Ref<UIWindow> window;
    rt::Ref<UIViewController> root;
    rt::Ref<WebSignInOutcomes> outcomes = WebSignInOutcomes::alloc();
    rt::Ref<VKAuthenticator> driver;

private:
    // Built in SetUp, after the display check, and reset in TearDown.
    std::unique_ptr<tn::ScopedConfiguration> secure_;
};

// A full sign-in: the prefilled form is submitted with a changed e-mail and the grant is allowed.
// Exactly one successful report must carry a token that the server knows for the demo user.
TEST_F(DefaultLoginControllerTest, PrefillsTheFormSubmitsItAndReportsTheTokenOnce) {
    rt::Ref<DefaultLoginController> controller = present(mockvk::State::kDemoEmail, mockvk::State::kDemoPassword);
    EXPECT_EQ(field(controller.get(), "email"), mockvk::State::kDemoEmail);
    EXPECT_EQ(field(controller.get(), "pass"), mockvk::State::kDemoPassword);
    EXPECT_EQ(root->presentedViewController(), controller->navigationController());
    controller->view()->writeSnapshotPNG(std::string(TN_GRAPHICS_TEST_OUTPUT) + "/DefaultLoginController.png");

    // The user changes the e-mail's letter case and submits: what was typed is what the driver keeps.
    controller->defaultLoginWebView()->stringByEvaluatingJavaScriptFromString(
        "document.getElementsByName('email')[0].value='DEMO@tunorin.local'; document.forms[0].submit();");
    ASSERT_TRUE(waitForPage(controller.get(), "/login?act=login"));
    // VK's grant page: the user allows.
    controller->defaultLoginWebView()->stringByEvaluatingJavaScriptFromString(
        "document.querySelector('a.button').click();");
    ASSERT_TRUE(runMainLoopUntil([&] { return !outcomes->outcomes.empty(); }, kWebWait));
    // Nothing more arrives once the screen has gone.
    runMainLoopUntil([] { return false; }, 0.3);

    ASSERT_EQ(outcomes->outcomes.size(), 1u);
    const WebSignInOutcomes::Outcome& o = outcomes->outcomes[0];
    EXPECT_TRUE(o.success);
    EXPECT_EQ(o.user, demoUid());
    ASSERT_TRUE(o.token);
    // The token is looked up in the server's sessions, so a token the server never issued fails
    // here.
    std::optional<mockvk::Token> token = server.sessions().token(*o.token);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->uid, demoUid());
    EXPECT_EQ(o.email, "DEMO@tunorin.local");
    EXPECT_EQ(o.password, mockvk::State::kDemoPassword);
    EXPECT_TRUE(driver->isAuthentificationPageFailed());
    EXPECT_FALSE(driver->isUserCanceledAuthentification());
    EXPECT_TRUE(controller->hasFinished());
    EXPECT_TRUE(runMainLoopUntil([&] { return root->presentedViewController() == nullptr; }, 5.0));
}

TEST_F(DefaultLoginControllerTest, AValueWithQuotesAndBackslashesFillsIntact) {
    // A password field keeps no line breaks of its own: the value has none.
    const std::string pass = "it's \"quoted\" \\ </script> ';alert(1);// \u2028 \\x27";
    const std::string email = "o'brien@tunorin.local";
    rt::Ref<DefaultLoginController> controller = present(email, pass);
    EXPECT_EQ(field(controller.get(), "email"), email);
    EXPECT_EQ(field(controller.get(), "pass"), pass);
    EXPECT_TRUE(outcomes->outcomes.empty());
}

// Prefill needs both HTTPS and one of the configured sign-in hosts, and typed values are not read
// back from a plain page.
TEST_F(DefaultLoginControllerTest, NoPrefillOverPlainHttpOrOnAnotherHost) {
    {
        // The authorize page over plain HTTP.
        tn::ScopedConfiguration plain([this](tn::Settings& s) { s.vkOAuthBase = server.baseUrl(); });
        rt::Ref<DefaultLoginController> controller = present(mockvk::State::kDemoEmail, mockvk::State::kDemoPassword);
        EXPECT_EQ(field(controller.get(), "email"), "");
        EXPECT_EQ(field(controller.get(), "pass"), "");
        // Typed values are not read back from it either.
        controller->defaultLoginWebView()->stringByEvaluatingJavaScriptFromString(
            "document.getElementsByName('email')[0].value='typed@x'; document.getElementsByName('pass')[0].value='typed';");
        // Leaving the page is when typed values could be read back, yet the controller must still
        // hold the values given to present.
        load(controller.get(), server.baseUrl() + "/blank.html");
        ASSERT_TRUE(waitForPage(controller.get(), "/blank.html"));
        EXPECT_EQ(controller->email(), mockvk::State::kDemoEmail);
        EXPECT_EQ(controller->pass(), mockvk::State::kDemoPassword);
        // Dismissed so that the second block can present a new screen on the same root.
        root->dismissViewControllerAnimatedCompletion(false, nullptr);
    }
    {
        // A page over TLS from a host that is not one of the configured sign-in hosts.
        rt::Ref<DefaultLoginController> controller = present(mockvk::State::kDemoEmail, mockvk::State::kDemoPassword);
        // The configuration changes after the screen is up, so the server's HTTPS host is no
        // longer a sign-in host when the next page loads.
        tn::ScopedConfiguration elsewhere([](tn::Settings& s) {
            s.vkOAuthBase = "https://oauth.tunorin.invalid";
            s.vkLoginBase = "https://login.tunorin.invalid";
        });
        load(controller.get(), server.httpsBaseUrl() + "/authorize?client_id=5551234");
        ASSERT_TRUE(waitForPage(controller.get(), "client_id=5551234"));
        EXPECT_EQ(field(controller.get(), "email"), "");
        EXPECT_EQ(field(controller.get(), "pass"), "");
    }
    EXPECT_TRUE(outcomes->outcomes.empty());
}

TEST_F(DefaultLoginControllerTest, AddressesDecideTheOutcome) {
    // Serves a fixed page at /done for the "Login success" case.
    server.faults().add("/done", mockvk::Fault::body("<html><body><p>Login success</p></body></html>",
                                                     "text/html; charset=utf-8"));
    const std::string redirect = server.httpsBaseUrl() + "/blank.html";
    struct Case {
        std::string name;
        std::string address;
        int reports;  // 0: the page stays and nothing is told
        bool success;
        bool cancelled;
        std::string token, user;
    };
    // Token fragments on a sign-in host report success with their token and user, and names match
    // in any letter case. A token before an error still wins. A foreign host, a bare name or a
    // non-decimal user report nothing. An error, cancel or logout report a cancellation, and the
    // /done page reports a plain failure.
    const Case cases[] = {
        {"token by name", redirect + "#access_token=abc123&expires_in=0&user_id=5550001", 1, true, false, "abc123",
         "5550001"},
        {"upper-case names", redirect + "#ACCESS_TOKEN=Tok&EXPIRES_IN=0&USER_ID=77", 1, true, false, "Tok", "77"},
        {"token first, error after", redirect + "#access_token=t1&user_id=9&error=none", 1, true, false, "t1", "9"},
        {"token on a foreign host", server.baseUrl() + "/blank.html#access_token=abc&expires_in=0&user_id=5", 0,
         false, false, "", ""},
        {"short token address", redirect + "#access_token", 0, false, false, "", ""},
        {"user not decimal", redirect + "#access_token=abc&user_id=5x", 0, false, false, "", ""},
        {"error", redirect + "#error=access_denied&error_reason=user_denied", 1, false, true, "", ""},
        {"cancel", server.httpsBaseUrl() + "/blank.html?cancel=1", 1, false, true, "", ""},
        {"logout", server.httpsBaseUrl() + "/blank.html?act=logout", 1, false, true, "", ""},
        {"Login success", server.httpsBaseUrl() + "/done", 1, false, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The driver is shared across cases, so its cancelled flag and the recorded outcomes are
        // reset before each one.
        outcomes->outcomes.clear();
        driver->setIsUserCanceledAuthentification(false);
        rt::Ref<DefaultLoginController> controller = present("a@b", "p");
        load(controller.get(), c.address);
        if (c.reports) {
            ASSERT_TRUE(runMainLoopUntil([&] { return !outcomes->outcomes.empty(); }, kWebWait));
        } else {
            // With no report to wait for, the wait is on the page itself: the address from /blank
            // on, without its fragment. For example, a redirect ending in /blank.html#access_token
            // waits for /blank.html.
            std::string path = c.address.substr(c.address.find("/blank"));
            ASSERT_TRUE(waitForPage(controller.get(), path.substr(0, path.find('#'))));
        }
        ASSERT_EQ(outcomes->outcomes.size(), static_cast<size_t>(c.reports));
        // A report also finishes the controller and dismisses the screen; a silent case leaves it
        // up, so it is dismissed by hand before the next case.
        EXPECT_EQ(controller->hasFinished(), c.reports == 1);
        EXPECT_EQ(driver->isUserCanceledAuthentification(), c.cancelled);
        if (c.reports) {
            EXPECT_EQ(outcomes->outcomes[0].success, c.success);
            EXPECT_EQ(outcomes->outcomes[0].token.value_or(""), c.token);
            EXPECT_EQ(outcomes->outcomes[0].user.value_or(""), c.user);
            EXPECT_TRUE(runMainLoopUntil([&] { return root->presentedViewController() == nullptr; }, 5.0));
        } else {
            root->dismissViewControllerAnimatedCompletion(false, nullptr);
        }
    }
}

// Stopping the server makes the next load fail: one failed report comes but the screen stays, and
// Cancel then adds a second, cancelled report and dismisses it.
TEST_F(DefaultLoginControllerTest, CancelReportsCancelledAndALoadFailureReportsButStays) {
    rt::Ref<DefaultLoginController> controller = present("a@b", "p");
    server.stop();
    load(controller.get(), server.httpsBaseUrl() + "/authorize?client_id=1");
    ASSERT_TRUE(runMainLoopUntil([&] { return !outcomes->outcomes.empty(); }, kWebWait));
    EXPECT_FALSE(outcomes->outcomes[0].success);
    EXPECT_FALSE(controller->hasFinished());
    EXPECT_EQ(root->presentedViewController(), controller->navigationController());
    EXPECT_FALSE(driver->isUserCanceledAuthentification());

    // No main loop runs between the tap and the count, so the cancel report must be made during
    // the tap itself.
    ASSERT_NE(window->raiseTapOnAccessibilityLabel("Cancel"), nullptr);
    ASSERT_EQ(outcomes->outcomes.size(), 2u);
    EXPECT_FALSE(outcomes->outcomes[1].success);
    EXPECT_TRUE(driver->isUserCanceledAuthentification());
    EXPECT_TRUE(runMainLoopUntil([&] { return root->presentedViewController() == nullptr; }, 5.0));
}

// Checks the script text directly: quotes and backslashes are escaped, a newline becomes \n, and
// the < of a closing script tag becomes \x3C so the value cannot end a script block.
TEST(DefaultLoginControllerScriptTest, ValuesBecomeEscapedScriptStrings) {
    std::string script = DefaultLoginController::prefillScript("a'b", "c\\d\"e\n</script>");
    EXPECT_NE(script.find("email.value='a\\'b';"), std::string::npos);
    EXPECT_NE(script.find("pass.value='c\\\\d\\\"e\\n\\x3C/script>';"), std::string::npos);
}

}  // namespace

namespace {

// The hand-over as the program wires it: the driver's delegate decides where the page shows.
class DefaultLoginPresenterTest : public DefaultLoginControllerTest {
protected:
    // The presenter is a process-wide setting, so it is cleared after each test to keep it out of
    // later ones.
    ~DefaultLoginPresenterTest() override { vk::VKServices::setWebSignInPresenter(nullptr); }
};

// Goes through the real sign-in screen: after registerWebSignIn, its authenticator must use the
// default flow and present the web page above it, and cancelling there must show an error on the
// sign-in screen.
TEST_F(DefaultLoginPresenterTest, TheSignInScreenPresentsTheWebSignInWhenItIsTheDriversDelegate) {
    AccountScreens::registerWebSignIn();
    rt::Ref<UIViewController> login = AccountScreens::makeLoginViewController(nullptr);
    root->presentViewControllerAnimatedCompletion(login.get(), false, nullptr);
    auto* screen = rt::as<LoginViewController>(login.get());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->authenticator()->useDefaultAuth());
    ASSERT_TRUE(runMainLoopUntil([&] { return login->presentedViewController() != nullptr; }, 5.0));
    auto* nav = rt::as<UINavigationController>(login->presentedViewController());
    ASSERT_TRUE(nav);
    auto* web = rt::as<DefaultLoginController>(nav->topViewController());
    ASSERT_TRUE(web);
    EXPECT_EQ(web->authentificator().get(), screen->authenticator());
    // Cancelled: the sign-in screen says so and the page goes.
    ASSERT_TRUE(runMainLoopUntil([&] { return !nav->isBeingPresented() && nav->view()->window(); }, 5.0));
    ASSERT_NE(window->raiseTapOnAccessibilityLabel("Cancel"), nullptr);
    EXPECT_EQ(screen->errorLabel()->text(), "Не хотим авторизовываться, да?");
    EXPECT_TRUE(runMainLoopUntil([&] { return login->presentedViewController() == nullptr; }, 5.0));
}

}  // namespace
