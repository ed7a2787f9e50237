/*
 * Implements gesture recognizers together with the window's recognizer stage, a single
 * process-wide Stage that holds the recognizers engaged in gestures, the touch ends held back from
 * views and the ends already decided. deliver hands each event's touches to recognizers phase by
 * phase with the stage marked delivering; setState, recognize and changeState then skip settling,
 * and deliver settles once at the end and releases the decided ends to views. Outside delivery
 * each state change settles at once. finishEvent drops ended touches from their recognizers and
 * settles again, which resets recognizers whose gestures are over.
 */
#include "platform/uikit/UIGestureRecognizer.h"

#include "platform/foundation/NSSet.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIEvent.h"
#include "platform/uikit/UIKitInternals.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <tuple>

namespace UIGestureRecognizerDelegate {
const rt::Sel<bool(UIGestureRecognizer*)> gestureRecognizerShouldBegin("gestureRecognizerShouldBegin:");
const rt::Sel<bool(UIGestureRecognizer*, UITouch*)> gestureRecognizerShouldReceiveTouch("gestureRecognizer:shouldReceiveTouch:");
const rt::Sel<bool(UIGestureRecognizer*, UIGestureRecognizer*)> gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
    "gestureRecognizer:shouldRecognizeSimultaneouslyWithGestureRecognizer:");

