/*
 * Builds the compose card's view tree and passes its two bar-button presses on to a weakly held
 * view-controller delegate. initWithFrame makes the bar, the text view inside a clipping container
 * and the hidden attachment thumbnail. The controller later resizes and shows these parts, and
 * layoutSubviews copies the delegate's title into the bar on every layout pass.
 */
#include "support/widgets/compose/ComposeSheetView.h"

#include "platform/foundation/NSBundle.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIBarButtonItem.h"

namespace ComposeSheetViewDelegate {
const rt::Sel<void()> cancelButtonPressed("cancelButtonPressed");
const rt::Sel<void()> postButtonPressed("postButtonPressed");
}  // namespace ComposeSheetViewDelegate

// Binds each selector to its member function, so the bar buttons, whose target is this view, reach
// cancelButtonPressed and postButtonPressed when their action is sent by selector.
TN_DEFINE_CLASS(ComposeSheetView) {
    b.method<&ComposeSheetView::cancelButtonPressed>(ComposeSheetViewDelegate::cancelButtonPressed);
    b.method<&ComposeSheetView::postButtonPressed>(ComposeSheetViewDelegate::postButtonPressed);
}

ComposeSheetView* ComposeSheetView::initWithCoder(NSCoder* coder) {
    return refuseArchive(coder, "the compose sheet is made by its controller");
}

ComposeSheetView* ComposeSheetView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    const CGFloat w = frame.size.width, h = frame.size.height;
    setBackgroundColor(UIColor::whiteColor());

    // The bar is fixed at 44 points tall, and the container below starts at the same 44, so the
    // two never overlap at creation.
    navigationBar_ = UIView::make<UINavigationBar>(CGRectMake(0, 0, w, 44));
    navigationBar_->setAutoresizingMask(UIViewAutoresizing(UIViewAutoresizingFlexibleWidth |
                                                           UIViewAutoresizingFlexibleRightMargin |
                                                           UIViewAutoresizingFlexibleBottomMargin));
    navigationItem_ = UINavigationItem::alloc();
    navigationItem_->initWithTitle("");
    rt::Ref<UIBarButtonItem> cancel = UIBarButtonItem::alloc();
    cancel->initWithTitleStyleTargetAction(NSLocalizedString("Cancel", "")->utf8(), UIBarButtonItemStyleBordered, this,
                                           ComposeSheetViewDelegate::cancelButtonPressed);
    rt::Ref<UIBarButtonItem> post = UIBarButtonItem::alloc();
    post->initWithTitleStyleTargetAction(NSLocalizedString("Post", "")->utf8(), UIBarButtonItemStyleBordered, this,
                                         ComposeSheetViewDelegate::postButtonPressed);
    navigationItem_->setLeftBarButtonItem(cancel.get());
    navigationItem_->setRightBarButtonItem(post.get());
    navigationBar_->pushNavigationItemAnimated(navigationItem_.get(), false);

    // The text view is 3 points shorter than its container (h - 47 against h - 44). A 202-point
    // card gives a container 158 tall holding a text view 155 tall.
    textViewContainer_ = UIView::make(CGRectMake(0, 44, w, h - 44));
    textViewContainer_->setClipsToBounds(true);
    textViewContainer_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    textView_ = UIView::make<ComposeTextView>(CGRectMake(0, 0, w, h - 47));
    textView_->setBackgroundColor(UIColor::whiteColor());
    textView_->setFont(UIFont::systemFontOfSize(15).get());
    textView_->setContentInset(UIEdgeInsetsMake(0, 0, 20, 0));
    textView_->setBounces(true);
    textViewContainer_->addSubview(textView_.get());

    // The thumbnail sits 84 points in from the right edge and 10 below the bar. The 72-point image
    // is inset 6 from the left and 2 from the top, and the frame picture is added after it so it
    // draws over the image.
    attachmentView_ = UIView::make(CGRectMake(w - 84, 54, 84, 79));
    attachmentView_->setHidden(true);
    attachmentImageView_ = UIView::make<UIImageView>(CGRectMake(6, 2, 72, 72));
    attachmentImageView_->layer()->setCornerRadius(3.0);
    attachmentImageView_->setClipsToBounds(true);
    attachmentView_->addSubview(attachmentImageView_.get());
    attachmentContainerView_ = UIView::make<UIImageView>(attachmentView_->bounds());
    attachmentContainerView_->setImage(UIImage::imageNamed("ComposeViewController.bundle/AttachmentFrame").get());
    attachmentView_->addSubview(attachmentContainerView_.get());

    // The order of adding sets the stacking: the bar goes last, so it lies above both the text
    // container and the thumbnail.
    addSubview(textViewContainer_.get());
    addSubview(attachmentView_.get());
    addSubview(navigationBar_.get());
    return this;
}

void ComposeSheetView::layoutSubviews() {
    UIView::layoutSubviews();
    // Without a live delegate the bar keeps whatever title it had, which is empty at first.
    if (rt::Ref<UIViewController> d = delegate_.lock()) navigationItem_->setTitle(d->title());
}

void ComposeSheetView::cancelButtonPressed() {
    // The weak delegate is locked into a strong reference so it stays alive for the send; if the
    // controller is already gone, d holds nothing.
    rt::Ref<UIViewController> d = delegate_.lock();
    rt::sendIfResponds(d.get(), ComposeSheetViewDelegate::cancelButtonPressed);
}

void ComposeSheetView::postButtonPressed() {
    rt::Ref<UIViewController> d = delegate_.lock();
    rt::sendIfResponds(d.get(), ComposeSheetViewDelegate::postButtonPressed);
}
