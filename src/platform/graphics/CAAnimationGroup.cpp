/*
 * Registers the group class and makes empty groups; copying a group gives the copy its own
 * members, each made by that member's copy(), after the base animation's values are copied.
 */
#include "platform/graphics/CAAnimationGroup.h"

#include "platform/runtime/ClassBuilder.h"

TN_DEFINE_CLASS(CAAnimationGroup) {}

rt::Ref<CAAnimationGroup> CAAnimationGroup::animation() { return alloc(); }

void CAAnimationGroup::copyValuesInto(CAAnimation* to) const {
    CAAnimation::copyValuesInto(to);
    auto* group = static_cast<CAAnimationGroup*>(to);
    // Cleared first so the copied members replace whatever the target held instead of being added
    // to them.
    group->animations_.clear();
    for (const auto& member : animations_) {
        rt::Ref<NSObject> copied = member->copy();
        group->animations_.emplace_back(static_cast<CAAnimation*>(copied.get()));
    }
}