// The static local builds and registers the protocol only on the first call; later calls return
// the same pointer.
rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("UIGestureRecognizerDelegate");
        auto add = [&](const auto& sel) { proto->addMethodDescription(sel, sel.types(), false, true); };
        add(gestureRecognizerShouldBegin);
        add(gestureRecognizerShouldReceiveTouch);
        add(gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace UIGestureRecognizerDelegate

namespace UIGestureRecognizerSel {
const rt::Sel<CGPoint(UIView*)> locationInView("locationInView:");
const rt::Sel<NSObject*()> delegate("delegate");
const rt::Sel<void(NSObject*)> setDelegate("setDelegate:");
}  // namespace UIGestureRecognizerSel

TN_DEFINE_CLASS(UIGestureRecognizer) {
    // Registers these methods on the class under their selectors, so runtime sends through those
    // selectors reach them.
    b.method<&UIGestureRecognizer::locationInView>(UIGestureRecognizerSel::locationInView);
    b.method<&UIGestureRecognizer::delegate>(UIGestureRecognizerSel::delegate);
    b.method<&UIGestureRecognizer::setDelegate>(UIGestureRecognizerSel::setDelegate);
}

// The stage's side of a recognizer: one place that reads and writes its bookkeeping.
struct GestureStageAccess {
    using R = UIGestureRecognizer;
    // Each accessor returns a reference, so the stage writes straight into the recognizer's
    // private fields without setState's transition rules.
    static UIGestureRecognizerState& state(R* r) { return r->state_; }
    static std::vector<UIGestureRecognizerState>& held(R* r) { return r->held_; }
    static std::vector<rt::Weak<UITouch>>& touches(R* r) { return r->touches_; }
    static std::vector<rt::Weak<R>>& required(R* r) { return r->requiredToFail_; }
    static CGPoint& lastLocation(R* r) { return r->lastLocation_; }
    static bool& engaged(R* r) { return r->engaged_; }
    static void sendActions(R* r) { r->sendActions(); }
};

namespace {

using Access = GestureStageAccess;

// A delegate's answer, or `fallback` when it does not implement the question.
template <class... A, class... P>
bool answerOr(const NSObject* delegate, const rt::Sel<bool(A...)>& sel, bool fallback, P&&... p) {
    // The selector is sent only when the delegate responds to it, so gestureRecognizerShouldBegin
    // and gestureRecognizerShouldReceiveTouch fall back to the given true.
    return rt::respondsTo(delegate, sel) ? rt::send(delegate, sel, std::forward<P>(p)...) : fallback;
}

bool isActive(UIGestureRecognizerState s) {
    // Only began and changed count as a gesture in progress; an ended or cancelled rival does not
    // block mayBegin.
    return s == UIGestureRecognizerStateBegan || s == UIGestureRecognizerStateChanged;
}

bool isOver(UIGestureRecognizerState s) {
    // Terminal states: collect skips recognizers in them, and resetFinished returns them to
    // possible once their touches are gone.
    return s == UIGestureRecognizerStateEnded || s == UIGestureRecognizerStateCancelled ||
           s == UIGestureRecognizerStateFailed;
}

// A touch whose end its view has not heard yet, and the recognizers still deciding on it.
struct HeldEnd {
    rt::Ref<UITouch> touch;
    // Weak, so a recognizer that dies while deciding does not hold the end; decided purges dead
    // entries whenever it processes this entry.
    std::vector<rt::Weak<UIGestureRecognizer>> deciding;
};

// The stage: the recognizers taking part in gestures now, whether an event is being handed out
// (state changes made then are settled at its end), the touch ends held back from their views
// and those decided (to be cancelled, or ended) and not yet handed to them.
struct Stage {
    // Strong references keep recognizers alive while they take part; engage and disengage keep
    // this list and each recognizer's engaged_ flag in step.
    std::vector<rt::Ref<UIGestureRecognizer>> engaged;
    // The event being delivered; takeTouchesFromViews reuses it for the cancels it sends. deliver
    // restores the outer value when it returns.
    rt::Ref<UIEvent> event;
    // While true, recognize, changeState, setEnabled and finishEvent skip their own settle calls,
    // and settle skips resetting and releasing ends.
    bool delivering = false;
    // Guards settle against re-entry, since resolveHeld calls changeState and setState, which
    // settle again.
    bool settling = false;
    std::vector<HeldEnd> heldEnds;
    // The bool is true for a cancel and false for a plain end.
    std::vector<std::pair<rt::Ref<UITouch>, bool>> decidedEnds;
};

Stage& stage() {
    // Allocated on first use and never deleted, so it stays valid through static destruction.
    static Stage* const s = new Stage;
    return *s;
}

void engage(UIGestureRecognizer* r) {
    // The engaged_ flag makes this idempotent, so the list never holds a recognizer twice.
    if (Access::engaged(r)) return;
    Access::engaged(r) = true;
    stage().engaged.emplace_back(r);
}

void disengage(UIGestureRecognizer* r) {
    Access::engaged(r) = false;
    // Erasing may drop the stage's last strong reference; callers iterate over a copied list or
    // hold their own Ref so r stays alive.
    std::erase_if(stage().engaged, [&](const rt::Ref<UIGestureRecognizer>& e) { return e.get() == r; });
}

std::vector<rt::Ref<UITouch>> liveTouches(const UIGestureRecognizer* r) {
    // Dead weak entries are skipped but not removed; the result keeps the order in which the
    // touches were added.
    std::vector<rt::Ref<UITouch>> out;
    for (const auto& w : Access::touches(const_cast<UIGestureRecognizer*>(r)))
        if (rt::Ref<UITouch> t = w.lock()) out.push_back(t);
    return out;
}

bool follows(UIGestureRecognizer* r, const UITouch* touch) {
    for (const auto& w : Access::touches(r))
        if (w.lock().get() == touch) return true;
    return false;
}

bool shareTouch(UIGestureRecognizer* a, UIGestureRecognizer* b) {
    // Nested scan over both recognizers' touches; true on the first touch they both follow.
    for (const auto& t : liveTouches(a))
        if (follows(b, t.get())) return true;
    return false;
}

bool simultaneous(UIGestureRecognizer* a, UIGestureRecognizer* b) {
    using UIGestureRecognizerDelegate::gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer;
    // Either delegate saying yes is enough; each is asked with its own recognizer first, so a's
    // delegate gets (a, b) and b's gets (b, a).
    return rt::sendIfResponds(a->delegate(), gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer, a, b) ||
           rt::sendIfResponds(b->delegate(), gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer, b, a);
}

CGPoint middleOf(const std::vector<rt::Ref<UITouch>>& touches) {
    // Window coordinates (null view). It divides by the count, so callers pass a non-empty list:
    // touches at (0, 0) and (10, 20) give (5, 10).
    CGPoint sum{0, 0};
    for (const auto& t : touches) {
        CGPoint p = t->locationInView(nullptr);
        sum.x += p.x;
        sum.y += p.y;
    }
    auto n = static_cast<CGFloat>(touches.size());
    return {sum.x / n, sum.y / n};
}

// Whether a recognition may go ahead: the recognizer's view, a control the touch began on
// inside it (whose own action a tap or swipe must not steal), the delegate, and no gesture of
// another recognizer on the same touches in progress that excludes it.
bool mayBegin(UIGestureRecognizer* r) {
    using UIGestureRecognizerDelegate::gestureRecognizerShouldBegin;
    UIView* view = r->view();
    // The recognizer's own view is asked first and can veto outright.
    if (view && !rt::send(view, gestureRecognizerShouldBegin, r)) return false;
    for (const auto& t : liveTouches(r)) {
        // The walk stops at the first control below r's view, and only that control is asked; if
        // the touch's view is not inside r's view, the walk runs up to the root.
        for (UIView* v = t->view(); v && v != view; v = v->superview()) {
            if (!v->isKindOfClass(UIControl::staticClass())) continue;
            if (!rt::send(v, gestureRecognizerShouldBegin, r)) return false;
            break;
        }
    }
    if (!answerOr(r->delegate(), gestureRecognizerShouldBegin, true, r)) return false;
    // Copied because the delegate calls made in the loop may engage or disengage recognizers.
    auto others = stage().engaged;
    for (const auto& o : others)
        if (o.get() != r && isActive(o->state()) && shareTouch(r, o.get()) && !simultaneous(r, o.get())) return false;
    return true;
}

enum class Verdict { Go, Wait, Fail };

// A recognizer's required failures: all failed (or not taking part in a gesture), one still
// possible, or one that recognized.
Verdict requiredFailures(UIGestureRecognizer* r) {
    // Dead or disengaged required recognizers count as failed. A required one that began, changed,
    // ended or was cancelled returns Fail at once even after a Wait: [Failed, Possible] gives
    // Wait, and [Possible, Ended] gives Fail.
    Verdict verdict = Verdict::Go;
    for (const auto& w : Access::required(r)) {
        rt::Ref<UIGestureRecognizer> other = w.lock();
        if (!other || !Access::engaged(other.get())) continue;
        UIGestureRecognizerState s = other->state();
        if (s == UIGestureRecognizerStateFailed) continue;
        if (s != UIGestureRecognizerStatePossible) return Verdict::Fail;
        verdict = Verdict::Wait;
    }
    return verdict;
}

// The views lose the touches of a recognizer that recognized: a view that heard a touch begin
// hears it cancelled; one that had not heard of it yet never will.
void takeTouchesFromViews(UIGestureRecognizer* r) {
    // Pending touches, whose view has not heard of them, are only marked Taken, so takesFromView
    // keeps them from the view. Heard touches are grouped per view, so each view gets a single
    // touchesCancelled call.
    std::vector<std::pair<rt::Ref<UIView>, std::vector<rt::Ref<UITouch>>>> byView;
    for (const auto& t : liveTouches(r)) {
        switch (t->viewDelivery()) {
            case UITouch::ViewDelivery::Pending: t->setViewDelivery(UITouch::ViewDelivery::Taken); break;
            case UITouch::ViewDelivery::Heard: {
                t->setViewDelivery(UITouch::ViewDelivery::Taken);
                UIView* view = t->view();
                if (!view) break;
                auto it = std::find_if(byView.begin(), byView.end(), [&](const auto& e) { return e.first.get() == view; });
                if (it == byView.end()) byView.emplace_back(rt::Ref<UIView>(view), std::vector<rt::Ref<UITouch>>{t});
                else it->second.push_back(t);
                break;
            }
            case UITouch::ViewDelivery::Finished:
            case UITouch::ViewDelivery::Taken: break;
        }
    }
    for (const auto& [view, touches] : byView) {
        // Inside deliver the current event is passed; otherwise a fresh event is made from this
        // view's touches.
        rt::Ref<UIEvent> event = stage().event ? stage().event : UIEvent::touchEvent(touches);
        rt::send(view.get(), UIResponderSel::touchesCancelledWithEvent, ui::detail::touchSet(touches).get(), event.get());
    }
}

// The recognizer stopped deciding: it recognized (a held end becomes a cancel when it takes
// touches from views) or it failed, was cancelled or left its view (it holds the end no more;
// the end is due when no recognizer holds it).
void decided(UIGestureRecognizer* r, bool recognized) {
    Stage& s = stage();
    // A recognition that cancels touches releases the end as a cancel at once, even if other
    // recognizers are still deciding. Otherwise the end is released as a plain end only when no
    // live decider remains: with an end held by A and B, A failing leaves B holding it, and B
    // failing then queues (touch, false).
    bool cancels = recognized && r->cancelsTouchesInView();
    for (auto it = s.heldEnds.begin(); it != s.heldEnds.end();) {
        auto& deciding = it->deciding;
        bool holds = std::any_of(deciding.begin(), deciding.end(), [&](const auto& w) { return w.lock().get() == r; });
        if (!holds) {
            ++it;
            continue;
        }
        std::erase_if(deciding, [&](const auto& w) {
            rt::Ref<UIGestureRecognizer> live = w.lock();
            return !live || live.get() == r;
        });
        if (!cancels && !deciding.empty()) {
            ++it;
            continue;
        }
        s.decidedEnds.emplace_back(it->touch, cancels);
        it = s.heldEnds.erase(it);
    }
}

// Hands the decided ends to their views: touchesCancelled:withEvent: or touchesEnded:withEvent:,
// once per view and kind.
void releaseDecidedEnds() {
    Stage& s = stage();
    // Loops because a view's touchesEnded or touchesCancelled may change recognizers and queue
    // more decided ends; each pass takes the current batch.
    while (!s.decidedEnds.empty()) {
        auto decidedNow = std::move(s.decidedEnds);
        s.decidedEnds.clear();
        std::vector<std::tuple<rt::Ref<UIView>, bool, std::vector<rt::Ref<UITouch>>>> byView;
        for (const auto& decision : decidedNow) {
            const rt::Ref<UITouch>& touch = decision.first;
            const bool cancel = decision.second;
            UIView* view = touch->view();
            // Skips touches with no view, and touches the view can no longer hear about, such as
            // ones already cancelled by takeTouchesFromViews.
            if (!view || touch->viewDelivery() != UITouch::ViewDelivery::Heard) continue;
            // The delivery is marked before sending, so a later pass or takeTouchesFromViews will
            // not send this touch to its view again.
            touch->setViewDelivery(cancel ? UITouch::ViewDelivery::Taken : UITouch::ViewDelivery::Finished);
            auto at = std::find_if(byView.begin(), byView.end(), [&](const auto& e) {
                return std::get<0>(e).get() == view && std::get<1>(e) == cancel;
            });
            if (at == byView.end()) byView.emplace_back(rt::Ref<UIView>(view), cancel, std::vector<rt::Ref<UITouch>>{touch});
            else std::get<2>(*at).push_back(touch);
        }
        for (const auto& [view, cancel, touches] : byView) {
            // Each view and kind gets a fresh event holding only these touches.
            rt::Ref<UIEvent> event = UIEvent::touchEvent(touches);
            rt::Ref<NSSet> set = ui::detail::touchSet(touches);
            if (cancel) rt::send(view.get(), UIResponderSel::touchesCancelledWithEvent, set.get(), event.get());
            else rt::send(view.get(), UIResponderSel::touchesEndedWithEvent, set.get(), event.get());
        }
    }
}

// Declared ahead because recognize, changeState and settle call each other.
void changeState(UIGestureRecognizer* r, UIGestureRecognizerState next);
void settle();

// Possible to began or ended: the checks, then the state, the other recognizers on the same
// touches failing, the touches leaving their views and the actions.
void recognize(UIGestureRecognizer* r, UIGestureRecognizerState next) {
    // Order of checks: the view, a control and the delegate first, then the required failures;
    // only then does the state change.
    if (!mayBegin(r)) {
        changeState(r, UIGestureRecognizerStateFailed);
        return;
    }
    switch (requiredFailures(r)) {
        // Wait queues the target state in held_; resolveHeld replays it through setState once the
        // required recognizers have failed.
        case Verdict::Wait: Access::held(r).push_back(next); return;
        case Verdict::Fail: changeState(r, UIGestureRecognizerStateFailed); return;
        case Verdict::Go: break;
    }
    // Failing rivals and sending actions run delegate and target code that may drop the last
    // outside reference to r.
    rt::Ref<UIGestureRecognizer> keep(r);
    // Written directly rather than through changeState, so decided runs below with recognized set
    // to true instead of false.
    Access::state(r) = next;
    auto others = stage().engaged;
    for (const auto& o : others) {
        if (o.get() == r || o->state() != UIGestureRecognizerStatePossible || !shareTouch(r, o.get())) continue;
        if (simultaneous(r, o.get())) continue;
        // The rival's queued moves are dropped so resolveHeld cannot replay them after it fails.
        Access::held(o.get()).clear();
        changeState(o.get(), UIGestureRecognizerStateFailed);
    }
    if (r->cancelsTouchesInView()) takeTouchesFromViews(r);
    // Touches r still follows were cancelled just above; a held end whose touch already ended has
    // left r's list in finishEvent, so it gets its cancel through decided and releaseDecidedEnds
    // instead.
    decided(r, true);
    Access::sendActions(r);
    if (!stage().delivering) settle();
}

void changeState(UIGestureRecognizer* r, UIGestureRecognizerState next) {
    rt::Ref<UIGestureRecognizer> keep(r);
    // Leaving possible any other way counts as deciding without recognizing, which releases the
    // ends r alone was holding.
    if (Access::state(r) == UIGestureRecognizerStatePossible && next != UIGestureRecognizerStatePossible)
        decided(r, false);
    Access::state(r) = next;
    // Actions fire for began, changed, ended and cancelled; never for failed or possible.
    if (next != UIGestureRecognizerStatePossible && next != UIGestureRecognizerStateFailed) Access::sendActions(r);
    if (!stage().delivering) settle();
}

// Releases the recognitions held back by required failures once those are decided, until
// nothing changes.
void resolveHeld() {
    // Runs whole passes until one changes nothing, since one recognizer failing can release
    // another that required it.
    for (bool changed = true; changed;) {
        changed = false;
        auto list = stage().engaged;
        for (const auto& r : list) {
            auto& held = Access::held(r.get());
            if (held.empty()) continue;
            // A held move is stale once the recognizer has left possible, for example after a
            // rival failed it, so it is dropped.
            if (r->state() != UIGestureRecognizerStatePossible) {
                held.clear();
                continue;
            }
            Verdict v = requiredFailures(r.get());
            if (v == Verdict::Wait) continue;
            changed = true;
            // held_ is emptied before the replay so setState takes its normal route: [Began,
            // Changed] goes Began through recognize, then Changed through changeState.
            std::vector<UIGestureRecognizerState> moves = std::move(held);
            held.clear();
            if (v == Verdict::Fail) {
                changeState(r.get(), UIGestureRecognizerStateFailed);
                continue;
            }
            for (UIGestureRecognizerState s : moves) r->setState(s);
        }
    }
}

// Recognizers whose gesture is over and whose touches have all ended start again.
void resetFinished() {
    // A recognizer that is over while a finger is still down stays over, and collect skips it,
    // until finishEvent removes its last touch.
    auto list = stage().engaged;
    for (const auto& r : list) {
        if (!isOver(r->state()) || !liveTouches(r.get()).empty()) continue;
        disengage(r.get());
        // Written directly, so no actions fire and decided is not called.
        Access::state(r.get()) = UIGestureRecognizerStatePossible;
        Access::held(r.get()).clear();
        Access::touches(r.get()).clear();
        r->reset();
    }
}

void settle() {
    Stage& s = stage();
    // Inside deliver only resolveHeld runs. Resets wait for finishEvent's settle, after the views
    // have heard the event, and deliver releases the decided ends itself.
    if (s.settling) return;
    s.settling = true;
    resolveHeld();
    if (!s.delivering) resetFinished();
    s.settling = false;
    if (!s.delivering) releaseDecidedEnds();
}

}  // namespace

UIGestureRecognizer::UIGestureRecognizer() = default;

UIGestureRecognizer::~UIGestureRecognizer() = default;

UIGestureRecognizer* UIGestureRecognizer::initWithTargetAction(NSObject* target, rt::SEL action) {
    // A null target or action adds nothing; this is returned either way.
    if (target && action) addTargetAction(target, action);
    return this;
}

// Targets and actions

void UIGestureRecognizer::addTargetAction(NSObject* target, rt::SEL action) {
    if (!target || !action) return;
    // A pair whose target has died no longer matches, so the same target and action can be added
    // again.
    for (const Action& a : actions_)
        if (a.target.lock().get() == target && a.action == action) return;
    actions_.push_back({target, action});
}

void UIGestureRecognizer::removeTargetAction(NSObject* target, rt::SEL action) {
    // Every entry whose target has died is removed on any call; a null action removes all of the
    // target's pairs.
    std::erase_if(actions_, [&](const Action& a) {
        rt::Ref<NSObject> t = a.target.lock();
        return (!t || t.get() == target) && (!action || a.action == action);
    });
}

void UIGestureRecognizer::sendActions() {
    rt::Ref<UIGestureRecognizer> self(this);
    // An action may add or remove targets: each as it was registered when the change came.
    std::vector<Action> snapshot = actions_;
    // Targets that have died since the snapshot are skipped.
    for (const Action& a : snapshot)
        if (rt::Ref<NSObject> target = a.target.lock()) ui::detail::performAction(target.get(), a.action, this, nullptr);
}

// State

void UIGestureRecognizer::setState(UIGestureRecognizerState next) {
    // Keeps this alive while recognize or changeState run outside code.
    rt::Ref<UIGestureRecognizer> self(this);
    UIGestureRecognizerState from = state_;
    // While moves are queued, failed or cancelled fails the recognizer at once. Any other move is
    // queued unless it equals the last one: [Began] plus Began stays [Began], and [Began] plus
    // Changed becomes [Began, Changed].
    if (!held_.empty()) {
        // A recognition waits for a required failure: later moves wait behind it.
        if (next == UIGestureRecognizerStateFailed || next == UIGestureRecognizerStateCancelled) {
            held_.clear();
            changeState(this, UIGestureRecognizerStateFailed);
        } else if (next != held_.back()) {
            // A subclass that still reads possible asks again to begin: one move is kept.
            held_.push_back(next);
        }
        return;
    }
    bool allowed = false;
    switch (from) {
        case UIGestureRecognizerStatePossible:
            // Began or ended from possible goes through recognize's checks; engaging first gives
            // the stage a strong reference and lets rivals see this recognizer.
            if (next == UIGestureRecognizerStateBegan || next == UIGestureRecognizerStateEnded) {
                engage(this);
                recognize(this, next);
                return;
            }
            // Failed is the only other move out of possible; any other move, and every move out of
            // ended, cancelled or failed, is ignored.
            allowed = next == UIGestureRecognizerStateFailed;
            break;
        case UIGestureRecognizerStateBegan:
        case UIGestureRecognizerStateChanged:
            allowed = next == UIGestureRecognizerStateChanged || next == UIGestureRecognizerStateEnded ||
                      next == UIGestureRecognizerStateCancelled;
            break;
        default: break;
    }
    if (!allowed) return;
    engage(this);
    changeState(this, next);
}

void UIGestureRecognizer::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // Enabling, or disabling a recognizer outside any gesture, only changes the flag.
    if (enabled || !engaged_) return;
    rt::Ref<UIGestureRecognizer> self(this);
    held_.clear();
    // An active gesture is cancelled, with actions; a possible one fails; a terminal state is left
    // as is. Dropping its touches afterwards lets resetFinished reset it.
    if (isActive(state_)) changeState(this, UIGestureRecognizerStateCancelled);
    else if (state_ == UIGestureRecognizerStatePossible) changeState(this, UIGestureRecognizerStateFailed);
    for (const auto& t : liveTouches(this)) ignoreTouchForEvent(t.get(), nullptr);
    if (!stage().delivering) settle();
}

