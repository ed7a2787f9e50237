/*
 * Helpers shared inside the interface layer, working mostly on global state owned here. A flag
 * coalesces display requests into one block on the main run loop that lays out each visible window
 * and displays its layer tree. A weak list records windows, pruned whenever it is read and sorted
 * by level for back-to-front order. A map keyed by owner holds at most one running transition
 * each, and starting a new one finishes the old one first, with ids telling a stale animation
 * completion from the current one. The rest sends target-action messages by the method's argument
 * count, builds touch sets, decodes archived styles and places the screen's content in a window.
 */
#include "platform/uikit/UIKitInternals.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/NSCoder.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSSet.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Invocation.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIEvent.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <map>
#include <string>

namespace ui::detail {

void assertMainThread(const char* operation) {
    // The message names the operation, such as "setFrame must be called on the main thread".
    if (!NSThread::isMainThread())
        rt::raise(rt::NSInternalInconsistencyException, std::string(operation) + " must be called on the main thread");
}

namespace {

// Stays set until the scheduled block runs, so any number of requests before then make one cycle.
bool cycleScheduled = false;

std::vector<rt::Weak<UIWindow>>& windowList() {
    // Never destroyed, so the list stays usable while static objects are torn down.
    static auto* const list = new std::vector<rt::Weak<UIWindow>>;
    return *list;
}

void displayTree(CALayer* layer) {
    // A hidden layer skips its whole subtree.
    if (layer->isHidden()) return;
    layer->displayIfNeeded();
    // auto takes a copy, so sublayers added or removed while displaying do not disturb this loop.
    auto children = layer->sublayers();
    for (const auto& child : children) displayTree(child.get());
}

}  // namespace

void scheduleDisplayCycle() {
    if (cycleScheduled) return;
    cycleScheduled = true;
    NSRunLoop::mainRunLoop()->performBlock([] {
        // Cleared before the cycle runs, so a request made during the cycle schedules another one.
        cycleScheduled = false;
        runDisplayCycle();
    });
}

void runDisplayCycle() {
    for (const auto& window : liveWindows()) {
        if (window->isHidden()) continue;
        // Layout comes before display so drawing sees the final frames.
        window->layoutIfNeeded();
        displayTree(window->layer());
    }
}

void performAction(NSObject* receiver, rt::SEL action, NSObject* sender, UIEvent* event) {
    if (!receiver || !action) return;
    rt::Ref<NSObject> keep(receiver);
    rt::Method* m = receiver->isa()->lookup(action);
    // The count includes self and the selector: 2 sends no argument, 3 the sender, 4 or more the
    // sender and event. A missing or forwarded method keeps the default of 3.
    NSUInteger arguments = 3;
    if (m && !rt::isForwardingEntry(m->implementation()))
        arguments = NSMethodSignature::signatureWithObjCTypes(m->typeEncoding())->numberOfArguments();
    if (arguments <= 2) receiver->performSelector(action);
    else if (arguments == 3) receiver->performSelector(action, sender);
    else receiver->performSelector(action, sender, event);
}

// Duplicate touches collapse into one member of the set.
rt::Ref<NSSet> touchSet(const std::vector<rt::Ref<UITouch>>& touches) {
    rt::Ref<NSMutableArray> list = NSMutableArray::array();
    for (const auto& t : touches) list->addObject(t.get());
    return NSSet::setWithArray(list.get());
}

NSInteger decodeStyle(NSCoder* coder, NSInteger absent, NSInteger last, const char* owner) {
    if (!coder->containsValueForKey("UIStyle"_ns)) return absent;
    const NSInteger style = coder->decodeIntegerForKey("UIStyle"_ns);
    // With last 2, an archived 3 or -1 fails the coder and answers absent.
    if (style >= 0 && style <= last) return style;
    coder->failWithCode(NSCoderReadCorruptError, std::string(owner) + "'s style is not one of its styles");
    return absent;
}

void registerWindow(UIWindow* window) { windowList().push_back(window); }

std::vector<rt::Ref<UIWindow>> liveWindows() {
    auto& list = windowList();
    std::vector<rt::Ref<UIWindow>> out;
    // Dead entries are erased during the walk, so the list shrinks as windows go away.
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

std::vector<rt::Ref<UIWindow>> windowsBackToFront() {
    std::vector<rt::Ref<UIWindow>> windows = liveWindows();
    // Lower levels come first, at the back; stable_sort keeps creation order for equal level and
    // order.
    std::stable_sort(windows.begin(), windows.end(), [](const rt::Ref<UIWindow>& a, const rt::Ref<UIWindow>& b) {
        if (a->windowLevel() != b->windowLevel()) return a->windowLevel() < b->windowLevel();
        return a->orderInLevel() < b->orderInLevel();
    });
    return windows;
}

namespace {

struct RunningTransition {
    // Distinguishes successive transitions of the same owner, whose map key is the same.
    uint64_t id = 0;
    std::function<void()> finish;
};

std::map<const void*, RunningTransition>& runningTransitions() {
    static auto* const running = new std::map<const void*, RunningTransition>;
    return *running;
}

uint64_t nextTransitionId = 1;

}  // namespace

void finishRunningTransition(const void* owner) {
    auto& running = runningTransitions();
    auto it = running.find(owner);
    if (it == running.end()) return;
    // Moved out and erased before the call, so finish may start a new transition for the same
    // owner without its entry being overwritten.
    std::function<void()> finish = std::move(it->second.finish);
    running.erase(it);
    finish();
}

void runTransition(const void* owner, bool animated, double duration, const std::function<void()>& animations,
                   std::function<void()> finish) {
    // A transition still running for this owner ends now, its finish running before anything new.
    finishRunningTransition(owner);
    // Written as !(duration > 0) so a NaN duration also runs without animation.
    if (!animated || !(duration > 0)) {
        if (animations) UIView::performWithoutAnimation(animations);
        finish();
        return;
    }
    uint64_t id = nextTransitionId++;
    runningTransitions()[owner] = RunningTransition{id, std::move(finish)};
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(
        duration, 0, UIViewAnimationOptionCurveEaseInOut, animations, [owner, id](bool) {
            auto& running = runningTransitions();
            // The id check ignores the completion of an animation whose transition was already
            // finished and possibly replaced.
            if (auto it = running.find(owner); it != running.end() && it->second.id == id) finishRunningTransition(owner);
        });
}

CGRect screenContentFrame(const UIWindow* window) {
    UIScreen* screen = UIScreen::mainScreen();
    CGRect area = UIApplication::sharedApplication()->isStatusBarHidden() ? screen->bounds() : screen->applicationFrame();
    if (!window) return area;
    CGRect f = window->frame();
    // With the area at y 20 and the window's frame at y 20, the answer starts at y 0 in the
    // window.
    return CGRectOffset(area, -f.origin.x, -f.origin.y);
}

// A null set answers null.
UITouch* anyTouch(NSSet* touches) { return static_cast<UITouch*>(touches ? touches->anyObject() : nullptr); }

}  // namespace ui::detail
