// The frames of the desktop window: the screen's windows as they are now (UIScreen's drawing)
// and the status bar over them, composed into a frame buffer of the screen's size at the
// display's scale, which the window then shows pixel for pixel. Main thread; the host (or a
// benchmark) owns it.
#pragma once

#include "platform/graphics/CGGeometry.h"
#include "platform/runtime/Ref.h"

#include <memory>

class CGContext;

typedef struct _cairo_surface cairo_surface_t;

namespace desktop {

class StatusBar;

class ScreenCompositor {
public:
    ScreenCompositor();
    ~ScreenCompositor();
    ScreenCompositor(const ScreenCompositor&) = delete;
    ScreenCompositor& operator=(const ScreenCompositor&) = delete;

    // Composes a frame at `scale` pixels per point (a new buffer when the scale or the screen's
    // size changed): black, the visible windows back to front, then the status bar (when given).
    void compose(StatusBar* statusBar, CGFloat scale);

    // The last frame (black before the first), its device scale set to the frame's scale; null
    // before the first compose. Borrowed: lives until the next compose.
    cairo_surface_t* frame() const;

private:
    void makeBuffer(CGSize size, CGFloat scale);

    struct Buffer;
    std::unique_ptr<Buffer> buffer_;
    rt::Ref<CGContext> context_;
    CGSize size_{};
    CGFloat scale_ = 0;
};

}  // namespace desktop
