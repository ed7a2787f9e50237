// Animations run together on one layer, on the group's own time: each member's begin time
// counts from the group's start, members with no duration last as long as the group, and a
// member still running when the group ends is cut there. The group's speed, pacing curve and
// fill mode act on the members' time as a whole (a group at speed -1 plays every member
// backwards). Only the group tells its delegate; the members' delegates are not told.
#pragma once

#include "platform/graphics/CAAnimation.h"

#include <vector>

class CAAnimationGroup : public CAAnimation {
    TN_DECLARE_CLASS(CAAnimationGroup, CAAnimation)
public:
    static rt::Ref<CAAnimationGroup> animation();

    const std::vector<rt::Ref<CAAnimation>>& animations() const noexcept { return animations_; }
    void setAnimations(std::vector<rt::Ref<CAAnimation>> animations) { animations_ = std::move(animations); }

    CAAnimationGroup() = default;

protected:
    // The members are copied too, so a running group does not change with the caller's.
    void copyValuesInto(CAAnimation* to) const override;

private:
    std::vector<rt::Ref<CAAnimation>> animations_;
};
