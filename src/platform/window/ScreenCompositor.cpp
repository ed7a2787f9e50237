/*
 * Keeps two cairo image buffers of the screen's size: one holds the whole frame, and one holds
 * only what lies in front of hosted pages. Each buffer comes with an interface drawing context
 * that writes into the same pixels. prepare rebuilds a buffer only when the screen's size or the
 * scale has changed, so pixels from the last compose survive between calls. Every pass flushes
 * cairo before the context draws and marks the surface dirty afterwards, because the context
 * writes the pixels directly.
 */
#include "platform/window/ScreenCompositor.h"

#include "platform/graphics/CALayer.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/uikit/UIKitTypes.h"
#include "platform/uikit/UIScreen.h"
#include "platform/window/StatusBar.h"

#include <cairo.h>

#include <cmath>

namespace desktop {

// A buffer of the screen's size at a scale and the interface context that draws into it.
struct ScreenCompositor::Canvas {
    cairo_surface_t* surface = nullptr;
    rt::Ref<CGContext> context;
    CGSize size{};
    CGFloat scale = 0;
    ~Canvas() {
        // The drawing context borrows the buffer's pixels: it goes first.
        context = nullptr;
        if (surface) cairo_surface_destroy(surface);
    }
};

ScreenCompositor::ScreenCompositor() = default;
ScreenCompositor::~ScreenCompositor() = default;

bool ScreenCompositor::prepare(std::unique_ptr<Canvas>& canvas, CGFloat scale) {
    CGSize size = UIScreen::mainScreen()->bounds().size;
    // Same size and scale: the buffer and its old pixels are kept, which lets compose redraw only
    // part of them.
    if (canvas && canvas->size == size && canvas->scale == scale) return true;
    // Dropped first, so a failed allocation below leaves no buffer and the next call tries again.
    canvas.reset();
    // The tolerance keeps floating error from adding a column: 320 points at a scale near 2 giving
    // 640.0000000001 still makes 640 pixels, not 641.
    int w = static_cast<int>(std::ceil(size.width * scale - 1e-9));
    int h = static_cast<int>(std::ceil(size.height * scale - 1e-9));
    auto made = std::make_unique<Canvas>();
    made->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(made->surface) != CAIRO_STATUS_SUCCESS) return false;
    // Device scale lets cairo code that paints this surface work in points, as frame() promises.
    cairo_surface_set_device_scale(made->surface, scale, scale);
    made->context = gfx::createInterfaceBitmapContextWithData(cairo_image_surface_get_data(made->surface), size, scale,
                                                              static_cast<size_t>(cairo_image_surface_get_stride(made->surface)));
    if (!made->context) return false;
    made->size = size;
    made->scale = scale;
    canvas = std::move(made);
    return true;
}

CGRect ScreenCompositor::compose(StatusBar* statusBar, CGFloat scale, CGRect area) {
    // Worked out before prepare, which would replace the buffer and hide the change.
    bool fresh = !frame_ || frame_->size != UIScreen::mainScreen()->bounds().size || frame_->scale != scale;
    if (!prepare(frame_, scale)) return CGRectNull;
    Canvas& c = *frame_;
    CGRect screen = CGRectMake(0, 0, c.size.width, c.size.height);
    // A new buffer holds no earlier frame to keep, so all of it is composed.
    if (fresh || CGRectIsNull(area)) area = screen;
    // Out to whole pixels, so that what is composed again meets what is kept without a seam.
    area = CGRectIntersection(area, screen);
    if (CGRectIsEmpty(area)) return CGRectNull;
    // At scale 2, an area from x 10.3 to 20.1 becomes 10 to 20.5, i.e. pixels 20 to 41.
    CGFloat x0 = std::floor(CGRectGetMinX(area) * scale) / scale, y0 = std::floor(CGRectGetMinY(area) * scale) / scale;
    CGFloat x1 = std::ceil(CGRectGetMaxX(area) * scale) / scale, y1 = std::ceil(CGRectGetMaxY(area) * scale) / scale;
    area = CGRectMake(x0, y0, x1 - x0, y1 - y0);
    cairo_surface_flush(c.surface);
    c.context->saveGState();
    // The clip keeps the windows' drawing off the kept pixels outside the area.
    c.context->clipToRect(area);
    c.context->setGrayFillColor(0, 1);
    c.context->fillRect(area);
    UIScreen::mainScreen()->drawWindowsInContext(c.context.get());
    // Only an area reaching into the top band touches the bar.
    if (statusBar && CGRectGetMinY(area) < kUIStatusBarHeight) statusBar->draw(c.context.get(), c.size.width);
    c.context->restoreGState();
    cairo_surface_mark_dirty(c.surface);
    return area;
}

cairo_surface_t* ScreenCompositor::frame() const { return frame_ ? frame_->surface : nullptr; }

void ScreenCompositor::composeInFront(const std::vector<HostedPage>& pages, StatusBar* statusBar, CGFloat scale) {
    if (!prepare(front_, scale)) return;
    Canvas& c = *front_;
    cairo_surface_flush(c.surface);
    // Only the pages' parts of this buffer are ever shown: only they are cleared.
    for (const HostedPage& page : pages) c.context->clearRect(page.visible);
    for (const HostedPage& page : pages) {
        // The other pages' layers, which the rendering pass leaves out along with their trees.
        std::vector<const CALayer*> others;
        for (const HostedPage& other : pages)
            if (other.layer != page.layer) others.push_back(other.layer);
        c.context->saveGState();
        c.context->clipToRect(page.visible);
        {
            // The pass lasts only for this block, so ordinary rendering is back before the status
            // bar is drawn.
            CALayer::InFrontRendering pass(page.layer, std::move(others));
            UIScreen::mainScreen()->drawWindowsInContext(c.context.get());
        }
        // The bar lies in front of every page, so it is drawn inside each page's clip.
        if (statusBar) statusBar->draw(c.context.get(), c.size.width);
        c.context->restoreGState();
    }
    cairo_surface_mark_dirty(c.surface);
}

cairo_surface_t* ScreenCompositor::frontFrame() const { return front_ ? front_->surface : nullptr; }

}  // namespace desktop
