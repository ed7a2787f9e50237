// The start-up's tests: stand-in screens made through the start-up's factory (the tab container,
// the player, sign-in and intro screens of tests/core/playback/FakeScreens.h), a fresh sandbox,
// store and memory keychain per test, and a delegate launched as the application launches it.
#pragma once

#include "app/AppServices.h"
#include "app/TunorinAppDelegate.h"
#include "core/playback/FakeScreens.h"
#include "core/store/CoreStoreFixture.h"
#include "support/RunLoopTesting.h"

#include <memory>
#include <string>
#include <vector>

class SecKeychain;

namespace tn_test {

// A screen that only records that it was made and for whom.
class FakeSignInScreen : public UIViewController {
    TN_DECLARE_CLASS(FakeSignInScreen, UIViewController)
public:
    rt::Weak<NSObject> delegate;
};

class FakeIntroScreen : public UIViewController {
    TN_DECLARE_CLASS(FakeIntroScreen, UIViewController)
public:
    rt::Weak<NSObject> delegate;
};

struct FakeScreenFactory : app::ScreenFactory {
    rt::Ref<UIViewController> makeTabsViewController() override;
    rt::Ref<UINavigationController> makeContentNavigationController() override;
    rt::Ref<UINavigationController> makeLightContentNVC(UIViewController* root) override;
    rt::Ref<UIViewController> makeLoginViewController(NSObject* delegate) override;
    rt::Ref<UIViewController> makeIntroViewController(NSObject* delegate) override;
    rt::Ref<UIViewController> makePlayerViewController() override;

    std::vector<rt::Ref<FakeSignInScreen>> logins;
    std::vector<rt::Ref<FakeIntroScreen>> intros;
    std::vector<rt::Ref<UINavigationController>> introWrappers;
};

// What the analytics session was told, in order; `refuseKey` makes startSession raise as the
// library does for a key it does not take.
struct FakeAnalytics : app::AnalyticsSession {
    void startSession(const std::string& key) override;
    void close() override { calls.push_back("close"); }
    void resume() override { calls.push_back("resume"); }
    void upload() override { calls.push_back("upload"); }
    bool waitForCriticalWork(double seconds) override {
        calls.push_back("wait " + std::to_string(static_cast<int>(seconds)));
        return true;
    }
    std::vector<std::string> calls;
    bool refuseKey = false;
};

// What the start-up set on the rating prompt, in order.
struct FakeRatingPrompt : app::RatingPromptSettings {
    void setAppStoreID(const std::string& v) override { calls.push_back("appStoreID " + v); }
    void setUsesUntilPrompt(int v) override { calls.push_back("uses " + std::to_string(v)); }
    void setDaysUntilPrompt(float v) override { calls.push_back("days " + std::to_string(static_cast<int>(v))); }
    void setMessageTitle(const std::string& v) override { calls.push_back("title " + v); }
    void setMessage(const std::string& v) override { calls.push_back("message " + v); }
    void setCancelButtonLabel(const std::string& v) override { calls.push_back("cancel " + v); }
    void setRemindButtonLabel(const std::string& v) override { calls.push_back("remind " + v); }
    void setRateButtonLabel(const std::string& v) override { calls.push_back("rate " + v); }
    std::vector<std::string> calls;
};
// The prompt registered for the whole test binary.
extern const std::shared_ptr<FakeRatingPrompt> ratingPrompt;

class AppDelegateTest : public CoreStoreFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // A delegate launched as the application launches it (the shared application's delegate).
    rt::Ref<TunorinAppDelegate> launch();
    static FakePlayerScreen* player();
    // Runs due timers, animations and their completions.
    void advance(double seconds);
    // The store as a new start of the program finds it.
    void restart() { installStack(); }

    std::shared_ptr<FakeScreenFactory> screens = std::make_shared<FakeScreenFactory>();
    std::shared_ptr<FakeAnalytics> analytics = std::make_shared<FakeAnalytics>();
    rt::Ref<TunorinAppDelegate> delegate;

private:
    std::shared_ptr<SecKeychain> previousKeychain_;
    std::unique_ptr<ManualClock> clock_;
};

}  // namespace tn_test
