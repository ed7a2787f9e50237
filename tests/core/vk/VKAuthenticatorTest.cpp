/*
 * Tests VKAuthenticator's scripted sign-in, and VKSessionUpdater's silent re-sign-in, against the
 * mock VK server. SignInRecorder acts as the delegate and keeps every outcome in order.
 * FakeWebSignIn and FakeEvents are installed in VKServices to see when the driver hands over to
 * the web-view sign-in and which analytics events it tags; the fixture's destructor removes both.
 * Each test shapes the server with faults, grants or other addresses, starts a sign-in, and pumps
 * the main loop until an outcome or a hand-over arrives. It then checks the outcome, the driver's
 * flags and the requests the server recorded.
 */
#include "core/vk/VKAuthenticator.h"
#include "core/model/SocialAccount.h"
#include "core/vk/VKServices.h"
#include "core/vk/VKSessionUpdater.h"
#include "core/vk/VKTesting.h"
#include "core/storage/TunorinSettings.h"
#include "platform/foundation/url/NSHTTPCookieStorage.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/url/NSURLError.h"
#include "platform/runtime/Runtime.h"

#include "localserver/RefusedPort.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using tn_test::runMainLoopUntil;

// The sign-in screen's side: writes down every outcome.
class SignInRecorder : public NSObject {
    TN_DECLARE_CLASS(SignInRecorder, NSObject)
public:
    // An empty optional means the delegate was passed nullptr for that value.
    struct Outcome {
        bool success;
        std::optional<std::string> token, user, email, password;
    };
    std::vector<Outcome> outcomes;

    // Outcomes are appended in the order the driver reports them, so the tests can count
    // duplicates.
    void authenticatorDidFinished(VKAuthenticator*, bool success, NSString* token, NSString* user, NSString* email,
                                  NSString* password) {
        auto text = [](NSString* s) { return s ? std::optional<std::string>(s->utf8()) : std::nullopt; };
        outcomes.push_back({success, text(token), text(user), text(email), text(password)});
    }
    SignInRecorder() noexcept = default;
};

// The screens' web-view sign-in and the analytics session, as the application wires them.
struct FakeWebSignIn : vk::WebSignInPresenter {
    int presented{0};
    std::string email, password;
    rt::Weak<VKAuthenticator> authenticator;
    // This keeps the last credentials and a weak reference to the driver, so a test can finish the
    // web sign-in on it later.
    void presentDefaultLogin(VKAuthenticator* driver, NSObject*, const std::string& e, const std::string& p) override {
        ++presented;
        email = e;
        password = p;
        authenticator = driver;
    }
};
struct FakeEvents : vk::SignInEventRecorder {
    std::vector<std::string> events;
    // The event text is the name, plus the attribute count when there are attributes. For example,
    // three attributes give "... 3".
    void tagEvent(const std::string& name, const NSDictionary* attributes) override {
        events.push_back(name + (attributes ? " " + std::to_string(attributes->count()) : ""));
    }
};

}  // namespace

// Registers the delegate method, so the driver's callbacks reach the recorder.
TN_DEFINE_CLASS(SignInRecorder) {
    b.adopt(VKAuthenticatorDelegate::protocol());
    b.method<&SignInRecorder::authenticatorDidFinished>(VKAuthenticatorDelegate::authenticatorDidFinished);
}

namespace {

class VKAuthenticatorTest : public tn_test::VKTest {
protected:
    // The presenter and event recorder are process-wide settings, so they are cleared to keep one
    // test's fakes from reaching the next.
    ~VKAuthenticatorTest() override {
        vk::VKServices::setWebSignInPresenter(nullptr);
        vk::VKServices::setEventRecorder(nullptr);
    }

