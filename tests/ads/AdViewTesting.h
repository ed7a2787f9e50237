// What the tests of the ad views share: a slot standing in for the slot controller, a recorder
// of the publisher's delegate calls and of notices, and a fixture with the local ad server
// (plain and TLS, its authority trusted, the ad server pointed at its TLS side), memory-only
// website data, a window with a root controller, and waits on real events. WebKit runs on real
// time: every wait is bounded.
#pragma once

#include "ads/AdsTesting.h"
#include "ads/request/AKAdType.h"
#include "ads/slot/AKAdSlot.h"
#include "mockads/Server.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIKit.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AKDelegateManager;
class AKRequestPrivate;
class AKSlotStatistics;
class AKWebView;

namespace tn_test {

// What WebKit and the local servers may take on a busy machine, in real seconds.
inline constexpr double kAdWait = 30.0;

// Runs the main loop until `done` holds, at most kAdWait real seconds.
bool waitForAd(const std::function<bool()>& done, double seconds = kAdWait);
// Runs the main loop until everything posted to it so far has run.
void drainMainLoop();

// The slot controller's part, with its fields open to the test. Entering the shown state clears
// the web view's touched flag and stamps the time, as the slot controller does.
class FakeAdSlot : public AKAdSlot {
    TN_DECLARE_CLASS(FakeAdSlot, AKAdSlot)
public:
    static rt::Ref<FakeAdSlot> banner(AKWebView* webView);
    static rt::Ref<FakeAdSlot> interstitial(AKWebView* webView);

    int32_t state() const override { return state_; }
    void changeState(int32_t state) override;
    double timeLastLoaded() const override { return timeLastLoaded_; }
    AKAdType* adType() const override { return adType_.get(); }
    int32_t supportedOrientations() const override { return supportedOrientations_; }
    AKWebView* webView() const override;
    UIView* adView() const override { return adView_.lock().get(); }
    NSObject* interstitial() const override { return interstitial_.lock().get(); }
    UIView* activationView() const override { return activationView_.get(); }
    UIViewController* rootViewController() const override { return rootViewController_.lock().get(); }
    rt::Ref<NSArray> pendingTrackingURLs() const override;
    rt::Ref<NSArray> pendingClickURLs() const override;
    bool isMRAID() const override { return isMRAID_; }
    void setIsMRAID(bool isMRAID) override { isMRAID_ = isMRAID; }
    AKDelegateManager* delegateManager() const override { return delegateManager_.get(); }
    AKSlotStatistics* slotStats() const override { return slotStats_.get(); }
    AKRequestPrivate* request() const override { return request_.get(); }
    // Records the view and puts it in the banner.
    void setViewForAdUsingView(UIView* view) override;
    // Records the error, state 7, and tells the delegate manager.
    void didFailToReceiveAdWithError(NSError* error) override;

    int32_t state_ = AKObjectStateIdle;
    double timeLastLoaded_ = 0;
    rt::Ref<AKAdType> adType_;
    int32_t supportedOrientations_ = 1;
    rt::Ref<AKWebView> webView_;
    rt::Weak<UIView> adView_;
    rt::Weak<NSObject> interstitial_;
    rt::Ref<UIView> activationView_;
    rt::Weak<UIViewController> rootViewController_;
    std::vector<std::string> trackingURLs, clickURLs;
    bool isMRAID_ = false;
    rt::Ref<AKDelegateManager> delegateManager_;
    rt::Ref<AKSlotStatistics> slotStats_;
    rt::Ref<AKRequestPrivate> request_;
    std::vector<int32_t> states;
    std::vector<rt::Ref<UIView>> shownViews;
    std::vector<rt::Ref<NSError>> failures;

    FakeAdSlot() noexcept = default;
};

// The publisher's delegates: every call of the banner, interstitial, application-event and
// swipe contracts, written down in order ("adViewDidReceiveAd", "interstitialWillPresentScreen"…).
class AdDelegateRecorder : public NSObject {
    TN_DECLARE_CLASS(AdDelegateRecorder, NSObject)
public:
    std::vector<std::string> calls;
    // The errors of the two failure calls, in order.
    std::vector<rt::Ref<NSError>> errors;
    bool saw(const std::string& call) const;

    AdDelegateRecorder() noexcept = default;
};

// The notices of one name on a centre, with their objects and user infos, for its life.
class NoticeRecorder {
public:
    NoticeRecorder(NSNotificationCenter* center, const NSString* name);
    ~NoticeRecorder();
    NoticeRecorder(const NoticeRecorder&) = delete;
    NoticeRecorder& operator=(const NoticeRecorder&) = delete;

    struct Notice {
        rt::Ref<NSObject> object;
        rt::Ref<NSDictionary> userInfo;
    };
    std::vector<Notice> notices;

private:
    rt::Ref<NSNotificationCenter> center_;
    rt::Ref<NSObject> token_;
};

// A fresh sandbox, the local ad server over TLS, a window 320x480 with a plain root controller,
// memory-only website data; skipped by hand without a display (scripts/test runs under Xvfb).
class AdViewTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // An ad web view in the window at the frame.
    rt::Ref<AKWebView> makeAdWebView(CGRect frame = CGRectMake(0, 0, 320, 50));
    // Loads the text with the base URL and waits for the page's load event.
    bool loadAdHTML(AKWebView* view, const std::string& html, const std::string& baseURL);
    // A tap through the window on the middle of the view (its hit test sees a touch).
    bool tap(UIView* view);
    // The URLs the application handed to the system since the test began.
    std::vector<std::string> openedURLs() const;
    // The pings the ad server received on a path.
    int requestsFor(const std::string& path) const;

    std::string address(const std::string& path) const { return server->baseUrl() + path; }
    std::string secureAddress(const std::string& path) const { return server->httpsBaseUrl() + path; }

    std::unique_ptr<mockads::Server> server;
    std::unique_ptr<tn::ScopedConfiguration> config;
    rt::Ref<UIWindow> window;
    rt::Ref<UIViewController> root;
    size_t openedBefore = 0;
};

// A slot controller's test in that window: the slots' stored statistics and the script
// controller's state cleared, the manual clock, and a recorder for the publisher's delegate.
class AdSlotTest : public AdViewTest {
protected:
    void SetUp() override;
    // Runs what is posted to the main loop, then clears the script controller and the clock.
    void TearDown() override;

    // Waits until the recorder has heard `call` at least `count` times.
    bool waitForCall(const std::string& call, size_t count = 1);

    std::optional<ManualClock> clock;
    rt::Ref<AdDelegateRecorder> recorder;
};

}  // namespace tn_test
