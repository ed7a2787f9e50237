/*
 * Keeps every layer animation in one process-wide list of entries and drives them with a one-shot
 * timer acting as the display link. add stamps each entry with an absolute begin and end and
 * re-arms the timer. frame() marks entries started or finished, re-arms the timer, and only then
 * tells delegates. remove and removeAll take entries out at once but tell their delegates on the
 * next run-loop turn. presentationValue plays a layer's entries over its model value, and
 * PresentationScope writes those values into the model for rendering and restores them afterwards.
 * Transactions form a stack whose innermost setting wins, and completions count the animations
 * added while they were open.
 */
#include "platform/graphics/CAAnimationEngine.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/foundation/NSNull.h"
#include "platform/foundation/NSNumber.h"
#include "platform/graphics/CAAnimation.h"
#include "platform/graphics/CAAnimationGroup.h"
#include "platform/graphics/CABasicAnimation.h"
#include "platform/graphics/CAKeyframeAnimation.h"
#include "platform/graphics/CALayer.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Send.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace gfx::detail::AnimationEngine {

namespace {

// The display link's rate.
constexpr double kFrameInterval = 1.0 / 60;
// Timer deadlines are whole nanoseconds: an animation with that little left has reached its end.
constexpr double kTolerance = 1e-6;
// What a transaction sets when nobody sets it.
constexpr double kDefaultTransactionDuration = 0.25;

// A transaction's completion: runs once it is committed and every animation added within it
// has stopped.
struct Completion {
    std::function<void()> block;
    // The number of animations added while this completion's transaction was open that have not
    // yet stopped; stopped() counts it down.
    int pending = 0;
    bool committed = false;
    // Both stopped() and the commit path can reach the block; done makes sure it runs once.
    bool done = false;
};

struct Transaction {
    // Each setting is optional so lookups fall through to the next outer transaction, then to the
    // defaults.
    std::optional<bool> disableActions;
    std::optional<double> duration;
    std::optional<rt::Ref<CAMediaTimingFunction>> timingFunction;
    std::shared_ptr<Completion> completion;
    // Opened by a setting outside begin/commit; committed at the end of the run loop's turn.
    bool implicit = false;
};

struct Entry {
    // Weak, so an entry does not keep its layer alive; frame() drops entries whose layer is gone.
    rt::Weak<CALayer> layer;
    // Used only to compare identity in lookups, so a layer's entries still match by address
    // without locking the weak reference.
    const CALayer* owner = nullptr;
    std::string key;
    rt::Ref<CAAnimation> animation;
    // Absolute media times: begin is the animation's begin time and end adds its active duration,
    // which is infinite at zero speed.
    double begin = 0, end = 0;
    // Each flag flips once, in frame(); a finished entry stays listed only when its animation is
    // not removed on completion.
    bool started = false, finished = false;
    // The completions of every transaction open when the entry was added; each counts this entry
    // in its pending.
    std::vector<std::shared_ptr<Completion>> completions;
};

struct State {
    std::vector<Entry> entries;
    std::vector<Transaction> transactions;
    rt::Ref<NSTimer> displayLink;
    // When the armed timer will fire, so a later request for a time no earlier can keep it.
    double nextFrame = 0;
    // Depth of live SuspendActions scopes; any nonzero value turns implicit actions off.
    int suspended = 0;
};

State& state() {
    // Never destroyed, so calls made during static destruction still find the state.
    static State* const s = new State;
    return *s;
}

void assertMain(const char* operation) {
    if (!NSThread::isMainThread())
        rt::raise(rt::NSInternalInconsistencyException, std::string(operation) + " must be called on the main thread");
}

// Timing

// Where an animation stands at its parent's time `t`: its own time within [0, duration] after
// its pacing curve, or nothing when it does not apply at `t` (not begun or over, without fill).
std::optional<double> localTime(const CAAnimation* a, double t, double begin, double duration) {
    double cycle = duration * (a->autoreverses() ? 2 : 1);
    double total = cycle * (a->repeatCount() > 0 ? a->repeatCount() : 1);
    double rate = a->speed();
    // At zero speed the animation stays frozen at its time offset; otherwise the offset shifts
    // where it starts in its own timeline.
    double elapsed = rate == 0 ? a->timeOffset() : (t - begin) * std::fabs(rate) + a->timeOffset();
    const std::string& fill = a->fillMode();
    bool fillsBefore = fill == kCAFillModeBackwards || fill == kCAFillModeBoth;
    bool fillsAfter = fill == kCAFillModeForwards || fill == kCAFillModeBoth;
    double inCycle;
    // Before the beginning, a backwards or both fill holds the first point; any other mode shows
    // nothing.
    if (elapsed < 0) {
        if (!fillsBefore) return std::nullopt;
        inCycle = 0;
    } else if (elapsed >= total - kTolerance) {
        if (!fillsAfter) return std::nullopt;
        // After the end the animation holds where its last cycle stopped. An autoreversing 1 s
        // animation repeated 2.5 times gives total 5, cycle 2 and rest 1, so it holds at its far
        // end. A whole repeat count gives rest 0 and takes a full cycle.
        double rest = cycle > 0 ? std::fmod(total, cycle) : 0;
        inCycle = rest > kTolerance ? rest : cycle;
    } else {
        inCycle = cycle > 0 ? std::fmod(elapsed, cycle) : 0;
    }
    // The second half of an autoreversing cycle runs back: with duration 1, inCycle 1.5 gives own
    // 0.5.
    double own = inCycle <= duration ? inCycle : 2 * duration - inCycle;
    // A negative speed plays from the end to the start.
    if (rate < 0) own = duration - own;
    // A zero duration returns time 0 before the division below.
    if (duration <= 0) return 0.0;
    double fraction = std::clamp(own / duration, 0.0, 1.0);
    // The pacing curve maps linear progress to eased progress, which is then scaled back to
    // seconds for the caller.
    if (CAMediaTimingFunction* curve = a->timingFunction()) fraction = curve->solveForInput(fraction);
    return fraction * duration;
}

// Values of basic animations

std::optional<AnimValue> valueOf(ValueKind kind, NSObject* object) {
    // A null from, to or by value counts as unset, and that decides which case basicValue picks.
    if (!object) return std::nullopt;
    return valueFromObject(kind, object);
}

// Adds `by`, or subtracts it with sign -1, component by component for numbers, points and rects.
// Other kinds can't be summed, so adding takes `by` and subtracting keeps `v`.
AnimValue offset(const AnimValue& v, const AnimValue& by, double sign) {
    AnimValue out = v;
    switch (v.kind) {
        case ValueKind::Number: out.number += sign * by.number; break;
        case ValueKind::Point:
            out.point.x += sign * by.point.x;
            out.point.y += sign * by.point.y;
            break;
        case ValueKind::Rect:
            out.rect.origin.x += sign * by.rect.origin.x;
            out.rect.origin.y += sign * by.rect.origin.y;
            out.rect.size.width += sign * by.rect.size.width;
            out.rect.size.height += sign * by.rect.size.height;
            break;
        default: return sign > 0 ? by : v;
    }
    return out;
}

AnimValue basicValue(const CABasicAnimation* a, ValueKind kind, double f, const AnimValue& base) {
    auto from = valueOf(kind, a->fromValue()), to = valueOf(kind, a->toValue()), by = valueOf(kind, a->byValue());
    // Unset ends fall back to `base`, the value on screen so far. Examples: from 0 by 10 gives
    // 0→10; by 10 to 30 gives 20→30; by 10 alone gives base→base+10.
    AnimValue start = base, end = base;
    if (from && to) start = *from, end = *to;
    else if (from && by) start = *from, end = offset(*from, *by, 1);
    else if (by && to) start = offset(*to, *by, -1), end = *to;
    else if (from) start = *from;
    else if (to) end = *to;
    else if (by) end = offset(base, *by, 1);
    return interpolate(start, end, f);
}

// Keyframes

// The stretch of a list of key times that `f` falls in, and how far along it.
std::pair<size_t, double> stretchAt(const std::vector<double>& times, double f) {
    // Returns the key-time pair that f lies between and the fraction across it: times 0, 0.5, 1
    // with f 0.75 give {1, 0.5}. A zero-length stretch counts as crossed, and f past the last time
    // ends the last stretch.
    size_t n = times.size();
    if (n < 2 || f <= times.front()) return {0, 0.0};
    for (size_t i = 0; i + 1 < n; ++i) {
        if (f <= times[i + 1]) {
            double span = times[i + 1] - times[i];
            return {i, span > 0 ? (f - times[i]) / span : 1.0};
        }
    }
    return {n - 2, 1.0};
}

std::vector<double> evenTimes(size_t count) {
    std::vector<double> times(count);
    // Spreads count times evenly over [0, 1]: four give 0, 1/3, 2/3, 1, and one gives 0.
    for (size_t i = 0; i < count; ++i) times[i] = count > 1 ? double(i) / double(count - 1) : 0;
    return times;
}

// A path as segments (each line or curve of it) of sampled points, for travelling along it.
struct Segment {
    std::vector<CGPoint> points;
    std::vector<double> lengths;  // running length at each point
    double length() const { return lengths.empty() ? 0 : lengths.back(); }
    // Finds the sampled piece holding the wanted arc length and interpolates within it, so equal
    // fractions cover equal distance along the segment.
    CGPoint at(double fraction) const {
        if (points.size() < 2) return points.empty() ? CGPoint{} : points.front();
        double want = std::clamp(fraction, 0.0, 1.0) * length();
        for (size_t i = 1; i < points.size(); ++i) {
            if (want <= lengths[i] || i + 1 == points.size()) {
                double piece = lengths[i] - lengths[i - 1];
                double g = piece > 0 ? (want - lengths[i - 1]) / piece : 1;
                return {points[i - 1].x + (points[i].x - points[i - 1].x) * g,
                        points[i - 1].y + (points[i].y - points[i - 1].y) * g};
            }
        }
        return points.back();
    }
};

std::vector<Segment> segmentsOf(const CGPath* path) {
    // Each curve is flattened to 33 points (32 pieces) using the Bernstein form of the quadratic
    // or cubic.
    constexpr int kSamples = 32;
    std::vector<Segment> out;
    CGPoint current{}, start{};
    auto add = [&](std::vector<CGPoint> pts) {
        Segment s;
        s.points = std::move(pts);
        s.lengths.resize(s.points.size(), 0);
        for (size_t i = 1; i < s.points.size(); ++i)
            s.lengths[i] = s.lengths[i - 1] + std::hypot(s.points[i].x - s.points[i - 1].x, s.points[i].y - s.points[i - 1].y);
        out.push_back(std::move(s));
    };
    for (const CGPathElement& e : path->elements()) {
        switch (e.type) {
            // A move creates no segment; it remembers the subpath start for a later close.
            case kCGPathElementMoveToPoint: current = start = e.points[0]; break;
            case kCGPathElementAddLineToPoint:
                add({current, e.points[0]});
                current = e.points[0];
                break;
            case kCGPathElementAddQuadCurveToPoint:
            case kCGPathElementAddCurveToPoint: {
                bool cubic = e.type == kCGPathElementAddCurveToPoint;
                // For a quadratic, p3 is its end point, so `current` moves there after either kind
                // of curve.
                CGPoint p0 = current, p1 = e.points[0], p2 = e.points[1], p3 = cubic ? e.points[2] : e.points[1];
                std::vector<CGPoint> pts;
                for (int i = 0; i <= kSamples; ++i) {
                    double s = double(i) / kSamples, r = 1 - s;
                    if (cubic) {
                        pts.push_back({r * r * r * p0.x + 3 * r * r * s * p1.x + 3 * r * s * s * p2.x + s * s * s * p3.x,
                                       r * r * r * p0.y + 3 * r * r * s * p1.y + 3 * r * s * s * p2.y + s * s * s * p3.y});
                    } else {
                        pts.push_back({r * r * p0.x + 2 * r * s * p1.x + s * s * p2.x, r * r * p0.y + 2 * r * s * p1.y + s * s * p2.y});
                    }
                }
                add(std::move(pts));
                current = p3;
                break;
            }
            case kCGPathElementCloseSubpath:
                // A close adds a line back to the subpath start unless the path is already there.
                if (current != start) add({current, start});
                current = start;
                break;
        }
    }
    return out;
}

double paced(const CAKeyframeAnimation* a, size_t stretch, double g) {
    const auto& curves = a->timingFunctions();
    // A stretch with its own timing function eases its progress; without one, progress stays
    // linear.
    if (stretch < curves.size() && curves[stretch]) return curves[stretch]->solveForInput(g);
    return g;
}

AnimValue keyframePathValue(const CAKeyframeAnimation* a, double f, const AnimValue& base) {
    std::vector<Segment> segments = segmentsOf(a->path());
    AnimValue v = base;
    v.kind = ValueKind::Point;
    // A path with only moves has no segments; it yields its current point if it has one, or else
    // base's point.
    if (segments.empty()) {
        if (a->path()->hasCurrentPoint()) v.point = a->path()->currentPoint();
        return v;
    }
    const std::string& mode = a->calculationMode();
    // Spreads time by distance: f picks an arc length across all segments, so travel is even along
    // the whole path.
    if (mode == kCAAnimationPaced) {
        double total = 0;
        for (const Segment& s : segments) total += s.length();
        double want = f * total;
        for (const Segment& s : segments) {
            if (want <= s.length() || &s == &segments.back()) {
                v.point = s.at(s.length() > 0 ? want / s.length() : 1);
                return v;
            }
            want -= s.length();
        }
    }
    // Key times count only when there is one per segment boundary (segments + 1); otherwise the
    // boundaries are spaced evenly.
    std::vector<double> times = a->keyTimes().size() == segments.size() + 1 ? a->keyTimes() : evenTimes(segments.size() + 1);
    // Jumps to the start of the segment whose key time has been passed, and to the end of the last
    // segment once f reaches the final key time.
    if (mode == kCAAnimationDiscrete) {
        size_t i = 0;
        while (i + 1 < times.size() && f >= times[i + 1]) ++i;
        v.point = i < segments.size() ? segments[i].at(0) : segments.back().at(1);
        return v;
    }
    auto [i, g] = stretchAt(times, f);
    v.point = segments[std::min(i, segments.size() - 1)].at(paced(a, i, g));
    return v;
}

AnimValue keyframeValue(const CAKeyframeAnimation* a, ValueKind kind, double f, const AnimValue& base) {
    // A path replaces the values only for point-valued key paths.
    if (a->path() && kind == ValueKind::Point) return keyframePathValue(a, f, base);
    std::vector<AnimValue> values;
    for (const auto& object : a->values())
        if (auto v = valueFromObject(kind, object.get())) values.push_back(*v);
    if (values.empty()) return base;
    if (values.size() == 1) return values.front();
    size_t n = values.size();
    if (a->calculationMode() == kCAAnimationDiscrete) {
        // Discrete mode uses key times only when there are at least n of them; otherwise each
        // value gets an equal share. Three values switch at 1/3 and 2/3, and the last one holds
        // for the final third.
        std::vector<double> times = a->keyTimes().size() >= n ? a->keyTimes() : std::vector<double>();
        if (times.empty())
            for (size_t i = 0; i < n; ++i) times.push_back(double(i) / double(n));
        size_t i = 0;
        while (i + 1 < n && f >= times[i + 1]) ++i;
        return values[i];
    }
    std::vector<double> times = a->keyTimes().size() == n ? a->keyTimes() : evenTimes(n);
    // Retimes the key times by cumulative distance: numbers 0, 10, 40 give times 0, 0.25, 1. Other
    // kinds, or values with no distance at all, keep their times.
    if (a->calculationMode() == kCAAnimationPaced && (kind == ValueKind::Number || kind == ValueKind::Point)) {
        std::vector<double> running{0};
        for (size_t i = 1; i < n; ++i) {
            double d = kind == ValueKind::Number ? std::fabs(values[i].number - values[i - 1].number)
                                                 : std::hypot(values[i].point.x - values[i - 1].point.x,
                                                              values[i].point.y - values[i - 1].point.y);
            running.push_back(running.back() + d);
        }
        if (running.back() > 0)
            for (size_t i = 0; i < n; ++i) times[i] = running[i] / running.back();
    }
    auto [i, g] = stretchAt(times, f);
    // i + 1 is valid because stretchAt returns at most n - 2 when n ≥ 2.
    return interpolate(values[i], values[i + 1], paced(a, i, g));
}

// Plays an animation (and a group's members) at its parent's time over `running`, the key
// path's value on screen so far; true when it touched the key path.
bool play(const CAAnimation* a, double t, double begin, double defaultDuration, const std::string& keyPath,
          AnimValue& running) {
    // A zero duration inherits defaultDuration: the group's for its members, and at top level the
    // duration add stored.
    double duration = a->duration() > 0 ? a->duration() : defaultDuration;
    // A group turns the parent time into its own time and plays each member against it, with the
    // member's begin time relative to the group.
    if (a->isKindOfClass(CAAnimationGroup::staticClass())) {
        auto own = localTime(a, t, begin, duration);
        if (!own) return false;
        bool touched = false;
        for (const auto& member : static_cast<const CAAnimationGroup*>(a)->animations())
            touched |= play(member.get(), *own, member->beginTime(), duration, keyPath, running);
        return touched;
    }
    // Only property animations set values; the key path must match the one being asked for.
    if (!a->isKindOfClass(CAPropertyAnimation::staticClass())) return false;
    if (static_cast<const CAPropertyAnimation*>(a)->keyPath() != keyPath) return false;
    auto own = localTime(a, t, begin, duration);
    if (!own) return false;
    double f = duration > 0 ? *own / duration : 1;
    // Entries are played in order and each one overwrites running or builds on it where from or to
    // is missing, so the last applicable animation wins.
    ValueKind kind = kindOfKeyPath(keyPath);
    if (a->isKindOfClass(CABasicAnimation::staticClass()))
        running = basicValue(static_cast<const CABasicAnimation*>(a), kind, f, running);
    else if (a->isKindOfClass(CAKeyframeAnimation::staticClass()))
        running = keyframeValue(static_cast<const CAKeyframeAnimation*>(a), kind, f, running);
    else return false;
    return true;
}

// The key paths an animation (or a group's members) animate.
void collectKeyPaths(const CAAnimation* a, std::vector<std::string>& out) {
    // Flattens groups and keeps each key path of a known kind once, in first-seen order.
    if (a->isKindOfClass(CAAnimationGroup::staticClass())) {
        for (const auto& member : static_cast<const CAAnimationGroup*>(a)->animations()) collectKeyPaths(member.get(), out);
        return;
    }
    if (!a->isKindOfClass(CAPropertyAnimation::staticClass())) return;
    const std::string& keyPath = static_cast<const CAPropertyAnimation*>(a)->keyPath();
    if (kindOfKeyPath(keyPath) != ValueKind::None && std::find(out.begin(), out.end(), keyPath) == out.end())
        out.push_back(keyPath);
}

// Delivery

void stopped(const Entry& entry) {
    for (const auto& completion : entry.completions) {
        // The count goes down before the other checks. A block runs once its count reaches zero
        // after its transaction has committed, and done keeps it from running twice.
        if (--completion->pending > 0 || !completion->committed || completion->done) continue;
        completion->done = true;
        if (completion->block) completion->block();
    }
}

// What the delegate hears for an entry from here on: its start unless told, then its stop.
void tell(const Entry& entry, bool start, bool stop, bool finished) {
    // Strong references keep the animation and delegate alive through calls that may remove the
    // animation or replace the delegate.
    rt::Ref<CAAnimation> animation = entry.animation;
    rt::Ref<NSObject> delegate(animation->delegate());
    // The start comes before the stop, so an entry that ends in the frame it begins hears both, in
    // order.
    if (start) rt::sendIfResponds(delegate.get(), CAAnimationDelegate::animationDidStart, animation.get());
    if (stop) {
        rt::sendIfResponds(delegate.get(), CAAnimationDelegate::animationDidStopFinished, animation.get(), finished);
        stopped(entry);
    }
}

// An animation taken away before its end hears it on the next turn of the main run loop, never
// inside the call that took it away.
void stopLater(Entry entry) {
    // A finished entry has already heard its stop.
    if (entry.finished) return;
    // The moved entry keeps its animation and completions alive until delivery. It hears its start
    // first if it never began, then its stop with finished NO.
    NSRunLoop::mainRunLoop()->performBlock([entry = std::move(entry)] { tell(entry, !entry.started, true, false); });
}

// frame() and scheduleNextFrame() call each other.
void scheduleNextFrame();

// One frame of the display link: animations begin and end, and their delegates hear it.
void frame() {
    State& s = state();
    // The one-shot timer that called this has fired; clearing it lets scheduleNextFrame arm a new
    // one.
    s.displayLink = nullptr;
    double now = rt::Clock::monotonic();
    struct Note {
        Entry entry;
        bool start, stop, finished;
    };
    std::vector<Note> notes;
    for (auto it = s.entries.begin(); it != s.entries.end();) {
        // An entry whose layer has been freed is dropped and, unless already finished, told it
        // stopped unfinished.
        if (!it->layer.lock()) {
            if (!it->finished) notes.push_back({*it, !it->started, true, false});
            it = s.entries.erase(it);
            continue;
        }
        bool start = false, stop = false;
        // Times within kTolerance of begin or end count as reached, matching the timer's
        // nanosecond deadlines.
        if (!it->started && now >= it->begin - kTolerance) start = it->started = true;
        if (it->started && !it->finished && now >= it->end - kTolerance) stop = it->finished = true;
        // Notes hold copies of the entry, so delivery still works after the erase below.
        if (start || stop) notes.push_back({*it, start, stop, true});
        // A kept entry stays finished in the list, so presentationValue can still apply a forwards
        // fill.
        if (stop && it->animation->isRemovedOnCompletion()) it = s.entries.erase(it);
        else ++it;
    }
    scheduleNextFrame();
    // Every list change and the rescheduling are done before any delegate runs, so delegates may
    // add or remove animations without disturbing the loop above.
    for (const Note& n : notes) tell(n.entry, n.start, n.stop, n.finished);
}

// The display link fires every frame while animations run, and exactly when the next one
// begins or ends, so that delegates hear it then and not up to a frame later.
void scheduleNextFrame() {
    State& s = state();
    double now = rt::Clock::monotonic();
    double next = std::numeric_limits<double>::infinity();
    // next is the earliest begin of an unstarted entry or end of a started one.
    for (const Entry& e : s.entries)
        if (!e.finished) next = std::min(next, e.started ? e.end : e.begin);
    // Frames only for what can be seen: animations of hidden or detached layers wake the link
    // only when they begin or end. No moment at all: nothing runs, or only what runs for ever
    // out of sight.
    double at = std::max(next, now);
    // Visible work caps the wait at one frame; a moment already past fires at once.
    if (isAnyAnimatingOnScreen()) at = std::min(now + kFrameInterval, at);
    if (!std::isfinite(at)) {
        if (rt::Ref<NSTimer> link = std::move(s.displayLink)) link->invalidate();
        return;
    }
    // A timer already due no later than needed is kept, so repeated calls don't push it back. A
    // timer armed for now + 1/60 stays when the next end is 2 s away.
    if (s.displayLink && s.displayLink->isValid() && s.nextFrame <= at) return;
    if (rt::Ref<NSTimer> link = std::move(s.displayLink)) link->invalidate();
    s.nextFrame = at;
    // Not repeating: each frame() re-arms the timer for the moment it needs.
    s.displayLink = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(at - now, false, [](NSTimer*) { frame(); });
}

Transaction& openTransaction() {
    State& s = state();
    // A setting with no transaction open creates an implicit one. A block on the next run-loop
    // turn commits it, after first committing any explicit transactions still open above it,
    // provided the bottom transaction is still implicit.
    if (s.transactions.empty()) {
        Transaction t;
        t.implicit = true;
        s.transactions.push_back(std::move(t));
        NSRunLoop::mainRunLoop()->performBlock([] {
            State& st = state();
            if (!st.transactions.empty() && st.transactions.front().implicit) {
                while (st.transactions.size() > 1) commitTransaction();
                commitTransaction();
            }
        });
    }
    return s.transactions.back();
}

}  // namespace