// Where it is

UIView* UIGestureRecognizer::view() const { return view_.lock().get(); }

CGPoint UIGestureRecognizer::locationInView(UIView* view) const {
    auto touches = liveTouches(this);
    // The middle of the live touches, or lastLocation_ (set in deliver) once none remain. The
    // conversion uses the first touch's window, or the view's own window when there are no
    // touches.
    CGPoint window = touches.empty() ? lastLocation_ : middleOf(touches);
    if (!view) return window;
    UIWindow* w = touches.empty() ? view->window() : touches.front()->window();
    return view->convertPointFromView(window, w);
}

NSUInteger UIGestureRecognizer::numberOfTouches() const { return liveTouches(this).size(); }

CGPoint UIGestureRecognizer::locationOfTouchInView(NSUInteger index, UIView* view) const {
    auto touches = liveTouches(this);
    // An index past the live touches gives the origin.
    if (index >= touches.size()) return {0, 0};
    return touches[index]->locationInView(view);
}

std::vector<rt::Ref<UITouch>> UIGestureRecognizer::trackedTouches() const { return liveTouches(this); }

// Relations

NSObject* UIGestureRecognizer::delegate() const { return delegate_.lock().get(); }

void UIGestureRecognizer::setDelegate(NSObject* delegate) { delegate_ = delegate; }

