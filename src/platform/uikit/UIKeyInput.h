// Typing into the interface. A responder that takes text (a text field, a text view) adopts the
// key-input contract: the keyboard's keys arrive as insertText: (the return key as "\n") and
// deleteBackward. The application's text hooks (the desktop bridge's keys and the tests) send
// them to the key window's first responder, so both drive the same path.
//
// The keyboard itself is not drawn: it counts as up while a text-taking responder is first
// responder, and its coming and going is posted as the platform's keyboard notifications
// (UIApplication.h), with its frame at the bottom of the screen. Main thread only.
#pragma once

#include "platform/runtime/Selector.h"
#include "platform/uikit/UIKitTypes.h"

class NSString;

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
