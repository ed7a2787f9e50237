/*
 * Gives a view's rectangle in screen coordinates, as floats, and a boolean for whether any of it
 * lies within the screen's application frame. A view without a superview or a window gives nil.
 */
#include "ads/view/AKViewUtilities.h"

#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

TN_DEFINE_CLASS(AKViewUtilities) {}

rt::Ref<NSDictionary> AKViewUtilities::positionOfIn(UIView* view, UIScreen* screen) {
    CGRect application = screen ? screen->applicationFrame() : CGRectZero;
    if (!view || !view->superview() || !view->window()) return nullptr;
    CGRect inWindow = view->superview()->convertRectToView(view->frame(), nullptr);
    CGPoint windowOrigin = view->window()->frame().origin;
    CGRect onScreen = CGRectOffset(inWindow, windowOrigin.x, windowOrigin.y);
    CGSize size = view->frame().size;
    // With no screen the frame is zero, so only a view that reaches across the origin counts. For
    // example, x = -50 with width 100 gives 50 > 0 and -50 <= 0.
    bool visible = !view->isHidden() && onScreen.origin.x + size.width > 0 && onScreen.origin.y + size.height > 0 &&
                   onScreen.origin.x <= application.size.width && onScreen.origin.y <= application.size.height;
    return NSDictionary::with({{"x", float(onScreen.origin.x)},
                               {"y", float(onScreen.origin.y)},
                               {"width", float(onScreen.size.width)},
                               {"height", float(onScreen.size.height)},
                               {"visible", visible}});
}
