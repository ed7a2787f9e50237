// Process-wide settings of the drawing layer that the iPhone took from the device and the
// application bundle: where named resources live, the main screen's scale, and the fixed text
// metrics that layout tests use instead of real fonts. Readable from any thread.
#pragma once

#include "platform/runtime/Types.h"

#include <string>

namespace gfx {

// Resources (images and fonts named by the screens). The root is the configuration's resources
// root (tn::Settings::resourcesRoot, shared with the main bundle): $TUNORIN_RESOURCES, else
// "resources" next to the program or one folder above it, else the source tree's resources
// folder. setResourceRoot changes it in the configuration.
std::string resourceRoot();
void setResourceRoot(const std::string& path);
// The path of a resource given by a relative name, or "" when the name would leave the root
// (absolute, "..", empty parts).
std::string resourcePath(const std::string& name);
// Grows each time the root changes, so that caches of named resources start again.
unsigned resourceGeneration();

// The main screen's scale (1 or 2): the scale of named images and of image contexts made with
// scale 0. Default 1.
CGFloat screenScale();
void setScreenScale(CGFloat scale);

// Fixed text metrics: while on, every font measures each character (grapheme) as 0.6 × size
// wide, lines as 1.2 × size high (ascender 1.0 × size, descender −0.2 × size), and draws each
// visible character as a box, so that layouts do not depend on font files.
bool fixedTextMetrics();
void setFixedTextMetrics(bool on);

// Turns fixed text metrics on for a scope (tests), restoring the previous setting.
class FixedTextMetricsScope {
public:
    FixedTextMetricsScope() : previous_(fixedTextMetrics()) { setFixedTextMetrics(true); }
    ~FixedTextMetricsScope() { setFixedTextMetrics(previous_); }
    FixedTextMetricsScope(const FixedTextMetricsScope&) = delete;
    FixedTextMetricsScope& operator=(const FixedTextMetricsScope&) = delete;

private:
    bool previous_;
};

}  // namespace gfx
