/*
 * Builds the search bar from a rounded text field and a Cancel button that starts hidden,
 * registers the bar's delegate protocol, and turns the field's delegate calls and control events
 * into calls to the bar's own delegate. commonInit creates both subviews and makes the bar the
 * field's delegate and the target of the field's editing-changed event and of Cancel's touch-up.
 * The class definition binds those entry points to the member functions below. layoutSubviews
 * places the two subviews from the bounds and showsCancel_, and drawRect fills the background from
 * the tint or else the bar style. Every delegate-facing method reads the weak delegate afresh at
 * each call.
 */
#include "platform/uikit/UISearchBar.h"

#include "platform/graphics/CGPath.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIKeyInput.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"

namespace UISearchBarDelegate {
const rt::Sel<bool(UISearchBar*)> searchBarShouldBeginEditing("searchBarShouldBeginEditing:");
const rt::Sel<void(UISearchBar*)> searchBarTextDidBeginEditing("searchBarTextDidBeginEditing:");
const rt::Sel<bool(UISearchBar*)> searchBarShouldEndEditing("searchBarShouldEndEditing:");
const rt::Sel<void(UISearchBar*)> searchBarTextDidEndEditing("searchBarTextDidEndEditing:");
const rt::Sel<void(UISearchBar*, NSString*)> searchBarTextDidChange("searchBar:textDidChange:");
const rt::Sel<bool(UISearchBar*, NSRange, NSString*)> searchBarShouldChangeTextInRangeReplacementText(
    "searchBar:shouldChangeTextInRange:replacementText:");
const rt::Sel<void(UISearchBar*)> searchBarSearchButtonClicked("searchBarSearchButtonClicked:");
const rt::Sel<void(UISearchBar*)> searchBarCancelButtonClicked("searchBarCancelButtonClicked:");

// Builds the protocol and registers it on the first call only, through the function-local static;
// later calls return the same object.
rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("UISearchBarDelegate");
        auto add = [&](const auto& sel) { proto->addMethodDescription(sel, sel.types(), false, true); };
        add(searchBarShouldBeginEditing);
        add(searchBarTextDidBeginEditing);
        add(searchBarShouldEndEditing);
        add(searchBarTextDidEndEditing);
        add(searchBarTextDidChange);
        add(searchBarShouldChangeTextInRangeReplacementText);
        add(searchBarSearchButtonClicked);
        add(searchBarCancelButtonClicked);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace UISearchBarDelegate

namespace {

// Private action selectors bound to fieldChanged and cancelTapped in the class definition;
// commonInit passes these same objects as the field's and the button's actions.
const rt::Sel<void(NSObject*)> fieldChangedSel("_searchFieldChanged:");
const rt::Sel<void(NSObject*)> searchCancelTappedSel("_cancelButtonTapped:");

// The platform's bar: 44 points high, the field 31 high with 8 points around it, Cancel 60 wide.
constexpr CGFloat kBarHeight = 44;
constexpr CGFloat kFieldHeight = 31;
constexpr CGFloat kSearchBarMargin = 8;
// Cancel's frame uses its own fixed height of 30 in layoutSubviews, not kFieldHeight.
constexpr CGFloat kCancelWidth = 60;

}  // namespace

// The bar adopts the text-field delegate protocol and binds its field* members to the field's
// delegate selectors, so the runtime sends the field's questions and notices to these members.
TN_DEFINE_CLASS(UISearchBar) {
    using namespace UITextFieldDelegate;
    b.adopt(UITextFieldDelegate::protocol());
    b.method<&UISearchBar::fieldShouldBeginEditing>(textFieldShouldBeginEditing);
    b.method<&UISearchBar::fieldDidBeginEditing>(textFieldDidBeginEditing);
    b.method<&UISearchBar::fieldShouldEndEditing>(textFieldShouldEndEditing);
    b.method<&UISearchBar::fieldDidEndEditing>(textFieldDidEndEditing);
    b.method<&UISearchBar::fieldShouldChange>(textFieldShouldChangeCharactersInRangeReplacementString);
    b.method<&UISearchBar::fieldShouldReturn>(textFieldShouldReturn);
    b.method<&UISearchBar::fieldChanged>(fieldChangedSel);
    b.method<&UISearchBar::cancelTapped>(searchCancelTappedSel);
    b.method<&UISearchBar::drawRect>(UIViewSel::drawRect);
}

UISearchBar::~UISearchBar() = default;

// The height is forced to 44 while keeping origin and width. The redraw content mode makes a
// resize repaint the background instead of stretching it. Frames are left to the layout pass that
// setNeedsLayout requests.
void UISearchBar::commonInit() {
    UIView::commonInit();
    CGRect frame = this->frame();
    frame.size.height = kBarHeight;
    setFrame(frame);
    setContentMode(UIViewContentModeRedraw);
    field_ = UIView::make<UITextField>();
    field_->setBorderStyle(UITextBorderStyleRoundedRect);
    field_->setClearButtonMode(UITextFieldViewModeWhileEditing);
    field_->setFont(UIFont::systemFontOfSize(14).get());
    field_->setDelegate(this);
    field_->addTargetActionForControlEvents(this, fieldChangedSel, UIControlEventEditingChanged);
    addSubview(field_.get());
    cancel_ = UIButton::buttonWithType(UIButtonTypeCustom);
    cancel_->setTitleForState("Cancel", UIControlStateNormal);
    cancel_->setTitleColorForState(UIColor::whiteColor(), UIControlStateNormal);
    cancel_->titleLabel()->setFont(UIFont::boldSystemFontOfSize(12).get());
    cancel_->addTargetActionForControlEvents(this, searchCancelTappedSel, UIControlEventTouchUpInside);
    cancel_->setHidden(true);
    addSubview(cancel_.get());
    setNeedsLayout();
}

// Text and look

std::string UISearchBar::text() const { return field_->text(); }

// Goes straight to the field; the bar adds nothing of its own here.
void UISearchBar::setText(const std::string& text) { field_->setText(text); }

std::string UISearchBar::placeholder() const { return field_->placeholder(); }

void UISearchBar::setPlaceholder(const std::string& placeholder) { field_->setPlaceholder(placeholder); }

// drawRect picks its fill from the style, so any change needs a repaint.
void UISearchBar::setBarStyle(UIBarStyle style) {
    barStyle_ = style;
    setNeedsDisplay();
}

// The tint takes precedence over the bar style in drawRect, so a change repaints.
void UISearchBar::setTintColor(UIColor* color) {
    tintColor_ = color;
    setNeedsDisplay();
}

// The animated flag is ignored: the button shows or hides at once, and layout is redone so the
// field gives up or takes back Cancel's space.
void UISearchBar::setShowsCancelButtonAnimated(bool shows, bool) {
    showsCancel_ = shows;
    cancel_->setHidden(!shows);
    setNeedsLayout();
}

// Example with 320x44 bounds and Cancel shown: right = 68; field at (8, floor(13/2)=6), width
// 320-16-68 = 236, height 31; Cancel at (252, 7), 60x30. Cancel gets a frame even while hidden,
// and a narrow bar clamps the field's width at zero.
void UISearchBar::layoutSubviews() {
    CGRect b = bounds();
    CGFloat right = showsCancel_ ? kCancelWidth + kSearchBarMargin : 0;
    field_->setFrame(CGRectMake(kSearchBarMargin, std::floor((b.size.height - kFieldHeight) / 2),
                                std::max(CGFloat(0), b.size.width - 2 * kSearchBarMargin - right), kFieldHeight));
    cancel_->setFrame(CGRectMake(b.size.width - kSearchBarMargin - kCancelWidth, std::floor((b.size.height - 30) / 2),
                                 kCancelWidth, 30));
}

// Without a current context nothing is drawn. The fill is the tint if set, else fixed RGB for the
// default style, else a dark grey.
void UISearchBar::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    if (tintColor_) tintColor_->setFill();
    else if (barStyle_ == UIBarStyleDefault) ctx->setRGBFillColor(0.69, 0.74, 0.8, 1);
    else ctx->setGrayFillColor(0.1, 1);
    ctx->fillRect(bounds());
}

