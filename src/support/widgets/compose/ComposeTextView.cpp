/*
 * Gives the compose text view a ruled-paper backdrop and an optional "From:" account line.
 * initWithFrame puts a ComposeRuledView behind every other subview, and setContentSize, setFont
 * and layoutSubviews keep its frame and row height in step with the text. setAccountName rebuilds
 * the two buttons only when the name really changes. layoutSubviews then places them above the
 * text and pushes the content down, and both buttons report through accountButtonTouched.
 */
#include "support/widgets/compose/ComposeTextView.h"

#include "platform/foundation/NSBundle.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UILabel.h"

namespace ComposeTextViewDelegate {
const rt::Sel<void(ComposeTextView*)> composeTextViewAccountButtonWasTouched("composeTextViewAccountButtonWasTouched:");
}

namespace {

const rt::Sel<void()> kAccountButtonTouched("accountButtonTouched");

}  // namespace

// Registers accountButtonTouched under its selector so both account buttons' target/action can
// reach it.
TN_DEFINE_CLASS(ComposeTextView) { b.method<&ComposeTextView::accountButtonTouched>(kAccountButtonTouched); }

ComposeTextView* ComposeTextView::initWithCoder(NSCoder* coder) {
    return refuseArchive(coder, "the compose sheet's views are made by the sheet");
}

ComposeTextView* ComposeTextView::initWithFrame(CGRect frame) {
    UITextView::initWithFrame(frame);
    // Clipping is off so that the ruled view, which reaches 202 points above the top, still shows
    // when the text scrolls; the sheet's container does the clipping instead.
    setClipsToBounds(false);
    ruledView_ = UIView::make<ComposeRuledView>(ruledFrame());
    ruledView_->setLineColor(UIColor::colorWithWhiteAlpha(0.5, 0.15).get());
    ruledView_->setLineWidth(1.0);
    // With no font yet, the rules keep ComposeRuledView's default row height until setFont
    // supplies one.
    if (UIFont* f = font()) ruledView_->setRowHeight(f->lineHeight());
    // Index 0 keeps the rules behind the text and behind any subviews added later.
    insertSubviewAtIndex(ruledView_.get(), 0);
    return this;
}

CGRect ComposeTextView::ruledFrame() const {
    const CGFloat contentHeight = contentSize().height;
    // With an account line the rules start 30 below the top, under the buttons; otherwise they
    // start 202 above it. Either way they run about 200 points past the content: a content height
    // of 300 gives (0, -202, 1024, 700), ending at y 498.
    if (!accountName_.empty()) return CGRectMake(0, 30, 1024, contentHeight + 200);
    return CGRectMake(0, -202, 1024, contentHeight + 400);
}

void ComposeTextView::setContentSize(CGSize size) {
    UITextView::setContentSize(size);
    // ruledView_ is null until initWithFrame has made it, so any earlier call only reaches the
    // base class.
    if (ruledView_) ruledView_->setFrame(ruledFrame());
}

void ComposeTextView::setFont(UIFont* font) {
    UITextView::setFont(font);
    if (ruledView_ && font) ruledView_->setRowHeight(font->lineHeight());
}

void ComposeTextView::setAccountName(const std::string& name) {
    // A repeated name returns here, so accountLineBuilds_ counts only real rebuilds.
    if (name == accountName_) return;
    accountName_ = name;
    rebuildAccountLine();
}

void ComposeTextView::rebuildAccountLine() {
    ++accountLineBuilds_;
    // Only the two buttons are taken down here; the next non-empty name makes them anew.
    if (accountName_.empty()) {
        if (fromButton_) fromButton_->removeFromSuperview();
        if (accountButton_) accountButton_->removeFromSuperview();
        fromButton_ = nullptr;
        accountButton_ = nullptr;
        return;
    }
    // Each part is made once and then reused, so later calls only change the account button's
    // title and size.
    if (!fromButton_) {
        fromButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
        fromButton_->setTitleForState(NSLocalizedString("From:", "")->utf8(), UIControlStateNormal);
        fromButton_->titleLabel()->setFont(UIFont::systemFontOfSize(17).get());
        fromButton_->setTitleColorForState(UIColor::colorWithWhiteAlpha(0.58, 1).get(), UIControlStateNormal);
        fromButton_->setTitleColorForState(UIColor::lightTextColor(), UIControlStateHighlighted);
        fromButton_->sizeToFit();
        fromButton_->addTargetActionForControlEvents(this, kAccountButtonTouched, UIControlEventTouchUpInside);
        addSubview(fromButton_.get());
    }
    if (!accountButton_) {
        accountButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
        accountButton_->setTitleColorForState(UIColor::darkTextColor(), UIControlStateNormal);
        accountButton_->setTitleColorForState(UIColor::lightTextColor(), UIControlStateHighlighted);
        accountButton_->titleLabel()->setFont(UIFont::systemFontOfSize(17).get());
        accountButton_->addTargetActionForControlEvents(this, kAccountButtonTouched, UIControlEventTouchUpInside);
        addSubview(accountButton_.get());
        rt::Ref<UIImageView> line = UIImageView::alloc();
        line->initWithImage(UIImage::imageNamed("ComposeCardAccountLine").get());
        accountLine_ = line;
        addSubview(accountLine_.get());
    }
    accountButton_->setTitleForState(accountName_, UIControlStateNormal);
    accountButton_->sizeToFit();
    // Positions are not set here; layoutSubviews places the parts on the next pass.
    setNeedsLayout();
}

CGRect ComposeTextView::fromButtonFrame() const { return fromButton_ ? fromButton_->frame() : CGRectZero; }

void ComposeTextView::layoutSubviews() {
    UITextView::layoutSubviews();
    if (ruledView_) ruledView_->setFrame(ruledFrame());
    // Without an account line the content inset is left as the caller set it.
    if (accountName_.empty() || !fromButton_) return;
    // Worked example: a From button 40 wide and 21 tall at (12, -21) puts the account button at
    // (55, -21) and the line at y 2, just under the buttons.
    fromButton_->moveTo({12, -21});
    const CGRect from = fromButton_->frame();
    if (accountButton_) accountButton_->moveTo({CGRectGetMaxX(from) + 3, from.origin.y});
    if (accountLine_) accountLine_->moveTo({0, CGRectGetMaxY(from) + 2});
    UIEdgeInsets inset = contentInset();
    // A top of 25 makes room for the line. The other three sides are reset to 0, which replaces
    // any inset set earlier, such as the sheet's bottom 20.
    inset.top = 25;
    inset.left = inset.bottom = inset.right = 0;
    setContentInset(inset);
}

void ComposeTextView::accountButtonTouched() {
    // The delegate is held strongly while the message goes out.
    rt::Ref<NSObject> d(delegate());
    rt::sendIfResponds(d.get(), ComposeTextViewDelegate::composeTextViewAccountButtonWasTouched, this);
}
