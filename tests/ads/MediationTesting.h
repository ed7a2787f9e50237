// What the mediation tests share: a test adapter whose behaviour the network's credentials
// choose ("do": "answer", "nofill", "fail", "silent"), the custom events a host would register,
// and a fixture with the local ad server (its ping paths), the manual clock and a banner slot
// joined to a glue.
#pragma once

#include "ads/AdViewTesting.h"
#include "ads/AdsServerTesting.h"
#include "ads/mediation/AKMConfig.h"
#include "ads/mediation/AKMToAKGlue.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class AKCustomEventRequest;
class AKMAdNetworkConnectorImpl;

namespace tn_test {

class TestMediationAdapter : public NSObject {
    TN_DECLARE_CLASS(TestMediationAdapter, NSObject)
public:
    // Every adapter made, in order, and what each was told ("banner 320x50", "interstitial", "stop", "present").
    static std::vector<rt::Weak<TestMediationAdapter>>& made();
    static std::vector<std::string>& log();

    NSObject* initWithAKMAdNetworkConnector(AKMAdNetworkConnectorImpl* connector);
    static NSString* adapterVersion(rt::Class*);
    static rt::Class* networkExtrasClass(rt::Class*);
    void getBannerWithSize(AKAdSize size);
    void getInterstitial();
    void stopBeingDelegate();
    bool isBannerAnimationOK(int) { return true; }
    void presentInterstitialFromRootViewController(UIViewController* controller);

    // Answers now as the credentials say (or with `behaviour` when given).
    void answer(bool interstitial, const std::string& behaviour = "");
    AKMAdNetworkConnectorImpl* connector() const { return connector_.lock().get(); }
    UIView* view() const { return view_.get(); }

    TestMediationAdapter() noexcept = default;

private:
    rt::Weak<AKMAdNetworkConnectorImpl> connector_;
    rt::Ref<UIView> view_;
};

// An adapter of the old contract: no getBannerWithSize:.
class OldMediationAdapter : public NSObject {
    TN_DECLARE_CLASS(OldMediationAdapter, NSObject)
public:
    NSObject* initWithAKMAdNetworkConnector(AKMAdNetworkConnectorImpl*) { return this; }
    OldMediationAdapter() noexcept = default;
};

// A banner custom event: answers with a view, or fails at once when its parameter is "fail".
class TestCustomBanner : public NSObject {
    TN_DECLARE_CLASS(TestCustomBanner, NSObject)
public:
    static std::vector<std::string>& log();
    static rt::Weak<TestCustomBanner>& last();
    void requestBannerAdParameterLabelRequest(AKAdSize size, NSString* parameter, NSString* label,
                                              AKCustomEventRequest* request);
    NSObject* delegate() { return delegate_.lock().get(); }
    void setDelegate(NSObject* delegate) { delegate_ = delegate; }

    rt::Ref<AKCustomEventRequest> request;
    rt::Weak<NSObject> delegate_;
    rt::Ref<UIView> view;
    TestCustomBanner() noexcept = default;
};

// An interstitial-only custom event.
class TestCustomInterstitial : public NSObject {
    TN_DECLARE_CLASS(TestCustomInterstitial, NSObject)
public:
    void requestInterstitialAdWithParameterLabelRequest(NSString*, NSString*, AKCustomEventRequest*);
    void presentFromRootViewController(UIViewController*) {}
    NSObject* delegate() { return delegate_.lock().get(); }
    void setDelegate(NSObject* delegate) { delegate_ = delegate; }
    rt::Weak<NSObject> delegate_;
    TestCustomInterstitial() noexcept = default;
};

class MediationTest : public testing::Test {
public:
    // A response of banner type with these network objects (JSON texts) and optional settings.
    static std::string response(const std::vector<std::string>& networks, const std::string& settings = "{}",
                                const std::string& adType = "banner");
    // A network of the test adapter doing `behaviour`.
    static std::string network(const std::string& id, const std::string& behaviour, const std::string& more = "");

protected:
    void SetUp() override;
    void TearDown() override;

    // The response read with the slot's ad unit identifier; fails the test when it cannot be.
    rt::Ref<AKMConfig> config(const std::string& json);
    void mediate(const std::string& json);
    // Waits for the pings of a path on the ad server.
    bool waitForPings(const std::string& path, size_t count);
    std::vector<localserver::RecordedRequest> pings(const std::string& path);
    // Waits until every ping made so far has ended (reached the server or failed).
    static bool waitForPingsToEnd();

    AdsServerScope ads;
    ManualClock clock;
    rt::Ref<UIView> banner;
    rt::Ref<FakeAdSlot> slot;
    rt::Ref<AKMToAKGlue> glue;
    rt::Ref<AdDelegateRecorder> recorder;
};

}  // namespace tn_test
