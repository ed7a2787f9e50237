#include "platform/uikit/UIViewAnimator.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/graphics/CAMediaTimingFunction.h"
#include "platform/graphics/CGColor.h"
#include "platform/uikit/UIView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

namespace ui::detail::Animator {

namespace {

// The display link's rate.
constexpr double kFrameInterval = 1.0 / 60;
// Timer deadlines are whole nanoseconds: an animation with that little left is over.
constexpr double kEndTolerance = 1e-6;

// One animation block: its completion runs once every animation recorded in it has ended.
struct Group {
    std::function<void(bool)> completion;
    int pending = 0;
    bool finished = true;
    bool committed = false;
    bool done = false;
};

struct Animation {
    rt::Weak<UIView> view;
    const UIView* key = nullptr;
    AnimatedProperty property = AnimatedProperty::Alpha;
    AnimatedValue from, to;
    double begin = 0, duration = 0;
    rt::Ref<CAMediaTimingFunction> curve;
    std::shared_ptr<Group> group;
    bool allowsUserInteraction = false;
};

struct Context {
    double duration = 0, delay = 0;
    UIViewAnimationOptions options = UIViewAnimationOptionCurveEaseInOut;
    std::shared_ptr<Group> group;
};

struct State {
    std::vector<Animation> running;
    std::vector<Context> open;
    bool enabled = true;
    int suppressed = 0;
    rt::Ref<NSTimer> displayLink;
    double nextFrame = 0;
};

State& state() {
    static State* const s = new State;
    return *s;
}

rt::Ref<CAMediaTimingFunction> curveFor(UIViewAnimationOptions options) {
    switch ((NSUInteger(options) >> 16) & 0xF) {
        case 1: return CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseIn);
        case 2: return CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseOut);
        case 3: return CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear);
        default: return CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut);
    }
}

double lerp(double a, double b, double f) { return a + (b - a) * f; }

// Transforms move through their parts (translation, rotation by the shorter way, scale and
// shear), so that a turn stays a turn on the way instead of shrinking through the middle.
struct TransformParts {
    double tx, ty, angle, sx, sy, shear;
};

TransformParts decompose(const CGAffineTransform& t) {
    double sx = std::hypot(t.a, t.b);
    double angle = sx > 0 ? std::atan2(t.b, t.a) : 0;
    double c = std::cos(angle), s = std::sin(angle);
    return {t.tx, t.ty, angle, sx, -t.c * s + t.d * c, t.c * c + t.d * s};
}

CGAffineTransform transformFromParts(const TransformParts& p) {
    double c = std::cos(p.angle), s = std::sin(p.angle);
    return {p.sx * c, p.sx * s, p.shear * c - p.sy * s, p.shear * s + p.sy * c, p.tx, p.ty};
}

CGAffineTransform interpolateTransform(const CGAffineTransform& a, const CGAffineTransform& b, double f) {
    TransformParts pa = decompose(a), pb = decompose(b);
    if (pa.sx == 0 || pb.sx == 0) {
        return {lerp(a.a, b.a, f), lerp(a.b, b.b, f), lerp(a.c, b.c, f), lerp(a.d, b.d, f), lerp(a.tx, b.tx, f),
                lerp(a.ty, b.ty, f)};
    }
    double turn = pb.angle - pa.angle;
    while (turn > std::numbers::pi) turn -= 2 * std::numbers::pi;
    while (turn < -std::numbers::pi) turn += 2 * std::numbers::pi;
    TransformParts p{lerp(pa.tx, pb.tx, f), lerp(pa.ty, pb.ty, f), pa.angle + turn * f,
                     lerp(pa.sx, pb.sx, f), lerp(pa.sy, pb.sy, f),   lerp(pa.shear, pb.shear, f)};
    return transformFromParts(p);
}

