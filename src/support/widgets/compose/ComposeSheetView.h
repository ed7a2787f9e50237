// The compose sheet's white card: a navigation bar (the controller's title, "Cancel" on the left,
// "Post" on the right), the ruled text view in a clipping container, and a hidden attachment
// thumbnail in a picture frame at the top right. The bar buttons report to the delegate (the
// controller, not retained) when it listens. Main thread only.
#pragma once

#include "platform/runtime/Selector.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIViewController.h"
#include "support/widgets/compose/ComposeTextView.h"

// What the card tells its delegate (each only when the delegate responds to it).
namespace ComposeSheetViewDelegate {
extern const rt::Sel<void()> cancelButtonPressed;  // "cancelButtonPressed"
extern const rt::Sel<void()> postButtonPressed;    // "postButtonPressed"
}

class ComposeSheetView : public UIView {
    TN_DECLARE_CLASS(ComposeSheetView, UIView)
public:
    // Refused: the compose sheet is made by its controller.
    ComposeSheetView* initWithCoder(NSCoder* coder) override;

    ComposeSheetView* initWithFrame(CGRect frame) override;

    // The delegate: a view controller (not retained) whose title the bar shows.
    UIViewController* delegate() const { return delegate_.lock().get(); }
    void setDelegate(UIViewController* delegate) { delegate_ = delegate; }

    // The bar buttons' targets
    void cancelButtonPressed();
    void postButtonPressed();

    // The parts
    UIImageView* attachmentContainerView() const noexcept { return attachmentContainerView_.get(); }
    UIView* attachmentView() const noexcept { return attachmentView_.get(); }
    UIImageView* attachmentImageView() const noexcept { return attachmentImageView_.get(); }
    UINavigationItem* navigationItem() const noexcept { return navigationItem_.get(); }
    UINavigationBar* navigationBar() const noexcept { return navigationBar_.get(); }
    UIView* textViewContainer() const noexcept { return textViewContainer_.get(); }
    ComposeTextView* textView() const noexcept { return textView_.get(); }

    void layoutSubviews() override;

    ComposeSheetView() = default;

private:
    rt::Ref<UIImageView> attachmentContainerView_;
    rt::Ref<UIView> attachmentView_;
    rt::Weak<UIViewController> delegate_;
    rt::Ref<UIImageView> attachmentImageView_;
    rt::Ref<UINavigationItem> navigationItem_;
    rt::Ref<UINavigationBar> navigationBar_;
    rt::Ref<UIView> textViewContainer_;
    rt::Ref<ComposeTextView> textView_;
};