// Layer animations

void add(CALayer* layer, const std::string& key, CAAnimation* animation) {
    // Raises on other threads before anything changes.
    assertMain("-[CALayer addAnimation:forKey:]");
    if (!layer || !animation) return;
    State& s = state();
    // A duration that is not positive (zero, negative or NaN) takes the innermost transaction
    // duration, 0.25 s by default.
    if (!(animation->duration() > 0)) animation->setDuration(transactionDuration());
    double now = rt::Clock::monotonic();
    // A begin time of 0 means now; the animation keeps the absolute media time.
    if (animation->beginTime() == 0) animation->setBeginTime(now);
    // Adding under a key replaces the animation there, whose delegate hears an unfinished stop on
    // the next turn; an empty key replaces nothing.
    if (!key.empty()) remove(layer, key);
    Entry e;
    e.layer = layer;
    e.owner = layer;
    e.key = key;
    e.animation = animation;
    e.begin = animation->beginTime();
    // For example, begin 100, duration 0.25 and speed 1 give end 100.25.
    e.end = e.begin + animation->activeDuration();
    // Joins every open completion not yet done, so nested transaction completions all wait for
    // this animation.
    for (const Transaction& t : s.transactions) {
        if (!t.completion || t.completion->done) continue;
        ++t.completion->pending;
        e.completions.push_back(t.completion);
    }
    s.entries.push_back(std::move(e));
    scheduleNextFrame();
}

