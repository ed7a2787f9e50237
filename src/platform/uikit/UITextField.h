// A one-line field the user types into: its text (or, while empty, a grey placeholder) in a
// font, colour and alignment, drawn as bullets for secure entry, in a border of one of the
// platform's styles, with a clear button on the right when its mode says so.
//
// Editing: the field is edited while it is first responder (a tap on it, or becomeFirstResponder);
// as a control it sends the editing events (did begin, changed, did end, did end on exit: the
// return key, after which the field also stops editing when someone listens for that event);
// typing reaches it through the key-input path (UIKeyInput.h), the caret staying at the end of
// the text. Every change is offered first to the delegate's
// textField:shouldChangeCharactersInRange:replacementString:, with the range in UTF-16 units
// (so a Cyrillic letter is one unit, an emoji two) and the replacement as typed; a delete
// removes the last character (a surrogate pair whole). The return key asks textFieldShouldReturn:
// and the clear button textFieldShouldClear:. Changes made are posted as
// UITextFieldTextDidChangeNotification; the beginning and end of editing ask and tell the
// delegate and are posted too. The delegate (not retained) hears only what it implements, through
// the runtime. Main thread only.
#pragma once

#include "platform/foundation/NSString.h"
#include "platform/graphics/UIFont.h"
#include "platform/uikit/UIControl.h"

#include <string>

class UITextField;

inline constinit rt::StringConstant UITextFieldTextDidBeginEditingNotification{"UITextFieldTextDidBeginEditingNotification"};
inline constinit rt::StringConstant UITextFieldTextDidEndEditingNotification{"UITextFieldTextDidEndEditingNotification"};
inline constinit rt::StringConstant UITextFieldTextDidChangeNotification{"UITextFieldTextDidChangeNotification"};

enum UITextBorderStyle : NSInteger {
    UITextBorderStyleNone = 0,
    UITextBorderStyleLine = 1,
    UITextBorderStyleBezel = 2,
    UITextBorderStyleRoundedRect = 3,
};

// When the clear button shows (it never shows over an empty text).
enum UITextFieldViewMode : NSInteger {
    UITextFieldViewModeNever = 0,
    UITextFieldViewModeWhileEditing = 1,
    UITextFieldViewModeUnlessEditing = 2,
    UITextFieldViewModeAlways = 3,
};

// The text input traits: which on-screen keyboard the phone shows, what its return key reads and
// whether it corrects words. A desktop types on its own keyboard, as a phone with a hardware
// keyboard does: the traits are kept for what asks, and Return does what the return key does
// whatever it reads.
enum UIKeyboardType : NSInteger {
    UIKeyboardTypeDefault = 0,
    UIKeyboardTypeASCIICapable = 1,
    UIKeyboardTypeNumbersAndPunctuation = 2,
    UIKeyboardTypeURL = 3,
    UIKeyboardTypeNumberPad = 4,
    UIKeyboardTypePhonePad = 5,
    UIKeyboardTypeNamePhonePad = 6,
    UIKeyboardTypeEmailAddress = 7,
    UIKeyboardTypeDecimalPad = 8,
    UIKeyboardTypeTwitter = 9,
};

enum UIReturnKeyType : NSInteger {
    UIReturnKeyDefault = 0,
    UIReturnKeyGo = 1,
    UIReturnKeyGoogle = 2,
    UIReturnKeyJoin = 3,
    UIReturnKeyNext = 4,
    UIReturnKeyRoute = 5,
    UIReturnKeySearch = 6,
    UIReturnKeySend = 7,
    UIReturnKeyYahoo = 8,
    UIReturnKeyDone = 9,
    UIReturnKeyEmergencyCall = 10,
};

enum UITextAutocorrectionType : NSInteger {
    UITextAutocorrectionTypeDefault = 0,
    UITextAutocorrectionTypeNo = 1,
    UITextAutocorrectionTypeYes = 2,
};

// The delegate's contract (all optional).
namespace UITextFieldDelegate {
extern const rt::Sel<bool(UITextField*)> textFieldShouldBeginEditing;  // "textFieldShouldBeginEditing:"
extern const rt::Sel<void(UITextField*)> textFieldDidBeginEditing;     // "textFieldDidBeginEditing:"
extern const rt::Sel<bool(UITextField*)> textFieldShouldEndEditing;    // "textFieldShouldEndEditing:"
extern const rt::Sel<void(UITextField*)> textFieldDidEndEditing;       // "textFieldDidEndEditing:"
// "textField:shouldChangeCharactersInRange:replacementString:"
extern const rt::Sel<bool(UITextField*, NSRange, NSString*)> textFieldShouldChangeCharactersInRangeReplacementString;
extern const rt::Sel<bool(UITextField*)> textFieldShouldClear;   // "textFieldShouldClear:"
extern const rt::Sel<bool(UITextField*)> textFieldShouldReturn;  // "textFieldShouldReturn:"
rt::Protocol* protocol();
}  // namespace UITextFieldDelegate

