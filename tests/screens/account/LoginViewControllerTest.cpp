/*
 * Exercises the sign-in screen: its three display states, the status-bar request by system
 * version, the vinyl rotation, the password field's edit rules, failed and successful sign-ins
 * against the mock VK server, and the "how it works" movie. Each test builds the screen through
 * the fixture's screen(), which makes it the root of a key window so its view loads at once. The
 * fixture's destructor resets the web sign-in presenter and the root, so no test leaks into the
 * next. Asynchronous outcomes are awaited by running the main loop until a condition holds or a
 * timeout passes. The two helper types only count calls, so tests can check how many times the
 * delegate or the web sign-in was reached.
 */
#include "screens/account/LoginViewController.h"

#include "core/playback/ScreenServices.h"
#include "core/storage/TunorinSettings.h"
#include "core/vk/VKAuthenticator.h"
#include "core/vk/VKServices.h"
#include "core/vk/VKTesting.h"
#include "platform/runtime/Runtime.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIKit.h"
#include "platform/web/MPMoviePlayerController.h"
#include "platform/web/MPMoviePlayerViewController.h"
#include "screens/tabs/ContentNavigationController.h"

#include "localserver/RefusedPort.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tn_test::runMainLoopUntil;

// Registered as the screen's delegate; its counter lets a test check that the finish callback came
// once, or not at all.
class LoginFinishedRecorder : public NSObject {
    TN_DECLARE_CLASS(LoginFinishedRecorder, NSObject)
public:
    int finished = 0;
    void loginViewControllerFinished(UIViewController*) { ++finished; }
    LoginFinishedRecorder() noexcept = default;
};

// Installed through VKServices as the web sign-in presenter; it shows nothing and only counts
// calls, so a test can wait for the fallback to happen.
struct CountingWebSignIn : vk::WebSignInPresenter {
    int presented = 0;
    void presentDefaultLogin(VKAuthenticator*, NSObject*, const std::string&, const std::string&) override { ++presented; }
};

}  // namespace

// Binds the member to the delegate selector, so the screen's delegate message lands on the counter
// above.
TN_DEFINE_CLASS(LoginFinishedRecorder) {
    b.method<&LoginFinishedRecorder::loginViewControllerFinished>(LoginViewControllerDelegate::loginViewControllerFinished);
}

namespace {

class LoginViewControllerTest : public tn_test::VKTest {
protected:
    // The window fills the main screen and is made key and visible first, so that setting a root
    // controller loads and shows its view.
    LoginViewControllerTest() {
        window = UIView::make<UIWindow>(UIScreen::mainScreen()->bounds());
        window->makeKeyAndVisible();
    }
    // Resets the shared state a test may have changed: the web sign-in presenter, the root
    // controller and the window's visibility.
    ~LoginViewControllerTest() override {
        vk::VKServices::setWebSignInPresenter(nullptr);
        window->setRootViewController(nullptr);
        window->setHidden(true);
    }
    // A fresh screen with the recorder as delegate; tests touch its fields right away, so the view
    // must be loaded by the time it returns.
    rt::Ref<LoginViewController> screen() {
        rt::Ref<LoginViewController> c = LoginViewController::alloc();
        c->initWithDelegate(delegate.get());
        window->setRootViewController(c.get());
        EXPECT_TRUE(c->isViewLoaded());
        return c;
    }
    // Types into the password field as the keyboard would: the delegate decides.
    static void type(LoginViewController* c, const std::string& character) {
        UITextField* field = c->passwordTextField();
        // The length is taken in NSString units, the same units the delegate's range uses, so the
        // range (length, 0) means "append at the end".
        NSUInteger length = NSString::with(field->text())->length();
        if (c->textFieldShouldChangeCharactersInRangeReplacementString(field, NSMakeRange(length, 0),
                                                                        NSString::with(character).get())) {
            // Only a true answer appends here; on false the screen is left to change the field
            // itself, as the masking test relies on.
            field->setText(field->text() + character);
        }
    }
    // Gives up after 20 seconds of main-loop running and returns false, which ASSERT callers turn
    // into a failure.
    bool waitForState(LoginViewController* c, LoginViewController::LoginViewState state) {
        return runMainLoopUntil([&] { return c->loginViewState() == state; }, 20.0);
    }

