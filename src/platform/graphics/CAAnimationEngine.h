// The one animation engine of the program (internal to the platform layer): every animation
// that runs, a layer's own (CALayer::addAnimationForKey, implicit actions) and the views' block
// animations alike, is an animation added to a layer here. The engine keeps them in the order
// they were added, answers a property's value on screen at the clock's time by playing them over
// the layer's model value, and runs the display link: a timer on the main run loop that fires
// every 60th of a second while animations of layers shown on screen run, and exactly when one
// begins or ends, so that the delegates hear animationDidStart: and animationDidStop:finished: at
// those moments (and manual time in tests moves everything). The transactions' settings and completions live here too.
// Main thread only; the engine lives for the process.
#pragma once

#include "platform/graphics/CATransform3D.h"
#include "platform/graphics/CGPath.h"
#include "platform/runtime/Ref.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class CAAnimation;
class CALayer;
class CAMediaTimingFunction;
class NSObject;

namespace gfx::detail {

// One value of an animatable property.
enum class ValueKind { Number, Point, Rect, Transform, Color, Path, None };
struct AnimValue {
    ValueKind kind = ValueKind::None;
    double number = 0;
    CGPoint point{};
    CGRect rect{};
    CATransform3D transform = CATransform3DIdentity;
    // A colour as red, green, blue and alpha; `absent` for no colour (or no path).
    CGFloat rgba[4] = {0, 0, 0, 0};
    rt::Ref<CGPath> path;
    bool absent = false;
};

// The kind of value a key path takes (None for key paths that do not animate).
ValueKind kindOfKeyPath(const std::string& keyPath);
// Values as objects (NSNumber, NSValue, CGColor, CGPath; NSNull for no colour or no path) and
// back; nothing for a mismatch.
std::optional<AnimValue> valueFromObject(ValueKind kind, const NSObject* object);
rt::Ref<NSObject> objectFromValue(const AnimValue& value);
// The layer's model value of the key path, and setting it without any action.
AnimValue modelValue(const CALayer* layer, const std::string& keyPath);
void setModelValue(CALayer* layer, const std::string& keyPath, const AnimValue& value);
// The value a fraction of the way from `a` to `b`: numbers, points and rectangles in a
// straight line, transforms through their parts (a turn stays a turn), colours by component
// (no colour fades as the other made clear), paths point by point when built alike.
AnimValue interpolate(const AnimValue& a, const AnimValue& b, double fraction);

namespace AnimationEngine {

// Layer animations. `animation` is the layer's own copy; its begin time and duration are
// settled here (0: now, and the transaction's duration). A key already in use is replaced (the
// replaced animation stops unfinished); an empty key never replaces.
void add(CALayer* layer, const std::string& key, CAAnimation* animation);
CAAnimation* animationForKey(const CALayer* layer, const std::string& key);
std::vector<std::string> keys(const CALayer* layer);
// Removal: the animations stop unfinished (their delegates hear it on the next turn).
void remove(CALayer* layer, const std::string& key);
void removeAll(CALayer* layer);
// Whether an animation of the layer has not yet reached its end (one kept after its end by
// its fill does not count).
bool isAnimating(const CALayer* layer);
// Whether the layer has animations, running or kept after their end by their fill.
bool hasAnimations(const CALayer* layer);
// Whether any layer's animation has not yet reached its end.
bool isAnyAnimating();
// Whether an animation that has not reached its end is on a layer shown on screen (in a tree on
// screen, neither it nor an ancestor hidden): a screen host paints a frame at each refresh until
// none is. What cannot be seen moves no frame.
bool isAnyAnimatingOnScreen();
// The value on screen now when an animation of the layer touches the key path.
std::optional<AnimValue> presentationValue(const CALayer* layer, const std::string& keyPath);

// Implicit actions: whether a change of the layer's properties runs its action now (actions on
// in the transaction and not suspended, the layer in a tree on screen), and running the action
// found for the key path (an animation; anything else does nothing) for a change made from
// `oldValue` (the value on screen before it).
bool actionsEnabledFor(const CALayer* layer);
void runAction(CALayer* layer, const std::string& keyPath, NSObject* action, const AnimValue& oldValue);
// For the life of the object property changes run no actions (the engine's own changes).
class SuspendActions {
public:
    SuspendActions();
    ~SuspendActions();
    SuspendActions(const SuspendActions&) = delete;
    SuspendActions& operator=(const SuspendActions&) = delete;
};

// Transactions
void beginTransaction();
void commitTransaction();
bool transactionDisablesActions();
void setTransactionDisablesActions(bool disable);
double transactionDuration();
void setTransactionDuration(double seconds);
rt::Ref<CAMediaTimingFunction> transactionTimingFunction();
void setTransactionTimingFunction(CAMediaTimingFunction* function);
void setTransactionCompletion(std::function<void()> completion);

// Lends the presentation values to the animated layers for the life of the object, so that a
// rendering shows the animations' current frame; the model values come back after.
class PresentationScope {
public:
    PresentationScope();
    ~PresentationScope();
    PresentationScope(const PresentationScope&) = delete;
    PresentationScope& operator=(const PresentationScope&) = delete;

private:
    struct Saved {
        rt::Ref<CALayer> layer;
        std::string keyPath;
        AnimValue value;
    };
    std::vector<Saved> saved_;
};

}  // namespace AnimationEngine

}  // namespace gfx::detail
