// A modal sheet for writing a short text before it is posted: a darkened radial backdrop and, over
// it, a white rounded card with a shadow that slides up from the bottom into the space above the
// keyboard. The card holds a bar (the controller's title, "Cancel", "Post"), a ruled text view and
// an optional attachment thumbnail with a paper clip. Either button tells the delegate, then the
// completion closure, and the sheet leaves by itself in 0.5 s: the card slides down in 0.4 s while
// the backdrop clears from 0.1 s on, and then the platform dismisses it without animation. Only
// the first press counts: a second one during the exit is ignored (the settings screen would
// otherwise post to VK twice).
//
// Main thread only. The delegate is not retained; the completion closure is kept until the
// controller goes.
#pragma once

#include "platform/runtime/Selector.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIViewController.h"
#include "support/widgets/compose/ComposeBackgroundView.h"
#include "support/widgets/compose/ComposeSheetView.h"

#include <functional>
#include <string>

class ComposeViewController;

enum ComposeResult : NSInteger {
    ComposeResultCancelled = 0,
    ComposeResultPosted = 1,
};

// What the delegate hears (optional).
namespace ComposeViewControllerDelegate {
extern const rt::Sel<void(ComposeViewController*, NSInteger)> composeViewControllerDidFinishWithResult;  // "composeViewController:didFinishWithResult:"
}

class ComposeViewController : public UIViewController {
    TN_DECLARE_CLASS(ComposeViewController, UIViewController)
public:
    // Making: the card exists from here on, so text and title can be set before the view loads.
    ComposeViewController* init() override;
    ComposeViewController* initWithNibNameBundle(const std::string& nibName, NSObject* bundle) override;
    // The screen's width across the current orientation, truncated.
    static int currentWidth();

    // What the sheet shows
    std::string text() const;
    void setText(const std::string& text);
    bool hasAttachment() const noexcept { return hasAttachment_; }
    // Takes effect at the next layout.
    void setHasAttachment(bool has) { hasAttachment_ = has; }
    UIImage* attachmentImage() const noexcept { return attachmentImage_.get(); }
    void setAttachmentImage(UIImage* image);
    int cornerRadius() const noexcept { return cornerRadius_; }
    void setCornerRadius(int radius) { cornerRadius_ = radius; }
    // The card's own bar and item (the controller's platform navigation item is not used).
    UINavigationItem* sheetNavigationItem() const { return sheetView_->navigationItem(); }
    UINavigationBar* navigationBar() const { return sheetView_->navigationBar(); }

    // Who hears the outcome: the delegate first (not retained), then the closure.
    NSObject* delegate() const { return delegate_.lock().get(); }
    void setDelegate(NSObject* delegate) { delegate_ = delegate; }
    const std::function<void(ComposeResult)>& completionHandler() const noexcept { return completionHandler_; }
    void setCompletionHandler(std::function<void(ComposeResult)> handler) { completionHandler_ = std::move(handler); }

    // The screen's life
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    // Places the card for an orientation in a view of the given size (integers, as the sheet lays out).
    void layoutWithOrientationWidthHeight(UIInterfaceOrientation orientation, int width, int height);
    void willAnimateRotationToInterfaceOrientationDuration(UIInterfaceOrientation orientation, double duration);

    // The bar buttons (through the card)
    void cancelButtonPressed();
    void postButtonPressed();
    // The sheet's own exit; both arguments are ignored: it always animates, and the given
    // completion never runs.
    void dismissViewControllerAnimatedCompletion(bool animated, std::function<void()> completion) override;

    // Orientation: all four offered, none taken while shown, portrait alone accepted.
    NSUInteger supportedInterfaceOrientations() override;
    bool shouldAutorotate() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) override;

    // The parts (for tests and the screens' tests)
    ComposeSheetView* sheetView() const noexcept { return sheetView_.get(); }
    ComposeBackgroundView* backgroundView() const noexcept { return backgroundView_.get(); }
    UIView* backView() const noexcept { return backView_.get(); }
    UIView* containerView() const noexcept { return containerView_.get(); }
    UIImageView* paperclipView() const noexcept { return paperclipView_.get(); }

    ComposeViewController() = default;

private:
    void report(ComposeResult result);

    rt::Ref<ComposeSheetView> sheetView_;
    rt::Ref<ComposeBackgroundView> backgroundView_;
    rt::Ref<UIView> backView_, containerView_;
    rt::Ref<UIImageView> paperclipView_;
    bool hasAttachment_ = false;
    rt::Ref<UIImage> attachmentImage_;
    rt::Weak<NSObject> delegate_;
    int cornerRadius_ = 10;
    std::function<void(ComposeResult)> completionHandler_;
    // A button has reported; the sheet is on its way out.
    bool finished_ = false;
};
