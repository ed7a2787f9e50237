// A small view of the interface layer's own chrome (a chevron, a grip, a glyph, a glow) that
// draws itself with a closure in its bounds, over a clear background, and takes no touches
// unless told to. Inside the interface layer; main thread only.
#pragma once

#include "platform/uikit/UIView.h"

#include <functional>

class CGContext;

class UIDrawnView : public UIView {
    TN_DECLARE_CLASS(UIDrawnView, UIView)
public:
    using Drawing = std::function<void(CGContext* ctx, CGRect bounds)>;
    static rt::Ref<UIDrawnView> withDrawing(CGRect frame, Drawing drawing);
    // Refused: its drawing is code, which no archive holds.
    UIDrawnView* initWithCoder(NSCoder* coder) override;

    void drawRect(CGRect rect) override;

    UIDrawnView() = default;
    ~UIDrawnView() override;

private:
    Drawing drawing_;
};