CAAnimation* animationForKey(const CALayer* layer, const std::string& key) {
    // Animations added without a key can't be looked up.
    if (key.empty()) return nullptr;
    for (const Entry& e : state().entries)
        if (e.owner == layer && e.key == key) return e.animation.get();
    return nullptr;
}

std::vector<std::string> keys(const CALayer* layer) {
    std::vector<std::string> out;
    for (const Entry& e : state().entries)
        if (e.owner == layer && !e.key.empty()) out.push_back(e.key);
    return out;
}

// Only the first entry matching layer and key is removed; its delegate hears about it on the next
// turn.
void remove(CALayer* layer, const std::string& key) {
    State& s = state();
    for (auto it = s.entries.begin(); it != s.entries.end(); ++it) {
        if (it->owner != layer || it->key != key) continue;
        // Moved out before the erase so the entry outlives its slot in the list.
        Entry gone = std::move(*it);
        s.entries.erase(it);
        stopLater(std::move(gone));
        scheduleNextFrame();
        return;
    }
}

void removeAll(CALayer* layer) {
    State& s = state();
    std::vector<Entry> gone;
    for (auto it = s.entries.begin(); it != s.entries.end();) {
        if (it->owner != layer) {
            ++it;
            continue;
        }
        gone.push_back(std::move(*it));
        it = s.entries.erase(it);
    }
    // With nothing removed, the timer needs no change.
    if (gone.empty()) return;
    for (Entry& e : gone) stopLater(std::move(e));
    scheduleNextFrame();
}

