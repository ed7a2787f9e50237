/*
 * Builds immutable gradients from per-colour component arrays or from colour objects. Both paths
 * end in one list of stops, each holding a clamped location and an unpremultiplied RGBA colour,
 * sorted by location. The colour-object path converts each colour to RGBA, builds the stops in
 * device RGB, and then records the caller's space on the result.
 */
#include "platform/graphics/CGGradient.h"

#include "platform/runtime/ClassBuilder.h"

#include <algorithm>

TN_DEFINE_CLASS(CGGradient) {}

namespace {

// Spreads count locations evenly, the first at 0 and the last at 1; count 3 gives 0, 0.5, 1. For
// count 1 the loop never runs, so there is no division by zero and the single stop sits at 0.
std::vector<CGFloat> evenLocations(size_t count) {
    std::vector<CGFloat> out(count, 0);
    for (size_t i = 1; i < count; ++i) out[i] = CGFloat(i) / CGFloat(count - 1);
    return out;
}

}  // namespace

rt::Ref<CGGradient> CGGradient::createWithColorComponents(CGColorSpace* space, const std::vector<CGFloat>& components,
                                                          const std::optional<std::vector<CGFloat>>& locations,
                                                          size_t count) {
    if (!space || count == 0) return nullptr;
    size_t n = space->numberOfComponents() + 1;
    // Each colour takes the space's components plus one alpha value; RGB uses 4 values per colour
    // and grey uses 2. Fewer values than count colours need, or fewer locations than colours,
    // returns null before anything is allocated.
    if (components.size() < n * count || (locations && locations->size() < count)) return nullptr;
    std::vector<CGFloat> locs = locations ? *locations : evenLocations(count);
    auto g = CGGradient::alloc();
    g->space_ = space;
    for (size_t i = 0; i < count; ++i) {
        Stop s;
        s.location = std::clamp(locs[i], CGFloat(0), CGFloat(1));
        const CGFloat* c = components.data() + i * n;
        if (space->model() == kCGColorSpaceModelMonochrome) {
            s.rgba[0] = s.rgba[1] = s.rgba[2] = c[0];
            s.rgba[3] = c[1];
        } else if (space->model() == kCGColorSpaceModelRGB) {
            std::copy(c, c + 4, s.rgba);
        } else {
            return nullptr;
        }
        g->stops_.push_back(s);
    }
    // A stable sort keeps stops that share a location in the caller's order, so a hard colour edge
    // made by two equal locations keeps its direction.
    std::stable_sort(g->stops_.begin(), g->stops_.end(),
                     [](const Stop& a, const Stop& b) { return a.location < b.location; });
    return g;
}

rt::Ref<CGGradient> CGGradient::createWithColors(CGColorSpace* space, const std::vector<rt::Ref<CGColor>>& colors,
                                                 const std::optional<std::vector<CGFloat>>& locations) {
    if (colors.empty() || (locations && locations->size() < colors.size())) return nullptr;
    rt::Ref<CGColorSpace> rgb = CGColorSpace::createDeviceRGB();
    std::vector<CGFloat> comps;
    for (const auto& c : colors) {
        CGFloat rgba[4] = {0, 0, 0, 0};
        // A null colour stays transparent black, so it still takes a slot and keeps the stops
        // aligned with the locations.
        if (c) c->getRGBA(rgba);
        comps.insert(comps.end(), rgba, rgba + 4);
    }
    auto g = createWithColorComponents(rgb.get(), comps, locations, colors.size());
    // Only the reported space changes; the stops stay in device RGB as they were built.
    if (g && space) g->space_ = space;
    return g;
}
