/*
 * Implements the multi-line text view as a scroll view holding a word-wrapping UILabel. text_
 * keeps the UTF-16 text, and every change copies it into the label and asks for layout. Layout
 * sizes the label to its wrapped height and sets the content size from it, so long texts scroll.
 * Key input reaches insertText and deleteBackward by runtime selector. Each edit asks the delegate
 * with textView:shouldChangeTextInRange:replacementText:, then textDidChange updates the label,
 * tells textViewDidChange and posts the notification. A "\n" is inserted as typed, with no
 * return-key handling and no clear button.
 */
#include "platform/uikit/UITextView.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIKeyInput.h"
#include "platform/uikit/UILabel.h"

#include <algorithm>

namespace UITextViewDelegate {
const rt::Sel<bool(UITextView*)> textViewShouldBeginEditing("textViewShouldBeginEditing:");
const rt::Sel<void(UITextView*)> textViewDidBeginEditing("textViewDidBeginEditing:");
const rt::Sel<bool(UITextView*)> textViewShouldEndEditing("textViewShouldEndEditing:");
const rt::Sel<void(UITextView*)> textViewDidEndEditing("textViewDidEndEditing:");
const rt::Sel<bool(UITextView*, NSRange, NSString*)> textViewShouldChangeTextInRangeReplacementText(
    "textView:shouldChangeTextInRange:replacementText:");
const rt::Sel<void(UITextView*)> textViewDidChange("textViewDidChange:");

// Built once as a static on the first call. The protocol also takes in UIScrollViewDelegate, so
// one delegate object can serve both the scrolling and the text.
rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("UITextViewDelegate");
        auto add = [&](const auto& sel) { proto->addMethodDescription(sel, sel.types(), false, true); };
        add(textViewShouldBeginEditing);
        add(textViewDidBeginEditing);
        add(textViewShouldEndEditing);
        add(textViewDidEndEditing);
        add(textViewShouldChangeTextInRangeReplacementText);
        add(textViewDidChange);
        proto->addProtocol(UIScrollViewDelegate::protocol());
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace UITextViewDelegate

// Only key input is bound to selectors here; the label subview draws the text.
TN_DEFINE_CLASS(UITextView) {
    b.adopt(UIKeyInput::protocol());
    b.method<&UITextView::insertText>(UIKeyInput::insertText);
    b.method<&UITextView::deleteBackward>(UIKeyInput::deleteBackward);
    b.method<&UITextView::hasText>(UIKeyInput::hasText);
}

namespace {

// The platform's text view draws its text this far in from its edges.
constexpr CGFloat kTextPadding = 8;
constexpr double kTextViewDefaultFontSize = 12;

}  // namespace

UITextView::~UITextView() {
    // A view that goes away while editing takes the keyboard down with it.
    if (editing_) ui::detail::Keyboard::textInputDidEnd();
}

// The label is made with no line limit, word wrapping and the 12-point system font before any text
// arrives, so setText and setFont can always reach it.
void UITextView::commonInit() {
    UIScrollView::commonInit();
    text_ = NSString::with("");
    textLabel_ = UIView::make<UILabel>();
    textLabel_->setNumberOfLines(0);
    textLabel_->setLineBreakMode(NSLineBreakByWordWrapping);
    textLabel_->setFont(UIFont::systemFontOfSize(kTextViewDefaultFontSize).get());
    addSubview(textLabel_.get());
    setNeedsLayout();
}

// The text and look

void UITextView::setText(const std::string& text) {
    // There is no sameness check, delegate call or notification here: a programmatic set always
    // lays out again but reports no change.
    text_ = NSString::with(text);
    textLabel_->setText(text);
    setNeedsLayout();
}

void UITextView::setFont(UIFont* font) {
    font_ = font;
    // Clearing the font leaves font_ null while the label falls back to the 12-point system font,
    // so font() returns null even though text still draws.
    textLabel_->setFont(font ? font : UIFont::systemFontOfSize(kTextViewDefaultFontSize).get());
    setNeedsLayout();
}

void UITextView::setTextColor(UIColor* color) {
    textColor_ = color;
    textLabel_->setTextColor(color);
}

void UITextView::setTextAlignment(NSTextAlignment alignment) {
    alignment_ = alignment;
    textLabel_->setTextAlignment(alignment);
}

void UITextView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    // Example: bounds 320 wide give a label 304 wide at (8, 8). If it wraps to 60 points high, the
    // content is 320 by 76, so the view scrolls once its bounds are shorter than that. The width
    // clamps to 0 in bounds narrower than 16 points.
    CGFloat width = std::max(CGFloat(0), bounds().size.width - 2 * kTextPadding);
    CGSize fits = textLabel_->sizeThatFits({width, 0});
    textLabel_->setFrame(CGRectMake(kTextPadding, kTextPadding, width, fits.height));
    setContentSize({bounds().size.width, fits.height + 2 * kTextPadding});
}

