/*
 * Stops every touch by answering no view to the hit test.
 */
#include "screens/common/UntochableOverlayView.h"

#include "platform/runtime/Runtime.h"
TN_DEFINE_CLASS(UntochableOverlayView) {}

UIView* UntochableOverlayView::hitTestWithEvent(CGPoint, UIEvent*) { return nullptr; }
