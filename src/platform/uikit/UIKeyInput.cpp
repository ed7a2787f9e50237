#include "platform/uikit/UIKeyInput.h"

#include "platform/foundation/Boxing.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSValue.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"

namespace UIKeyInput {
const rt::Sel<void(NSString*)> insertText("insertText:");
const rt::Sel<void()> deleteBackward("deleteBackward");
const rt::Sel<bool()> hasText("hasText");
const rt::Sel<void()> clearText("_clearText");

rt::Protocol* protocol() {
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
int handingOver = 0;

void post(NSString* name, CGRect begin, CGRect end) {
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
    return CGRectMake(0, screen.size.height - kUIKeyboardHeight, screen.size.width, kUIKeyboardHeight);
}

CGRect downFrame() { return CGRectOffset(upFrame(), 0, kUIKeyboardHeight); }

}  // namespace

void textInputDidBegin() {
    if (shown) return;
    shown = true;
    post(UIKeyboardWillShowNotification, downFrame(), upFrame());
    post(UIKeyboardDidShowNotification, downFrame(), upFrame());
}

void textInputDidEnd() {
    if (!shown || handingOver > 0) return;
    shown = false;
    post(UIKeyboardWillHideNotification, upFrame(), downFrame());
    post(UIKeyboardDidHideNotification, upFrame(), downFrame());
}

bool isShown() { return shown; }

HandOver::HandOver() { ++handingOver; }

HandOver::~HandOver() { --handingOver; }

}  // namespace ui::detail::Keyboard
