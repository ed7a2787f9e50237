/*
 * Builds, on its first draw, a scroll view holding one label sized to the text, and moves that
 * scroll view's offset from a repeating timer when the text is wide enough. startScrolling and
 * stopScrolling both check startScrolling_, so repeated calls make at most one timer. direction_
 * holds +1, -1 or 0. The value 0 marks text that never moves and stops resume from starting it.
 * Touches reported by the scroll view stop the timer, while the end-of-gesture callbacks and a
 * return to a window call resume.
 */
#include "support/widgets/marquee/DAZaveviZoro.h"

#include "platform/runtime/Runtime.h"
#include "platform/graphics/UIStringDrawing.h"
#include "platform/uikit/UILabel.h"

namespace {
constexpr double kTick = 0.03;
// The text must be more than this much wider than the view before it moves. For a 300-wide ticker,
// text measured at 351 scrolls and text at 350 stays still.
constexpr CGFloat kStillSlack = 50;
}  // namespace

TN_DEFINE_CLASS(DAZaveviZoro) {
    b.adopt(UIScrollViewDelegate::protocol());
    b.method<&DAZaveviZoro::drawRect>(UIViewSel::drawRect);
    b.method<&DAZaveviZoro::scrollViewDidEndDecelerating>(UIScrollViewDelegate::scrollViewDidEndDecelerating);
    b.method<&DAZaveviZoro::scrollViewDidEndScrollingAnimation>(
        UIScrollViewDelegate::scrollViewDidEndScrollingAnimation);
    b.method<&DAZaveviZoro::scrollViewDidEndDraggingWillDecelerate>(
        UIScrollViewDelegate::scrollViewDidEndDraggingWillDecelerate);
    b.method<&DAZaveviZoro::userTouch>(CLScrollviewDelegate::userTouch);
    b.method<&DAZaveviZoro::userDrag>(CLScrollviewDelegate::userDrag);
    b.method<&DAZaveviZoro::userEndTouch>(CLScrollviewDelegate::userEndTouch);
}

DAZaveviZoro* DAZaveviZoro::initWithCoder(NSCoder* coder) {
    return refuseArchive(coder, "a running line is made in code");
}

DAZaveviZoro::~DAZaveviZoro() { stopScrolling(); }

DAZaveviZoro* DAZaveviZoro::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setBackgroundColor(UIColor::clearColor());
    return this;
}

CGSize DAZaveviZoro::labelSizeForTextForFont(const std::string& text, UIFont* font) const {
    return UIStringDrawing::sizeWithFontConstrainedToSizeLineBreakMode(text, font, {10000, bounds().size.height},
                                                                      NSLineBreakByWordWrapping);
}

void DAZaveviZoro::drawRect(CGRect) {
    // An existing scroll view counts as already built, so redraws from later invalidations never
    // add a second label.
    if (scrollview_) return;
    // Falls back to the system font at the system size when no font was set.
    rt::Ref<UIFont> font = marqueeFont_ ? marqueeFont_ : UIFont::systemFontOfSize(UIFont::systemFontSize());
    const CGSize measured = labelSizeForTextForFont(marqueeStr_, font.get());
    labelWidth_ = NSInteger(measured.width);
    const CGFloat w = bounds().size.width, h = bounds().size.height;

    scrollview_ = UIView::make<CLScrollview>(CGRectMake(0, 0, w, h));
    scrollview_->setDelegate(this);
    scrollview_->setCustomDelegate(this);

    rt::Ref<UILabel> label = UIView::make<UILabel>(CGRectMake(0, 0, measured.width, h));
    label->setFont(font.get());
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextColor(UIColor::whiteColor());
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setText(marqueeStr_);
    scrollview_->addSubview(label.get());
    addSubview(scrollview_.get());

    contentWidth_ = NSInteger(measured.width);
    // The content is exactly as wide as the label, so the farthest offset is contentWidth_ minus
    // the view width.
    scrollview_->setContentSize({CGFloat(contentWidth_), h});
    startScrolling_ = false;
    if (measured.width > w + kStillSlack) {
        direction_ = 1;
        startScrolling();
    } else {
        direction_ = 0;
    }
}

void DAZaveviZoro::startScrolling() {
    if (startScrolling_) return;
    startScrolling_ = true;
    // The timer's block holds a strong reference, which keeps the ticker alive for as long as the
    // timer repeats. Invalidating the timer in stopScrolling lets go of it.
    rt::Ref<DAZaveviZoro> self(this);
    scrollingTimer_ =
        NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(kTick, true, [self](NSTimer* t) { self->scroll(t); });
}

void DAZaveviZoro::stopScrolling() {
    if (!startScrolling_) return;
    if (scrollingTimer_) scrollingTimer_->invalidate();
    scrollingTimer_ = nullptr;
    startScrolling_ = false;
}

void DAZaveviZoro::scroll(NSTimer*) {
    if (!scrollview_) return;
    const CGPoint offset = scrollview_->contentOffset();
    // With content 500 and width 300, the tick that sees offset 200 flips the direction to -1 and
    // steps to 199 on that same tick.
    if (direction_ == 1 && offset.x >= CGFloat(contentWidth_) - bounds().size.width)
        direction_ = -1;
    else if (direction_ == -1 && offset.x <= 0)
        direction_ = 1;
    scrollview_->setContentOffset({offset.x + CGFloat(direction_), offset.y});
}

void DAZaveviZoro::resume() {
    // Direction 0 marks text that fits, so the end-of-gesture callbacks never start it.
    if (direction_ != 0) startScrolling();
}

void DAZaveviZoro::scrollViewDidEndDecelerating(UIScrollView*) { resume(); }
void DAZaveviZoro::scrollViewDidEndScrollingAnimation(UIScrollView*) { resume(); }
void DAZaveviZoro::scrollViewDidEndDraggingWillDecelerate(UIScrollView*, bool) { resume(); }
void DAZaveviZoro::userEndTouch() { resume(); }
void DAZaveviZoro::userTouch() { stopScrolling(); }
void DAZaveviZoro::userDrag() {}

void DAZaveviZoro::willMoveToWindow(UIWindow* newWindow) {
    UIView::willMoveToWindow(newWindow);
    // The timer would otherwise hold a discarded ticker and step it for ever.
    if (!newWindow) stopScrolling();
}

void DAZaveviZoro::didMoveToWindow() {
    UIView::didMoveToWindow();
    // Only a ticker that is already built restarts. Before the first draw there is no scroll view
    // to move.
    if (window() && scrollview_) resume();
}