AnimatedValue interpolate(AnimatedProperty property, const AnimatedValue& a, const AnimatedValue& b, double f) {
    AnimatedValue v;
    switch (property) {
        case AnimatedProperty::Center:
            v.point = {lerp(a.point.x, b.point.x, f), lerp(a.point.y, b.point.y, f)};
            break;
        case AnimatedProperty::Bounds:
            v.rect = {{lerp(a.rect.origin.x, b.rect.origin.x, f), lerp(a.rect.origin.y, b.rect.origin.y, f)},
                      {lerp(a.rect.size.width, b.rect.size.width, f), lerp(a.rect.size.height, b.rect.size.height, f)}};
            break;
        case AnimatedProperty::Alpha: v.number = lerp(a.number, b.number, f); break;
        case AnimatedProperty::Transform: v.transform = interpolateTransform(a.transform, b.transform, f); break;
        case AnimatedProperty::BackgroundColor: {
            if (a.none && b.none) {
                v.none = true;
                break;
            }
            // No colour fades as the other colour made clear.
            AnimatedValue from = a, to = b;
            if (from.none) std::copy(to.rgba, to.rgba + 3, from.rgba);
            if (to.none) std::copy(from.rgba, from.rgba + 3, to.rgba);
            for (int i = 0; i < 4; ++i) v.rgba[i] = lerp(from.rgba[i], to.rgba[i], f);
            break;
        }
    }
    return v;
}

AnimatedValue valueAt(const Animation& anim, double now) {
    if (now <= anim.begin) return anim.from;
    double t = anim.duration > 0 ? (now - anim.begin) / anim.duration : 1;
    t = std::clamp(t, 0.0, 1.0);
    double f = anim.curve ? anim.curve->solveForInput(t) : t;
    return interpolate(anim.property, anim.from, anim.to, f);
}

bool isOver(const Animation& anim, double now) { return now >= anim.begin + anim.duration - kEndTolerance; }

void complete(const std::shared_ptr<Group>& group) {
    if (group->done || !group->committed || group->pending > 0) return;
    group->done = true;
    if (group->completion) group->completion(group->finished);
}

// Completions of interrupted blocks run on the next turn of the main loop, never inside the
// animation block that interrupted them.
void completeLater(const std::shared_ptr<Group>& group) {
    if (group->done || !group->committed || group->pending > 0) return;
    NSRunLoop::mainRunLoop()->performBlock([group] { complete(group); });
}

void scheduleNextFrame();

// One frame of the display link: animations whose time is up end, and their blocks complete.
void frame() {
    State& s = state();
    s.displayLink = nullptr;
    double now = rt::Clock::monotonic();
    std::vector<std::shared_ptr<Group>> ended;
    for (auto it = s.running.begin(); it != s.running.end();) {
        bool gone = !it->view.lock();
        if (gone || isOver(*it, now)) {
            if (gone) it->group->finished = false;
            --it->group->pending;
            ended.push_back(it->group);
            it = s.running.erase(it);
        } else {
            ++it;
        }
    }
    scheduleNextFrame();
    for (const auto& g : ended) complete(g);
}

// The display link fires every frame while animations run, and exactly when the next one
// ends, so that completions come at the animation's end and not up to a frame later.
void scheduleNextFrame() {
    State& s = state();
    if (s.running.empty()) {
        if (rt::Ref<NSTimer> link = std::move(s.displayLink)) link->invalidate();
        return;
    }
    double now = rt::Clock::monotonic();
    double earliestEnd = std::numeric_limits<double>::infinity();
    for (const Animation& a : s.running) earliestEnd = std::min(earliestEnd, a.begin + a.duration);
    double at = std::min(now + kFrameInterval, std::max(earliestEnd, now));
    if (s.displayLink && s.displayLink->isValid() && s.nextFrame <= at) return;
    if (rt::Ref<NSTimer> link = std::move(s.displayLink)) link->invalidate();
    s.nextFrame = at;
    s.displayLink = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(at - now, false, [](NSTimer*) { frame(); });
}

void interrupt(std::vector<Animation>::iterator it) {
    State& s = state();
    std::shared_ptr<Group> group = it->group;
    s.running.erase(it);
    group->finished = false;
    --group->pending;
    completeLater(group);
}

}  // namespace

void begin(double duration, double delay, UIViewAnimationOptions options, std::function<void(bool)> completion) {
    auto group = std::make_shared<Group>();
    group->completion = std::move(completion);
    state().open.push_back({duration, delay, options, std::move(group)});
}

void commit() {
    State& s = state();
    if (s.open.empty()) return;
    std::shared_ptr<Group> group = s.open.back().group;
    s.open.pop_back();
    group->committed = true;
    // A block that animated nothing completes on the next turn, as the platform's does.
    completeLater(group);
}

void setEnabled(bool enabled) { state().enabled = enabled; }

bool isEnabled() { return state().enabled; }

void withoutAnimation(const std::function<void()>& actions) {
    struct Suppress {
        Suppress() { ++state().suppressed; }
        ~Suppress() { --state().suppressed; }
    } suppress;
    if (actions) actions();
}