    rt::Ref<UIWindow> window;
    rt::Ref<LoginFinishedRecorder> delegate = LoginFinishedRecorder::alloc();
};

TEST_F(LoginViewControllerTest, StatesShowAndHideTheForm) {
    // A stale session is stored before the screen exists, so the last checks can show that loading
    // the screen cleared it.
    TunorinSettings::sharedInstance()->saveAccessToken("stale");
    TunorinSettings::sharedInstance()->saveUserId("1");
    rt::Ref<LoginViewController> c = screen();
    struct Case {
        LoginViewController::LoginViewState state;
        bool formHidden, activityHidden, messageHidden, timer;
    };
    // Signing in shows the activity view and the message, loading keeps only the message, and the
    // form shows only the form; a timer runs in both non-form states.
    const Case cases[] = {
        {LoginViewController::LoginViewStateSigningIn, true, false, false, true},
        {LoginViewController::LoginViewStateLoading, true, true, false, true},
        {LoginViewController::LoginViewStateForm, false, true, true, false},
    };
    // The cases end on the form state, so the message text and the snapshot below are taken after
    // all three states have run.
    for (const Case& s : cases) {
        SCOPED_TRACE(static_cast<int>(s.state));
        c->setLoginViewState(s.state);
        for (UIView* v : std::initializer_list<UIView*>{c->emailTextField(), c->passwordTextField(), c->informationLabel(),
                                                        c->informationBackground(), c->forgottenAccountLabel(),
                                                        c->howItWorksButton()}) {
            EXPECT_EQ(v->isHidden(), s.formHidden);
        }
        EXPECT_EQ(c->activityView()->isHidden(), s.activityHidden);
        EXPECT_EQ(c->messageLabel()->isHidden(), s.messageHidden);
        EXPECT_EQ(c->timer() != nullptr, s.timer);
    }
    EXPECT_EQ(c->messageLabel()->text(), "Авторизация...");
    EXPECT_TRUE(c->view()->writeSnapshotPNG(std::string(TN_GRAPHICS_TEST_OUTPUT) + "/LoginViewController.png"));
    // The stored session is cleared when the screen loads.
    EXPECT_EQ(TunorinSettings::sharedInstance()->accessToken().value_or(""), "");
    EXPECT_EQ(TunorinSettings::sharedInstance()->userId().value_or(""), "");
}

TEST_F(LoginViewControllerTest, FromSevenTheScreenAsksForAStatusBarUpdate) {
    // "10.3" must count as 7 or later, which a plain text comparison ("1" before "7") would get
    // wrong; "6.10" stays below 7.
    const std::pair<const char*, bool> cases[] = {{"6.1", false}, {"7.0", true}, {"10.3", true}, {"6.10", false}};
    for (auto [version, asks] : cases) {
        SCOPED_TRACE(version);
        // The system version applies only to this round; the lambda copies the string pointer for
        // the configuration to use.
        tn::ScopedConfiguration system([v = version](tn::Settings& s) { s.systemVersion = v; });
        NSUInteger before = UIApplication::sharedApplication()->statusBarAppearanceUpdateCount();
        rt::Ref<LoginViewController> c = screen();
        EXPECT_EQ(UIApplication::sharedApplication()->statusBarAppearanceUpdateCount() > before, asks);
        // Clearing the root lets the next round load a new screen under its own version.
        window->setRootViewController(nullptr);
    }
}

TEST_F(LoginViewControllerTest, TheVinylTurnsFifteenDegreesAndWrapsAt360) {
    rt::Ref<LoginViewController> c = screen();
    // Each turn adds 15 degrees and wraps only above 360: 345 gives 360 and stays, 350 gives 365
    // and becomes 5, 360 gives 375 and becomes 15.
    const std::pair<float, float> cases[] = {{0, 15}, {345, 360}, {350, 5}, {360, 15}};
    for (auto [from, to] : cases) {
        c->setAngle(from);
        c->rotateImage();
        EXPECT_FLOAT_EQ(c->angle(), to) << from;
    }
}

TEST_F(LoginViewControllerTest, BeforeSixTheScreenMasksThePasswordItself) {
    // The manual clock drives the screen's masking timer, so the one-second step below is exact.
    tn_test::ManualClock clock;
    tn::ScopedConfiguration old([](tn::Settings& s) { s.systemVersion = "5.1"; });
    rt::Ref<LoginViewController> c = screen();
    EXPECT_FALSE(c->passwordTextField()->isSecureTextEntry());
    type(c.get(), "a");
    type(c.get(), "б");
    // The earlier character is masked while the latest shows as typed; the kept password holds
    // both, including the two-byte UTF-8 Cyrillic letter.
    EXPECT_EQ(c->passwordTextField()->text(), std::string(LoginViewController::kMaskCharacter) + "б");
    EXPECT_EQ(c->password(), "aб");
    // Once a second has passed, the last visible character is masked too, while the kept password
    // is unchanged.
    clock.advance(1.0);
    EXPECT_EQ(c->passwordTextField()->text(), std::string(LoginViewController::kMaskCharacter) + LoginViewController::kMaskCharacter);
    EXPECT_EQ(c->password(), "aб");
    // Clearing the field forgets the password.
    EXPECT_TRUE(c->textFieldShouldClear(c->passwordTextField()));
    EXPECT_EQ(c->password(), "");
}

TEST_F(LoginViewControllerTest, FromSixTheFieldIsSecureAndEditsApplyInUtf16Units) {
    // Under the default configuration the system version is 6 or later, so the field masks itself.
    rt::Ref<LoginViewController> c = screen();
    EXPECT_TRUE(c->passwordTextField()->isSecureTextEntry());
    UITextField* email = c->emailTextField();
    // The text is three characters but four UTF-16 units: "a" at 0, the emoji's pair at 1 and 2,
    // "b" at 3.
    email->setText("a😀b");
    // The emoji is two units: replacing units 1..2 removes it whole.
    EXPECT_FALSE(c->textFieldShouldChangeCharactersInRangeReplacementString(email, NSMakeRange(1, 2),
                                                                            NSString::with("-").get()));
    EXPECT_EQ(email->text(), "a-b");
    // A range past the end changes nothing.
    EXPECT_FALSE(c->textFieldShouldChangeCharactersInRangeReplacementString(email, NSMakeRange(7, 1),
                                                                            NSString::with("x").get()));
    EXPECT_EQ(email->text(), "a-b");
}

// The first wrong password only shows an error and arms the fallback; the second one, failing
// again, presents the web sign-in, whose cancellation then returns the screen to the form with the
// flags reset.
TEST_F(LoginViewControllerTest, FailuresShowTheirMessagesAndTheSecondAttemptFallsBackToTheWebSignIn) {
    auto web = std::make_shared<CountingWebSignIn>();
    vk::VKServices::setWebSignInPresenter(web);
    rt::Ref<LoginViewController> c = screen();

    c->loginWithEmailPassword(mockvk::State::kDemoEmail, "wrong");
    // The state switches before any answer arrives, so it can be checked right after the call.
    EXPECT_EQ(c->loginViewState(), LoginViewController::LoginViewStateSigningIn);
    ASSERT_TRUE(waitForState(c.get(), LoginViewController::LoginViewStateForm));
    EXPECT_EQ(c->errorLabel()->text(), "Неверные данные пользователя");
    EXPECT_EQ(c->errorView()->frame().origin.x, 0) << "the error panel has slid in";
    EXPECT_TRUE(c->authenticator()->shouldUseDefaultAuthIfFailed());
    EXPECT_EQ(web->presented, 0);

    c->loginWithEmailPassword(mockvk::State::kDemoEmail, "wrong again");
    // The panel is pushed off screen at once, before the second answer comes back.
    EXPECT_EQ(c->errorView()->frame().origin.x, -320) << "a new attempt hides the panel";
    ASSERT_TRUE(runMainLoopUntil([&] { return web->presented == 1; }, 20.0));

    // The web sign-in was cancelled.
    c->authenticator()->setIsUserCanceledAuthentification(true);
    // The authenticator's failure callback, sent with the cancel flag set as the web sign-in would
    // send it.
    c->authenticator()->controllerdidFinishedAccessTokenUser(false, nullptr, nullptr);
    EXPECT_EQ(c->loginViewState(), LoginViewController::LoginViewStateForm);
    EXPECT_EQ(c->errorLabel()->text(), "Не хотим авторизовываться, да?");
    EXPECT_FALSE(c->authenticator()->shouldUseDefaultAuthIfFailed());
    EXPECT_FALSE(c->authenticator()->isUserCanceledAuthentification());
    EXPECT_TRUE(c->emailTextField()->isFirstResponder());
    EXPECT_EQ(delegate->finished, 0);
}

TEST_F(LoginViewControllerTest, ARefusedConnectionSaysThereIsNoInternet) {
    // A local port that refuses connections; the OAuth base points at it only for this test.
    localserver::RefusedPort refused;
    tn::ScopedConfiguration offline([&](tn::Settings& s) { s.vkOAuthBase = refused.url(); });
    rt::Ref<LoginViewController> c = screen();
    c->emailTextField()->setText(mockvk::State::kDemoEmail);
    c->passwordTextField()->setText(mockvk::State::kDemoPassword);
    // Return in the password field signs in with what the fields hold.
    EXPECT_TRUE(c->textFieldShouldReturn(c->passwordTextField()));
    ASSERT_TRUE(waitForState(c.get(), LoginViewController::LoginViewStateForm));
    EXPECT_EQ(c->errorLabel()->text(), "Нет соединения с интернетом");
}

TEST_F(LoginViewControllerTest, SuccessStoresTheSessionLoadsTheSongsAndTellsTheDelegateOnce) {
    // The albums fail: the first load goes on all the same.
    server.state().failMethod("audio.getAlbums", 5);
    rt::Ref<LoginViewController> c = screen();
    c->loginWithEmailPassword(mockvk::State::kDemoEmail, mockvk::State::kDemoPassword);
    std::vector<std::string> texts;
    // Polls the message on each loop turn and keeps each new text in order, so the fast-passing
    // progress texts ("0" and "40") can be found afterwards.
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            std::string t = c->messageLabel()->text();
            if (texts.empty() || texts.back() != t) texts.push_back(t);
            return delegate->finished > 0;
        },
        60.0));
    // After success the screen stays in the loading state; it does not go back to the form.
    EXPECT_EQ(c->loginViewState(), LoginViewController::LoginViewStateLoading);
    TunorinSettings* settings = TunorinSettings::sharedInstance();
    EXPECT_EQ(settings->userId(), demoUid());
    EXPECT_TRUE(settings->accessToken());
    EXPECT_EQ(settings->userEmail(), mockvk::State::kDemoEmail);
    EXPECT_EQ(settings->userPassword(), mockvk::State::kDemoPassword);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Загрузка списка песен: 0"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Загрузка списка песен: 40"), texts.end());
    EXPECT_EQ(c->timer(), nullptr);
    EXPECT_EQ(server.requests().count("/method/audio.getAlbums.xml"), 1u);
    // A never-true condition simply runs the loop for 0.2 seconds more, so a late second finish
    // would be counted.
    runMainLoopUntil([] { return false; }, 0.2);
    EXPECT_EQ(delegate->finished, 1);
}

