/*
 * Builds, on the first layout, a paging scroll view one page size wide and centred in this view.
 * Clipping is off so that neighbouring pages show at its sides, and two gradient layers can be
 * added for shading. The delegate is held weakly; it gives the page count once and then each page
 * view on demand. scrollViewPages_ keeps one slot per page: loadPage fills a slot and
 * didReceiveMemoryWarning empties it. Every scroll works out the current page, loads it and its
 * two neighbours, and reports the page to the delegate if the delegate answers.
 */
#include "support/widgets/preview/PreviewScrollView.h"

#include "platform/runtime/Runtime.h"
#include "platform/graphics/CAGradientLayer.h"
#include "platform/graphics/CATransaction.h"
#include "platform/runtime/Send.h"

#include <cmath>

namespace PreviewScrollViewDelegate {
const rt::Sel<UIView*(PreviewScrollView*, NSInteger)> viewForItemAtIndex("viewForItemAtIndex:index:");
const rt::Sel<NSInteger(PreviewScrollView*)> itemCount("itemCount:");
const rt::Sel<void(NSInteger)> scrollViewDidScrolltoPage("scrollViewDidScrolltoPage:");
}  // namespace PreviewScrollViewDelegate

TN_DEFINE_CLASS(PreviewScrollView) {
    b.adopt(UIScrollViewDelegate::protocol());
    b.method<&PreviewScrollView::scrollViewDidScroll>(UIScrollViewDelegate::scrollViewDidScroll);
}

PreviewScrollView::~PreviewScrollView() {
    // Clears the inner scroll view's delegate so that it stops calling back into this view once
    // the view is gone.
    if (scrollView_) scrollView_->setDelegate(nullptr);
}

PreviewScrollView* PreviewScrollView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    firstLayout_ = true;
    dropShadow_ = true;
    return this;
}

// Resets the flags so that a view loaded from an interface file builds its row at its next layout,
// the same as one made in code.
void PreviewScrollView::awakeFromNib() {
    firstLayout_ = true;
    dropShadow_ = true;
}

PreviewScrollView* PreviewScrollView::initWithFrameAndPageSize(CGRect frame, CGSize pageSize) {
    initWithFrame(frame);
    setPageSize(pageSize);
    return this;
}

rt::Ref<CAGradientLayer> PreviewScrollView::shadowAsInverse(bool inverse) {
    rt::Ref<CAGradientLayer> shadow = CAGradientLayer::layer();
    // Goes from black at half alpha to fully clear; inverse swaps the two ends.
    rt::Ref<CGColor> dark = CGColor::createGray(0, 0.5), clear = CGColor::createGray(0, 0);
    if (inverse)
        shadow->setColors({clear, dark});
    else
        shadow->setColors({dark, clear});
    return shadow;
}

void PreviewScrollView::layoutSubviews() {
    // The row is built once. Later layouts, such as after a bounds change, leave it as first
    // built.
    if (!firstLayout_) return;
    const CGFloat w = bounds().size.width, h = bounds().size.height;
    if (dropShadow_) {
        CATransaction::begin();
        // Implicit actions are turned off so that the inserted layers appear without animating in.
        CATransaction::setDisableActions(true);
        rt::Ref<CAGradientLayer> top = shadowAsInverse(false), bottom = shadowAsInverse(true);
        top->setFrame(CGRectMake(0, 0, w, 0));
        bottom->setFrame(CGRectMake(0, h, w, 0));
        // Index 0 places the shading beneath every subview.
        layer()->insertSublayerAtIndex(top.get(), 0);
        layer()->insertSublayerAtIndex(bottom.get(), 0);
        CATransaction::commit();
    }
    scrollView_ = UIView::make<UIScrollView>(
        CGRectMake((w - pageWidth_) / 2, (h - pageHeight_) / 2, pageWidth_, pageHeight_));
    scrollView_->setClipsToBounds(false);
    scrollView_->setPagingEnabled(true);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setDelegate(this);
    addSubview(scrollView_.get());

    rt::Ref<NSObject> delegate = delegate_.lock();
    // The count is asked for only here. A missing delegate or a negative count gives no pages.
    NSInteger count = delegate ? rt::send(delegate.get(), PreviewScrollViewDelegate::itemCount, this) : 0;
    scrollViewPages_.assign(size_t(std::max<NSInteger>(count, 0)), nullptr);
    scrollView_->setContentSize(
        {CGFloat(scrollViewPages_.size()) * scrollView_->frame().size.width, scrollView_->frame().size.height});
    // Only the first two pages load now; the rest arrive as scrolling brings them near.
    loadPage(0);
    loadPage(1);
    firstLayout_ = false;
}

