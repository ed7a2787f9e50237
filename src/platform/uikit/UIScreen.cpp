#include "platform/uikit/UIScreen.h"

#include "platform/graphics/GraphicsSettings.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIKitInternals.h"
#include "platform/uikit/UIKitTypes.h"
#include "platform/uikit/UIViewAnimator.h"
#include "platform/uikit/UIWindow.h"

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
    return value && std::strcmp(value, "568") == 0 ? kTallScreenHeight : kShortScreenHeight;
}

std::atomic<CGFloat>& screenHeight() {
    static std::atomic<CGFloat> height{heightFromEnvironment()};
    return height;
}

}  // namespace

UIScreen* UIScreen::mainScreen() {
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
    return CGRectMake(0, kUIStatusBarHeight, b.size.width, b.size.height - kUIStatusBarHeight);
}

CGFloat UIScreen::scale() const { return gfx::screenScale(); }

void UIScreen::setMainScreenHeight(CGFloat height) {
    if (height == kShortScreenHeight || height == kTallScreenHeight) screenHeight().store(height);
}

void UIScreen::drawWindowsInContext(CGContext* ctx) const {
    ui::detail::assertMainThread("-[UIScreen drawWindowsInContext:]");
    if (!ctx) return;
    std::vector<rt::Ref<UIWindow>> windows = ui::detail::liveWindows();
    std::erase_if(windows, [](const rt::Ref<UIWindow>& w) { return w->isHidden(); });
    std::stable_sort(windows.begin(), windows.end(),
                     [](const rt::Ref<UIWindow>& a, const rt::Ref<UIWindow>& b) { return a->windowLevel() < b->windowLevel(); });
    for (const auto& window : windows) window->layoutIfNeeded();
    ui::detail::Animator::PresentationScope onScreen;
    for (const auto& window : windows) {
        ctx->saveGState();
        ctx->concatCTM(window->layer()->transformToSuperlayer());
        window->layer()->renderInContext(ctx);
        ctx->restoreGState();
    }
}

bool UIScreen::hasRunningAnimations() const { return ui::detail::Animator::isAnyRunning(); }
