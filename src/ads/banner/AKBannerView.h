// The banner a host application puts in its views: it shows banner ads of one size and keeps
// everything but the view itself in its slot controller (AKObjectPrivate), which the
// private-object table holds under the banner. A banner is either invisible or fully opaque.
// PUBBannerView adds the sizes the server may choose from, a size delegate, application events
// and manual impressions; PUBSwipeableBannerView lays an activation overlay over every ad.
// Main thread; the delegates and the root controller are not retained.
#pragma once

#include "ads/request/AKAdSize.h"
#include "platform/uikit/UIView.h"

class AKObjectPrivate;
class AKWebView;
class NSArray;
class NSString;
class UIViewController;

namespace rt {
class Protocol;
}

// The size delegate's one call.
namespace AKAdSizeDelegate {
extern const rt::Sel<void(UIView*, AKAdSize)> adViewWillChangeAdSizeTo;  // "adView:willChangeAdSizeTo:"
rt::Protocol* protocol();
}  // namespace AKAdSizeDelegate

class AKBannerView : public UIView {
    TN_DECLARE_CLASS(AKBannerView, UIView)
public:
    // Making: the size of the frame; nil (and a log line) for an invalid ad size.
    UIView* initWithFrame(CGRect frame) override;
    AKBannerView* initWithAdSize(AKAdSize size);
    AKBannerView* initWithAdSizeOrigin(AKAdSize size, CGPoint origin);
    // Clear background and the slot.
    virtual void commonInitializer();
    // A banner from an interface file (made by the view's initWithCoder, without a slot): the
    // common set-up, then a banner type of the frame's size for the slot, without loading.
    void awakeFromNib() override;

    AKObjectPrivate* privateObject() const;

    // The ad size
    AKAdSize adSize() const;
    void setAdSize(AKAdSize size);
    // An invalid size is refused with a log line; the frame takes the size's CGSize.
    void setAdSizeAndReload(AKAdSize size, bool reload);
    CGSize intrinsicContentSize() const;
    void setFrame(CGRect frame) override;
    void setBounds(CGRect bounds) override;
    // 0 stays 0; anything else is 1.
    void setAlpha(CGFloat alpha) override;

    // Forwarded to the slot
    NSString* adUnitID() const;
    void setAdUnitID(const NSString* adUnitID);
    UIViewController* rootViewController() const;
    void setRootViewController(UIViewController* controller);
    NSObject* delegate() const;
    void setDelegate(NSObject* delegate);
    bool hasAutoRefreshed() const;
    UIView* mediatedAdView() const;
    AKWebView* webView() const;

    // Without a root controller: a log line and error 0 to the delegate.
    void loadRequest(NSObject* request);

    // The sizes the server may choose from: none here (PUBBannerView has them).
    virtual NSArray* validAdSizes() const { return nullptr; }
    virtual bool answersValidAdSizes() const { return false; }

    AKBannerView() noexcept = default;
    ~AKBannerView() override;

protected:
    // Sets the frame without deriving an ad size from it.
    void setBaseFrame(CGRect frame) { UIView::setFrame(frame); }
    void registerSlot(AKObjectPrivate* slot);
};

class PUBBannerView : public AKBannerView {
    TN_DECLARE_CLASS(PUBBannerView, AKBannerView)
public:
    NSObject* adSizeDelegate() const;
    void setAdSizeDelegate(NSObject* delegate);
    NSObject* appEventDelegate() const;
    void setAppEventDelegate(NSObject* delegate);
    bool enableManualImpressions() const;
    void setEnableManualImpressions(bool enabled);
    // Takes the size without a new request.
    void resize(AKAdSize size) { setAdSizeAndReload(size, false); }
    // Pings the manual impression URLs of the current ad.
    void recordImpression();

    NSArray* validAdSizes() const override { return validAdSizes_.get(); }
    bool answersValidAdSizes() const override { return true; }
    void setValidAdSizes(NSArray* sizes);

    PUBBannerView() noexcept = default;
    ~PUBBannerView() override;

private:
    rt::Ref<NSArray> validAdSizes_;
};

class PUBSwipeableBannerView : public PUBBannerView {
    TN_DECLARE_CLASS(PUBSwipeableBannerView, PUBBannerView)
public:
    void commonInitializer() override;
    NSObject* swipeDelegate() const;
    void setSwipeDelegate(NSObject* delegate);

    PUBSwipeableBannerView() noexcept = default;
};
