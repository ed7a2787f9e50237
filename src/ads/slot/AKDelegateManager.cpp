/*
 * Relays ad events to the publisher's delegates, all held weakly and locked afresh for each
 * message. Load and screen events go through deliver, which runs them on the main thread and
 * waits. They then go through tell, which sends the banner form with the ad view and the
 * interstitial form with the interstitial. App events and swipe events are sent at once on the
 * calling thread. A delegate gets a message only while it exists and responds to it.
 */
#include "ads/slot/AKDelegateManager.h"

#include "ads/slot/AKAdDelegates.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIView.h"

TN_DEFINE_CLASS(AKDelegateManager) {}

AKDelegateManager::AKDelegateManager() noexcept = default;
AKDelegateManager::~AKDelegateManager() = default;

bool AKDelegateManager::didYouNilOutYourDelegateSelector(NSObject* delegate, rt::SEL selector) {
    // Holds the delegate during the check; nil answers false, so a released delegate is simply
    // skipped.
    rt::Ref<NSObject> kept(delegate);
    return kept && kept->respondsToSelector(selector);
}

// The view is held weakly, so this returns nil once it has gone.
UIView* AKDelegateManager::adView() const { return static_cast<UIView*>(adView_.lock().get()); }

void AKDelegateManager::setAdView(UIView* view) { adView_ = view; }

void AKDelegateManager::deliver(const std::function<void(AKDelegateManager&)>& call) {
    // Keeps the manager alive until the call ends, even if a delegate lets go of the slot
    // meanwhile.
    rt::Ref<AKDelegateManager> self(this);
    // The inline call on the main thread is required, because dispatch_sync onto the main queue
    // from the main thread would deadlock.
    if (NSThread::isMainThread()) {
        call(*self);
        return;
    }
    // dispatch_sync waits for the block to finish, so capturing call by reference stays valid.
    dispatch_sync(dispatch_get_main_queue(), [self, &call] { call(*self); });
}

template <class... A>
void AKDelegateManager::tell(const rt::Sel<void(UIView*, A...)>& bannerCall,
                             const rt::Sel<void(NSObject*, A...)>& interstitialCall, A... args) {
    // Locked once, so every delegate sees the same view and interstitial even if a callback
    // releases them; one that has gone is passed as nil.
    rt::Ref<UIView> view(adView());
    rt::Ref<NSObject> interstitial = interstitial_.lock();
    // Order: bannerDelegate_, then sdkInterstitialDelegate_, then interstitialDelegate_.
    if (rt::Ref<NSObject> d = bannerDelegate_.lock(); didYouNilOutYourDelegateSelector(d.get(), bannerCall))
        rt::send(d.get(), bannerCall, view.get(), args...);
    if (rt::Ref<NSObject> d = sdkInterstitialDelegate_.lock(); didYouNilOutYourDelegateSelector(d.get(), interstitialCall))
        rt::send(d.get(), interstitialCall, interstitial.get(), args...);
    if (rt::Ref<NSObject> d = interstitialDelegate_.lock(); didYouNilOutYourDelegateSelector(d.get(), interstitialCall))
        rt::send(d.get(), interstitialCall, interstitial.get(), args...);
}

void AKDelegateManager::didReceiveAd() {
    deliver([](AKDelegateManager& m) {
        m.tell(AKBannerViewDelegate::adViewDidReceiveAd, AKInterstitialDelegate::interstitialDidReceiveAd);
    });
}

void AKDelegateManager::didFailToReceiveAdWithError(NSError* error) {
    // The closure owns a reference to the error until the delivery is over.
    rt::Ref<NSError> kept(error);
    deliver([kept](AKDelegateManager& m) {
        m.tell<NSError*>(AKBannerViewDelegate::adViewDidFailToReceiveAdWithError,
                         AKInterstitialDelegate::interstitialDidFailToReceiveAdWithError, kept.get());
    });
}

void AKDelegateManager::willPresentScreen() {
    deliver([](AKDelegateManager& m) {
        m.tell(AKBannerViewDelegate::adViewWillPresentScreen, AKInterstitialDelegate::interstitialWillPresentScreen);
    });
}

void AKDelegateManager::willDismissScreen() {
    deliver([](AKDelegateManager& m) {
        m.tell(AKBannerViewDelegate::adViewWillDismissScreen, AKInterstitialDelegate::interstitialWillDismissScreen);
    });
}

void AKDelegateManager::didDismissScreen() {
    deliver([](AKDelegateManager& m) {
        m.tell(AKBannerViewDelegate::adViewDidDismissScreen, AKInterstitialDelegate::interstitialDidDismissScreen);
    });
}

void AKDelegateManager::willLeaveApplication() {
    deliver([](AKDelegateManager& m) {
        m.tell(AKBannerViewDelegate::adViewWillLeaveApplication, AKInterstitialDelegate::interstitialWillLeaveApplication);
    });
}

void AKDelegateManager::adViewDidReceiveAppEventWithInfo(UIView* adView, NSString* name, NSString* info) {
    // The sender is passed exactly as given, not taken from the stored ad view.
    rt::Ref<NSObject> d = appEventDelegate_.lock();
    if (didYouNilOutYourDelegateSelector(d.get(), AKAppEventDelegate::adViewDidReceiveAppEventWithInfo))
        rt::send(d.get(), AKAppEventDelegate::adViewDidReceiveAppEventWithInfo, adView, name, info);
}

void AKDelegateManager::interstitialDidReceiveAppEventWithInfo(NSObject* interstitial, NSString* name, NSString* info) {
    rt::Ref<NSObject> d = appEventDelegate_.lock();
    if (didYouNilOutYourDelegateSelector(d.get(), AKAppEventDelegate::interstitialDidReceiveAppEventWithInfo))
        rt::send(d.get(), AKAppEventDelegate::interstitialDidReceiveAppEventWithInfo, interstitial, name, info);
}

void AKDelegateManager::didActivateAd() {
    rt::Ref<NSObject> d = swipeDelegate_.lock();
    // The swipe calls send the stored banner view, which is nil once it has gone.
    rt::Ref<UIView> view(adView());
    if (didYouNilOutYourDelegateSelector(d.get(), AKSwipeableBannerViewDelegate::adViewDidActivateAd))
        rt::send(d.get(), AKSwipeableBannerViewDelegate::adViewDidActivateAd, view.get());
}

void AKDelegateManager::didDeactivatedAd() {
    rt::Ref<NSObject> d = swipeDelegate_.lock();
    rt::Ref<UIView> view(adView());
    if (didYouNilOutYourDelegateSelector(d.get(), AKSwipeableBannerViewDelegate::adViewDidDeactivateAd))
        rt::send(d.get(), AKSwipeableBannerViewDelegate::adViewDidDeactivateAd, view.get());
}