void UIGestureRecognizer::requireGestureRecognizerToFail(UIGestureRecognizer* other) {
    // Null, this recognizer and duplicates are ignored; the reference is weak, so it does not keep
    // the other recognizer alive.
    if (!other || other == this) return;
    for (const auto& w : requiredToFail_)
        if (w.lock().get() == other) return;
    requiredToFail_.emplace_back(other);
}

// Touch hooks

void UIGestureRecognizer::touchesBeganWithEvent(NSSet*, UIEvent*) {}
void UIGestureRecognizer::touchesMovedWithEvent(NSSet*, UIEvent*) {}
void UIGestureRecognizer::touchesEndedWithEvent(NSSet*, UIEvent*) {}
void UIGestureRecognizer::touchesCancelledWithEvent(NSSet*, UIEvent*) {}
void UIGestureRecognizer::reset() {}

void UIGestureRecognizer::ignoreTouchForEvent(UITouch* touch, UIEvent*) {
    if (!touch) return;
    rt::Ref<UIGestureRecognizer> self(this);
    // Unlinks both sides, purging dead entries too, so deliver stops handing the touch to this
    // recognizer and holdsEnd stops counting it.
    std::erase_if(touches_, [&](const rt::Weak<UITouch>& w) {
        rt::Ref<UITouch> t = w.lock();
        return !t || t.get() == touch;
    });
    std::erase_if(touch->recognizers(), [&](const rt::Ref<UIGestureRecognizer>& r) { return r.get() == this; });
}