// Editing

void UITextView::setEditable(bool editable) {
    editable_ = editable;
    // Making the view read-only while it is being edited ends the editing too.
    if (!editable && isFirstResponder()) resignFirstResponder();
}

bool UITextView::canBecomeFirstResponder() { return editable_; }

void UITextView::post(NSString* name) { NSNotificationCenter::defaultCenter()->postNotificationNameObject(name, this); }

bool UITextView::becomeFirstResponder() {
    using namespace ui::detail;
    return TextEditing::begin(
        this,
        [this] { return TextEditing::delegateAgrees(delegate(), UITextViewDelegate::textViewShouldBeginEditing, this); },
        [this] { return UIResponder::becomeFirstResponder(); },
        [this] {
            editing_ = true;
            rt::sendIfResponds(delegate(), UITextViewDelegate::textViewDidBeginEditing, this);
            post(UITextViewTextDidBeginEditingNotification);
        });
}

bool UITextView::resignFirstResponder() {
    using namespace ui::detail;
    return TextEditing::end(
        this,
        [this] { return TextEditing::delegateAgrees(delegate(), UITextViewDelegate::textViewShouldEndEditing, this); },
        [this] { return UIResponder::resignFirstResponder(); },
        [this] {
            editing_ = false;
            rt::sendIfResponds(delegate(), UITextViewDelegate::textViewDidEndEditing, this);
            post(UITextViewTextDidEndEditingNotification);
        });
}

void UITextView::replace(NSRange range, NSString* replacement) {
    rt::Ref<UITextView> self(this);
    rt::Ref<NSString> keep(replacement);
    // Holds the delegate as well as the view and the replacement while the delegate is asked, so
    // none of them can go away during the question.
    rt::Ref<NSObject> d(delegate());
    if (!ui::detail::TextEditing::delegateAllowsEdit(d.get(), UITextViewDelegate::textViewShouldChangeTextInRangeReplacementText,
                                                     this, range, replacement))
        return;
    text_ = ui::detail::TextEditing::applyEdit(text_.get(), range, replacement);
    textDidChange();
}

void UITextView::textDidChange() {
    textLabel_->setText(text_->utf8());
    setNeedsLayout();
    // The label already has the new text and layout is pending before the delegate is told.
    // Observers of UITextViewTextDidChangeNotification hear after the delegate.
    rt::sendIfResponds(delegate(), UITextViewDelegate::textViewDidChange, this);
    post(UITextViewTextDidChangeNotification);
}

void UITextView::insertText(NSString* text) {
    // A read-only view takes no typing even while it is first responder. Text goes in whole at the
    // end, line breaks included.
    if (!text || text->length() == 0 || !editable_) return;
    replace(NSMakeRange(text_->length(), 0), text);
}

void UITextView::deleteBackward() {
    NSUInteger last = ui::detail::TextEditing::lastCharacterLength(text_.get());
    // An empty text and a read-only view both return before the delegate is asked.
    if (last == 0 || !editable_) return;
    replace(NSMakeRange(text_->length() - last, last), NSString::with("").get());
}

// Touches and the window

void UITextView::touchesEndedWithEvent(NSSet* touches, UIEvent* event) {
    // Sampled before the scroll view handles the lift, which may end the drag. A lift that ends a
    // drag, or that comes while the view is still decelerating, only scrolls; a plain tap on an
    // editable view begins editing.
    bool dragged = isDragging() || isDecelerating();
    UIScrollView::touchesEndedWithEvent(touches, event);
    if (!dragged && editable_) becomeFirstResponder();
}

void UITextView::willMoveToWindow(UIWindow* newWindow) {
    UIScrollView::willMoveToWindow(newWindow);
    // As in the field, a move that keeps the same window keeps editing, and a change of window
    // ends it.
    if (newWindow != window() && isFirstResponder()) resignFirstResponder();
}
