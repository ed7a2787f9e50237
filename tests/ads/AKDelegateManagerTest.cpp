// The publisher's callbacks: delivered on the main thread in their order, only to delegates
// that answer them, the caller waiting.
#include "ads/slot/AKAdDelegates.h"
#include "ads/slot/AKDelegateManager.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIView.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Writes down "<who> <call>" and whether it came on the main thread.
class CallbackLog : public NSObject {
    // Registers the class with the runtime so that the manager can find its methods through the
    // delegate selectors.
    TN_DECLARE_CLASS(CallbackLog, NSObject)
public:
    std::string who;
    // Points at a vector shared by several logs, so that calls to different delegates are recorded
    // in one list in their true order. The log does not own the vector, which must outlive it.
    std::vector<std::string>* calls = nullptr;
    bool allOnMain = true;

    // allOnMain is ANDed, so one call off the main thread keeps it false for good.
    void note(const char* call) {
        allOnMain = allOnMain && NSThread::isMainThread();
        calls->push_back(who + " " + call);
    }
    void bannerReceived(UIView* view) { note(view ? "adViewDidReceiveAd(view)" : "adViewDidReceiveAd(nil)"); }
    // Code 2 is logged separately so the test can see that the manager passed the error through
    // unchanged.
    void bannerFailed(UIView*, NSError* error) { note(error && error->code() == 2 ? "adView:didFail(2)" : "adView:didFail"); }
    void bannerLeaving(UIView*) { note("adViewWillLeaveApplication"); }
    void interstitialReceived(NSObject* ad) { note(ad ? "interstitialDidReceiveAd(ad)" : "interstitialDidReceiveAd(nil)"); }
    void interstitialFailed(NSObject*, NSError*) { note("interstitial:didFail"); }
    // A null info is written as "nil" and a null name as an empty string.
    void appEvent(UIView*, NSString* name, NSString* info) {
        note(("appEvent " + (name ? name->utf8() : "") + "/" + (info ? info->utf8() : "nil")).c_str());
    }
    void activated(UIView*) { note("adViewDidActivateAd"); }

    CallbackLog() noexcept = default;
};

// Each log answers every selector listed here, and none for deactivation, so any call the manager
// makes to an unlisted selector would leave no trace.
TN_DEFINE_CLASS(CallbackLog) {
    b.method<&CallbackLog::bannerReceived>(AKBannerViewDelegate::adViewDidReceiveAd);
    b.method<&CallbackLog::bannerFailed>(AKBannerViewDelegate::adViewDidFailToReceiveAdWithError);
    b.method<&CallbackLog::bannerLeaving>(AKBannerViewDelegate::adViewWillLeaveApplication);
    b.method<&CallbackLog::interstitialReceived>(AKInterstitialDelegate::interstitialDidReceiveAd);
    b.method<&CallbackLog::interstitialFailed>(AKInterstitialDelegate::interstitialDidFailToReceiveAdWithError);
    b.method<&CallbackLog::appEvent>(AKAppEventDelegate::adViewDidReceiveAppEventWithInfo);
    b.method<&CallbackLog::activated>(AKSwipeableBannerViewDelegate::adViewDidActivateAd);
}

// The log keeps a pointer to calls, so calls must outlive every log made from it.
rt::Ref<CallbackLog> logFor(const std::string& who, std::vector<std::string>& calls) {
    rt::Ref<CallbackLog> log = CallbackLog::alloc();
    log->who = who;
    log->calls = &calls;
    return log;
}

TEST(AKDelegateManagerTest, LifecycleFromAnotherThreadArrivesOnMainInOrder) {
    std::vector<std::string> calls;
    // All three logs write to the same calls vector, which is what lets the test check the order
    // across delegates.
    auto banner = logFor("banner", calls), splash = logFor("splash", calls), publisher = logFor("interstitial", calls);
    rt::Ref<UIView> view = UIView::make(CGRectMake(0, 0, 320, 50));
    rt::Ref<NSObject> ad = NSObject::alloc();
    rt::Ref<AKDelegateManager> manager = AKDelegateManager::alloc()->init();
    manager->setBannerDelegate(banner.get());
    manager->setAdView(view.get());
    manager->setSdkInterstitialDelegate(splash.get());
    manager->setInterstitialDelegate(publisher.get());
    manager->setInterstitial(ad.get());

    std::atomic<bool> returned{false};
    // The worker thread fires the events. The main loop has to keep running meanwhile: the
    // deliveries happen on the main thread and the caller waits for them, so returned turns true
    // only after all of them have run.
    std::thread worker([&] {
        manager->didReceiveAd();
        manager->didFailToReceiveAdWithError(NSError::errorWithDomain("com.adkit.ads", 2, "network").get());
        // Nobody answers this one but the banner.
        manager->willLeaveApplication();
        returned = true;
    });
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return returned.load(); }, 30.0));
    worker.join();
    // For each event the banner delegate comes first, then the SDK interstitial delegate, then the
    // publisher's delegate. The leave-application event reaches only the banner delegate.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "banner adViewDidReceiveAd(view)", "splash interstitialDidReceiveAd(ad)",
                         "interstitial interstitialDidReceiveAd(ad)", "banner adView:didFail(2)", "splash interstitial:didFail",
                         "interstitial interstitial:didFail", "banner adViewWillLeaveApplication"}));
    EXPECT_TRUE(banner->allOnMain && splash->allOnMain && publisher->allOnMain);
}

TEST(AKDelegateManagerTest, EventsAndSwipesGoOutOnTheCallingThread) {
    std::vector<std::string> calls;
    auto events = logFor("events", calls), swipes = logFor("swipes", calls);
    rt::Ref<UIView> view = UIView::make(CGRectMake(0, 0, 320, 50));
    rt::Ref<AKDelegateManager> manager = AKDelegateManager::alloc()->init();
    // Sent before any delegate is set, so it is expected to leave no entry.
    manager->adViewDidReceiveAppEventWithInfo(view.get(), "nobody"_ns, nullptr);
    manager->setAppEventDelegate(events.get());
    manager->setSwipeDelegate(swipes.get());
    manager->setAdView(view.get());
    manager->adViewDidReceiveAppEventWithInfo(view.get(), "score"_ns, nullptr);
    manager->didActivateAd();
    // The swipe delegate answers no deactivation.
    manager->didDeactivatedAd();
    EXPECT_EQ(calls, (std::vector<std::string>{"events appEvent score/nil", "swipes adViewDidActivateAd"}));
    // Delegates are not kept.
    rt::Weak<CallbackLog> gone(events);
    events = nullptr;
    EXPECT_FALSE(gone.lock());
    EXPECT_EQ(manager->appEventDelegate(), nullptr);
}

}  // namespace