class UITextField : public UIControl {
    TN_DECLARE_CLASS(UITextField, UIControl)
public:
    // The text (UTF-8 here; kept as UTF-16 units, as the delegate's ranges count them)
    std::string text() const { return text_->utf8(); }
    void setText(const std::string& text);
    NSString* textString() const noexcept { return text_.get(); }
    const std::string& placeholder() const noexcept { return placeholder_; }
    void setPlaceholder(const std::string& placeholder);

    // Look (each change redraws)
    UIFont* font() const noexcept { return font_.get(); }
    // Null means the system font of 12 points, the field's default.
    void setFont(UIFont* font);
    UIColor* textColor() const noexcept { return textColor_.get(); }
    void setTextColor(UIColor* color);
    NSTextAlignment textAlignment() const noexcept { return alignment_; }
    void setTextAlignment(NSTextAlignment alignment);
    UITextBorderStyle borderStyle() const noexcept { return borderStyle_; }
    void setBorderStyle(UITextBorderStyle style);
    UITextFieldViewMode clearButtonMode() const noexcept { return clearButtonMode_; }
    void setClearButtonMode(UITextFieldViewMode mode);
    bool isSecureTextEntry() const noexcept { return secure_; }
    void setSecureTextEntry(bool secure);
    // The text input traits (kept; see above)
    UIKeyboardType keyboardType() const noexcept { return keyboardType_; }
    void setKeyboardType(UIKeyboardType type) { keyboardType_ = type; }
    UIReturnKeyType returnKeyType() const noexcept { return returnKeyType_; }
    void setReturnKeyType(UIReturnKeyType type) { returnKeyType_ = type; }
    UITextAutocorrectionType autocorrectionType() const noexcept { return autocorrectionType_; }
    void setAutocorrectionType(UITextAutocorrectionType type) { autocorrectionType_ = type; }
    // What the field shows for its text: the text, or one bullet (U+2022) per character.
    std::string displayedText() const;
    // Read out by its name, else by its placeholder.
    std::string accessibilityLabel() const override {
        std::string set = UIView::accessibilityLabel();
        return set.empty() ? placeholder_ : set;
    }
    bool isAccessibilityElement() const override { return true; }

    // A disabled field takes no touches and stops editing.
    void setEnabled(bool enabled) override;

    // The delegate (not retained)
    NSObject* delegate() const;
    void setDelegate(NSObject* delegate);

    // Editing
    bool isEditing() const noexcept { return editing_; }
    bool canBecomeFirstResponder() override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    // Where the clear button sits when it shows, in bounds space.
    CGRect clearButtonRectForBounds(CGRect bounds) const;
    bool isClearButtonShown() const;

    // Key input (runtime methods of UIKeyInput): "\n" is the return key.
    void insertText(NSString* text);
    void deleteBackward();
    bool hasText() { return text_->length() > 0; }
    // The clear button's action.
    void clearText();

    // A field taken out of its window stops editing, as the platform's does.
    void willMoveToWindow(UIWindow* newWindow) override;

    // A tap on the field begins editing; on the clear button it clears.
    void endTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event) override;

    void drawRect(CGRect rect) override;

    UITextField() = default;
    ~UITextField() override;

protected:
    // The set-up of every initialiser (see UIView).
    void commonInit() override;

private:
    // Offers the change to the delegate and makes it when allowed.
    void replace(NSRange range, NSString* replacement);
    void textDidChange();
    void post(NSString* name);
    CGRect textRect() const;

    rt::Ref<NSString> text_;
    std::string placeholder_;
    rt::Ref<UIFont> font_;
    rt::Ref<UIColor> textColor_;
    NSTextAlignment alignment_ = NSTextAlignmentLeft;
    UITextBorderStyle borderStyle_ = UITextBorderStyleNone;
    UITextFieldViewMode clearButtonMode_ = UITextFieldViewModeNever;
    bool secure_ = false;
    bool editing_ = false;
    UIKeyboardType keyboardType_ = UIKeyboardTypeDefault;
    UIReturnKeyType returnKeyType_ = UIReturnKeyDefault;
    UITextAutocorrectionType autocorrectionType_ = UITextAutocorrectionTypeDefault;
    rt::Weak<NSObject> delegate_;
};