// Editing

bool UISearchBar::becomeFirstResponder() { return field_->becomeFirstResponder(); }

// The bar never becomes first responder itself; both calls forward to the field and return its
// answer unchanged.
bool UISearchBar::resignFirstResponder() { return field_->resignFirstResponder(); }

// The bar's delegate decides, through the shared TextEditing helper, with the bar, not the field,
// as the argument.
bool UISearchBar::fieldShouldBeginEditing(UITextField*) {
    return ui::detail::TextEditing::delegateAgrees(delegate_.lock().get(), UISearchBarDelegate::searchBarShouldBeginEditing,
                                                   this);
}

void UISearchBar::fieldDidBeginEditing(UITextField*) {
    // A strong reference to the bar is held for the whole call, so a delegate that drops its last
    // reference to the bar does not free it mid-call.
    rt::Ref<UISearchBar> self(this);
    rt::sendIfResponds(delegate_.lock().get(), UISearchBarDelegate::searchBarTextDidBeginEditing, this);
}

bool UISearchBar::fieldShouldEndEditing(UITextField*) {
    return ui::detail::TextEditing::delegateAgrees(delegate_.lock().get(), UISearchBarDelegate::searchBarShouldEndEditing,
                                                   this);
}

void UISearchBar::fieldDidEndEditing(UITextField*) {
    rt::Ref<UISearchBar> self(this);
    rt::sendIfResponds(delegate_.lock().get(), UISearchBarDelegate::searchBarTextDidEndEditing, this);
}

// The field's range and replacement go to the bar's delegate unchanged.
bool UISearchBar::fieldShouldChange(UITextField*, NSRange range, NSString* replacement) {
    return ui::detail::TextEditing::delegateAllowsEdit(
        delegate_.lock().get(), UISearchBarDelegate::searchBarShouldChangeTextInRangeReplacementText, this, range,
        replacement);
}

// The return key becomes a search-button click; true goes back to the field whatever the delegate
// does.
bool UISearchBar::fieldShouldReturn(UITextField*) {
    rt::Ref<UISearchBar> self(this);
    rt::sendIfResponds(delegate_.lock().get(), UISearchBarDelegate::searchBarSearchButtonClicked, this);
    return true;
}

// Runs on the field's editing-changed event and sends the field's text as it stands at that
// moment.
void UISearchBar::fieldChanged(NSObject*) {
    rt::Ref<UISearchBar> self(this);
    rt::sendIfResponds(delegate_.lock().get(), UISearchBarDelegate::searchBarTextDidChange, this,
                       field_->textString());
}

// Only the delegate is told; the bar neither hides Cancel nor clears its text, leaving that to the
// delegate.
void UISearchBar::cancelTapped(NSObject*) {
    rt::Ref<UISearchBar> self(this);
    rt::sendIfResponds(delegate_.lock().get(), UISearchBarDelegate::searchBarCancelButtonClicked, this);
}
