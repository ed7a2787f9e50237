// A progress overlay laid over a host view or a window: it covers the host and draws in its
// centre a translucent rounded box with an indicator (spinner, pie, ring, a caller's view or
// none), a bold one-line label and an optional multi-line details label. It shows and hides with
// a fade or a zoom, can wait a grace time before showing and stay a minimum time once shown, and
// can run work on a detached thread or a dispatch queue while it shows, hiding when the work ends.
//
// show:, hide:, the layout, the drawing and the class operations run on the main thread. The
// properties may be set from any thread (each is read and written under one lock); the changes
// that need the interface are carried to the main thread without waiting, and are dropped when
// the overlay has gone by then. Timers and the work hold the overlay until they end; the host
// owns it otherwise.
#pragma once

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/foundation/NSDate.h"
#include "platform/graphics/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class ProgressHUD;

enum ProgressHUDMode : int {
    ProgressHUDModeIndeterminate = 0,        // a large white activity indicator, spinning
    ProgressHUDModeDeterminate = 1,          // RoundProgressView, pie
    ProgressHUDModeAnnularDeterminate = 2,   // RoundProgressView, ring
    ProgressHUDModeCustomView = 3,           // customView
    ProgressHUDModeText = 4,                 // no indicator
};

enum ProgressHUDAnimation : int {
    ProgressHUDAnimationFade = 0,
    ProgressHUDAnimationZoomOut = 1,  // shows shrinking from 1.5, hides shrinking to 0.5
    ProgressHUDAnimationZoomIn = 2,   // shows growing from 0.5, hides growing to 1.5
};

// The delegate's contract (optional, sent only when implemented).
namespace ProgressHUDDelegate {
extern const rt::Sel<void(ProgressHUD*)> hudWasHidden;  // "hudWasHidden:"
}

class ProgressHUD : public UIView {
    TN_DECLARE_CLASS(ProgressHUD, UIView)
public:
    // Refused: a progress HUD is made over its view.
    ProgressHUD* initWithCoder(NSCoder* coder) override;

    // The host's overlays
    static rt::Ref<ProgressHUD> showHUDAddedToAnimated(UIView* view, bool animated);
    static bool hideHUDForViewAnimated(UIView* view, bool animated);
    static NSUInteger hideAllHUDsForViewAnimated(UIView* view, bool animated);
    // The topmost direct subview that is an overlay; null for none.
    static ProgressHUD* HUDForView(UIView* view);
    static std::vector<rt::Ref<ProgressHUD>> allHUDsForView(UIView* view);

    // Making: the host's bounds as frame (zero without a host); a window's overlay also takes the
    // interface orientation.
    ProgressHUD* initWithFrame(CGRect frame) override;
    ProgressHUD* initWithView(UIView* view);
    ProgressHUD* initWithWindow(UIWindow* window);

    // Showing and hiding
    void show(bool animated);
    void hide(bool animated);
    // hide: on the current run loop after the delay; cannot be cancelled.
    void hideAfterDelay(bool animated, double delay);

    // Work while showing: the selector on a detached thread, or the closure on a queue (the
    // global queue of default priority unless given); either ends with cleanUp on the main thread.
    void showWhileExecutingOnTargetWithObjectAnimated(rt::Sel<void(NSObject*)> method, NSObject* target,
                                                      NSObject* object, bool animated);
    void showAnimatedWhileExecutingBlockOnQueueCompletionBlock(bool animated, std::function<void()> block,
                                                               dispatch_queue_t queue,
                                                               std::function<void()> completion);
    void showAnimatedWhileExecutingBlock(bool animated, std::function<void()> block);
    void showAnimatedWhileExecutingBlockCompletionBlock(bool animated, std::function<void()> block,
                                                        std::function<void()> completion);
    void showAnimatedWhileExecutingBlockOnQueue(bool animated, std::function<void()> block, dispatch_queue_t queue);

