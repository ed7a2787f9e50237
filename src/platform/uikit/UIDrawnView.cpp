/*
 * Builds chrome views that draw by a stored closure, set up as transparent, untouchable and
 * redrawn when their bounds change.
 */
#include "platform/uikit/UIDrawnView.h"

#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(UIDrawnView) { b.method<&UIDrawnView::drawRect>(UIViewSel::drawRect); }

UIDrawnView::~UIDrawnView() = default;

rt::Ref<UIDrawnView> UIDrawnView::withDrawing(CGRect frame, Drawing drawing) {
    rt::Ref<UIDrawnView> view = make<UIDrawnView>(frame);
    view->drawing_ = std::move(drawing);
    view->setOpaque(false);
    view->setUserInteractionEnabled(false);
    // With Redraw, a change of bounds redraws the view, so the closure is handed the new bounds.
    view->setContentMode(UIViewContentModeRedraw);
    return view;
}

UIDrawnView* UIDrawnView::initWithCoder(NSCoder* coder) {
    return refuseArchive(coder, "a drawn view cannot come from an archive: its drawing is code");
}

void UIDrawnView::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    // With no current context or no closure, nothing is drawn.
    if (ctx && drawing_) drawing_(ctx, bounds());
}
