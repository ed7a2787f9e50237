#include "platform/window/ScreenCompositor.h"

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/uikit/UIScreen.h"
#include "platform/window/StatusBar.h"

#include <cairo.h>

#include <cmath>

namespace desktop {

struct ScreenCompositor::Buffer {
    cairo_surface_t* surface = nullptr;
    ~Buffer() {
        if (surface) cairo_surface_destroy(surface);
    }
};

ScreenCompositor::ScreenCompositor() = default;

ScreenCompositor::~ScreenCompositor() {
    // The drawing context borrows the buffer's pixels: it goes first.
    context_ = nullptr;
    buffer_.reset();
}

void ScreenCompositor::makeBuffer(CGSize size, CGFloat scale) {
    context_ = nullptr;
    buffer_.reset();
    int w = static_cast<int>(std::ceil(size.width * scale - 1e-9));
    int h = static_cast<int>(std::ceil(size.height * scale - 1e-9));
    auto buffer = std::make_unique<Buffer>();
    buffer->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(buffer->surface) != CAIRO_STATUS_SUCCESS) return;
    cairo_surface_set_device_scale(buffer->surface, scale, scale);
    context_ = gfx::createInterfaceBitmapContextWithData(cairo_image_surface_get_data(buffer->surface), size, scale,
                                                         static_cast<size_t>(cairo_image_surface_get_stride(buffer->surface)));
    if (!context_) return;
    buffer_ = std::move(buffer);
    size_ = size;
    scale_ = scale;
}

void ScreenCompositor::compose(StatusBar* statusBar, CGFloat scale) {
    UIScreen* screen = UIScreen::mainScreen();
    CGSize size = screen->bounds().size;
    if (!buffer_ || size != size_ || scale != scale_) makeBuffer(size, scale);
    if (!buffer_) return;
    cairo_surface_flush(buffer_->surface);
    context_->saveGState();
    context_->setGrayFillColor(0, 1);
    context_->fillRect(CGRectMake(0, 0, size.width, size.height));
    screen->drawWindowsInContext(context_.get());
    if (statusBar) statusBar->draw(context_.get(), size.width);
    context_->restoreGState();
    cairo_surface_mark_dirty(buffer_->surface);
}

cairo_surface_t* ScreenCompositor::frame() const { return buffer_ ? buffer_->surface : nullptr; }

}  // namespace desktop
