/*
 * Sends each touch phase to a weakly held delegate through tell, which checks that the delegate
 * answers the selector before sending it. A touch that ends without a drag is also passed to the
 * next responder before the scroll view's own handling runs.
 */
#include "support/widgets/marquee/CLScrollview.h"

#include "platform/runtime/Runtime.h"
#include "platform/runtime/Send.h"

namespace CLScrollviewDelegate {
const rt::Sel<void()> userTouch("userTouch");
const rt::Sel<void()> userDrag("userDrag");
const rt::Sel<void()> userEndTouch("userEndTouch");
}  // namespace CLScrollviewDelegate

TN_DEFINE_CLASS(CLScrollview) {}

CLScrollview::~CLScrollview() = default;

void CLScrollview::tell(const rt::Sel<void()>& what) {
    rt::Ref<NSObject> delegate = customDelegate_.lock();
    if (delegate && delegate->respondsToSelector(what)) rt::send(delegate.get(), what);
}

void CLScrollview::touchesBeganWithEvent(NSSet*, UIEvent*) { tell(CLScrollviewDelegate::userTouch); }

void CLScrollview::touchesMovedWithEvent(NSSet*, UIEvent*) { tell(CLScrollviewDelegate::userDrag); }

void CLScrollview::touchesEndedWithEvent(NSSet* touches, UIEvent* event) {
    // Keeps the view alive through the calls below, since the next responder or the delegate may
    // release it.
    rt::Ref<CLScrollview> self(this);
    // A plain tap is passed up the chain so that a view behind the marquee can still act on it.
    if (!isDragging())
        if (UIResponder* next = nextResponder()) rt::send(next, UIResponderSel::touchesEndedWithEvent, touches, event);
    UIScrollView::touchesEndedWithEvent(touches, event);
    // The delegate hears of the lift last, after the scroll view has finished its own handling.
    tell(CLScrollviewDelegate::userEndTouch);
}
