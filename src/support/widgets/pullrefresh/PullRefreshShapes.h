// The shapes of the pull-to-refresh drop, worked out from the pull alone: where the head and the
// tail circles stand for a pull, and the paths of the drop, its circular arrow, its highlight and
// the small circle it collapses into. Pure functions of their arguments, in the control's own
// coordinates (y downwards); any thread.
#pragma once

#include "platform/graphics/CGPath.h"

namespace PullRefreshShapes {

// The drop starts to stretch past this pull and stops stretching this much further on.
inline constexpr CGFloat kStretchStart = 43;
inline constexpr CGFloat kStretchLength = 53;

struct DropGeometry {
    CGFloat stretch = 1;  // p: 1 at rest, 0 at full stretch (the trigger)
    CGPoint upperCentre{}, lowerCentre{};
    CGFloat upperRadius = 16, lowerRadius = 16;
    bool triggered() const noexcept { return stretch == 0; }
};

// The two circles for a pull offset (negative when the content is pulled below its top) in a
// control of the given width and height.
DropGeometry geometryForOffset(CGFloat width, CGFloat height, CGFloat offset);

// The drop: the head's upper half, a curve to the tail, the tail's lower half, a curve back.
rt::Ref<CGPath> dropPath(const DropGeometry& g);
// The circular arrow around the head (filled even-odd: the ring's hole stays open).
rt::Ref<CGPath> arrowPath(const DropGeometry& g);
// The thin crescent along the top of the head.
rt::Ref<CGPath> highlightPath(const DropGeometry& g);
// A circle of radius 5.6 around the head built of the drop's four segments, so that the drop's
// path animates into it element by element.
rt::Ref<CGPath> collapsedPath(const DropGeometry& g);

}  // namespace PullRefreshShapes
