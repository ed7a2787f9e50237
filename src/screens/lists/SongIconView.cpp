/*
 * Draws the song row's star and a small spinner, and formats byte counts. SongIconView keeps a
 * state and a progress share, and each setter asks for a redraw only when its value changes.
 * drawRect picks a star image by state; while downloading, it lays a clipped full star over the
 * mask image. CustomActivityView moves one piece on each timer tick and redraws a blue wedge over
 * a grey ring.
 */
#include "screens/lists/SongIconView.h"

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/Runtime.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

TN_DEFINE_CLASS(SongIconView) { b.method<&SongIconView::drawRect>(UIViewSel::drawRect); }

SongIconView* SongIconView::initWithCoder(NSCoder* coder) {
    // If the base decoding fails, null is returned before the star images are loaded.
    if (!UIView::initWithCoder(coder)) return nullptr;
    setupStar();
    return this;
}

SongIconView* SongIconView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setupStar();
    return this;
}

void SongIconView::setupStar() {
    setBackgroundColor(UIColor::clearColor());
    waitingImage_ = UIImage::imageNamed("star_error");
    maskImage_ = UIImage::imageNamed("star_downloading");
    emptyImage_ = UIImage::imageNamed("star_empty");
    fullImage_ = UIImage::imageNamed("star_full");
    progressImage_ = UIImage::imageNamed("star_full");
}

void SongIconView::setState(int32_t state) {
    if (rt::Ref<NSObject> delegate = delegate_.lock()) {
        // The label goes on the delegate when it is a view, so the row announces the state rather
        // than the icon. It is set even when the state is unchanged, and states outside 0 to 3
        // leave it as it was.
        static const char* const kLabels[] = {"Default", "Downloading", "Paused", "Downloaded"};
        if (auto* view = dynamic_cast<UIView*>(delegate.get()); view && state >= 0 && state <= 3)
            view->setAccessibilityLabel(kLabels[state]);
    }
    if (state == state_) return;
    state_ = state;
    setNeedsDisplay();
}

void SongIconView::setProgress(float progress) {
    if (progress == progress_) return;
    progress_ = progress;
    setNeedsDisplay();
}

CGRect SongIconView::scaledImageRect(UIImage* image) const {
    const CGSize size = image->size();
    // For example, a 25 × 25 image becomes 30 × 30 and, in the 50 × 55 icon, sits at x 10, y 12.5.
    const CGFloat w = std::trunc(size.width * 1.2), h = std::trunc(size.height * 1.2);
    const CGRect b = bounds();
    return CGRectMake((b.size.width - w) / 2, (b.size.height - h) / 2, w, h);
}

void SongIconView::drawImageRectContext(UIImage* image, CGRect, CGContext* context) {
    if (!image || !context) return;
    // Saving and restoring the graphics state keeps settings made while drawing one image from
    // carrying over to the next.
    context->saveGState();
    image->drawInRect(scaledImageRect(image));
    context->restoreGState();
}

void SongIconView::drawDownloadProgress(CGRect rect) {
    CGContext* context = UIGraphicsGetCurrentContext();
    drawImageRectContext(maskImage_.get(), rect, context);
    if (!progressImage_ || !context) return;
    const CGRect image = scaledImageRect(progressImage_.get());
    const CGFloat w = image.size.width, h = image.size.height;
    const CGRect b = bounds();
    context->saveGState();
    // The clip keeps only the lower share of the star. With h 30 and progress 0.5, it starts 15
    // points below the image's top plus 3 and is 15 high, so the fill rises from the bottom as
    // progress grows.
    context->clipToRect(CGRectMake((b.size.width - w) / 2, (b.size.height - h) / 2 + h * (1 - progress_) + 3.0, w,
                                   h * progress_));
    drawImageRectContext(progressImage_.get(), rect, context);
    context->restoreGState();
}