bool isAnimating(const CALayer* layer) {
    const State& s = state();
    // Finished entries kept by removedOnCompletion false don't count.
    return std::any_of(s.entries.begin(), s.entries.end(), [&](const Entry& e) { return e.owner == layer && !e.finished; });
}

bool hasAnimations(const CALayer* layer) {
    const State& s = state();
    return std::any_of(s.entries.begin(), s.entries.end(), [&](const Entry& e) { return e.owner == layer; });
}

bool isAnyAnimating() {
    const State& s = state();
    return std::any_of(s.entries.begin(), s.entries.end(), [](const Entry& e) { return !e.finished; });
}

bool isAnyAnimatingOnScreen() {
    const State& s = state();
    // Only unfinished entries whose layer still lives and is shown in the screen tree ask for
    // per-frame timing.
    return std::any_of(s.entries.begin(), s.entries.end(), [](const Entry& e) {
        if (e.finished) return false;
        rt::Ref<CALayer> layer = e.layer.lock();
        return layer && layer->isShownInScreenTree();
    });
}

std::optional<AnimValue> presentationValue(const CALayer* layer, const std::string& keyPath) {
    // Starts from the model value and plays the layer's entries in the order they were added.
    // Returns nothing when none applies now, so callers keep the model value.
    if (kindOfKeyPath(keyPath) == ValueKind::None) return std::nullopt;
    double now = rt::Clock::monotonic();
    AnimValue running = modelValue(layer, keyPath);
    bool touched = false;
    for (const Entry& e : state().entries)
        if (e.owner == layer) touched |= play(e.animation.get(), now, e.begin, e.animation->duration(), keyPath, running);
    if (!touched) return std::nullopt;
    return running;
}

