// Pieces shared by the panels that stand over a dimmed window until answered (the action sheet
// and the alert): the dimming view, a button's drawing and which button a touch ended on.
#pragma once

#include "platform/runtime/Ref.h"
#include "platform/runtime/Types.h"

#include <functional>
#include <string>

class CGContext;
class NSSet;
class UIFont;
class UIView;

namespace ui::detail {

// How dark the window goes behind a panel.
inline constexpr CGFloat kModalDimmingAlpha = 0.4;

// A black view over the whole of `container` (it follows the container's size), added on top of
// it with `alpha`; it takes the touches that miss the panel and does nothing with them.
rt::Ref<UIView> addDimmingView(UIView* container, CGFloat alpha);

// A panel button: a rounded rectangle of `fill` (red, green, blue) with its title centred on one
// line in `textWhite`, shortened in the middle when too long.
struct ModalButtonLook {
    CGFloat red, green, blue;
    CGFloat textWhite;
    CGFloat cornerRadius;
};
void drawModalButton(CGContext* ctx, CGRect frame, const std::string& title, UIFont* font, const ModalButtonLook& look);

// The index of the button, among `count` whose frames in `view` `frameAt` gives, where the touch
// of a touch call lies; -1 when it lies on none.
NSInteger modalButtonUnderTouch(NSSet* touches, UIView* view, NSInteger count,
                                const std::function<CGRect(NSInteger)>& frameAt);

}  // namespace ui::detail
