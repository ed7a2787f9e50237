// What the ad views, their delegates, the opener and the full-screen controllers need of the
// slot controller that serves their ad (AKObjectPrivate): its state and the changes the web
// view's loads make to it, when it last showed an ad, what it serves, the publisher's
// controller and delegates, the tracking URLs of the current ad, its statistics and its MRAID
// flag; and what mediation needs of it: its request, a place for a network's view and the
// failure of a load. The slot controller implements it; the views hold it weakly. Main thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

#include <cstdint>

class AKAdType;
class AKDelegateManager;
class AKRequestPrivate;
class AKSlotStatistics;
class AKWebView;
class NSArray;
class NSError;
class UIView;
class UIViewController;

// The slot's states (AKObjectPrivate's currentState).
enum AKObjectState : int32_t {
    AKObjectStateIdle = 0,
    AKObjectStateEarlyFailure = 1,
    AKObjectStateBuildingAdURL = 2,
    AKObjectStateAdURLReceived = 3,
    AKObjectStateFetching = 4,
    AKObjectStateLoadingHTML = 5,
    AKObjectStateShown = 6,
    AKObjectStateFailed = 7,
    AKObjectStateShutDown = 8,
};

class AKAdSlot : public NSObject {
    TN_DECLARE_CLASS(AKAdSlot, NSObject)
public:
    // State. Entering AKObjectStateShown clears the web view's touched flag and stamps
    // timeLastLoaded (AKTiming::counter); a change to the current state does nothing, and
    // nothing leaves AKObjectStateShutDown.
    virtual int32_t state() const = 0;
    virtual void changeState(int32_t state) = 0;
    virtual double timeLastLoaded() const = 0;

    // What it serves and where
    virtual AKAdType* adType() const = 0;
    // 1 any, 2 portrait, 3 landscape.
    virtual int32_t supportedOrientations() const = 0;
    virtual AKWebView* webView() const = 0;
    // The banner that owns the slot (nil for an interstitial) and the interstitial (nil for a
    // banner).
    virtual UIView* adView() const = 0;
    virtual NSObject* interstitial() const = 0;
    // The activation overlay of a swipeable banner; nil otherwise.
    virtual UIView* activationView() const = 0;
    virtual UIViewController* rootViewController() const = 0;

    // The current ad
    virtual rt::Ref<NSArray> pendingTrackingURLs() const = 0;
    virtual rt::Ref<NSArray> pendingClickURLs() const = 0;
    virtual bool isMRAID() const = 0;
    virtual void setIsMRAID(bool isMRAID) = 0;

    // The publisher's callbacks and the slot's statistics
    virtual AKDelegateManager* delegateManager() const = 0;
    virtual AKSlotStatistics* slotStats() const = 0;

    // Mediation
    // The request being served.
    virtual AKRequestPrivate* request() const = 0;
    // Shows a network's view in the banner (nothing for an interstitial).
    virtual void setViewForAdUsingView(UIView* view) = 0;
    // Fails the running load with the error (state 7, the refresh re-armed, the publisher told).
    virtual void didFailToReceiveAdWithError(NSError* error) = 0;

    AKAdSlot() noexcept = default;
};