// Implicit actions

bool actionsEnabledFor(const CALayer* layer) {
    // Actions run only when no SuspendActions scope is live, the innermost setting doesn't disable
    // them, and the layer is in the screen tree.
    return state().suspended == 0 && !transactionDisablesActions() && layer->isInScreenTree();
}

void runAction(CALayer* layer, const std::string& keyPath, NSObject* action, const AnimValue& oldValue) {
    // Actions that aren't animations are ignored.
    if (!action || !action->isKindOfClass(CAAnimation::staticClass())) return;
    // Edits go to a copy, so the given action stays unchanged for later use.
    rt::Ref<NSObject> copied = action->copy();
    auto* animation = static_cast<CAAnimation*>(copied.get());
    if (animation->isKindOfClass(CAPropertyAnimation::staticClass())) {
        auto* property = static_cast<CAPropertyAnimation*>(animation);
        // An animation with no key path animates the property that changed.
        if (property->keyPath().empty()) property->setKeyPath(keyPath);
    }
    if (animation->isKindOfClass(CABasicAnimation::staticClass())) {
        auto* basic = static_cast<CABasicAnimation*>(animation);
        // With no values set, the old value becomes from and the unset end falls back to the value
        // on screen, so the change animates from old to new.
        if (!basic->fromValue() && !basic->toValue() && !basic->byValue())
            basic->setFromValue(objectFromValue(oldValue).get());
    }
    // Without its own timing function, the animation takes the transaction's.
    if (!animation->timingFunction()) animation->setTimingFunction(transactionTimingFunction().get());
    layer->addAnimationForKey(animation, keyPath);
}