void recordChange(UIView* view, AnimatedProperty property, const AnimatedValue& from, const AnimatedValue& to) {
    State& s = state();
    if (s.open.empty() || !s.enabled || s.suppressed > 0) return;
    const Context& c = s.open.back();
    if (!(c.duration > 0)) return;
    double now = rt::Clock::monotonic();
    AnimatedValue start = from;
    auto it = std::find_if(s.running.begin(), s.running.end(),
                           [&](const Animation& a) { return a.key == view && a.property == property; });
    if (it != s.running.end()) {
        if (it->group == c.group) {
            // Set again within its own block: one animation to the last value.
            it->to = to;
            return;
        }
        if (c.options & UIViewAnimationOptionBeginFromCurrentState) start = valueAt(*it, now);
        interrupt(it);
    }
    Animation anim;
    anim.view = view;
    anim.key = view;
    anim.property = property;
    anim.from = start;
    anim.to = to;
    anim.begin = now + std::max(0.0, c.delay);
    anim.duration = c.duration;
    anim.curve = curveFor(c.options);
    anim.group = c.group;
    anim.allowsUserInteraction = (c.options & UIViewAnimationOptionAllowUserInteraction) != 0;
    ++c.group->pending;
    s.running.push_back(std::move(anim));
    scheduleNextFrame();
}

void removeAll(UIView* view) {
    State& s = state();
    for (auto it = s.running.begin(); it != s.running.end();) {
        if (it->key != view) {
            ++it;
            continue;
        }
        std::shared_ptr<Group> group = it->group;
        it = s.running.erase(it);
        group->finished = false;
        --group->pending;
        completeLater(group);
    }
    scheduleNextFrame();
}

std::optional<AnimatedValue> presentationValue(const UIView* view, AnimatedProperty property) {
    const State& s = state();
    for (const Animation& a : s.running)
        if (a.key == view && a.property == property) return valueAt(a, rt::Clock::monotonic());
    return std::nullopt;
}

bool hasAnimations(const UIView* view) {
    const State& s = state();
    return std::any_of(s.running.begin(), s.running.end(), [&](const Animation& a) { return a.key == view; });
}

bool refusesTouches(const UIView* view) {
    const State& s = state();
    return std::any_of(s.running.begin(), s.running.end(),
                       [&](const Animation& a) { return a.key == view && !a.allowsUserInteraction; });
}

struct PresentationScope::Saved {
    rt::Ref<CALayer> layer;
    AnimatedProperty property;
    CGRect bounds;
    CGPoint position;
    float opacity;
    CATransform3D transform;
    rt::Ref<CGColor> background;
};

PresentationScope::PresentationScope() {
    double now = rt::Clock::monotonic();
    for (const Animation& a : state().running) {
        rt::Ref<UIView> view = a.view.lock();
        if (!view) continue;
        CALayer* layer = view->layer();
        saved_.push_back({rt::Ref<CALayer>(layer), a.property, layer->bounds(), layer->position(), layer->opacity(),
                          layer->transform(), rt::Ref<CGColor>(layer->backgroundColor())});
        AnimatedValue v = valueAt(a, now);
        switch (a.property) {
            case AnimatedProperty::Center: layer->setPosition(v.point); break;
            case AnimatedProperty::Bounds: layer->setBounds(v.rect); break;
            case AnimatedProperty::Alpha: layer->setOpacity(static_cast<float>(v.number)); break;
            case AnimatedProperty::Transform: layer->setAffineTransform(v.transform); break;
            case AnimatedProperty::BackgroundColor:
                layer->setBackgroundColor(v.none ? nullptr : CGColor::createRGB(v.rgba[0], v.rgba[1], v.rgba[2], v.rgba[3]).get());
                break;
        }
    }
}

PresentationScope::~PresentationScope() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        CALayer* layer = it->layer.get();
        switch (it->property) {
            case AnimatedProperty::Center: layer->setPosition(it->position); break;
            case AnimatedProperty::Bounds: layer->setBounds(it->bounds); break;
            case AnimatedProperty::Alpha: layer->setOpacity(it->opacity); break;
            case AnimatedProperty::Transform: layer->setTransform(it->transform); break;
            case AnimatedProperty::BackgroundColor: layer->setBackgroundColor(it->background.get()); break;
        }
    }
}

}  // namespace ui::detail::Animator