void SongIconView::drawRect(CGRect rect) {
    if (CGContext* context = UIGraphicsGetCurrentContext()) {
        UIColor::clearColor()->setFill();
        // Copy blending clears the view before each draw, so the previous star never shows through
        // a transparent part of the new one.
        UIRectFillUsingBlendMode(bounds(), kCGBlendModeCopy);
        switch (state_) {
        case 0: drawImageRectContext(emptyImage_.get(), rect, context); break;
        case 1: drawDownloadProgress(rect); break;
        case 2: drawImageRectContext(waitingImage_.get(), rect, context); break;
        case 3: drawImageRectContext(fullImage_.get(), rect, context); break;
        default: break;
        }
    }
}

// The spinner

TN_DEFINE_CLASS(CustomActivityView) { b.method<&CustomActivityView::drawRect>(UIViewSel::drawRect); }

CustomActivityView* CustomActivityView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    currentPiece_ = 0;
    return this;
}

CustomActivityView::~CustomActivityView() { stopAnimating(); }

void CustomActivityView::startAnimating() {
    // Stopping first means a second start replaces the timer instead of running two timers.
    stopAnimating();
    rt::Weak<CustomActivityView> weak(this);
    // The timer holds the view weakly: a view that goes while spinning is not kept by its timer.
    timer_ = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(0.1, true, [weak](NSTimer*) {
        if (rt::Ref<CustomActivityView> self = weak.lock()) self->showNextPiece();
    });
}

void CustomActivityView::stopAnimating() {
    if (!timer_) return;
    timer_->invalidate();
    timer_ = nullptr;
}

void CustomActivityView::showNextPiece() {
    currentPiece_ = (currentPiece_ + 1) % 12;
    setNeedsDisplay();
}

void CustomActivityView::drawRect(CGRect) {
    rt::Ref<UIImage> gray = UIImage::imageNamed("spinner_gray");
    rt::Ref<UIImage> blue = UIImage::imageNamed("spinner_blue");
    if (!gray || !blue) return;
    const CGSize size = gray->size();
    // The wedge is composed offscreen at the grey image's size, then drawn into the view at that
    // size from its origin.
    UIGraphicsBeginImageContextWithOptions(size, false, 0);
    gray->drawInRect(CGRectMake(0, 0, size.width, size.height));
    CGContext* offscreen = UIGraphicsGetCurrentContext();
    const CGFloat cx = size.width / 2, cy = size.height / 2;
    // Each piece moves the wedge's start angle back by the same step that the arc spans, so the
    // wedge steps around the ring.
    const double start = -1.8325957 - currentPiece_ * 0.5235988;
    offscreen->beginPath();
    offscreen->moveToPoint(cx, cy);
    offscreen->addArc(cx, cy, size.width / 2, start, start + 0.5235988, 0);
    offscreen->closePath();
    offscreen->clip();
    blue->drawInRect(CGRectMake(0, 0, size.width, size.height));
    rt::Ref<UIImage> composed = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    if (composed) composed->drawInRect(CGRectMake(0, 0, size.width, size.height));
}

std::string Utils::stringFromFileSize(uint64_t size) {
    char text[64];
    // Sizes of 1023 bytes and more are shown in kilobytes, which come from dropping the low ten
    // bits.
    if (size == 0) return "0";
    if (size < 1023) {
        std::snprintf(text, sizeof text, "%lli bytes", static_cast<long long>(size));
        return text;
    }
    // For example, 1536 bytes gives 1 kilobyte, shown as "1.0 kB"; 5,000,000 gives 4882 kilobytes,
    // then about 4.77 megabytes, shown as "4.8 MB".
    const float kilobytes = static_cast<float>(size >> 10);
    if (kilobytes < 1023.0f) {
        std::snprintf(text, sizeof text, "%1.1f kB", kilobytes);
        return text;
    }
    const float megabytes = kilobytes / 1024;
    if (megabytes < 1023.0f) std::snprintf(text, sizeof text, "%1.1f MB", megabytes);
    else std::snprintf(text, sizeof text, "%1.1f GB", megabytes / 1024);
    return text;
}
