// A row of dots, one per page, the current page's dot lit. A tap on the left or right half of
// the control moves to the previous or next page and sends value changed (with
// defersCurrentPageDisplay the dots keep showing the old page until updateCurrentPageDisplay).
// A single page shows nothing when hidesForSinglePage is set. Main thread only.
#pragma once

#include "platform/uikit/UIControl.h"

class UIPageControl : public UIControl {
    TN_DECLARE_CLASS(UIPageControl, UIControl)
public:
    // Pages (the current page is kept within them)
    NSInteger numberOfPages() const noexcept { return numberOfPages_; }
    void setNumberOfPages(NSInteger pages);
    NSInteger currentPage() const noexcept { return currentPage_; }
    void setCurrentPage(NSInteger page);
    bool hidesForSinglePage() const noexcept { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool on);
    bool defersCurrentPageDisplay() const noexcept { return defers_; }
    void setDefersCurrentPageDisplay(bool on) { defers_ = on; }
    void updateCurrentPageDisplay();
    // The page the dots show.
    NSInteger displayedPage() const noexcept { return displayedPage_; }

    // Look
    UIColor* pageIndicatorTintColor() const noexcept { return dotTint_.get(); }
    void setPageIndicatorTintColor(UIColor* color);
    UIColor* currentPageIndicatorTintColor() const noexcept { return currentDotTint_.get(); }
    void setCurrentPageIndicatorTintColor(UIColor* color);

    // The room the dots of `pages` pages take.
    CGSize sizeForNumberOfPages(NSInteger pages) const;
    CGSize sizeThatFits(CGSize size) override;
    void drawRect(CGRect rect) override;

    void endTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event) override;

    UIPageControl() = default;
    ~UIPageControl() override;

protected:
    // The set-up of every initialiser (see UIView).
    void commonInit() override;
    unsigned ownGestures() const override { return OwnTap; }

private:
    NSInteger numberOfPages_ = 0, currentPage_ = 0, displayedPage_ = 0;
    bool hidesForSinglePage_ = false, defers_ = false;
    rt::Ref<UIColor> dotTint_, currentDotTint_;
};
