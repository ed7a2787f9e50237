// Joins one ad slot to its mediation waterfall: checks that the server's configured ad type
// suits the slot, starts the waterfall, turns its results into slot states and publisher
// callbacks, posts the full-screen notices that pause every slot's refresh, answers the
// adapters' questions from the slot's request, and keeps the adapter timings in the slot's
// statistics. Owned by the slot, which it holds weakly; owns its manager. Main thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

class AKAdSlot;
class AKAdType;
class AKLocation;
class AKMAdManager;
class AKMConfig;
class NSArray;
class NSDate;
class NSError;
class NSString;
class UIView;
class UIViewController;

class AKMToAKGlue : public NSObject {
    TN_DECLARE_CLASS(AKMToAKGlue, NSObject)
public:
    // Makes the manager and becomes its delegate.
    rt::Ref<AKMToAKGlue> init();
    // The running waterfall's results no longer reach the slot; a later request runs anew.
    void cancel();

    // From the slot
    void requestAdWithTypeAkmConfig(AKAdType* adType, AKMConfig* config);
    // NO when either type is an interstitial; else whether the shown network took the size.
    bool changeAdTypeTo(AKAdType* adType);
    void presentInterstitialFromRootViewController(UIViewController* controller);
    // Fails the slot with error 10 (and logs a size mismatch) when the types disagree.
    bool checkConfiguredAdTypeWithServerSetting(AKAdType* requested, AKAdType* configured);

    // The manager's delegate
    UIViewController* viewControllerForPresentingModalView() const;
    void akmDidReceiveAd(UIView* view);
    void akmDidReceiveInterstitial(NSObject* interstitial);
    void akmDidFailToReceiveAdWithError(NSError* error);
    void akmWillPresentFullScreenModal();
    void akmWillDismissFullScreenModal();
    void akmDidDismissFullScreenModal();
    void akmWillPresentInterstitial();
    void akmWillDismissInterstitial();
    void akmDidDismissInterstitial();
    void akmWillLeaveApplication();
    bool akmTestMode() const;
    NSObject* networkExtrasFor(const rt::Class* extrasClass) const;
    int32_t userGender() const;
    NSDate* userBirthday() const;
    AKLocation* userLocation() const;
    NSArray* userKeywords() const;
    void startTimingAdapter();
    void resetTimingAdapters();
    void endTimingAdapterWithExitCode(int code);
    rt::Ref<NSString> adapterDurationsParameter() const;
    rt::Ref<NSString> adapterExitCodesParameter() const;

    // Fields
    AKAdSlot* akObject() const;
    void setAkObject(AKAdSlot* slot);
    AKMConfig* akmConfig() const noexcept { return akmConfig_.get(); }
    AKMAdManager* mediationManager() const noexcept { return mediationManager_.get(); }
    NSObject* mediatedInterstitial() const { return mediatedInterstitial_.lock().get(); }

    AKMToAKGlue() noexcept;
    ~AKMToAKGlue() override;

private:
    rt::Weak<AKAdSlot> akObject_;
    rt::Ref<AKMConfig> akmConfig_;
    rt::Ref<AKMAdManager> mediationManager_;
    rt::Weak<NSObject> mediatedInterstitial_;
};
