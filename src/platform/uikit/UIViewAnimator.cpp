/*
 * Turns the model-value changes that views report into basic animations of their layers while an
 * animation block is open. begin pushes a Context with a fresh delegate and Group onto a stack of
 * open blocks, and recordChange reads the innermost Context to build each animation, counting it
 * in the group's pending. The delegate counts each animation down as it stops, and commit pops the
 * Context and marks the group committed. A block's completion runs once it is both committed and
 * has nothing pending: from the last stop, or on the next main-loop turn when nothing was
 * recorded.
 */
#include "platform/uikit/UIViewAnimator.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/graphics/CAAnimation.h"
#include "platform/graphics/CABasicAnimation.h"
#include "platform/graphics/CALayer.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UIView.h"

#include <memory>
#include <vector>

namespace ui::detail::Animator {

namespace {

using gfx::detail::AnimValue;
using gfx::detail::ValueKind;

// One animation block: its completion runs once every animation recorded in it has stopped.
struct Group {
    // Receives the block's finished flag, which is true unless any of its animations stopped
    // unfinished.
    std::function<void(bool)> completion;
    // Animations recorded in the block that have not stopped yet.
    int pending = 0;
    // Cleared by the first unfinished stop and never set back.
    bool finished = true;
    // Set by commit: until then the completion cannot run, even if every animation recorded so far
    // has already stopped.
    bool committed = false;
    // Guards the completion so that it runs at most once, whichever path reaches it first.
    bool done = false;
};

// The completion runs only after commit with nothing pending. For example, with two animations the
// first stop leaves pending at 1 and returns; the second brings it to 0 and runs the completion.
void complete(const std::shared_ptr<Group>& group) {
    if (group->done || !group->committed || group->pending > 0) return;
    group->done = true;
    if (group->completion) group->completion(group->finished);
}

}  // namespace

// The delegate of one block's animations: counts them down as they stop.
class UIViewAnimationBlockDelegate : public NSObject {
    TN_DECLARE_CLASS(UIViewAnimationBlockDelegate, NSObject)
public:
    // A single interrupted animation makes the whole block complete with false.
    void animationDidStopFinished(CAAnimation*, bool finished) {
        if (!finished) group->finished = false;
        --group->pending;
        complete(group);
    }

    // Shared with commit and with any completion queued on the run loop, so the group outlives
    // both the delegate's Context and the block.
    std::shared_ptr<Group> group;
    // The block's options let its views take touches while they animate.
    bool allowsUserInteraction = false;
};

}  // namespace ui::detail::Animator

using ui::detail::Animator::UIViewAnimationBlockDelegate;

// Registered under the animation delegate's stop selector, so the engine's stop callback reaches
// this method.
TN_DEFINE_CLASS(UIViewAnimationBlockDelegate) {
    b.method<&UIViewAnimationBlockDelegate::animationDidStopFinished>(CAAnimationDelegate::animationDidStopFinished);
}

namespace ui::detail::Animator {

namespace {

// The settings of one open block; every animation recorded in the block gets the same delegate.
struct Context {
    double duration = 0, delay = 0;
    UIViewAnimationOptions options = UIViewAnimationOptionCurveEaseInOut;
    rt::Ref<UIViewAnimationBlockDelegate> delegate;
};

// open is a stack whose innermost block is at the back; suppressed counts nested withoutAnimation
// calls.
struct State {
    std::vector<Context> open;
    bool enabled = true;
    int suppressed = 0;
};

// Never deleted, so no destructor runs for it at exit.
State& state() {
    static State* const s = new State;
    return *s;
}

// The curve comes from option bits 16 to 19. For example, options 0x20000 gives (0x20000 >> 16) &
// 0xF = 2, which is ease-out; 0 and any unlisted value give ease-in-ease-out.
rt::Ref<CAMediaTimingFunction> curveFor(UIViewAnimationOptions options) {
    switch ((NSUInteger(options) >> 16) & 0xF) {
        case 1: return CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseIn);
        case 2: return CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseOut);
        case 3: return CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear);
        default: return CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut);
    }
}

