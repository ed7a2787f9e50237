// The block animations behind UIView's animate… operations (internal to the interface layer).
// Views report each change of an animatable model value; inside an open animation block the
// animator records an animation of it, and it answers the value on screen at any moment by
// interpolating on the program's clock. A timer on the main run loop (the display link: every
// 60th of a second, and at the moment the next animation ends) ends animations as their time
// runs out and runs the blocks' completions, so manual time in tests moves them. Main thread
// only; the animator lives for the process.
#pragma once

#include "platform/graphics/CGAffineTransform.h"
#include "platform/runtime/Ref.h"
#include "platform/uikit/UIKitTypes.h"

#include <functional>
#include <optional>
#include <vector>

class UIView;

namespace ui::detail {

enum class AnimatedProperty { Center, Bounds, Alpha, Transform, BackgroundColor };

// One value of an animatable property (the member its property uses).
struct AnimatedValue {
    CGPoint point{};
    CGRect rect{};
    double number = 0;
    CGAffineTransform transform = CGAffineTransformIdentity;
    CGFloat rgba[4] = {0, 0, 0, 0};
    // For the background colour: no colour at all.
    bool none = false;
};

namespace Animator {

// Opening and closing an animation block; changes between them are animated when `duration`
// is above zero and animations are enabled.
void begin(double duration, double delay, UIViewAnimationOptions options, std::function<void(bool)> completion);
void commit();
void setEnabled(bool enabled);
bool isEnabled();
// Runs `actions` with animations turned off (nested blocks too), restoring the setting.
void withoutAnimation(const std::function<void()>& actions);

// A view's setter reports a change of a model value, before or after storing it.
void recordChange(UIView* view, AnimatedProperty property, const AnimatedValue& from, const AnimatedValue& to);
// Removes the view's animations; their blocks complete with NO.
void removeAll(UIView* view);

// The value on screen now while an animation of the property runs; nothing otherwise.
std::optional<AnimatedValue> presentationValue(const UIView* view, AnimatedProperty property);
bool hasAnimations(const UIView* view);
// Whether the view has an animation (waiting for its delay or running) whose block did not
// allow user interaction: such a view takes no new touches, nor do its subviews.
bool refusesTouches(const UIView* view);

// Lends the presentation values to the animated views' layers for the life of the object, so
// that a rendering shows the animations' current frame; the model values come back after.
class PresentationScope {
public:
    PresentationScope();
    ~PresentationScope();
    PresentationScope(const PresentationScope&) = delete;
    PresentationScope& operator=(const PresentationScope&) = delete;

private:
    struct Saved;
    std::vector<Saved> saved_;
};

}  // namespace Animator

}  // namespace ui::detail
