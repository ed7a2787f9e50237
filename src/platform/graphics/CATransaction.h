// The grouping of layer changes: between begin and commit (nested as wished), changes share the
// transaction's settings: whether property changes run their implicit actions, the duration and
// pacing of those actions, and a completion that runs once every animation added within the
// transaction (its nested ones included) has stopped, or on the next turn of the main run loop
// when none was. Changes made outside an explicit transaction take the defaults: actions on,
// 0.25 s, the default pacing. Settings of an outer transaction hold in an inner one unless the
// inner one sets its own. Main thread only.
#pragma once

#include "platform/graphics/CAMediaTimingFunction.h"

#include <functional>

class CATransaction {
public:
    static void begin();
    // Closes the innermost transaction; its completion waits for its animations.
    static void commit();

    static bool disableActions();
    static void setDisableActions(bool disable);
    static double animationDuration();
    static void setAnimationDuration(double seconds);
    static rt::Ref<CAMediaTimingFunction> animationTimingFunction();
    static void setAnimationTimingFunction(CAMediaTimingFunction* function);
    // Set before the animations it should wait for are added.
    static void setCompletionBlock(std::function<void()> completion);

    CATransaction() = delete;
};
