// Typing into the interface. A responder that takes text (a text field, a text view) adopts the
// key-input contract: the keyboard's keys arrive as insertText: (the return key as "\n") and
// deleteBackward. The application's text hooks (the desktop bridge's keys and the tests) send
// them to the key window's first responder, so both drive the same path.
//
// The keyboard itself is not drawn: it counts as up while a text-taking responder is first
// responder, and its coming and going is posted as the platform's keyboard notifications
// (UIApplication.h), with its frame at the bottom of the screen. Main thread only.
#pragma once

#include "platform/runtime/Send.h"
#include "platform/uikit/UIKitTypes.h"

#include <functional>

class NSString;
class UIResponder;

namespace UIKeyInput {
extern const rt::Sel<void(NSString*)> insertText;  // "insertText:"
extern const rt::Sel<void()> deleteBackward;       // "deleteBackward"
extern const rt::Sel<bool()> hasText;              // "hasText"
rt::Protocol* protocol();
// Not part of the contract: the clear button of a responder that has one (a text field).
extern const rt::Sel<void()> clearText;            // "_clearText"
}  // namespace UIKeyInput

// The keyboard's height on the phone in portrait, in points.
inline constexpr CGFloat kUIKeyboardHeight = 216;

namespace ui::detail::Keyboard {

// A text-taking responder became first responder: the keyboard comes up unless it is up.
void textInputDidBegin();
// One stopped being first responder: the keyboard goes down, unless another one is taking over.
void textInputDidEnd();
bool isShown();

// For the life of the object a text-taking responder is taking over from another, which
// leaves the keyboard up.
class HandOver {
public:
    HandOver();
    ~HandOver();
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;
};

}  // namespace ui::detail::Keyboard

// What the text-taking responders (fields and text views) do alike.
namespace ui::detail::TextEditing {

// Becoming first responder: nothing when it already is; otherwise it must be able to in a
// window, `shouldBegin` (the delegate's say) must agree, `becomeFirst` (the responder's inherited
// operation) must succeed while the keyboard stays up for the hand-over from another input, and
// then `didBegin` runs and the keyboard is up.
bool begin(UIResponder* input, const std::function<bool()>& shouldBegin, const std::function<bool()>& becomeFirst,
           const std::function<void()>& didBegin);
// Stopping: `shouldEnd` must agree and `resignFirst` succeed; then `didEnd` runs and the keyboard
// goes down unless another input is taking over. A responder that is not first only resigns.
bool end(UIResponder* input, const std::function<bool()>& shouldEnd, const std::function<bool()>& resignFirst,
         const std::function<void()>& didEnd);

// The delegate's answer to a yes/no question about the input: YES when it does not implement it.
template <class T>
bool delegateAgrees(NSObject* delegate, const rt::Sel<bool(T*)>& question, T* input) {
    return !rt::respondsTo(delegate, question) || rt::send(delegate, question, input);
}

// The delegate's say on an edit of the input (the range in UTF-16 units): YES when it does not
// implement the question.
template <class T>
bool delegateAllowsEdit(NSObject* delegate, const rt::Sel<bool(T*, NSRange, NSString*)>& question, T* input,
                        NSRange range, NSString* replacement) {
    return !rt::respondsTo(delegate, question) || rt::send(delegate, question, input, range, replacement);
}

// The text with the range replaced. The delegate asked about the edit may have changed the text
// itself; the range is then applied within what there is.
rt::Ref<NSString> applyEdit(const NSString* text, NSRange range, const NSString* replacement);

// The length in UTF-16 units of the last character of a text: a surrogate pair is one character.
NSUInteger lastCharacterLength(const NSString* text);

}  // namespace ui::detail::TextEditing
