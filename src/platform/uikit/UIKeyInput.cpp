/*
 * Defines the key-input selectors and their protocol, and simulates a keyboard that has no
 * drawing: it is only a shown flag and a count of hand-overs, and showing or hiding it posts the
 * platform's will and did notifications with frames at the screen's bottom. TextEditing begin and
 * end run a responder's delegate question, the first-responder change and the did-hook in order,
 * then tell the keyboard. While begin changes the first responder, a HandOver keeps the leaving
 * responder's end from hiding the keyboard. applyEdit and lastCharacterLength help edits measured
 * in UTF-16 units.
 */
#include "platform/uikit/UIKeyInput.h"

#include "platform/foundation/Boxing.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSValue.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIResponder.h"
#include "platform/uikit/UIScreen.h"

#include <algorithm>

namespace UIKeyInput {
const rt::Sel<void(NSString*)> insertText("insertText:");
const rt::Sel<void()> deleteBackward("deleteBackward");
const rt::Sel<bool()> hasText("hasText");
// Only the other three selectors are added to the protocol below; this one stays outside it.
const rt::Sel<void()> clearText("_clearText");

rt::Protocol* protocol() {
    // Built once, on the first call, whether that comes from the registrar below or from a caller.
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("UIKeyInput");
        auto add = [&](const auto& sel) { proto->addMethodDescription(sel, sel.types(), true, true); };
        add(insertText);
        add(deleteBackward);
        add(hasText);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace UIKeyInput

namespace ui::detail::Keyboard {

namespace {

// The keyboard slides for this long on the platform.
constexpr double kKeyboardAnimationDuration = 0.25;

bool shown = false;
// A count, not a flag, so nested hand-overs each hold the keyboard up until the outermost ends.
int handingOver = 0;

void post(NSString* name, CGRect begin, CGRect end) {
    // Both frames are boxed as NSValue; the duration and curve go in as numbers.
    rt::Ref<NSDictionary> info = NSDictionary::with({
        {UIKeyboardFrameBeginUserInfoKey, NSValue::valueWithCGRect(begin)},
        {UIKeyboardFrameEndUserInfoKey, NSValue::valueWithCGRect(end)},
        {UIKeyboardAnimationDurationUserInfoKey, kKeyboardAnimationDuration},
        {UIKeyboardAnimationCurveUserInfoKey, NSInteger(UIViewAnimationCurveEaseInOut)},
    });
    NSNotificationCenter::defaultCenter()->postNotificationNameObjectUserInfo(name, nullptr, info.get());
}

CGRect upFrame() {
    CGRect screen = UIScreen::mainScreen()->bounds();
    // On a 320x480 screen the keyboard's up frame is at y 264, 216 high.
    return CGRectMake(0, screen.size.height - kUIKeyboardHeight, screen.size.width, kUIKeyboardHeight);
}

// Just below the screen: y 480 on the same screen.
CGRect downFrame() { return CGRectOffset(upFrame(), 0, kUIKeyboardHeight); }

}  // namespace

void textInputDidBegin() {
    // A second begin posts nothing, so a hand-over between inputs shows no extra show
    // notifications.
    if (shown) return;
    shown = true;
    // Will and did are posted back to back; no animation actually runs between them.
    post(UIKeyboardWillShowNotification, downFrame(), upFrame());
    post(UIKeyboardDidShowNotification, downFrame(), upFrame());
}

void textInputDidEnd() {
    // While a hand-over is alive, the leaving input's end keeps the keyboard up.
    if (!shown || handingOver > 0) return;
    shown = false;
    post(UIKeyboardWillHideNotification, upFrame(), downFrame());
    post(UIKeyboardDidHideNotification, upFrame(), downFrame());
}

bool isShown() { return shown; }

HandOver::HandOver() { ++handingOver; }

HandOver::~HandOver() { --handingOver; }

}  // namespace ui::detail::Keyboard

namespace ui::detail::TextEditing {

bool begin(UIResponder* input, const std::function<bool()>& shouldBegin, const std::function<bool()>& becomeFirst,
           const std::function<void()>& didBegin) {
    // An input that is already first succeeds without asking its delegate or posting anything.
    if (input->isFirstResponder()) return true;
    if (!input->firstResponderWindow() || !rt::send(input, UIResponderSel::canBecomeFirstResponder)) return false;
    // Keeps the input alive through the callbacks, which may release it.
    rt::Ref<UIResponder> keep(input);
    if (!shouldBegin()) return false;
    {
        // The scope limits the hand-over to becomeFirst, during which the previous responder
        // resigns and calls end.
        Keyboard::HandOver handOver;
        if (!becomeFirst()) {
            // The one before may have let go of the keyboard on its way out.
            Keyboard::textInputDidEnd();
            return false;
        }
    }
    didBegin();
    Keyboard::textInputDidBegin();
    return true;
}

bool end(UIResponder* input, const std::function<bool()>& shouldEnd, const std::function<bool()>& resignFirst,
         const std::function<void()>& didEnd) {
    // An input that is not first skips the delegate, didEnd and the keyboard; the answer is
    // resignFirst's.
    if (!input->isFirstResponder()) return resignFirst();
    rt::Ref<UIResponder> keep(input);
    // When shouldEnd refuses, resignFirst is not called at all.
    if (!shouldEnd() || !resignFirst()) return false;
    didEnd();
    Keyboard::textInputDidEnd();
    return true;
}

rt::Ref<NSString> applyEdit(const NSString* text, NSRange range, const NSString* replacement) {
    NSUInteger length = text->length();
    // Length 5 with range {3, 10} becomes {3, 2}; range {8, 1} becomes {5, 0}, an insertion at the
    // end. Clamping the location first keeps the subtraction from wrapping.
    range.location = std::min(range.location, length);
    range.length = std::min(range.length, length - range.location);
    return text->stringByReplacingCharactersInRange(range, replacement);
}

NSUInteger lastCharacterLength(const NSString* s) {
    NSUInteger n = s->length();
    if (n >= 2) {
        unichar low = s->characterAtIndex(n - 1), high = s->characterAtIndex(n - 2);
        // A high surrogate (D800–DBFF) followed by a low one (DC00–DFFF) at the end counts 2; a
        // lone low surrogate counts 1, and an empty text 0.
        if (low >= 0xDC00 && low <= 0xDFFF && high >= 0xD800 && high <= 0xDBFF) return 2;
    }
    return n > 0 ? 1 : 0;
}

}  // namespace ui::detail::TextEditing
