#include "platform/uikit/UIKitInternals.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/NSSet.h"
#include "platform/runtime/Exception.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIWindow.h"

#include <optional>
#include <string>

namespace ui::detail {

void assertMainThread(const char* operation) {
    if (!NSThread::isMainThread())
        rt::raise(rt::NSInternalInconsistencyException, std::string(operation) + " must be called on the main thread");
}

namespace {

bool cycleScheduled = false;

std::vector<rt::Weak<UIWindow>>& windowList() {
    static auto* const list = new std::vector<rt::Weak<UIWindow>>;
    return *list;
}

void displayTree(CALayer* layer) {
    if (layer->isHidden()) return;
    layer->displayIfNeeded();
    auto children = layer->sublayers();
    for (const auto& child : children) displayTree(child.get());
}

}  // namespace

void scheduleDisplayCycle() {
    if (cycleScheduled) return;
    cycleScheduled = true;
    NSRunLoop::mainRunLoop()->performBlock([] {
        cycleScheduled = false;
        runDisplayCycle();
    });
}

void runDisplayCycle() {
    for (const auto& window : liveWindows()) {
        if (window->isHidden()) continue;
        window->layoutIfNeeded();
        displayTree(window->layer());
    }
}

void registerWindow(UIWindow* window) { windowList().push_back(window); }

std::vector<rt::Ref<UIWindow>> liveWindows() {
    auto& list = windowList();
    std::vector<rt::Ref<UIWindow>> out;
    for (auto it = list.begin(); it != list.end();) {
        if (rt::Ref<UIWindow> w = it->lock()) {
            out.push_back(std::move(w));
            ++it;
        } else {
            it = list.erase(it);
        }
    }
    return out;
}

namespace {

struct RunningTransition {
    uint64_t id = 0;
    std::function<void()> finish;
};
std::optional<RunningTransition> runningTransition;
uint64_t nextTransitionId = 1;

}  // namespace

void finishRunningTransition() {
    if (!runningTransition) return;
    std::function<void()> finish = std::move(runningTransition->finish);
    runningTransition.reset();
    finish();
}

void runTransition(bool animated, double duration, const std::function<void()>& animations,
                   std::function<void()> finish) {
    finishRunningTransition();
    if (!animated || !(duration > 0)) {
        if (animations) UIView::performWithoutAnimation(animations);
        finish();
        return;
    }
    uint64_t id = nextTransitionId++;
    runningTransition = RunningTransition{id, std::move(finish)};
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(duration, 0, UIViewAnimationOptionCurveEaseInOut,
                                                               animations, [id](bool) {
                                                                   if (runningTransition && runningTransition->id == id)
                                                                       finishRunningTransition();
                                                               });
}

CGRect screenContentFrame(const UIWindow* window) {
    UIScreen* screen = UIScreen::mainScreen();
    CGRect area = UIApplication::sharedApplication()->isStatusBarHidden() ? screen->bounds() : screen->applicationFrame();
    if (!window) return area;
    CGRect f = window->frame();
    return CGRectOffset(area, -f.origin.x, -f.origin.y);
}

UITouch* anyTouch(NSSet* touches) { return static_cast<UITouch*>(touches ? touches->anyObject() : nullptr); }

}  // namespace ui::detail
