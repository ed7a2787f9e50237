/*
 * Gives transactions a static interface whose calls each forward to the animation engine. No state
 * is kept here: nesting depth, settings and completions live in the engine, so begin and commit
 * must be paired there.
 */
#include "platform/graphics/CATransaction.h"

#include "platform/graphics/CAAnimationEngine.h"

namespace AnimationEngine = gfx::detail::AnimationEngine;

void CATransaction::begin() { AnimationEngine::beginTransaction(); }

void CATransaction::commit() { AnimationEngine::commitTransaction(); }

bool CATransaction::disableActions() { return AnimationEngine::transactionDisablesActions(); }

void CATransaction::setDisableActions(bool disable) { AnimationEngine::setTransactionDisablesActions(disable); }

double CATransaction::animationDuration() { return AnimationEngine::transactionDuration(); }

void CATransaction::setAnimationDuration(double seconds) { AnimationEngine::setTransactionDuration(seconds); }

rt::Ref<CAMediaTimingFunction> CATransaction::animationTimingFunction() {
    return AnimationEngine::transactionTimingFunction();
}

void CATransaction::setAnimationTimingFunction(CAMediaTimingFunction* function) {
    AnimationEngine::setTransactionTimingFunction(function);
}

// The completion is moved into the engine rather than copied.
void CATransaction::setCompletionBlock(std::function<void()> completion) {
    AnimationEngine::setTransactionCompletion(std::move(completion));
}
