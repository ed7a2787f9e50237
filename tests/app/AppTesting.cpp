#include "AppTesting.h"

#include "core/playback/ApplicationAudioService.h"
#include "core/storage/LocalStorage.h"
#include "core/storage/TunorinSettings.h"
#include "platform/security/SecMemoryKeychain.h"
#include "support/RunLoopTesting.h"

TN_DEFINE_CLASS_NAMED(tn_test::FakeSignInScreen, "FakeSignInScreen") {}
TN_DEFINE_CLASS_NAMED(tn_test::FakeIntroScreen, "FakeIntroScreen") {}

namespace tn_test {

namespace {

// One sandbox for the binary's singletons that keep the sandbox they were made in (local
// storage), and the one player screen of the process, made through the start-up's factory.
class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        sandbox_ = std::make_unique<tn::ScopedConfiguration>();
        // Created right after the sandbox, so the singleton keeps this sandbox for the whole
        // binary.
        LocalStorage::sharedInstance();
        // Before the first delegate: the class configures the prompt on its first use.
        app::AppServices::setRatingPrompt(ratingPrompt);
        // Every player screen the audio service asks for is a fresh FakePlayerScreen, which the
        // cast in AppDelegateTest::player relies on.
        ApplicationAudioService::setPlayerViewControllerFactory([] {
            rt::Ref<FakePlayerScreen> screen = FakePlayerScreen::alloc();
            screen->init();
            return rt::Ref<UIViewController>(screen);
        });
    }
    // Undone in reverse: the prompt is cleared before the sandbox goes.
    void TearDown() override {
        app::AppServices::setRatingPrompt(nullptr);
        sandbox_.reset();
    }

private:
    std::unique_ptr<tn::ScopedConfiguration> sandbox_;
};

}  // namespace

// Shared at namespace scope, so the environment and every test see one call log for the whole
// binary.
const std::shared_ptr<FakeRatingPrompt> ratingPrompt = std::make_shared<FakeRatingPrompt>();

namespace {

// Registered during static initialization. gtest takes ownership of the environment and runs its
// SetUp before the first test.
[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace

rt::Ref<UIViewController> FakeScreenFactory::makeTabsViewController() {
    rt::Ref<FakeTabsScreen> tabs = FakeTabsScreen::alloc();
    tabs->init();
    return tabs;
}

rt::Ref<UINavigationController> FakeScreenFactory::makeContentNavigationController() {
    rt::Ref<UINavigationController> nav = UINavigationController::alloc();
    nav->init();
    return nav;
}

rt::Ref<UINavigationController> FakeScreenFactory::makeLightContentNVC(UIViewController* root) {
    rt::Ref<UINavigationController> nav = UINavigationController::alloc();
    nav->initWithRootViewController(root);
    // Kept so tests can see which roots were wrapped. Logins and intros below are kept the same
    // way.
    introWrappers.push_back(nav);
    return nav;
}

rt::Ref<UIViewController> FakeScreenFactory::makeLoginViewController(NSObject* delegate) {
    rt::Ref<FakeSignInScreen> login = FakeSignInScreen::alloc();
    login->init();
    // delegate is a weak reference, so the kept screen does not keep its delegate alive.
    login->delegate = delegate;
    logins.push_back(login);
    return login;
}

rt::Ref<UIViewController> FakeScreenFactory::makeIntroViewController(NSObject* delegate) {
    rt::Ref<FakeIntroScreen> intro = FakeIntroScreen::alloc();
    intro->init();
    intro->delegate = delegate;
    intros.push_back(intro);
    return intro;
}

rt::Ref<UIViewController> FakeScreenFactory::makePlayerViewController() {
    rt::Ref<FakePlayerScreen> player = FakePlayerScreen::alloc();
    player->init();
    return player;
}

void FakeAnalytics::startSession(const std::string& key) {
    calls.push_back("start " + key);
    // The call is recorded before the raise, so a refused key still shows in calls.
    if (refuseKey) rt::raise(rt::NSInvalidArgumentException, "invalid application key");
}

void AppDelegateTest::SetUp() {
    CoreStoreFixture::SetUp();
    // Saved so TearDown can put the earlier keychain back after the memory one is swapped in.
    previousKeychain_ = SecKeychain::defaultKeychain();
    SecKeychain::setDefaultKeychain(SecMemoryKeychain::create());
    // Topic fetches get a block that ignores its completion, so no fetch ever completes during a
    // test.
    TunorinSettings::setTopicFileFetch([](const std::string&, TunorinSettings::TopicFileCompletion) {});
    app::AppServices::setScreenFactory(screens);
    app::AppServices::setAnalyticsSession(analytics);
    clock_ = std::make_unique<ManualClock>();
}

void AppDelegateTest::TearDown() {
    // The application lets go of the delegate, and its window loses its root and hides, before the
    // delegate reference is dropped.
    UIApplication::sharedApplication()->setDelegate(nullptr);
    if (delegate && delegate->window()) {
        delegate->window()->setRootViewController(nullptr);
        delegate->window()->setHidden(true);
    }
    delegate = nullptr;
    // The predicate never holds, so this just runs the main loop for 0.02 seconds to let work left
    // by the teardown run.
    runMainLoopUntil([] { return false; }, 0.02);
    clock_.reset();
    app::AppServices::setScreenFactory(nullptr);
    app::AppServices::setAnalyticsSession(nullptr);
    SecKeychain::setDefaultKeychain(previousKeychain_);
    CoreStoreFixture::TearDown();
}

rt::Ref<TunorinAppDelegate> AppDelegateTest::launch() {
    // A second launch in one test first detaches the earlier delegate's window, as TearDown does.
    if (delegate && delegate->window()) {
        delegate->window()->setRootViewController(nullptr);
        delegate->window()->setHidden(true);
    }
    delegate = TunorinAppDelegate::alloc()->init();
    UIApplication* application = UIApplication::sharedApplication();
    application->setDelegate(delegate.get());
    // A false return fails the test, but the delegate is still returned.
    EXPECT_TRUE(delegate->applicationDidFinishLaunchingWithOptions(application, nullptr));
    return delegate;
}

FakePlayerScreen* AppDelegateTest::player() {
    // The cast holds because the environment's factory makes every player screen a
    // FakePlayerScreen.
    return static_cast<FakePlayerScreen*>(ApplicationAudioService::sharedInstance()->playerViewController());
}

void AppDelegateTest::advance(double seconds) {
    // Time moves first, then the main loop runs briefly so timers that became due fire on it.
    clock_->advance(seconds);
    runMainLoopUntil([] { return false; }, 0.02);
}

}  // namespace tn_test