void PreviewScrollView::loadPage(NSInteger index) {
    // Indices out of range do nothing, including page - 1 while on the first page.
    if (index < 0 || index >= NSInteger(scrollViewPages_.size())) return;
    rt::Ref<UIView>& slot = scrollViewPages_[size_t(index)];
    if (!slot) {
        rt::Ref<NSObject> delegate = delegate_.lock();
        if (!delegate) return;
        // If the delegate returns a null view, the slot stays empty and the delegate is asked
        // again on the next call.
        slot = rt::Ref<UIView>(rt::send(delegate.get(), PreviewScrollViewDelegate::viewForItemAtIndex, this, index));
        if (!slot) return;
    }
    if (!slot->superview()) {
        CGRect frame = slot->frame();
        // The x origin is the index times the page view's own width.
        frame.origin = {CGFloat(index) * frame.size.width, 0};
        slot->setFrame(frame);
        scrollView_->addSubview(slot.get());
    }
}

NSInteger PreviewScrollView::currentPage() const {
    if (!scrollView_) return 0;
    const CGFloat width = scrollView_->frame().size.width;
    // Without a width the division gives no number; the first page stands.
    if (width == 0) return 0;
    // Switches at the half-way point. With width 300, offset 449 gives floor(299/300)+1 = 1 and
    // offset 450 gives 2. Offset 0 gives floor(-0.5)+1 = 0.
    return NSInteger(std::floor((scrollView_->contentOffset().x - width / 2) / width)) + 1;
}

void PreviewScrollView::scrollViewDidScroll(UIScrollView*) {
    const NSInteger page = currentPage();
    loadPage(page - 1);
    loadPage(page);
    loadPage(page + 1);
    rt::Ref<NSObject> delegate = delegate_.lock();
    if (delegate && delegate->respondsToSelector(PreviewScrollViewDelegate::scrollViewDidScrolltoPage))
        rt::send(delegate.get(), PreviewScrollViewDelegate::scrollViewDidScrolltoPage, page);
}

void PreviewScrollView::didReceiveMemoryWarning() {
    const NSInteger current = currentPage();
    for (size_t i = 0; i < scrollViewPages_.size(); ++i) {
        const NSInteger index = NSInteger(i);
        // Keeps the current page and its neighbours. With current 0 that means pages 0 and 1,
        // since -1 matches no slot.
        if (!scrollViewPages_[i] || (index >= current - 1 && index <= current + 1)) continue;
        scrollViewPages_[i]->removeFromSuperview();
        scrollViewPages_[i] = nullptr;
    }
}

UIView* PreviewScrollView::hitTestWithEvent(CGPoint point, UIEvent* event) {
    UIView* hit = UIView::hitTestWithEvent(point, event);
    // A hit outside the centred scroll view goes to the scroll view instead, so a swipe over a
    // visible neighbour page still pages. Points inside it, or points that hit nothing, keep the
    // normal result.
    if (!hit || !scrollView_ || CGRectContainsPoint(scrollView_->frame(), point)) return hit;
    return scrollView_.get();
}

UIView* PreviewScrollView::pageAtIndex(NSInteger index) const {
    if (index < 0 || index >= NSInteger(scrollViewPages_.size())) return nullptr;
    return scrollViewPages_[size_t(index)].get();
}