    // fallBack decides whether a failed scripted sign-in hands over to the web-view sign-in.
    rt::Ref<VKAuthenticator> signIn(const std::string& email, const std::string& password, bool fallBack = false) {
        rt::Ref<VKAuthenticator> driver = VKAuthenticator::alloc()->initWithDelegate(recorder.get());
        driver->setShouldUseDefaultAuthIfFailed(fallBack);
        driver->loginWithNamePassword(email, password);
        return driver;
    }
    // This waits until at least count outcomes have arrived, for up to 20 seconds.
    bool waitForOutcome(size_t count = 1) {
        return runMainLoopUntil([&] { return recorder->outcomes.size() >= count; }, 20.0);
    }
    // The token must be one the server issued to the demo user with the full mask, and the
    // credentials come back as they were given.
    void expectTokenOfDemoAccount(const SignInRecorder::Outcome& outcome) {
        EXPECT_TRUE(outcome.success);
        EXPECT_EQ(outcome.user, demoUid());
        ASSERT_TRUE(outcome.token);
        std::optional<mockvk::Token> token = server.sessions().token(*outcome.token);
        ASSERT_TRUE(token);
        EXPECT_EQ(token->uid, demoUid());
        EXPECT_EQ(token->mask, mockvk::Sessions::kFullMask);
        EXPECT_EQ(outcome.email, mockvk::State::kDemoEmail);
        EXPECT_EQ(outcome.password, mockvk::State::kDemoPassword);
    }
    std::shared_ptr<FakeWebSignIn> useWebSignIn() {
        auto web = std::make_shared<FakeWebSignIn>();
        vk::VKServices::setWebSignInPresenter(web);
        return web;
    }

    rt::Ref<SignInRecorder> recorder = SignInRecorder::alloc();
};

TEST_F(VKAuthenticatorTest, FullSignInPostsTheFormAndTakesTheToken) {
    rt::Ref<VKAuthenticator> driver = signIn(mockvk::State::kDemoEmail, mockvk::State::kDemoPassword);
    ASSERT_TRUE(waitForOutcome());
    ASSERT_EQ(recorder->outcomes.size(), 1u);
    expectTokenOfDemoAccount(recorder->outcomes[0]);
    EXPECT_TRUE(driver->authCompleted());
    EXPECT_FALSE(driver->isNetworkErrorsOccurred());

    // The authorize request carries the client id, the scope and the token response type.
    std::optional<mockvk::RecordedRequest> authorize = server.requests().last("/authorize");
    ASSERT_TRUE(authorize);
    EXPECT_EQ(authorize->param("client_id"), "5551234");
    EXPECT_EQ(authorize->param("scope"), VKAuthenticator::kScope);
    EXPECT_EQ(authorize->param("response_type"), "token");
    // The form goes back as a POST over TLS. It carries the page's hidden fields and the
    // URL-encoded email.
    std::optional<mockvk::RecordedRequest> post = server.requests().last("/login");
    ASSERT_TRUE(post);
    EXPECT_TRUE(post->tls);
    EXPECT_EQ(post->method, "POST");
    EXPECT_NE(post->body.find("lg_h="), std::string::npos);  // the page's own fields went back
    EXPECT_NE(post->body.find("email=demo%40tunorin.local"), std::string::npos);
    // The grant request follows, with its settings value and a hash.
    std::optional<mockvk::RecordedRequest> grant = server.requests().last("/");
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->param("act"), "grant_access");
    EXPECT_EQ(grant->param("settings"), "336910");
    EXPECT_TRUE(grant->param("hash"));
}

TEST_F(VKAuthenticatorTest, AlreadyGrantedUserGetsTheTokenAfterTheCredentials) {
    // For a user who has already granted access, the token comes straight after the credentials.
    server.sessions().setGranted(demoUid(), mockvk::Sessions::kFullMask);
    signIn(mockvk::State::kDemoEmail, mockvk::State::kDemoPassword);
    ASSERT_TRUE(waitForOutcome());
    ASSERT_EQ(recorder->outcomes.size(), 1u);
    expectTokenOfDemoAccount(recorder->outcomes[0]);
    EXPECT_EQ(server.requests().count("/"), 0u);  // no grant page on the way
}

