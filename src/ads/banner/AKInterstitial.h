// A one-shot full-screen ad: loaded once, presented once from the host's controller, and used
// up after that (or after a misuse): every later load or presentation answers error 6. Its
// slot controller lives in the private-object table under it; the view controller that shows
// its own ads is handed over at presentation. PUBInterstitial adds application events.
//
// AKInterstitialAppController is the splash: the launch image covers the window at once, the
// status bar is hidden and a time-out runs; a received ad is presented over the splash, and
// when it goes (or on no fill, any failure or the time-out) the window, its root controller
// and the status bar come back. It keeps itself alive until it has restored the window.
// Main thread; delegates are not retained.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"
#include "platform/uikit/UIViewController.h"

#include <vector>

class AKObjectPrivate;
class AKWebAppViewController;
class NSError;
class NSNotification;
class NSString;
class NSTimer;
class UIImage;
class UIImageView;
class UIView;
class UIWindow;

class AKInterstitial : public NSObject {
    TN_DECLARE_CLASS(AKInterstitial, NSObject)
public:
    rt::Ref<AKInterstitial> init();

    AKObjectPrivate* privateObject() const;
    // The slot shuts down for good.
    void cancel();

    NSString* adUnitID() const;
    void setAdUnitID(const NSString* adUnitID);
    NSObject* delegate() const;
    void setDelegate(NSObject* delegate);
    bool isReady() const;
    bool hasBeenUsed() const noexcept { return hasBeenUsed_; }
    NSObject* request() const noexcept { return request_.get(); }
    void setRequest(NSObject* request) { request_ = rt::Ref<NSObject>(request); }
    AKWebAppViewController* viewController() const noexcept { return viewController_.get(); }

    // Loading and presenting
    void loadRequest(NSObject* request);
    void presentFromRootViewController(UIViewController* controller);
    // The splash path: a timeout of "applicationTimeout" (else 5 s), whole seconds.
    void loadAndDisplayRequestUsingWindowInitialImage(NSObject* request, UIWindow* window, UIImage* image);

    // Failures of its own
    void sendInterstitialError(NSError* error);
    void sendInterstitialUsageError();
    // The ad's own page asked to open something: the slot stops what it was doing.
    void webAction(NSNotification* notification);

    AKInterstitial() noexcept;
    ~AKInterstitial() override;

private:
    bool hasBeenUsed_{false};
    rt::Ref<NSObject> request_;
    rt::Ref<AKWebAppViewController> viewController_;
    rt::Ref<NSObject> webActionObserver_;
};

class PUBInterstitial : public AKInterstitial {
    TN_DECLARE_CLASS(PUBInterstitial, AKInterstitial)
public:
    NSObject* appEventDelegate() const;
    void setAppEventDelegate(NSObject* delegate);

    PUBInterstitial() noexcept = default;
};

class AKInterstitialAppController : public UIViewController {
    TN_DECLARE_CLASS(AKInterstitialAppController, UIViewController)
public:
    AKInterstitialAppController* initWithWindowImageTimeoutInterstitial(UIWindow* window, UIImage* image, int32_t seconds,
                                                                       AKInterstitial* interstitial);

    void timeout(NSTimer* timer);
    void removeSelfAsDelegate();
    void restoreWindowAndRelease();

    // The splash turns, but only to portrait: it stays upright.
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) override { return orientation == 1; }
    bool shouldAutorotate() override { return true; }
    NSUInteger supportedInterfaceOrientations() override { return 2; }

    // The interstitial's delegate (runtime methods)
    void interstitialDidReceiveAd(NSObject* interstitial);
    void interstitialDidFailToReceiveAdWithError(NSObject* interstitial, NSError* error);
    void interstitialWillDismissScreen(NSObject* interstitial);

    // The window's root controller before the splash, put back when the splash goes.
    UIViewController* originalRootViewController() const noexcept { return originalRootViewController_.get(); }
    void setOriginalRootViewController(UIViewController* controller);
    NSTimer* timer() const noexcept { return timeout_.get(); }
    UIImageView* imageView() const noexcept { return imageView_.get(); }

    AKInterstitialAppController() noexcept;
    ~AKInterstitialAppController() override;

private:
    rt::Ref<AKInterstitial> interstitial_;
    rt::Weak<UIWindow> window_;
    std::vector<rt::Ref<UIView>> storedUserViews_;
    rt::Ref<UIImageView> imageView_;
    rt::Ref<NSTimer> timeout_;
    bool hideStatusBar_{false};
    rt::Ref<UIViewController> originalRootViewController_;
    // Its hold on itself until the window is back.
    rt::Ref<AKInterstitialAppController> selfHold_;
};
