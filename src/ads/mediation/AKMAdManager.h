// The mediation waterfall of one slot: asks the networks of a mediation response one after the
// other, in the response's order, each through a connector and its adapter, gives each the
// response's time to answer (a one-shot timer on the main run loop, so on the program's clock),
// and reports the outcome to its delegate, the glue. Around it go the mediation pings: one
// impression ping per shown ad, at most one click ping per shown ad, and a no-fill ping when
// every network failed. Owned by the glue; the delegate is not retained. Main thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

#include <cstdint>

class AKAdType;
class AKMAdNetworkConfig;
class AKMAdNetworkConnectorImpl;
class AKMConfig;
class AKMToAKGlue;
class NSArray;
class NSDate;
class NSError;
class NSMutableArray;
class NSMutableString;
class NSString;
class NSTimer;
class NSURL;
class UIView;
class UIViewController;

// Recorded once per network tried and sent as "aec".
enum AKMAdapterExitCode : int {
    AKMAdapterExitCodeAd = 0,
    AKMAdapterExitCodeNoFill = 1,
    AKMAdapterExitCodeError = 2,
    AKMAdapterExitCodeTimeout = 3,
    AKMAdapterExitCodeNoAdapter = 4,
};

class AKMAdManager : public NSObject {
    TN_DECLARE_CLASS(AKMAdManager, NSObject)
public:
    rt::Ref<AKMAdManager> init() { return rt::Ref<AKMAdManager>(this); }

    // The waterfall
    // Stores the type and the configuration; starts a new waterfall unless one runs.
    void mediateForAdTypeConfig(AKAdType* adType, AKMConfig* config);
    void requestNextAdNetwork();
    // Stops the timer and every step still to come.
    void cancelPendingActions();
    // cancelPendingActions, and both connectors are cut off.
    void cancel();
    void makeAdRequest();
    // The first remaining entry with an adapter class; entries without one are recorded (4)
    // and dropped.
    AKMAdNetworkConfig* nextNetworkCfgByPriority();
    // YES when the shown network's adapter took the new size itself.
    bool changeAdTypeTo(AKAdType* adType);
    void presentInterstitialFromRootViewController(UIViewController* controller);

    // Pings: a nil list stands for the default template; an empty list sends nothing.
    static void pingMediationUrls(const NSArray* urls, const NSString* defaultUrl, const NSString* networkId,
                                  const NSString* allocationId, const NSString* qData, const NSString* appKey,
                                  bool refresh, const NSString* durations, const NSString* exitCodes);
    // The default templates, on the mediation ping host (the ad server's "/mads/ping/gw").
    static rt::Ref<NSString> defaultImpressionTemplate();
    static rt::Ref<NSString> defaultClickTemplate();
    static rt::Ref<NSString> defaultNoFillTemplate();

    // The waterfall's own steps
    void reportNoFill();
    void notifyDelegateOfFailureToReceiveWithError(NSError* error);
    void resetRequestingState();
    void adNetworkTimeoutHandler(AKMAdNetworkConnectorImpl* connector);
    // YES only for the connector being asked, whose answer ends the requesting state; any other
    // leaves the timer and the flag alone.
    bool shouldProcessResponseFromConnector(AKMAdNetworkConnectorImpl* connector);

    // What connectors report
    void reportClickFromConnectorIsRefresh(AKMAdNetworkConnectorImpl* connector, bool refresh);
    // The received connector's impression; while a waterfall asks another network, without its codes.
    void reportImpressionFromConnectorIsRefresh(AKMAdNetworkConnectorImpl* connector, bool refresh);
    void adRequestReturnsFromConnectorWithView(AKMAdNetworkConnectorImpl* connector, UIView* view);
    void adRequestReturnsFromConnectorWithInterstitial(AKMAdNetworkConnectorImpl* connector, NSObject* interstitial);
    void updateAdapterTimingsForError(NSError* error);
    void adRequestFailedFromConnectorWithError(AKMAdNetworkConnectorImpl* connector, NSError* error);

    // Fields
    bool requesting() const noexcept { return requesting_; }
    AKMToAKGlue* delegate() const;
    void setDelegate(AKMToAKGlue* glue);
    AKMConfig* config() const noexcept { return config_.get(); }
    void setConfig(AKMConfig* config);
    AKAdType* adType() const noexcept { return adType_.get(); }
    void setAdType(AKAdType* adType);
    NSMutableArray* prioritizedAdNetCfgs() const noexcept { return prioritizedAdNetCfgs_.get(); }
    void setPrioritizedAdNetCfgs(NSMutableArray* configs);
    AKMAdNetworkConnectorImpl* requestingConnector() const noexcept { return requestingConnector_.get(); }
    void setRequestingConnector(AKMAdNetworkConnectorImpl* connector);
    AKMAdNetworkConnectorImpl* receivedConnector() const noexcept { return receivedConnector_.get(); }
    void setReceivedConnector(AKMAdNetworkConnectorImpl* connector);
    NSDate* lastRequestTime() const noexcept { return lastRequestTime_.get(); }
    void setLastRequestTime(NSDate* time);

    AKMAdManager() noexcept;
    ~AKMAdManager() override;

private:
    static void detach(AKMAdNetworkConnectorImpl* connector);
    void invalidateTimer();
    void recordExitCode(int code);

    bool requesting_{false};
    rt::Weak<AKMAdNetworkConnectorImpl> lastConnectorNotifiedForAClick_;
    rt::Ref<NSTimer> adNetworkTimeoutTimer_;
    rt::Weak<AKMToAKGlue> delegate_;
    rt::Ref<AKMConfig> config_;
    rt::Ref<AKAdType> adType_;
    rt::Ref<NSMutableArray> prioritizedAdNetCfgs_;
    rt::Ref<AKMAdNetworkConnectorImpl> requestingConnector_;
    rt::Ref<AKMAdNetworkConnectorImpl> receivedConnector_;
    rt::Ref<NSDate> lastRequestTime_;
    // Grows with each cancel: a step posted to the main thread before it does nothing.
    uint64_t generation_{0};
};

// Ping addresses made from templates.
class AKMUtilities : public NSObject {
    TN_DECLARE_CLASS(AKMUtilities, NSObject)
public:
    // Every occurrence of the placeholder, when the value is not nil.
    static void replaceWithInString(const NSString* placeholder, const NSString* value, NSMutableString* text);
    // The template with its placeholders filled in, as they are; nil when that is no URL.
    static rt::Ref<NSURL> mediationUrlFrom(const NSString* urlTemplate, const NSString* adLocationId, bool refresh,
                                           const NSString* allocationId, const NSString* adNetworkId, const NSString* qData,
                                           const NSString* sessionId, const NSString* sequenceNum,
                                           const NSString* exitCodes, const NSString* durations);

    AKMUtilities() noexcept = default;
};