// Without fallback, a wrong password gives one failed outcome. It is not a network error, and
// there is no web sign-in.
TEST_F(VKAuthenticatorTest, WrongPasswordFailsWithoutHandOver) {
    std::shared_ptr<FakeWebSignIn> web = useWebSignIn();
    rt::Ref<VKAuthenticator> driver = signIn(mockvk::State::kDemoEmail, "wrong");
    ASSERT_TRUE(waitForOutcome());
    // Pumping on for 0.2 s shows that no second outcome follows.
    runMainLoopUntil([&] { return false; }, 0.2);  // nothing else arrives
    ASSERT_EQ(recorder->outcomes.size(), 1u);
    EXPECT_FALSE(recorder->outcomes[0].success);
    EXPECT_FALSE(recorder->outcomes[0].token);
    EXPECT_EQ(recorder->outcomes[0].password, "wrong");
    EXPECT_FALSE(driver->isNetworkErrorsOccurred());
    EXPECT_EQ(web->presented, 0);
}

TEST_F(VKAuthenticatorTest, WrongPasswordOnTheSecondAttemptOpensTheWebSignIn) {
    std::shared_ptr<FakeWebSignIn> web = useWebSignIn();
    auto events = std::make_shared<FakeEvents>();
    vk::VKServices::setEventRecorder(events);
    // With fallback on, the same failure opens the web sign-in with the typed credentials instead
    // of reporting an outcome.
    rt::Ref<VKAuthenticator> driver = signIn(mockvk::State::kDemoEmail, "wrong", true);
    ASSERT_TRUE(runMainLoopUntil([&] { return web->presented == 1; }, 20.0));
    EXPECT_TRUE(recorder->outcomes.empty());
    EXPECT_TRUE(driver->isDefaultAuthPending());
    EXPECT_EQ(web->email, mockvk::State::kDemoEmail);
    EXPECT_EQ(web->password, "wrong");
    // One event is tagged, with no attributes.
    EXPECT_EQ(events->events, std::vector<std::string>{"Capcha_occured_when_loggined"});

    // The user signs in on VK's own page.
    driver->controllerdidFinishedAccessTokenUser(true, NSString::with("feedbeef").get(), NSString::with(demoUid()).get());
    // The web sign-in's result reaches the delegate at once, without pumping the loop.
    ASSERT_EQ(recorder->outcomes.size(), 1u);
    EXPECT_TRUE(recorder->outcomes[0].success);
    EXPECT_EQ(recorder->outcomes[0].token, "feedbeef");
    EXPECT_FALSE(driver->isDefaultAuthPending());
}

TEST_F(VKAuthenticatorTest, HandOverWithAStoredAccountNamesTheUser) {
    // With an account stored for the user, the tagged event changes and carries three attributes.
    rt::Ref<SocialAccount> account = SocialAccount::createOne();
    account->setUid(NSString::with(demoUid()).get());
    account->setAgeValue(30);
    account->setGender(NSString::with("m").get());
    std::shared_ptr<FakeWebSignIn> web = useWebSignIn();
    auto events = std::make_shared<FakeEvents>();
    vk::VKServices::setEventRecorder(events);
    signIn(mockvk::State::kDemoEmail, "wrong", true);
    ASSERT_TRUE(runMainLoopUntil([&] { return web->presented == 1; }, 20.0));
    EXPECT_EQ(events->events, std::vector<std::string>{"Capcha_occured_when_updating_session 3"});
}

// A grant page that keeps answering with a page fails the scripted flow and still opens the web
// sign-in, even without fallback. The driver stays in the grant-requested state with the web
// sign-in pending.
TEST_F(VKAuthenticatorTest, GrantAnsweredWithAPageFailsThenHandsOver) {
    server.faults().setGrantLoops(true);
    std::shared_ptr<FakeWebSignIn> web = useWebSignIn();
    rt::Ref<VKAuthenticator> driver = signIn(mockvk::State::kDemoEmail, mockvk::State::kDemoPassword);
    ASSERT_TRUE(waitForOutcome());
    EXPECT_FALSE(recorder->outcomes[0].success);
    EXPECT_EQ(web->presented, 1);
    EXPECT_EQ(driver->state(), VKAuthenticator::VKAuthenticatorStateGrantRequested);
    EXPECT_TRUE(driver->isDefaultAuthPending());
}