    // Properties (any thread). Those marked * take visible effect on the main thread.
    int mode() const;
    void setMode(int mode);  // *
    int animationType() const;
    void setAnimationType(int type);
    rt::Ref<NSObject> delegate() const;
    void setDelegate(NSObject* delegate);
    float opacity() const;
    void setOpacity(float opacity);
    rt::Ref<UIColor> color() const;
    void setColor(UIColor* color);
    rt::Ref<UIFont> labelFont() const;
    void setLabelFont(UIFont* font);  // *
    rt::Ref<UIFont> detailsLabelFont() const;
    void setDetailsLabelFont(UIFont* font);  // *
    std::string labelText() const;
    void setLabelText(const std::string& text);  // *
    std::string detailsLabelText() const;
    void setDetailsLabelText(const std::string& text);  // *
    rt::Ref<UIView> indicator() const;
    rt::Ref<UIView> customView() const;
    void setCustomView(UIView* view);  // *
    float xOffset() const;
    void setXOffset(float offset);
    float yOffset() const;
    void setYOffset(float offset);
    float margin() const;
    void setMargin(float margin);
    CGSize minSize() const;
    void setMinSize(CGSize size);
    bool isSquare() const;
    void setSquare(bool square);
    bool dimBackground() const;
    void setDimBackground(bool dim);
    float graceTime() const;
    void setGraceTime(float seconds);
    float minShowTime() const;
    void setMinShowTime(float seconds);
    rt::Ref<NSTimer> graceTimer() const;
    rt::Ref<NSTimer> minShowTimer() const;
    bool taskInProgress() const;
    void setTaskInProgress(bool running);
    bool removeFromSuperViewOnHide() const;
    void setRemoveFromSuperViewOnHide(bool remove);
    rt::Ref<NSDate> showStarted() const;
    float progress() const;
    void setProgress(float progress);  // *
    CGSize size() const;
    std::function<void()> completionBlock() const;
    void setCompletionBlock(std::function<void()> block);

    // The two labels (read-outs for the screens' tests).
    UILabel* label() const noexcept { return label_.get(); }
    UILabel* detailsLabel() const noexcept { return detailsLabel_.get(); }

    // View hooks
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;

    ProgressHUD() = default;
    ~ProgressHUD() override;

private:
    void setupLabels();
    void updateIndicators();
    // A change of an observed property: applied at once on the main thread, else handed to it.
    void propertyChanged(const char* key);
    void applyChange(const std::string& key);
    void handleGraceTimer();
    void handleMinShowTimer();
    void showUsingAnimation(bool animated);
    void hideUsingAnimation(bool animated);
    void animationFinished();
    void done();
    void launchExecution();
    void cleanUp();
    void deviceOrientationDidChange();
    void setTransformForCurrentOrientation(bool animated);
    void setIndicator(UIView* view);

    mutable std::mutex lock_;
    int mode_ = ProgressHUDModeIndeterminate;
    int animationType_ = ProgressHUDAnimationFade;
    rt::Weak<NSObject> delegate_;
    float opacity_ = 0.8f;
    rt::Ref<UIColor> color_;
    rt::Ref<UIFont> labelFont_, detailsLabelFont_;
    std::string labelText_, detailsLabelText_;
    rt::Ref<UIView> indicator_, customView_;
    // The indicator cleanUp let go of, taken out of the overlay when the hide is done.
    rt::Ref<UIView> releasedIndicator_;
    float xOffset_ = 0, yOffset_ = 0, margin_ = 20;
    CGSize minSize_{0, 0};
    bool square_ = false, dimBackground_ = false;
    float graceTime_ = 0, minShowTime_ = 0;
    rt::Ref<NSTimer> graceTimer_, minShowTimer_;
    bool taskInProgress_ = false, removeFromSuperViewOnHide_ = false;
    rt::Ref<NSDate> showStarted_;
    float progress_ = 0;
    CGSize size_{0, 0};
    std::function<void()> completionBlock_;

    bool useAnimation_ = false;
    std::optional<rt::Sel<void(NSObject*)>> methodForExecution_;
    rt::Ref<NSObject> targetForExecution_, objectForExecution_;
    rt::Ref<UILabel> label_, detailsLabel_;
    CGAffineTransform rotationTransform_ = CGAffineTransformIdentity;
    rt::Ref<NSObject> orientationObserver_;
};