// Scoped: each instance suspends actions until its destructor runs, and instances may nest.
SuspendActions::SuspendActions() { ++state().suspended; }

SuspendActions::~SuspendActions() { --state().suspended; }

// Transactions

void beginTransaction() {
    assertMain("+[CATransaction begin]");
    // An explicit transaction starts with no settings, so lookups reach outer transactions until
    // it sets its own.
    state().transactions.push_back({});
}

void commitTransaction() {
    State& s = state();
    if (s.transactions.empty()) return;
    // Only the innermost transaction is committed; its settings are gone from then on.
    std::shared_ptr<Completion> completion = std::move(s.transactions.back().completion);
    s.transactions.pop_back();
    if (!completion) return;
    // With animations pending, the last one to stop runs the block through stopped(), which
    // requires committed.
    completion->committed = true;
    // Nothing to wait for: the completion runs on the next turn, as the platform's does.
    if (completion->pending == 0)
        NSRunLoop::mainRunLoop()->performBlock([completion] {
            // The block runs once even if a stop reaches stopped() first.
            if (completion->done) return;
            completion->done = true;
            if (completion->block) completion->block();
        });
}

bool transactionDisablesActions() {
    const auto& stack = state().transactions;
    // The innermost transaction that set a value wins: an outer setting of true under inner ones
    // that set nothing gives true.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (it->disableActions) return *it->disableActions;
    return false;
}

