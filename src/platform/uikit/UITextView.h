// A scrolling view of several lines of text, editable by default: the text wraps within the
// view's width (8 points in from each side and from the top, as the platform draws it) and the
// content size follows its height, so a long text scrolls (scrollRectToVisible:animated: and the
// content insets are the scroll view's).
//
// Editing works as in text fields (UITextField.h): the view edits while it is first responder
// (a tap, or becomeFirstResponder), typing arrives through the key-input path with the caret at
// the end ("\n" is a line break here), and every change is offered to the delegate's
// textView:shouldChangeTextInRange:replacementText: with the range in UTF-16 units. The
// delegate is the scroll view's delegate; it hears, through the runtime and only what it
// implements, the should/did begin and end editing calls and textViewDidChange:, and the
// changes are posted as notifications too. Main thread only.
#pragma once

#include "platform/foundation/NSString.h"
#include "platform/graphics/UIFont.h"
#include "platform/uikit/UIScrollView.h"

#include <string>

class UILabel;
class UITextView;

inline constinit rt::StringConstant UITextViewTextDidBeginEditingNotification{"UITextViewTextDidBeginEditingNotification"};
inline constinit rt::StringConstant UITextViewTextDidChangeNotification{"UITextViewTextDidChangeNotification"};
inline constinit rt::StringConstant UITextViewTextDidEndEditingNotification{"UITextViewTextDidEndEditingNotification"};

// The delegate's contract (all optional), beside the scroll view's.
namespace UITextViewDelegate {
extern const rt::Sel<bool(UITextView*)> textViewShouldBeginEditing;  // "textViewShouldBeginEditing:"
extern const rt::Sel<void(UITextView*)> textViewDidBeginEditing;     // "textViewDidBeginEditing:"
extern const rt::Sel<bool(UITextView*)> textViewShouldEndEditing;    // "textViewShouldEndEditing:"
extern const rt::Sel<void(UITextView*)> textViewDidEndEditing;       // "textViewDidEndEditing:"
// "textView:shouldChangeTextInRange:replacementText:"
extern const rt::Sel<bool(UITextView*, NSRange, NSString*)> textViewShouldChangeTextInRangeReplacementText;
extern const rt::Sel<void(UITextView*)> textViewDidChange;  // "textViewDidChange:"
rt::Protocol* protocol();
}  // namespace UITextViewDelegate

class UITextView : public UIScrollView {
    TN_DECLARE_CLASS(UITextView, UIScrollView)
public:
    // The text (UTF-8 here; kept as UTF-16 units, as the delegate's ranges count them)
    std::string text() const { return text_->utf8(); }
    void setText(const std::string& text);
    NSString* textString() const noexcept { return text_.get(); }

    // Look. Null means the system font of 12 points, the view's default. Subclasses that keep
    // something in step with the font (ruled lines) override setFont.
    UIFont* font() const noexcept { return font_.get(); }
    virtual void setFont(UIFont* font);
    UIColor* textColor() const noexcept { return textColor_.get(); }
    void setTextColor(UIColor* color);
    NSTextAlignment textAlignment() const noexcept { return alignment_; }
    void setTextAlignment(NSTextAlignment alignment);

    // Editing
    bool isEditable() const noexcept { return editable_; }
    void setEditable(bool editable);
    bool isEditing() const noexcept { return editing_; }
    bool canBecomeFirstResponder() override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // Key input (runtime methods of UIKeyInput)
    void insertText(NSString* text);
    void deleteBackward();
    bool hasText() { return text_->length() > 0; }

    // The text's lines sized to the width, and the content size to them.
    void layoutSubviews() override;
    // A tap that did not drag begins editing.
    void touchesEndedWithEvent(NSSet* touches, UIEvent* event) override;
    void willMoveToWindow(UIWindow* newWindow) override;

    UITextView() = default;
    ~UITextView() override;

protected:
    // The set-up of every initialiser (see UIView).
    void commonInit() override;

private:
    void replace(NSRange range, NSString* replacement);
    void textDidChange();
    void post(NSString* name);

    rt::Ref<NSString> text_;
    rt::Ref<UIFont> font_;
    rt::Ref<UIColor> textColor_;
    NSTextAlignment alignment_ = NSTextAlignmentLeft;
    rt::Ref<UILabel> textLabel_;
    bool editable_ = true;
    bool editing_ = false;
};
