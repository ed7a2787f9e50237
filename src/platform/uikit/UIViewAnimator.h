// The block animations behind UIView's animate… operations (internal to the interface layer).
// Views report each change of an animatable model value; inside an open animation block the
// animator turns it into a basic animation of the view's layer (its position, bounds, opacity,
// transform or background colour) on the one animation engine (CAAnimationEngine.h), which
// plays it on the program's clock with the layers' own animations and tells the block when it
// stops, so that the block's completion runs once all of its animations have. Main thread only;
// the animator lives for the process.
#pragma once

#include "platform/graphics/CAAnimationEngine.h"
#include "platform/graphics/CGAffineTransform.h"
#include "platform/runtime/Ref.h"
#include "platform/uikit/UIKitTypes.h"

#include <functional>
#include <optional>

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
// The settings of the innermost open block, changed after it began (the older begin/commit
// blocks); nothing without an open block.
void setOpenDuration(double duration);
void setOpenDelay(double delay);
void setOpenOptions(UIViewAnimationOptions options);
UIViewAnimationOptions openOptions();
void setEnabled(bool enabled);
bool isEnabled();
// Runs `actions` with animations turned off (nested blocks too), restoring the setting.
void withoutAnimation(const std::function<void()>& actions);

// A view's setter reports a change of a model value, after storing it.
void recordChange(UIView* view, AnimatedProperty property, const AnimatedValue& from, const AnimatedValue& to);
// Removes the view's animations; their blocks complete with NO.
void removeAll(UIView* view);

// The value on screen now while an animation of the property runs; nothing otherwise.
std::optional<AnimatedValue> presentationValue(const UIView* view, AnimatedProperty property);
bool hasAnimations(const UIView* view);
// Whether the view has an animation (waiting for its delay or running) whose block did not
// allow user interaction: such a view takes no new touches, nor do its subviews.
bool refusesTouches(const UIView* view);

// Lends the presentation values to the animated layers for the life of the object, so that a
// rendering shows the animations' current frame; the model values come back after.
using PresentationScope = gfx::detail::AnimationEngine::PresentationScope;

}  // namespace Animator

}  // namespace ui::detail