// The view

void UIGestureRecognizer::attachToView(UIView* view) { view_ = view; }

void UIGestureRecognizer::detachFromView() {
    rt::Ref<UIGestureRecognizer> self(this);
    // Held ends are released first. An engaged recognizer is then reset on the spot rather than
    // through settle, after an active gesture is cancelled.
    decided(this, false);
    if (engaged_) {
        held_.clear();
        if (isActive(state_)) changeState(this, UIGestureRecognizerStateCancelled);
        for (const auto& t : liveTouches(this)) ignoreTouchForEvent(t.get(), nullptr);
        disengage(this);
        state_ = UIGestureRecognizerStatePossible;
        touches_.clear();
        reset();
    }
    view_ = nullptr;
    // Outside delivery the ends freed above reach their views now.
    if (!stage().delivering) releaseDecidedEnds();
}

// The window's recognizer stage

namespace ui::detail::GestureStage {

namespace {

// The recognizers of the touch's view and its ancestors that are free for it and that their
// delegates let have it, innermost first.
void collect(UITouch* touch) {
    // Starts the touch afresh: its recognizer list is cleared and its view has not heard of it
    // yet. Recognizers are added innermost view first, in each view's list order.
    touch->recognizers().clear();
    touch->setViewDelivery(UITouch::ViewDelivery::Pending);
    for (UIView* v = touch->view(); v; v = v->superview()) {
        // Copied, since delegate calls in the loop may change the view's recognizers.
        auto list = v->gestureRecognizers();
        for (const auto& r : list) {
            if (!r->isEnabled() || isOver(r->state())) continue;
            if (!answerOr(r->delegate(), UIGestureRecognizerDelegate::gestureRecognizerShouldReceiveTouch, true, r.get(),
                          touch))
                continue;
            // Both sides record the link: weakly on the recognizer, strongly on the touch.
            Access::touches(r.get()).emplace_back(touch);
            touch->recognizers().push_back(r);
            engage(r.get());
        }
    }
}

}  // namespace

void deliver(const std::vector<rt::Ref<UITouch>>& touches, UIEvent* event) {
    Stage& s = stage();
    // Only began touches gather recognizers; moved, stationary, ended and cancelled ones keep the
    // recognizers they gathered when they began.
    for (const auto& t : touches)
        if (t->phase() == UITouchPhaseBegan) collect(t.get());
    // Each recognizer once, in the order the touches list them.
    std::vector<rt::Ref<UIGestureRecognizer>> order;
    for (const auto& t : touches)
        for (const auto& r : t->recognizers())
            if (std::find(order.begin(), order.end(), r) == order.end()) order.push_back(r);
    // With no recognizers the stage is not marked delivering, and nothing is settled or released.
    if (order.empty()) return;

    // Saved so a nested deliver restores the outer state; only the outermost call releases decided
    // ends.
    bool outer = s.delivering;
    rt::Ref<UIEvent> outerEvent = s.event;
    s.delivering = true;
    s.event = event;
    for (const auto& r : order) {
        std::vector<rt::Ref<UITouch>> mine;
        for (const auto& t : touches)
            if (follows(r.get(), t.get())) mine.push_back(t);
        // Recorded before the hooks run, so locationInView still has a point after these touches
        // end.
        if (!mine.empty()) Access::lastLocation(r.get()) = middleOf(mine);
        static constexpr UITouchPhase phases[] = {UITouchPhaseBegan, UITouchPhaseMoved, UITouchPhaseEnded,
                                                  UITouchPhaseCancelled};
        for (UITouchPhase phase : phases) {
            // Checked before each phase, since a hook may fail, end or disable r: a tap that ended
            // in its Ended hook skips the Cancelled hook.
            if (!r->isEnabled() || isOver(r->state())) break;
            std::vector<rt::Ref<UITouch>> some;
            for (const auto& t : mine) {
                // A stationary touch is handed over with the moved ones.
                UITouchPhase p = t->phase() == UITouchPhaseStationary ? UITouchPhaseMoved : t->phase();
                // follows is checked again because an earlier hook may have called
                // ignoreTouchForEvent.
                if (p == phase && follows(r.get(), t.get())) some.push_back(t);
            }
            if (some.empty()) continue;
            rt::Ref<NSSet> set = touchSet(some);
            switch (phase) {
                case UITouchPhaseBegan: r->touchesBeganWithEvent(set.get(), event); break;
                case UITouchPhaseMoved: r->touchesMovedWithEvent(set.get(), event); break;
                case UITouchPhaseEnded: r->touchesEndedWithEvent(set.get(), event); break;
                default: r->touchesCancelledWithEvent(set.get(), event); break;
            }
        }
    }
    // Runs while the stage is still marked delivering, so only the held moves are resolved here.
    settle();
    s.delivering = outer;
    s.event = outerEvent;
    // Ends decided by this event's touches reach their views before the event does.
    if (!outer) releaseDecidedEnds();
}

bool takesFromView(UITouch* touch) { return touch->viewDelivery() == UITouch::ViewDelivery::Taken; }

bool holdsEnd(UITouch* touch) {
    // Only an end the view could still hear (Heard) is held; a touch taken by a recognizer or
    // already finished is not.
    if (touch->phase() != UITouchPhaseEnded || touch->viewDelivery() != UITouch::ViewDelivery::Heard) return false;
    std::vector<rt::Weak<UIGestureRecognizer>> deciding;
    for (const auto& r : touch->recognizers())
        if (r->delaysTouchesEnded() && r->isEnabled() && r->state() == UIGestureRecognizerStatePossible &&
            follows(r.get(), touch))
            deciding.emplace_back(r.get());
    if (deciding.empty()) return false;
    stage().heldEnds.push_back({rt::Ref<UITouch>(touch), std::move(deciding)});
    return true;
}

// Taken touches stay taken. An end or cancel marks the touch Finished, and any other phase marks
// it Heard.
void viewHeard(UITouch* touch) {
    if (touch->viewDelivery() == UITouch::ViewDelivery::Taken) return;
    bool over = touch->phase() == UITouchPhaseEnded || touch->phase() == UITouchPhaseCancelled;
    touch->setViewDelivery(over ? UITouch::ViewDelivery::Finished : UITouch::ViewDelivery::Heard);
}

void finishEvent(const std::vector<rt::Ref<UITouch>>& touches) {
    for (const auto& t : touches) {
        // Each ended or cancelled touch is removed from every recognizer that follows it, dead
        // entries too; the touch keeps its own recognizer list.
        if (t->phase() != UITouchPhaseEnded && t->phase() != UITouchPhaseCancelled) continue;
        for (const auto& r : t->recognizers())
            std::erase_if(Access::touches(r.get()), [&](const rt::Weak<UITouch>& w) {
                rt::Ref<UITouch> live = w.lock();
                return !live || live == t;
            });
    }
    // The settle here runs resetFinished, which resets recognizers whose gestures are over now
    // that their touches are gone.
    if (!stage().delivering) settle();
}

}  // namespace ui::detail::GestureStage
