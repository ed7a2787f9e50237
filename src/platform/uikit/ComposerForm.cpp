/*
 * Builds the composer's screen. setLines stores (caption, text) pairs, and once the view exists
 * fill rebuilds one label per pair from top to bottom. setActions stores the two closures and puts
 * Cancel and Send bar buttons on the navigation item; their targets are this controller and their
 * selectors are the runtime methods registered below. loadView makes a white root view sized to
 * the screen's application frame and fills it, so lines set before the view loads appear then, and
 * later calls to setLines refill at once.
 */
#include "platform/uikit/ComposerForm.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace {

const rt::Sel<void(NSObject*)> cancelTappedSel("cancelTapped:");
const rt::Sel<void(NSObject*)> sendTappedSel("sendTapped:");

constexpr CGFloat kFormMargin = 10;
constexpr CGFloat kLineHeight = 30;

}  // namespace

// Registers cancelTapped: and sendTapped: so the bar buttons, which hold only a target and a
// selector, can reach them through the runtime.
TN_DEFINE_CLASS(ComposerForm) {
    b.method<&ComposerForm::cancelTapped>(cancelTappedSel);
    b.method<&ComposerForm::sendTapped>(sendTappedSel);
}

void ComposerForm::setLines(std::vector<std::pair<std::string, std::string>> lines) {
    lines_ = std::move(lines);
    // fill works on view(), so before loading only the lines are kept, and loadView shows them.
    if (isViewLoaded()) fill();
}

void ComposerForm::setActions(std::function<void()> cancel, std::function<void()> send) {
    cancel_ = std::move(cancel);
    send_ = std::move(send);
    rt::Ref<UIBarButtonItem> left = UIBarButtonItem::alloc();
    left->initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItemCancel, this, cancelTappedSel);
    rt::Ref<UIBarButtonItem> right = UIBarButtonItem::alloc();
    right->initWithTitleStyleTargetAction("Send", UIBarButtonItemStyleDone, this, sendTappedSel);
    navigationItem()->setLeftBarButtonItem(left.get());
    navigationItem()->setRightBarButtonItem(right.get());
}

void ComposerForm::loadView() {
    rt::Ref<UIView> v = UIView::make(UIScreen::mainScreen()->applicationFrame());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    v->setBackgroundColor(UIColor::whiteColor());
    setView(v.get());
    fill();
}

void ComposerForm::fill() {
    UIView* v = view();
    // fill runs again on each setLines, so the previous labels go first or they would pile up.
    v->removeAllSubviews();
    CGFloat width = v->bounds().size.width - 2 * kFormMargin;
    CGFloat y = kFormMargin;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const auto& [caption, text] = lines_[i];
        // The last line takes the rest of the height. Example: height 480, three lines: y runs 10,
        // 40, 70, and the last label is max(30, 480 - 70 - 10) = 400 high.
        bool last = i + 1 == lines_.size();
        rt::Ref<UILabel> label = UIView::make<UILabel>(
            CGRectMake(kFormMargin, y, width, last ? std::max(kLineHeight, v->bounds().size.height - y - kFormMargin) : kLineHeight));
        label->setFont(UIFont::systemFontOfSize(15).get());
        // ("To:", "a, b") shows "To: a, b"; an empty caption shows the text alone, as the body's
        // line does.
        label->setText(caption.empty() ? text : caption + " " + text);
        if (last) {
            label->setNumberOfLines(0);
            label->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        } else {
            label->setTextColor(UIColor::darkGrayColor());
            label->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        }
        v->addSubview(label.get());
        y += kLineHeight;
    }
}

void ComposerForm::cancelTapped(NSObject*) {
    // Keeps the form alive while the closure runs, in case the closure drops the last other
    // reference to it.
    rt::Ref<ComposerForm> self(this);
    if (cancel_) cancel_();
}

void ComposerForm::sendTapped(NSObject*) {
    rt::Ref<ComposerForm> self(this);
    if (send_) send_();
}
