/*
 * Implements the one-line text field. Its delegate protocol is built in the runtime from the
 * selectors below, and the class registers its drawing and key-input methods so that the keyboard
 * path reaches them by selector. The text lives in text_, an NSString of UTF-16 units that is
 * never null after commonInit. Every edit goes through replace, which asks the delegate with
 * textField:shouldChangeCharactersInRange:replacementString:, applies the edit, then lets
 * textDidChange redraw, send the changed event and post the notification. Editing begins and ends
 * through becomeFirstResponder and resignFirstResponder, and drawRect paints the border, the text
 * or placeholder, and the clear button from the same fields.
 */
#include "platform/uikit/UITextField.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSSet.h"
#include "platform/graphics/CGPath.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIStringDrawing.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIKeyInput.h"
#include "platform/uikit/UIKitInternals.h"
#include "platform/uikit/UITouch.h"

#include <algorithm>

namespace UITextFieldDelegate {
const rt::Sel<bool(UITextField*)> textFieldShouldBeginEditing("textFieldShouldBeginEditing:");
const rt::Sel<void(UITextField*)> textFieldDidBeginEditing("textFieldDidBeginEditing:");
const rt::Sel<bool(UITextField*)> textFieldShouldEndEditing("textFieldShouldEndEditing:");
const rt::Sel<void(UITextField*)> textFieldDidEndEditing("textFieldDidEndEditing:");
const rt::Sel<bool(UITextField*, NSRange, NSString*)> textFieldShouldChangeCharactersInRangeReplacementString(
    "textField:shouldChangeCharactersInRange:replacementString:");
const rt::Sel<bool(UITextField*)> textFieldShouldClear("textFieldShouldClear:");
const rt::Sel<bool(UITextField*)> textFieldShouldReturn("textFieldShouldReturn:");

// Builds the protocol once, on the first call, through a static local initialised by the lambda,
// so later calls return the same object. Each selector is added with its own type encoding and
// marked not required, as the header's contract has them.
rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("UITextFieldDelegate");
        auto add = [&](const auto& sel) { proto->addMethodDescription(sel, sel.types(), false, true); };
        add(textFieldShouldBeginEditing);
        add(textFieldDidBeginEditing);
        add(textFieldShouldEndEditing);
        add(textFieldDidEndEditing);
        add(textFieldShouldChangeCharactersInRangeReplacementString);
        add(textFieldShouldClear);
        add(textFieldShouldReturn);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
// Passes the protocol builder to the runtime's registrar when the program's statics are
// initialised.
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace UITextFieldDelegate

// Ties the C++ methods to runtime selectors: the field adopts UIKeyInput and answers its
// insertText, deleteBackward, hasText and clearText by selector, and its drawRect through the
// view's drawing selector.
TN_DEFINE_CLASS(UITextField) {
    b.adopt(UIKeyInput::protocol());
    b.method<&UITextField::drawRect>(UIViewSel::drawRect);
    b.method<&UITextField::insertText>(UIKeyInput::insertText);
    b.method<&UITextField::deleteBackward>(UIKeyInput::deleteBackward);
    b.method<&UITextField::hasText>(UIKeyInput::hasText);
    b.method<&UITextField::clearText>(UIKeyInput::clearText);
}

namespace {

// The platform's field metrics: text inset from a drawn border, the clear button's size and
// its margin from the right edge.
constexpr CGFloat kBorderedTextInset = 7;
constexpr CGFloat kClearButtonSize = 19;
constexpr CGFloat kClearButtonMargin = 5;
constexpr double kFieldDefaultFontSize = 12;

// Characters as the eye counts them: a surrogate pair is one.
NSUInteger characterCount(const NSString* s) {
    NSUInteger count = 0;
    for (NSUInteger i = 0, n = s->length(); i < n; ++count) {
        unichar u = s->characterAtIndex(i);
        bool pair = u >= 0xD800 && u <= 0xDBFF && i + 1 < n && s->characterAtIndex(i + 1) >= 0xDC00 &&
                    s->characterAtIndex(i + 1) <= 0xDFFF;
        i += pair ? 2 : 1;
    }
    return count;
}

}  // namespace

UITextField::~UITextField() {
    // A field that goes away while editing takes the keyboard down with it.
    if (editing_) ui::detail::Keyboard::textInputDidEnd();
}

// Sets text_ to an empty string so that every method may call text_->length() without a null
// check. The field is not opaque because the None border draws no background. It redraws on any
// bounds change, since the text, border and clear button are all placed from the bounds.
void UITextField::commonInit() {
    UIView::commonInit();
    text_ = NSString::with("");
    setOpaque(false);
    setContentMode(UIViewContentModeRedraw);
}

// The text and look

void UITextField::setText(const std::string& text) {
    rt::Ref<NSString> next = NSString::with(text);
    // Setting the same text again neither redraws nor sends anything. A changed text redraws but
    // sends no editing event and posts no notification, because only typing and clearing go
    // through textDidChange.
    if (next->isEqualToString(text_.get())) return;
    text_ = next;
    setNeedsDisplay();
}

void UITextField::setPlaceholder(const std::string& placeholder) {
    placeholder_ = placeholder;
    setNeedsDisplay();
}

void UITextField::setFont(UIFont* font) {
    font_ = font;
    setNeedsDisplay();
}

void UITextField::setTextColor(UIColor* color) {
    textColor_ = color;
    setNeedsDisplay();
}

void UITextField::setTextAlignment(NSTextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void UITextField::setBorderStyle(UITextBorderStyle style) {
    borderStyle_ = style;
    setNeedsDisplay();
}

void UITextField::setClearButtonMode(UITextFieldViewMode mode) {
    clearButtonMode_ = mode;
    setNeedsDisplay();
}

void UITextField::setSecureTextEntry(bool secure) {
    secure_ = secure;
    setNeedsDisplay();
}

void UITextField::setEnabled(bool enabled) {
    UIControl::setEnabled(enabled);
    // A disabled field is refused by canBecomeFirstResponder, and one that is already editing is
    // made to resign here as well.
    if (!enabled && isFirstResponder()) resignFirstResponder();
    setNeedsDisplay();
}

std::string UITextField::displayedText() const {
    if (!secure_) return text_->utf8();
    std::string bullets;
    // Draws one bullet per character as characterCount counts them, so an emoji shows one bullet,
    // not two. Each bullet is three bytes of UTF-8. Example: "héllo" gives five bullets, 15 bytes.
    for (NSUInteger i = characterCount(text_.get()); i > 0; --i) bullets += "\u2022";
    return bullets;
}

// The delegate

NSObject* UITextField::delegate() const { return delegate_.lock().get(); }

// The delegate is stored weakly, so delegate() returns null once it is gone, and each call site
// locks it afresh.
void UITextField::setDelegate(NSObject* delegate) { delegate_ = delegate; }

// Posts on the default centre with the field as the notification's object.
void UITextField::post(NSString* name) { NSNotificationCenter::defaultCenter()->postNotificationNameObject(name, this); }

// Editing

bool UITextField::canBecomeFirstResponder() { return isEnabled(); }

// Hands TextEditing::begin three steps: the delegate's answer to textFieldShouldBeginEditing, the
// base responder change, and what follows once editing has begun. That last step sets editing_
// before telling anyone. As a result the delegate, the EditingDidBegin targets and the
// notification's observers all see isEditing() true, and the redraw can show a WhileEditing clear
// button.
bool UITextField::becomeFirstResponder() {
    using namespace ui::detail;
    return TextEditing::begin(
        this,
        [this] {
            return TextEditing::delegateAgrees(delegate_.lock().get(), UITextFieldDelegate::textFieldShouldBeginEditing, this);
        },
        [this] { return UIResponder::becomeFirstResponder(); },
        [this] {
            editing_ = true;
            setNeedsDisplay();
            rt::sendIfResponds(delegate_.lock().get(), UITextFieldDelegate::textFieldDidBeginEditing, this);
            sendActionsForControlEvents(UIControlEventEditingDidBegin);
            post(UITextFieldTextDidBeginEditingNotification);
        });
}

// Mirrors becomeFirstResponder. editing_ is cleared before textFieldDidEndEditing, the
// EditingDidEnd event and the notification, so each of them sees the field no longer editing.
bool UITextField::resignFirstResponder() {
    using namespace ui::detail;
    return TextEditing::end(
        this,
        [this] {
            return TextEditing::delegateAgrees(delegate_.lock().get(), UITextFieldDelegate::textFieldShouldEndEditing, this);
        },
        [this] { return UIResponder::resignFirstResponder(); },
        [this] {
            editing_ = false;
            setNeedsDisplay();
            rt::sendIfResponds(delegate_.lock().get(), UITextFieldDelegate::textFieldDidEndEditing, this);
            sendActionsForControlEvents(UIControlEventEditingDidEnd);
            post(UITextFieldTextDidEndEditingNotification);
        });
}

void UITextField::replace(NSRange range, NSString* replacement) {
    // Holds the field and the replacement for the whole call. This way a delegate or action target
    // that drops the last other reference cannot free either one while the edit is still being
    // made.
    rt::Ref<UITextField> self(this);
    rt::Ref<NSString> keep(replacement);
    if (!ui::detail::TextEditing::delegateAllowsEdit(
            delegate_.lock().get(), UITextFieldDelegate::textFieldShouldChangeCharactersInRangeReplacementString, this,
            range, replacement))
        return;
    // The range is in UTF-16 units of text_, and the delegate was asked with that same range and
    // the replacement exactly as given. text_ is replaced by the string that applyEdit returns.
    text_ = ui::detail::TextEditing::applyEdit(text_.get(), range, replacement);
    textDidChange();
}

void UITextField::textDidChange() {
    setNeedsDisplay();
    // The EditingChanged targets run before observers of UITextFieldTextDidChangeNotification, and
    // both run after text_ already holds the new text.
    sendActionsForControlEvents(UIControlEventEditingChanged);
    post(UITextFieldTextDidChangeNotification);
}

void UITextField::insertText(NSString* text) {
    if (!text || text->length() == 0) return;
    rt::Ref<UITextField> self(this);
    // Only a text that is exactly "\n" counts as the return key. A text that merely contains a
    // line break is typed in, with the break turned into a space.
    if (text->isEqualToString(NSString::with("\n").get())) {
        if (!ui::detail::TextEditing::delegateAgrees(delegate_.lock().get(), UITextFieldDelegate::textFieldShouldReturn,
                                                     this))
            return;
        // As the platform's: the field stops editing on return only when someone listens.
        bool listened = NSUInteger(allControlEvents()) & NSUInteger(UIControlEventEditingDidEndOnExit);
        sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
        if (listened) resignFirstResponder();
        return;
    }
    // A field holds one line: line breaks inside typed text become spaces.
    rt::Ref<NSString> line = text->stringByReplacingOccurrencesOfString(NSString::with("\n").get(),
                                                                       NSString::with(" ").get());
    // Appends at the end because the caret always stays there. Example: typing "a\nb" into "x"
    // offers range {1, 0} with "a b" and leaves "xa b".
    replace(NSMakeRange(text_->length(), 0), line.get());
}

void UITextField::deleteBackward() {
    // lastCharacterLength gives 0 for an empty text, so deleting from nothing asks no one. For a
    // text ending in a surrogate pair, the range {length−2, 2} removes the pair whole.
    NSUInteger last = ui::detail::TextEditing::lastCharacterLength(text_.get());
    if (last == 0) return;
    replace(NSMakeRange(text_->length() - last, last), NSString::with("").get());
}

void UITextField::clearText() {
    rt::Ref<UITextField> self(this);
    // The delegate is asked even when the text is empty. Only after it agrees does an empty text
    // return without a change event.
    if (!ui::detail::TextEditing::delegateAgrees(delegate_.lock().get(), UITextFieldDelegate::textFieldShouldClear, this))
        return;
    if (text_->length() == 0) return;
    text_ = NSString::with("");
    textDidChange();
}

bool UITextField::isClearButtonShown() const {
    // An empty text never shows the button in any mode. The final return covers values outside the
    // four modes.
    if (text_->length() == 0) return false;
    switch (clearButtonMode_) {
        case UITextFieldViewModeNever: return false;
        case UITextFieldViewModeWhileEditing: return editing_;
        case UITextFieldViewModeUnlessEditing: return !editing_;
        case UITextFieldViewModeAlways: return true;
    }
    return false;
}

CGRect UITextField::clearButtonRectForBounds(CGRect b) const {
    // Example: bounds {0, 0, 200, 31} give x = 200 − 5 − 19 = 176 and y = floor((31 − 19) / 2) =
    // 6, a 19-point square. The floor keeps it on whole points.
    return CGRectMake(CGRectGetMaxX(b) - kClearButtonMargin - kClearButtonSize,
                      b.origin.y + std::floor((b.size.height - kClearButtonSize) / 2), kClearButtonSize,
                      kClearButtonSize);
}

void UITextField::willMoveToWindow(UIWindow* newWindow) {
    UIView::willMoveToWindow(newWindow);
    // A move that keeps the same window leaves editing alone; only a change of window ends it.
    if (newWindow != window() && isFirstResponder()) resignFirstResponder();
}

// Touches

void UITextField::endTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event) {
    UIControl::endTrackingWithTouchWithEvent(touch, event);
    // A lift outside the bounds does nothing, and a disabled field ignores taps.
    if (!touch || !isEnabled()) return;
    CGPoint p = touch->locationInView(this);
    if (!CGRectContainsPoint(bounds(), p)) return;
    rt::Ref<UITextField> self(this);
    // The clear button's hit area is its rectangle grown by 4 points on every side, 27 points
    // square. A tap there clears the text without beginning editing.
    if (isClearButtonShown() && CGRectContainsPoint(CGRectInset(clearButtonRectForBounds(bounds()), -4, -4), p)) {
        clearText();
        return;
    }
    becomeFirstResponder();
}

// Drawing

CGRect UITextField::textRect() const {
    CGRect b = bounds();
    // Example: bounds 200 wide with a border give x = 7 and width 186. With the clear button at x
    // = 176, the width becomes 176 − 7 = 169. A field too narrow for the button gets width 0
    // instead of a negative one.
    CGFloat inset = borderStyle_ == UITextBorderStyleNone ? 0 : kBorderedTextInset;
    CGRect r = CGRectInset(b, inset, 0);
    if (isClearButtonShown()) r.size.width = std::max(CGFloat(0), clearButtonRectForBounds(b).origin.x - r.origin.x);
    return r;
}

// Paints in this order: the border by style, then the text or placeholder on one vertically
// centred line, then the clear button over the right end.
void UITextField::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    CGRect b = bounds();
    switch (borderStyle_) {
        case UITextBorderStyleNone: break;
        case UITextBorderStyleLine:
            ctx->setGrayStrokeColor(0, 1);
            ctx->strokeRectWithWidth(CGRectInset(b, 0.5, 0.5), 1);
            break;
        case UITextBorderStyleBezel:
            ctx->setGrayStrokeColor(0.5, 1);
            ctx->strokeRectWithWidth(CGRectInset(b, 1, 1), 2);
            break;
        case UITextBorderStyleRoundedRect: {
            rt::Ref<CGPath> path = CGPath::createMutable();
            path->addRoundedRect(CGRectInset(b, 0.5, 0.5), 5, 5);
            ctx->setGrayFillColor(1, 1);
            ctx->addPath(path.get());
            ctx->fillPath();
            ctx->setGrayStrokeColor(0.6, 1);
            ctx->setLineWidth(1);
            ctx->addPath(path.get());
            ctx->strokePath();
            break;
        }
    }
    // A null font_ draws in the system font of 12 points, so font() can return null while text
    // still shows.
    rt::Ref<UIFont> font = font_ ? font_ : UIFont::systemFontOfSize(kFieldDefaultFontSize);
    CGRect r = textRect();
    // The placeholder shows only while text_ is empty. It is drawn in grey 0.7 whatever textColor
    // is, and secure entry never turns it into bullets.
    bool placeholderShown = text_->length() == 0;
    std::string shown = placeholderShown ? placeholder_ : displayedText();
    if (!shown.empty()) {
        if (placeholderShown) UIColor::colorWithWhiteAlpha(0.7, 1)->setFill();
        else (textColor_ ? textColor_.get() : UIColor::blackColor())->setFill();
        CGFloat lineHeight = font->lineHeight();
        CGRect line = CGRectMake(r.origin.x, r.origin.y + std::floor((r.size.height - lineHeight) / 2), r.size.width,
                                 lineHeight);
        // A text too long for the text rect's width is cut at the tail and never wrapped, so it
        // stays clear of the clear button.
        UIStringDrawing::drawInRectWithFontLineBreakModeAlignment(shown, line, font.get(), NSLineBreakByTruncatingTail,
                                                                 alignment_);
    }
    if (isClearButtonShown()) {
        // A grey disc with a white cross.
        CGRect c = clearButtonRectForBounds(b);
        ctx->setGrayFillColor(0.7, 1);
        ctx->fillEllipseInRect(c);
        ctx->setGrayStrokeColor(1, 1);
        ctx->setLineWidth(2);
        // The cross is drawn from a square 6 points in from each side of the 19-point disc, 7
        // points across. The four points form two segments, one per diagonal.
        CGRect x = CGRectInset(c, 6, 6);
        ctx->strokeLineSegments({{CGRectGetMinX(x), CGRectGetMinY(x)}, {CGRectGetMaxX(x), CGRectGetMaxY(x)},
                                 {CGRectGetMaxX(x), CGRectGetMinY(x)}, {CGRectGetMinX(x), CGRectGetMaxY(x)}});
    }
}