// A refused connection is a network error and does not open the web sign-in, even with fallback
// on.
TEST_F(VKAuthenticatorTest, RefusedConnectionIsANetworkError) {
    localserver::RefusedPort refused;
    tn::ScopedConfiguration offline([&](tn::Settings& s) { s.vkOAuthBase = refused.url(); });
    std::shared_ptr<FakeWebSignIn> web = useWebSignIn();
    rt::Ref<VKAuthenticator> driver = signIn(mockvk::State::kDemoEmail, mockvk::State::kDemoPassword, true);
    ASSERT_TRUE(waitForOutcome());
    EXPECT_FALSE(recorder->outcomes[0].success);
    EXPECT_TRUE(driver->isNetworkErrorsOccurred());
    EXPECT_EQ(web->presented, 0);
}

// What the sign-in screen tells the user rests on these: a server whose certificate is not
// trusted is a failure of its own, apart from a server that could not be reached.
TEST_F(VKAuthenticatorTest, AnUntrustedCertificateIsToldApartFromAnUnreachableServer) {
    mockvk::Server untrusted;
    localserver::RefusedPort refused;
    struct Case {
        const char* name;
        std::string oauthBase;
        bool networkError;
        bool untrustedCertificate;
        NSInteger code;
    };
    // There are three cases: an untrusted certificate, a refused connection, and a server that
    // answers but rejects the password. Only the first two count as network errors, and only the
    // first is flagged as untrusted.
    const std::vector<Case> cases = {
        {"untrusted", untrusted.httpsBaseUrl(), true, true, NSURLErrorServerCertificateUntrusted},
        {"refused", refused.url(), true, false, NSURLErrorCannotConnectToHost},
        {"answered", server.baseUrl(), false, false, 0},
    };
    rt::Ref<VKAuthenticator> driver = VKAuthenticator::alloc()->initWithDelegate(recorder.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tn::ScopedConfiguration where([&](tn::Settings& s) { s.vkOAuthBase = c.oauthBase; });
        const size_t before = recorder->outcomes.size();
        // One driver for every attempt: a new attempt forgets the failure before it.
        driver->loginWithNamePassword(mockvk::State::kDemoEmail, c.networkError ? mockvk::State::kDemoPassword : "wrong");
        ASSERT_TRUE(waitForOutcome(before + 1));
        EXPECT_FALSE(recorder->outcomes.back().success);
        EXPECT_EQ(driver->isNetworkErrorsOccurred(), c.networkError);
        EXPECT_EQ(driver->isServerCertificateUntrusted(), c.untrustedCertificate);
        if (c.code == 0) {
            EXPECT_EQ(driver->networkError(), nullptr);
        } else {
            ASSERT_NE(driver->networkError(), nullptr);
            EXPECT_EQ(driver->networkError()->domain()->utf8(), "NSURLErrorDomain");
            EXPECT_EQ(driver->networkError()->code(), c.code);
        }
        // No credentials went to a server that could not be trusted.
        EXPECT_EQ(untrusted.requests().total(), 0u);
    }
    // A web-view sign-in that clears the network flag clears the certificate failure with it.
    tn::ScopedConfiguration where([&](tn::Settings& s) { s.vkOAuthBase = untrusted.httpsBaseUrl(); });
    driver->loginWithNamePassword(mockvk::State::kDemoEmail, mockvk::State::kDemoPassword);
    // This is the fourth outcome on the same driver, after the three cases.
    ASSERT_TRUE(waitForOutcome(cases.size() + 1));
    ASSERT_TRUE(driver->isServerCertificateUntrusted());
    driver->setIsNetworkErrorsOccurred(false);
    EXPECT_FALSE(driver->isServerCertificateUntrusted());
}