// Completions of blocks that animated nothing run on the next turn of the main loop, as the
// platform's do.
void completeLater(const std::shared_ptr<Group>& group) {
    // Same test as complete, so no turn is queued for a block that still waits on animations;
    // complete checks again when the turn comes.
    if (group->done || !group->committed || group->pending > 0) return;
    NSRunLoop::mainRunLoop()->performBlock([group] { complete(group); });
}

// Also the key the animation is stored under on the layer, which is how a second change of the
// same property finds the running animation.
const char* keyPathOf(AnimatedProperty property) {
    switch (property) {
        case AnimatedProperty::Center: return "position";
        case AnimatedProperty::Bounds: return "bounds";
        case AnimatedProperty::Alpha: return "opacity";
        case AnimatedProperty::Transform: return "transform";
        case AnimatedProperty::BackgroundColor: return "backgroundColor";
    }
    return "";
}

// Fills only the member of the property's kind; the others keep their defaults.
AnimValue toEngine(AnimatedProperty property, const AnimatedValue& v) {
    AnimValue out;
    switch (property) {
        case AnimatedProperty::Center:
            out.kind = ValueKind::Point;
            out.point = v.point;
            break;
        case AnimatedProperty::Bounds:
            out.kind = ValueKind::Rect;
            out.rect = v.rect;
            break;
        case AnimatedProperty::Alpha:
            out.kind = ValueKind::Number;
            out.number = v.number;
            break;
        case AnimatedProperty::Transform:
            out.kind = ValueKind::Transform;
            out.transform = CATransform3DMakeAffineTransform(v.transform);
            break;
        case AnimatedProperty::BackgroundColor:
            out.kind = ValueKind::Color;
            out.absent = v.none;
            std::copy(v.rgba, v.rgba + 4, out.rgba);
            break;
    }
    return out;
}

// Copies every member whatever the kind; the caller reads the one its property uses.
AnimatedValue fromEngine(const AnimValue& v) {
    AnimatedValue out;
    out.point = v.point;
    out.rect = v.rect;
    out.number = v.number;
    out.transform = CATransform3DGetAffineTransform(v.transform);
    std::copy(v.rgba, v.rgba + 4, out.rgba);
    out.none = v.absent;
    return out;
}

// Compares by a's kind. Colours match when both are absent, or both present with the same four
// components; an unlisted kind never matches.
bool sameValue(const AnimValue& a, const AnimValue& b) {
    switch (a.kind) {
        case ValueKind::Number: return a.number == b.number;
        case ValueKind::Point: return a.point == b.point;
        case ValueKind::Rect: return a.rect == b.rect;
        case ValueKind::Transform: return a.transform == b.transform;
        case ValueKind::Color:
            return a.absent == b.absent && (a.absent || std::equal(a.rgba, a.rgba + 4, b.rgba));
        default: return false;
    }
}

}  // namespace

// Each block gets its own group, so a nested block's completion does not wait for the enclosing
// block's animations.
void begin(double duration, double delay, UIViewAnimationOptions options, std::function<void(bool)> completion) {
    rt::Ref<UIViewAnimationBlockDelegate> delegate = UIViewAnimationBlockDelegate::alloc();
    delegate->group = std::make_shared<Group>();
    delegate->group->completion = std::move(completion);
    state().open.push_back({duration, delay, options, std::move(delegate)});
}

// An unmatched commit is ignored. The group is taken before pop_back because popping destroys the
// Context that holds the delegate.
void commit() {
    State& s = state();
    if (s.open.empty()) return;
    std::shared_ptr<Group> group = s.open.back().delegate->group;
    s.open.pop_back();
    group->committed = true;
    completeLater(group);
}

void setOpenDuration(double duration) {
    if (!state().open.empty()) state().open.back().duration = duration;
}

void setOpenDelay(double delay) {
    if (!state().open.empty()) state().open.back().delay = delay;
}

void setOpenOptions(UIViewAnimationOptions options) {
    if (!state().open.empty()) state().open.back().options = options;
}

// With no open block this falls back to the default curve.
UIViewAnimationOptions openOptions() {
    return state().open.empty() ? UIViewAnimationOptionCurveEaseInOut : state().open.back().options;
}