TEST_F(LoginViewControllerTest, ASecondSuccessOfOneAttemptStartsNoSecondLoad) {
    rt::Ref<LoginViewController> c = screen();
    // Signs in first so a valid token is stored; the screen's callback is then sent twice by hand
    // with the same values.
    signInDemoAccount();
    std::string token = TunorinSettings::sharedInstance()->accessToken().value_or("");
    rt::Ref<NSString> t = NSString::with(token), u = NSString::with(demoUid()), e = NSString::with("a@b"), p = NSString::with("p");
    c->authenticatorDidFinished(c->authenticator(), true, t.get(), u.get(), e.get(), p.get());
    c->authenticatorDidFinished(c->authenticator(), true, t.get(), u.get(), e.get(), p.get());
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->finished > 0; }, 60.0));
    runMainLoopUntil([] { return false; }, 0.2);
    EXPECT_EQ(delegate->finished, 1);
    // One albums request and one finish show that the second call started no second load.
    EXPECT_EQ(server.requests().count("/method/audio.getAlbums.xml"), 1u);
}

TEST_F(LoginViewControllerTest, HowItWorksPlaysTheMakersMovie) {
    rt::Ref<LoginViewController> c = screen();
    // The movie's address is built from the server's base; the finish notification is posted only
    // once the presentation is over.
    c->howItWorksTapped();
    // Held: a movie that fails to load ends itself, and the screen lets its controller go.
    rt::Ref<MPMoviePlayerViewController> movie = rt::as<MPMoviePlayerViewController>(c->presentedViewController());
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->moviePlayer()->contentURL()->absoluteString()->utf8(), server.baseUrl() + "/tunorin.mp4");
    ASSERT_TRUE(runMainLoopUntil([&] { return !movie->isBeingPresented(); }, 5.0));
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(MPMoviePlayerPlaybackDidFinishNotification.get(),
                                                                     movie->moviePlayer());
    EXPECT_TRUE(runMainLoopUntil([&] { return c->presentedViewController() == nullptr; }, 5.0));
}

