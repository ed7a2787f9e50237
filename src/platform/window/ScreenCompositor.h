// The frames of the desktop window: the screen's windows as they are now (UIScreen's drawing)
// and the status bar over them, composed into a frame buffer of the screen's size at the
// display's scale, which the window then shows pixel for pixel. Pages of web views are shown by
// widgets laid over that frame; what the view tree has in front of a page (later views, views of
// windows in front, the status bar) is composed apart, on a transparent buffer that the window
// lays over the pages. Main thread; the host (or a benchmark) owns it.
#pragma once

#include "platform/graphics/CGGeometry.h"
#include "platform/runtime/Ref.h"

#include <memory>
#include <vector>

class CALayer;
class CGContext;
class UIView;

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
    // Only `area` of the screen (points; null: the whole screen) is composed again, the rest of
    // the last frame kept; a new buffer is composed whole. Answers the part composed, out to
    // whole pixels.
    CGRect compose(StatusBar* statusBar, CGFloat scale, CGRect area = CGRectNull);

    // The last frame (black before the first), its device scale set to the frame's scale; null
    // before the first compose. Borrowed: lives until the next compose.
    cairo_surface_t* frame() const;

    // A page shown by a widget: its web view and the view's layer, and the part of the screen it
    // shows in (points).
    struct HostedPage {
        const UIView* webView = nullptr;
        const CALayer* layer = nullptr;
        CGRect visible = CGRectZero;
    };
    // Composes what lies in front of the pages (given back to front), each within its visible
    // part, on a transparent buffer; the other pages' own trees are left out.
    void composeInFront(const std::vector<HostedPage>& pages, StatusBar* statusBar, CGFloat scale);
    // The last composition in front of pages, or null before the first. Borrowed as frame() is.
    cairo_surface_t* frontFrame() const;

private:
    struct Canvas;
    bool prepare(std::unique_ptr<Canvas>& canvas, CGFloat scale);

    std::unique_ptr<Canvas> frame_;
    std::unique_ptr<Canvas> front_;
};

}  // namespace desktop
