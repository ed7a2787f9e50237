// The go-between of one ad network asked by the waterfall: it makes the network's adapter,
// answers the adapter's questions (publisher id, credentials, targeting, test mode, extras, the
// presenting controller) from the glue, and passes the adapter's events on: answers and pings
// to the manager, screen events to the glue. The banner and interstitial connectors give the
// events their meaning; the base ignores them. A connector cut off from its manager (timed out
// or replaced) forwards nothing more.
//
// Owned by the manager while its network is asked or its ad is shown; the manager and the glue
// are not retained. The adapter is owned and told to stop being a delegate before it goes.
// Main thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

class AKAdType;
class AKMAdManager;
class AKMAdNetworkConfig;
class AKMConfig;
class AKMToAKGlue;
class NSArray;
class NSDate;
class NSDictionary;
class NSError;
class NSString;
class UIView;
class UIViewController;

class AKMAdNetworkConnectorImpl : public NSObject {
    TN_DECLARE_CLASS(AKMAdNetworkConnectorImpl, NSObject)
public:
    // The credentials without "gwhirl_share_location"; `shareLocation` is YES only for its "1".
    static rt::Ref<NSDictionary> stripCredentialsAndExtractShareLocationInto(const NSDictionary* credentials,
                                                                             bool* shareLocation);
    // Keeps both, strips the credentials and makes the adapter of the entry's class.
    rt::Ref<AKMAdNetworkConnectorImpl> initWithConfigNetworkConfig(AKMConfig* config, AKMAdNetworkConfig* networkConfig);

    // Asking the adapter
    // An interstitial, or a banner of the type's size when that size is valid; nothing for nil.
    void getAdFromAdapterWithType(AKAdType* adType);
    void askAdapterToStopBeingDelegate();
    bool askAdapterIsBannerAnimationOK(int animationType);

    // What the adapter may ask
    NSString* publisherId() const;
    NSDictionary* credentials() const noexcept { return strippedCredentials_.get(); }
    bool testMode() const;
    // The extras the publisher registered for the adapter's extras class; nil (and a publisher
    // log line) when the adapter names none.
    NSObject* networkExtras() const;
    UIViewController* viewControllerForPresentingModalView() const;
    int32_t userGender() const;
    NSDate* userBirthday() const;
    bool userHasLocation() const;
    float userLatitude() const;
    float userLongitude() const;
    float userLocationAccuracyInMeters() const;
    rt::Ref<NSString> userLocationDescription() const;
    NSArray* userKeywords() const;

    // The adapter's events (the first argument is the adapter that sends them)
    virtual void adapterDidReceiveAdView(NSObject* adapter, UIView* view) {}
    virtual void adapterDidFailAd(NSObject* adapter, NSError* error) {}
    virtual void adapterDidReceiveInterstitial(NSObject* adapter, NSObject* interstitial) {}
    virtual void adapterDidFailInterstitial(NSObject* adapter, NSError* error) {}
    virtual void adapterClickDidOccurInBanner(NSObject* adapter, UIView* view) {}
    virtual void adapterWillPresentFullScreenModal(NSObject* adapter) {}
    virtual void adapterWillDismissFullScreenModal(NSObject* adapter) {}
    virtual void adapterDidDismissFullScreenModal(NSObject* adapter) {}
    virtual void adapterWillPresentInterstitial(NSObject* adapter) {}
    virtual void adapterWillDismissInterstitial(NSObject* adapter) {}
    virtual void adapterDidDismissInterstitial(NSObject* adapter) {}
    virtual void adapterWillLeaveApplication(NSObject* adapter) {}

    // Fields
    AKMToAKGlue* akmDelegate() const;
    void setAkmDelegate(AKMToAKGlue* glue);
    AKMConfig* akmConfig() const noexcept { return akmConfig_.get(); }
    void setGadmConfig(AKMConfig* config);
    AKMAdNetworkConfig* networkConfig() const noexcept { return networkConfig_.get(); }
    void setNetworkConfig(AKMAdNetworkConfig* networkConfig);
    NSObject* adapter() const noexcept { return adapter_.get(); }
    void setAdapter(NSObject* adapter);
    AKMAdManager* adManager() const;
    void setAdManager(AKMAdManager* manager);
    bool didNetworkRefresh() const noexcept { return didNetworkRefresh_; }
    void setDidNetworkRefresh(bool refresh) noexcept { didNetworkRefresh_ = refresh; }
    bool shareLocation() const noexcept { return shareLocation_; }

    AKMAdNetworkConnectorImpl() noexcept;
    ~AKMAdNetworkConnectorImpl() override;

protected:
    bool isOwnAdapter(const NSObject* adapter) const { return adapter && adapter == adapter_.get(); }

private:
    rt::Ref<NSDictionary> strippedCredentials_;
    bool shareLocation_{false};
    rt::Weak<AKMToAKGlue> akmDelegate_;
    rt::Ref<AKMConfig> akmConfig_;
    rt::Ref<AKMAdNetworkConfig> networkConfig_;
    rt::Ref<NSObject> adapter_;
    rt::Weak<AKMAdManager> adManager_;
    bool didNetworkRefresh_{false};
};

class AKMAdNetworkConnectorBanner : public AKMAdNetworkConnectorImpl {
    TN_DECLARE_CLASS(AKMAdNetworkConnectorBanner, AKMAdNetworkConnectorImpl)
public:
    void adapterDidReceiveAdView(NSObject* adapter, UIView* view) override;
    void adapterDidFailAd(NSObject* adapter, NSError* error) override;
    void adapterClickDidOccurInBanner(NSObject* adapter, UIView* view) override;
    void adapterWillPresentFullScreenModal(NSObject* adapter) override;
    void adapterWillDismissFullScreenModal(NSObject* adapter) override;
    void adapterDidDismissFullScreenModal(NSObject* adapter) override;
    void adapterWillLeaveApplication(NSObject* adapter) override;

    bool didNetworkReturn() const noexcept { return didNetworkReturn_; }

    AKMAdNetworkConnectorBanner() noexcept = default;

private:
    void reportClick();
    bool didNetworkReturn_{false};
};

class AKMAdNetworkConnectorInterstitial : public AKMAdNetworkConnectorImpl {
    TN_DECLARE_CLASS(AKMAdNetworkConnectorInterstitial, AKMAdNetworkConnectorImpl)
public:
    void adapterDidReceiveInterstitial(NSObject* adapter, NSObject* interstitial) override;
    void adapterDidFailInterstitial(NSObject* adapter, NSError* error) override;
    void adapterWillPresentInterstitial(NSObject* adapter) override;
    void adapterWillDismissInterstitial(NSObject* adapter) override;
    void adapterDidDismissInterstitial(NSObject* adapter) override;
    void adapterWillLeaveApplication(NSObject* adapter) override;

    bool calledWillDismissInterstitial() const noexcept { return calledWillDismissInterstitial_; }

    AKMAdNetworkConnectorInterstitial() noexcept = default;

private:
    bool calledWillDismissInterstitial_{false};
};