TEST_F(VKAuthenticatorTest, TokenOnAnotherHostIsIgnored) {
    localserver::RefusedPort elsewhere;
    // The grant answers with a token for a page that is not the redirect base.
    std::string foreign = "http://localhost:" + std::to_string(elsewhere.port()) +
                          "/blank.html#access_token=feedbeef&expires_in=0&user_id=77";
    // A token on a host other than the redirect base is not taken.
    server.faults().add("/", mockvk::Fault::redirect(foreign), 1);
    rt::Ref<VKAuthenticator> driver = signIn(mockvk::State::kDemoEmail, mockvk::State::kDemoPassword);
    ASSERT_TRUE(waitForOutcome());
    runMainLoopUntil([&] { return false; }, 0.2);
    ASSERT_EQ(recorder->outcomes.size(), 1u);
    EXPECT_FALSE(recorder->outcomes[0].success);
    EXPECT_FALSE(driver->authCompleted());
}

TEST_F(VKAuthenticatorTest, RedirectsWithoutAUsableUserAreNoSignIn) {
    struct Case {
        std::string fragment;
        int presented;  // the web-view sign-in opened at once (empty user)
    };
    // The four cases are a non-numeric user, an empty token, a missing user and an empty user.
    // Only the empty user opens the web sign-in with no outcome.
    for (const Case& c : {Case{"access_token=feedbeef&user_id=12a", 0}, Case{"access_token=&user_id=12", 0},
                          Case{"access_token=feedbeef", 0}, Case{"access_token=feedbeef&user_id=", 1}}) {
        SCOPED_TRACE(c.fragment);
        recorder->outcomes.clear();
        // Each case gets a new presenter and cleared faults, so counts do not carry over from one
        // case to the next.
        std::shared_ptr<FakeWebSignIn> web = useWebSignIn();
        server.faults().clear();
        server.faults().add("/", mockvk::Fault::redirect(server.baseUrl() + "/blank.html#" + c.fragment), 1);
        rt::Ref<VKAuthenticator> driver = signIn(mockvk::State::kDemoEmail, mockvk::State::kDemoPassword);
        ASSERT_TRUE(runMainLoopUntil([&] { return !recorder->outcomes.empty() || web->presented > 0; }, 20.0));
        runMainLoopUntil([&] { return false; }, 0.2);
        EXPECT_FALSE(driver->authCompleted());
        for (const SignInRecorder::Outcome& o : recorder->outcomes) EXPECT_FALSE(o.success);
        // The presenter may open in other cases too, but only alongside an outcome, and that
        // outcome must be a failure.
        EXPECT_EQ(web->presented > 0 && recorder->outcomes.empty(), c.presented == 1);
    }
}

TEST_F(VKAuthenticatorTest, EmptyUserWithoutWebSignInFailsOnce) {
    // With no presenter installed, an empty user gives exactly one failure.
    server.faults().add("/", mockvk::Fault::redirect(server.baseUrl() + "/blank.html#access_token=feedbeef&user_id="), 1);
    rt::Ref<VKAuthenticator> driver = signIn(mockvk::State::kDemoEmail, mockvk::State::kDemoPassword);
    ASSERT_TRUE(waitForOutcome());
    runMainLoopUntil([&] { return false; }, 0.5);  // the redirect's page reports nothing more
    ASSERT_EQ(recorder->outcomes.size(), 1u);
    EXPECT_FALSE(recorder->outcomes[0].success);
}

TEST_F(VKAuthenticatorTest, ARestartDropsTheEarlierAttempt) {
    // The first /authorize answer is held back 300 ms, so the second login starts while the first
    // is still in flight.
    server.faults().add("/authorize", mockvk::Fault::delay(std::chrono::milliseconds(300)), 1);
    rt::Ref<VKAuthenticator> driver = VKAuthenticator::alloc()->initWithDelegate(recorder.get());
    driver->loginWithNamePassword(std::string(mockvk::State::kDemoEmail), std::string("wrong"));
    driver->loginWithNamePassword(std::string(mockvk::State::kDemoEmail), std::string(mockvk::State::kDemoPassword));
    ASSERT_TRUE(waitForOutcome());
    // Waiting past the held answer shows that the dropped attempt never reports an outcome.
    runMainLoopUntil([&] { return false; }, 0.6);
    ASSERT_EQ(recorder->outcomes.size(), 1u);
    expectTokenOfDemoAccount(recorder->outcomes[0]);
}

