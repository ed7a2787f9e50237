/*
 * Draws a centred row of dots and moves one page per tap. currentPage_ is the selected page and
 * displayedPage_ the lit dot; they part only when a tap lands with defersCurrentPageDisplay set,
 * until updateCurrentPageDisplay copies one to the other. Setters clamp pages into range and ask
 * for a redraw.
 */
#include "platform/uikit/UIPageControl.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UITouch.h"

#include <algorithm>
#include <cmath>

namespace {

// The platform's dots: 7 points wide, 9 apart, in a control 36 high.
constexpr CGFloat kDotDiameter = 7;
constexpr CGFloat kDotGap = 9;
constexpr CGFloat kControlHeight = 36;

}  // namespace

// Registers drawRect with the runtime under the view's drawRect selector.
TN_DEFINE_CLASS(UIPageControl) { b.method<&UIPageControl::drawRect>(UIViewSel::drawRect); }

UIPageControl::~UIPageControl() = default;

void UIPageControl::commonInit() {
    UIControl::commonInit();
    setOpaque(false);
    setContentMode(UIViewContentModeRedraw);
}

void UIPageControl::setNumberOfPages(NSInteger pages) {
    numberOfPages_ = std::max<NSInteger>(0, pages);
    // Both pages are clamped to the new count: with page 4 of 5 and a new count of 3 the page
    // becomes 2. Zero pages gives page 0.
    currentPage_ = std::clamp<NSInteger>(currentPage_, 0, std::max<NSInteger>(0, numberOfPages_ - 1));
    displayedPage_ = std::clamp<NSInteger>(displayedPage_, 0, std::max<NSInteger>(0, numberOfPages_ - 1));
    setNeedsDisplay();
}

void UIPageControl::setCurrentPage(NSInteger page) {
    currentPage_ = displayedPage_ = std::clamp<NSInteger>(page, 0, std::max<NSInteger>(0, numberOfPages_ - 1));
    setNeedsDisplay();
}

void UIPageControl::setHidesForSinglePage(bool on) {
    hidesForSinglePage_ = on;
    setNeedsDisplay();
}

void UIPageControl::updateCurrentPageDisplay() {
    displayedPage_ = currentPage_;
    setNeedsDisplay();
}

void UIPageControl::setPageIndicatorTintColor(UIColor* color) {
    dotTint_ = color;
    setNeedsDisplay();
}

void UIPageControl::setCurrentPageIndicatorTintColor(UIColor* color) {
    currentDotTint_ = color;
    setNeedsDisplay();
}

CGSize UIPageControl::sizeForNumberOfPages(NSInteger pages) const {
    if (pages <= 0) return {0, kControlHeight};
    // Dots and the gaps between them: 3 pages take 3×7 + 2×9 = 39 points wide, 36 high.
    return {CGFloat(pages) * kDotDiameter + CGFloat(pages - 1) * kDotGap, kControlHeight};
}

CGSize UIPageControl::sizeThatFits(CGSize) { return sizeForNumberOfPages(numberOfPages_); }

void UIPageControl::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx || numberOfPages_ == 0 || (hidesForSinglePage_ && numberOfPages_ == 1)) return;
    CGRect b = bounds();
    CGSize size = sizeForNumberOfPages(numberOfPages_);
    // Floored so the dots sit on whole points: 3 pages in a 100×36 control start at x =
    // floor(61/2) = 30 and y = floor(29/2) = 14.
    CGFloat x = std::floor(b.origin.x + (b.size.width - size.width) / 2);
    CGFloat y = std::floor(b.origin.y + (b.size.height - kDotDiameter) / 2);
    for (NSInteger i = 0; i < numberOfPages_; ++i) {
        // Without tints set, the lit dot is white and the others are white at 30% alpha.
        rt::Ref<UIColor> tint = i == displayedPage_ ? (currentDotTint_ ? currentDotTint_ : rt::Ref<UIColor>(UIColor::whiteColor()))
                                                    : (dotTint_ ? dotTint_ : UIColor::colorWithWhiteAlpha(1, 0.3));
        tint->setFill();
        ctx->fillEllipseInRect(CGRectMake(x + CGFloat(i) * (kDotDiameter + kDotGap), y, kDotDiameter, kDotDiameter));
    }
}

void UIPageControl::endTrackingWithTouchWithEvent(UITouch* touch, UIEvent*) {
    if (!isTouchInside() || numberOfPages_ == 0) return;
    CGRect b = bounds();
    // A tap left of the midpoint goes back one page, else forward one. The clamp makes a tap past
    // either end a no-op that sends no event.
    NSInteger next = currentPage_ + (touch->locationInView(this).x < CGRectGetMidX(b) ? -1 : 1);
    next = std::clamp<NSInteger>(next, 0, numberOfPages_ - 1);
    if (next == currentPage_) return;
    currentPage_ = next;
    // When deferring, the dots keep showing the old page until updateCurrentPageDisplay.
    if (!defers_) displayedPage_ = next;
    setNeedsDisplay();
    sendActionsForControlEvents(UIControlEventValueChanged);
}
