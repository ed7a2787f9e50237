// An image view that never takes a touch: every touch goes to the views beneath it (the base of
// the flying star's full-window overlay). Main thread.
#pragma once

#include "platform/uikit/UIImageView.h"

class UntochableOverlayView : public UIImageView {
    TN_DECLARE_CLASS(UntochableOverlayView, UIImageView)
public:
    UIView* hitTestWithEvent(CGPoint point, UIEvent* event) override;
};