TEST_F(VKAuthenticatorTest, CredentialsGoOnlyToTheSignInHost) {
    // A form that posts to another host gets no credentials. It fails as a network error, and
    // nothing is posted to /login.
    server.faults().add("/authorize",
                        mockvk::Fault::body("<html><body><form method=\"post\" action=\"https://login.example.invalid/"
                                            "login\"><input name=\"email\" value=\"\"><input name=\"pass\"></form>"
                                            "</body></html>",
                                            "text/html; charset=utf-8"));
    rt::Ref<VKAuthenticator> driver = signIn(mockvk::State::kDemoEmail, mockvk::State::kDemoPassword);
    ASSERT_TRUE(waitForOutcome());
    EXPECT_FALSE(recorder->outcomes[0].success);
    EXPECT_TRUE(driver->isNetworkErrorsOccurred());
    EXPECT_EQ(server.requests().count("/login"), 0u);
}

TEST_F(VKAuthenticatorTest, LocalServerFlow) {
    // With the local mock API, sign-in uses /auth/login and /auth/redirect_to_token instead of
    // /authorize.
    tn::ScopedConfiguration local([](tn::Settings& s) { s.mockVkApi = true; });
    signIn(mockvk::State::kDemoEmail, mockvk::State::kDemoPassword);
    ASSERT_TRUE(waitForOutcome());
    ASSERT_EQ(recorder->outcomes.size(), 1u);
    expectTokenOfDemoAccount(recorder->outcomes[0]);
    EXPECT_EQ(server.requests().count("/auth/login"), 1u);
    EXPECT_EQ(server.requests().count("/auth/redirect_to_token"), 1u);
    EXPECT_EQ(server.requests().count("/authorize"), 0u);
}

// The silent re-sign-in.

class VKSessionUpdaterTest : public VKAuthenticatorTest {};

TEST_F(VKSessionUpdaterTest, StoresTheNewSessionAndRunsTheClosureOnce) {
    signInDemoAccount();
    // The stale token must be replaced by one the server knows, the user id is stored, and the
    // closure runs once.
    TunorinSettings::sharedInstance()->saveAccessToken(std::string("stale"));
    int runs = 0;
    VKSessionUpdater::updateSessionWithBlock([&] { ++runs; });
    ASSERT_TRUE(runMainLoopUntil([&] { return runs > 0; }, 20.0));
    EXPECT_EQ(runs, 1);
    std::optional<std::string> token = TunorinSettings::sharedInstance()->accessToken();
    ASSERT_TRUE(token);
    EXPECT_NE(*token, "stale");
    EXPECT_TRUE(server.sessions().token(*token));
    EXPECT_EQ(TunorinSettings::sharedInstance()->userId(), demoUid());
}

TEST_F(VKSessionUpdaterTest, WaitsForTheWebSignInBeforeRunningTheClosure) {
    signInDemoAccount();
    // The looping grant makes the scripted flow fail and hand over to the web sign-in.
    server.faults().setGrantLoops(true);
    std::shared_ptr<FakeWebSignIn> web = useWebSignIn();
    int runs = 0;
    VKSessionUpdater::updateSessionWithBlock([&] { ++runs; });
    ASSERT_TRUE(runMainLoopUntil([&] { return web->presented == 1; }, 20.0));
    runMainLoopUntil([&] { return false; }, 0.2);
    // The closure waits for the web sign-in to finish.
    EXPECT_EQ(runs, 0);  // the scripted flow's failure is not the last word

    rt::Ref<VKAuthenticator> driver = web->authenticator.lock();
    ASSERT_TRUE(driver);
    // A successful web sign-in stores its token and runs the closure at once.
    driver->controllerdidFinishedAccessTokenUser(true, NSString::with("c0ffee").get(), NSString::with(demoUid()).get());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(TunorinSettings::sharedInstance()->accessToken(), "c0ffee");
    // A later failure report does not run the closure a second time.
    driver->controllerdidFinishedAccessTokenUser(false, nullptr, nullptr);
    EXPECT_EQ(runs, 1);
}

}  // namespace