void setEnabled(bool enabled) { state().enabled = enabled; }

bool isEnabled() { return state().enabled; }

// The counter lets calls nest, and the destructor lowers it even if actions throws.
void withoutAnimation(const std::function<void()>& actions) {
    struct Suppress {
        Suppress() { ++state().suppressed; }
        ~Suppress() { --state().suppressed; }
    } suppress;
    if (actions) actions();
}

void recordChange(UIView* view, AnimatedProperty property, const AnimatedValue& from, const AnimatedValue& to) {
    State& s = state();
    // Changes outside a block, while disabled, or inside withoutAnimation are not animated.
    if (s.open.empty() || !s.enabled || s.suppressed > 0) return;
    const Context& c = s.open.back();
    // Written as a negation so that a NaN duration is rejected too.
    if (!(c.duration > 0)) return;
    CALayer* layer = view->layer();
    const char* keyPath = keyPathOf(property);
    CAAnimation* running = layer->animationForKey(keyPath);
    // Only an animation of this same block, and only a basic one, is retargeted; it keeps its
    // start value and timing.
    if (running && running->delegate() == c.delegate.get() && running->isKindOfClass(CABasicAnimation::staticClass())) {
        // Set again within its own block: one animation to the last value.
        static_cast<CABasicAnimation*>(running)->setToValue(objectFromValue(toEngine(property, to)).get());
        return;
    }
    AnimValue start = toEngine(property, from);
    // A value set to what it was animates nothing (a frame that only moves keeps its bounds).
    if (!running && sameValue(start, toEngine(property, to))) return;
    // Starts from what is on screen, falling back to the reported old value when the engine has
    // none.
    if (running && (c.options & UIViewAnimationOptionBeginFromCurrentState))
        start = gfx::detail::AnimationEngine::presentationValue(layer, keyPath).value_or(start);
    rt::Ref<CABasicAnimation> animation = CABasicAnimation::animationWithKeyPath(keyPath);
    animation->setFromValue(objectFromValue(start).get());
    animation->setToValue(objectFromValue(toEngine(property, to)).get());
    animation->setDuration(c.duration);
    if (c.delay > 0) {
        animation->setBeginTime(CACurrentMediaTime() + c.delay);
        // The old value stays on screen while the animation waits to begin.
        animation->setFillMode(kCAFillModeBackwards);
    }
    animation->setTimingFunction(curveFor(c.options).get());
    animation->setDelegate(c.delegate.get());
    // Rewritten at each recording from the block's current options, so changing the options later
    // in the block also changes what earlier animations report.
    c.delegate->allowsUserInteraction = (c.options & UIViewAnimationOptionAllowUserInteraction) != 0;
    // Counted before the animation is added, so a stop reported during addAnimationForKey cannot
    // bring pending below zero.
    ++c.delegate->group->pending;
    layer->addAnimationForKey(animation.get(), keyPath);
}

void removeAll(UIView* view) { view->layer()->removeAllAnimations(); }

std::optional<AnimatedValue> presentationValue(const UIView* view, AnimatedProperty property) {
    auto v = gfx::detail::AnimationEngine::presentationValue(view->layer(), keyPathOf(property));
    if (!v) return std::nullopt;
    return fromEngine(*v);
}

bool hasAnimations(const UIView* view) { return view->layer()->hasRunningAnimations(); }

// A single animation from a block without the option is enough; animations whose delegate is not a
// block delegate never refuse touches.
bool refusesTouches(const UIView* view) {
    const CALayer* layer = view->layer();
    if (!layer->hasRunningAnimations()) return false;
    for (const std::string& key : layer->animationKeys()) {
        CAAnimation* animation = layer->animationForKey(key);
        NSObject* delegate = animation ? animation->delegate() : nullptr;
        if (delegate && delegate->isKindOfClass(UIViewAnimationBlockDelegate::staticClass()) &&
            !static_cast<UIViewAnimationBlockDelegate*>(delegate)->allowsUserInteraction)
            return true;
    }
    return false;
}

}  // namespace ui::detail::Animator
