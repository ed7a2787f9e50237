/*
 * Draws the status bar: a band with the clock and, while the network activity indicator is
 * visible, a spinning wheel, asking for repaints through the changed callback. Two timers drive
 * those repaints. A one-shot timer fires at each turn of the minute and schedules its successor. A
 * repeating timer ticks every twelfth of a second and exists only while the indicator is shown;
 * whether it exists is the state draw reads to decide on the wheel. The indicator's listener may
 * run on any thread, so it moves to the main run loop and reaches the bar through a file-level
 * pointer that the destructor clears.
 */
#include "platform/window/StatusBar.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/foundation/url/NetworkActivityIndicator.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGGradient.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIStringDrawing.h"
#include "platform/uikit/UIApplication.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>

namespace desktop {

namespace {

constexpr CGFloat kHeight = kUIStatusBarHeight;
constexpr int kSpokes = 12;
// One spoke per tick, so the wheel goes round once a second.
constexpr double kSpinStep = 1.0 / kSpokes;

// The bar whose listener is installed; the indicator's flag may change on any thread.
StatusBar* listening = nullptr;

}  // namespace

StatusBar::StatusBar(std::function<void()> changed) : changed_(std::move(changed)) {
    listening = this;
    NetworkActivityIndicator::setListener([](bool) {
        // The block runs on the main thread, where the destructor clears the pointer, so a bar
        // destroyed before it runs is skipped.
        NSRunLoop::mainRunLoop()->performBlock([] {
            // Reads the flag as it is when the block runs, not the one that was queued.
            if (listening) listening->indicatorChanged(NetworkActivityIndicator::isVisible());
        });
    });
    // Picks up an indicator that is already showing at construction.
    indicatorChanged(NetworkActivityIndicator::isVisible());
    scheduleMinuteTick();
}

StatusBar::~StatusBar() {
    NetworkActivityIndicator::setListener(nullptr);
    listening = nullptr;
    if (minuteTimer_) minuteTimer_->invalidate();
    if (spinTimer_) spinTimer_->invalidate();
}

std::string StatusBar::timeText(double wallSeconds) {
    time_t t = static_cast<time_t>(std::floor(wallSeconds));
    struct tm local {};
    localtime_r(&t, &local);
    char text[16];
    // Hours in 24-hour form without a leading zero: 9:05, 21:40.
    std::snprintf(text, sizeof text, "%d:%02d", local.tm_hour, local.tm_min);
    return text;
}

int StatusBar::leadingSpoke(double monotonicSeconds) {
    // At 2.55 s, 2.55 × 12 = 30.6 gives step 30, i.e. spoke 6.
    long step = static_cast<long>(std::floor(monotonicSeconds / kSpinStep));
    // The double modulo keeps negative times in 0 to 11: step -1 gives 11.
    return static_cast<int>(((step % kSpokes) + kSpokes) % kSpokes);
}

// The next repaint for the time comes when the minute of the program's clock turns.
void StatusBar::scheduleMinuteTick() {
    double now = rt::Clock::now();
    // At 125.4 s, next is 180, so the timer fires in 54.6 s.
    double next = (std::floor(now / 60) + 1) * 60;
    minuteTimer_ = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(next - now, false, [this](NSTimer*) {
        // The timer fires once, so each tick schedules the next before asking for a repaint.
        scheduleMinuteTick();
        if (changed_) changed_();
    });
}

void StatusBar::indicatorChanged(bool visible) {
    // The timer's presence is the remembered state, so the same flag repeated neither restarts the
    // timer nor reports a change.
    if (visible == static_cast<bool>(spinTimer_)) return;
    if (visible) {
        spinTimer_ = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(kSpinStep, true, [this](NSTimer*) {
            if (changed_) changed_();
        });
    } else {
        spinTimer_->invalidate();
        spinTimer_ = nullptr;
    }
    // One repaint for each real change, so the wheel appears or vanishes at once.
    if (changed_) changed_();
}

void StatusBar::draw(CGContext* ctx, CGFloat width) {
    UIApplication* app = UIApplication::sharedApplication();
    // A hidden bar draws nothing and leaves the windows below it visible.
    if (!ctx || app->isStatusBarHidden()) return;
    ctx->saveGState();
    CGRect bar = CGRectMake(0, 0, width, kHeight);
    if (app->statusBarStyle() == UIStatusBarStyleDefault) {
        // The default bar: a grey band darkening downwards.
        rt::Ref<CGGradient> gradient = CGGradient::createWithColors(
            nullptr, {CGColor::createGray(0.36, 1), CGColor::createGray(0.16, 1)}, std::vector<CGFloat>{0.0, 1.0});
        ctx->saveGState();
        ctx->clipToRect(bar);
        ctx->drawLinearGradient(gradient.get(), {0, 0}, {0, kHeight}, 0);
        ctx->restoreGState();
    } else {
        ctx->setGrayFillColor(0, 1);
        ctx->fillRect(bar);
    }

    // Pushed so that the string drawing below targets this context.
    UIGraphicsPushContext(ctx);
    ctx->setGrayFillColor(1, 1);
    rt::Ref<UIFont> font = UIFont::boldSystemFontOfSize(12);
    UIStringDrawing::drawInRectWithFontLineBreakModeAlignment(timeText(rt::Clock::now()), CGRectMake(0, 3, width, 16),
                                                              font.get(), NSLineBreakByClipping, NSTextAlignmentCenter);
    UIGraphicsPopContext();

    if (spinTimer_) {
        // Twelve spokes round (14, 10), the leading one brightest and the ones behind it fading.
        int lead = leadingSpoke(rt::Clock::monotonic());
        ctx->setLineWidth(1.5);
        ctx->setLineCap(kCGLineCapRound);
        for (int i = 0; i < kSpokes; ++i) {
            // Less a quarter turn, so spoke 0 points straight up from the centre.
            double angle = 2 * std::numbers::pi * i / kSpokes - std::numbers::pi / 2;
            // Steps each spoke trails the lead: with lead 2, spoke 0 is 2 behind at alpha 0.86,
            // and the farthest, 11 behind, is at 0.23.
            int behind = (lead - i + kSpokes) % kSpokes;
            ctx->setGrayStrokeColor(1, 1.0 - 0.07 * behind);
            CGFloat c = std::cos(angle), s = std::sin(angle);
            // Each spoke runs from 3 to 6.5 points out from the centre.
            ctx->moveToPoint(14 + 3 * c, 10 + 3 * s);
            ctx->addLineToPoint(14 + 6.5 * c, 10 + 6.5 * s);
            ctx->strokePath();
        }
    }
    ctx->restoreGState();
}

}  // namespace desktop
