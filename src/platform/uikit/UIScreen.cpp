/*
 * Provides the one process-wide screen object, which reports a fixed 320-point width and a height
 * of 480 or 568 points. The height lives in an atomic that is read from the environment on first
 * use and can be replaced later through setMainScreenHeight. applicationFrame is derived from
 * bounds by taking off the status bar band, unless the application hides the bar. snapshotImage
 * and drawWindowsInContext render the unhidden windows back to front, and layoutAndDisplayWindows
 * runs the display cycle. Each of these three methods asserts that it is on the main thread.
 */
#include "platform/uikit/UIScreen.h"

#include "platform/graphics/CAAnimationEngine.h"
#include "platform/graphics/GraphicsSettings.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIKitInternals.h"
#include "platform/uikit/UIViewAnimator.h"
#include "platform/uikit/UIWindow.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIKitTypes.h"

#include <algorithm>

#include <atomic>
#include <cstdlib>
#include <cstring>

TN_DEFINE_CLASS(UIScreen) {}

namespace {

constexpr CGFloat kScreenWidth = 320;
constexpr CGFloat kShortScreenHeight = 480;
constexpr CGFloat kTallScreenHeight = 568;

CGFloat heightFromEnvironment() {
    const char* value = std::getenv("TUNORIN_SCREEN_HEIGHT");
    // Any value other than exactly "568" gives the short height, and that includes an unset
    // variable or "568.0".
    return value && std::strcmp(value, "568") == 0 ? kTallScreenHeight : kShortScreenHeight;
}

std::atomic<CGFloat>& screenHeight() {
    // As a function-local static, this is initialized once, on the first call from anywhere. After
    // that, setMainScreenHeight is the only way to change the height.
    static std::atomic<CGFloat> height{heightFromEnvironment()};
    return height;
}

}  // namespace

UIScreen* UIScreen::mainScreen() {
    // The lambda runs once under C++ static initialization rules, so concurrent first calls all
    // get the same instance.
    static UIScreen* const screen = [] {
        UIScreen* s = alloc().leak();
        s->makeImmortal();
        return s;
    }();
    return screen;
}

CGRect UIScreen::bounds() const { return CGRectMake(0, 0, kScreenWidth, screenHeight().load()); }

CGRect UIScreen::applicationFrame() const {
    CGRect b = bounds();
    if (UIApplication::sharedApplication()->isStatusBarHidden()) return b;
    // The status bar's height is taken off the top and the same amount off the height, so the
    // frame ends at the screen's bottom edge.
    return CGRectMake(0, kUIStatusBarHeight, b.size.width, b.size.height - kUIStatusBarHeight);
}

CGFloat UIScreen::scale() const { return gfx::screenScale(); }

rt::Ref<UIImage> UIScreen::snapshotImage() const {
    ui::detail::assertMainThread("-[UIScreen snapshotImage]");
    CGFloat scale = gfx::screenScale();
    rt::Ref<CGContext> ctx = gfx::createInterfaceBitmapContext(bounds().size, true, scale);
    // If no bitmap context can be made, the snapshot is null.
    if (!ctx) return nullptr;
    // Gray 0 at alpha 1 is opaque black, so any area that no window covers reads as black in the
    // image.
    ctx->setGrayFillColor(0, 1);
    ctx->fillRect(bounds());
    drawWindowsInContext(ctx.get());
    rt::Ref<CGImage> image = ctx->bitmapCreateImage();
    return UIImage::imageWithCGImageScaleOrientation(image.get(), scale, UIImageOrientationUp);
}

void UIScreen::setMainScreenHeight(CGFloat height) {
    // Any other height is ignored without notice. The atomic store means a concurrent bounds()
    // sees either the old height or the new one.
    if (height == kShortScreenHeight || height == kTallScreenHeight) screenHeight().store(height);
}

void UIScreen::drawWindowsInContext(CGContext* ctx) const {
    ui::detail::assertMainThread("-[UIScreen drawWindowsInContext:]");
    if (!ctx) return;
    for (const auto& window : ui::detail::windowsBackToFront()) {
        // Layout runs before the layer is rendered, so pending layout changes show in this frame.
        if (window->isHidden()) continue;
        window->layoutIfNeeded();
        ctx->saveGState();
        // The window layer's transform maps it into screen space. Saving and restoring around it
        // stops the transform from building up across windows.
        ctx->concatCTM(window->layer()->transformToSuperlayer());
        {
            // The scope is confined to this one render call, so it has ended before the next
            // window's transform is applied.
            ui::detail::Animator::PresentationScope onScreen;
            window->layer()->renderInContext(ctx);
        }
        ctx->restoreGState();
    }
}

void UIScreen::layoutAndDisplayWindows() const {
    ui::detail::assertMainThread("-[UIScreen layoutAndDisplayWindows]");
    ui::detail::runDisplayCycle();
}

bool UIScreen::hasRunningAnimations() const { return gfx::detail::AnimationEngine::isAnyAnimatingOnScreen(); }