// The sign-in screen as the program shows it at the first launch: presented on the content
// navigation controller (its bar hidden, the tab container under it). The movie ends once,
// whether it plays to its end or cannot be fetched from the maker's address, and the sign-in
// screen stays for the user to sign in.
TEST_F(LoginViewControllerTest, TheMovieEndsOnceAndTheSignInScreenStays) {
    localserver::RefusedPort refused;
    struct Case {
        const char* name;
        bool unreachable;
    };
    // Two rounds: one where the test ends the movie itself, one where the maker's base points at a
    // refusing port.
    for (const Case& c : {Case{"played to its end", false}, Case{"the maker's address refuses", true}}) {
        SCOPED_TRACE(c.name);
        tn::ScopedConfiguration maker([&](tn::Settings& s) {
            if (c.unreachable) s.makerBase = refused.url();
        });
        // Built as at launch: a content navigation controller with its bar hidden, a tab container
        // pushed on it, and the sign-in screen presented over it.
        rt::Ref<ContentNavigationController> content = ContentNavigationController::alloc();
        content->init();
        content->setNavigationBarHidden(true);
        rt::Ref<UIViewController> tabs = UIViewController::alloc();
        tabs->init();
        content->pushViewControllerAnimated(tabs.get(), false);
        window->setRootViewController(content.get());
        rt::Ref<LoginViewController> login = LoginViewController::alloc();
        login->initWithDelegate(delegate.get());
        content->presentViewControllerAnimatedCompletion(login.get(), false, nullptr);

        int finishes = 0;
        // Counts every playback-finish notification posted during the round; it is removed before
        // the count is checked.
        rt::Ref<NSObject> finished = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
            MPMoviePlayerPlaybackDidFinishNotification.get(), nullptr, nullptr, [&](NSNotification*) { ++finishes; });
        login->howItWorksTapped();
        rt::Ref<MPMoviePlayerViewController> movie = rt::as<MPMoviePlayerViewController>(login->presentedViewController());
        ASSERT_TRUE(movie);
        EXPECT_TRUE(movie->moviePlayer()->isFullscreen());
        // Only the reachable round ends the movie by hand; in the other, the failed fetch has to
        // end it.
        if (!c.unreachable) movie->moviePlayer()->raiseMovieEnded();
        EXPECT_TRUE(runMainLoopUntil([&] { return finishes > 0 && login->presentedViewController() == nullptr; }, 45.0));
        // Half a second more of main-loop time lets a second finish notification arrive if one
        // were sent.
        runMainLoopUntil([] { return false; }, 0.5);
        NSNotificationCenter::defaultCenter()->removeObserver(finished.get());
        EXPECT_EQ(finishes, 1);
        EXPECT_FALSE(movie->moviePlayer()->isFullscreen()) << "the movie left full screen after its finish";
        EXPECT_EQ(content->presentedViewController(), login.get()) << "the sign-in screen is still up";
        EXPECT_FALSE(login->isBeingDismissed());
        EXPECT_TRUE(login->view()->window());
        EXPECT_EQ(delegate->finished, 0);
        // Clears the root so the next round starts from a new controller stack.
        window->setRootViewController(nullptr);
    }
}

}  // namespace