void setTransactionDisablesActions(bool disable) { openTransaction().disableActions = disable; }

double transactionDuration() {
    const auto& stack = state().transactions;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (it->duration) return *it->duration;
    return kDefaultTransactionDuration;
}

void setTransactionDuration(double seconds) { openTransaction().duration = seconds; }

rt::Ref<CAMediaTimingFunction> transactionTimingFunction() {
    const auto& stack = state().transactions;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (it->timingFunction) return *it->timingFunction;
    // With no transaction setting one, the default-named function is used.
    return CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionDefault);
}

void setTransactionTimingFunction(CAMediaTimingFunction* function) {
    openTransaction().timingFunction = rt::Ref<CAMediaTimingFunction>(function);
}

void setTransactionCompletion(std::function<void()> completion) {
    // Replaces any earlier completion of the innermost transaction; animations already added still
    // count toward the earlier one.
    auto c = std::make_shared<Completion>();
    c->block = std::move(completion);
    openTransaction().completion = std::move(c);
}

// Presentation for rendering

PresentationScope::PresentationScope() {
    // Collects each distinct layer and key path animated by an entry whose layer lives, then swaps
    // each model value for its presentation value, saving the model value.
    std::vector<std::pair<rt::Ref<CALayer>, std::string>> touched;
    for (const Entry& e : state().entries) {
        rt::Ref<CALayer> layer = e.layer.lock();
        if (!layer) continue;
        std::vector<std::string> paths;
        collectKeyPaths(e.animation.get(), paths);
        for (const std::string& path : paths) {
            bool seen = std::any_of(touched.begin(), touched.end(),
                                    [&](const auto& t) { return t.first == layer && t.second == path; });
            if (!seen) touched.emplace_back(layer, path);
        }
    }
    for (const auto& [layer, path] : touched) {
        std::optional<AnimValue> shown = presentationValue(layer.get(), path);
        // Pairs with no applicable animation now keep their model value and aren't saved.
        if (!shown) continue;
        saved_.push_back({layer, path, modelValue(layer.get(), path)});
        setModelValue(layer.get(), path, *shown);
    }
}

PresentationScope::~PresentationScope() {
    // Puts the saved model values back in reverse order, ending the presentation view taken for
    // rendering.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) setModelValue(it->layer.get(), it->keyPath, it->value);
}

}  // namespace gfx::detail::AnimationEngine
