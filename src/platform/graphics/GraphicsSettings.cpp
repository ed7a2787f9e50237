/*
 * Holds the drawing layer's process-wide settings. The resources root is cached under a mutex and
 * read again from the configuration only when the configuration's generation number moves, while
 * the screen scale and the fixed-metrics flag are plain atomics read without a lock. resourceRoot
 * and resourceGeneration go through the same refresh step, so the root and its counter always
 * agree.
 */
#include "platform/graphics/GraphicsSettings.h"

#include "platform/foundation/Configuration.h"

#include <atomic>
#include <filesystem>
#include <mutex>

namespace gfx {

namespace {

// The configuration's resources root as last seen, and how often it has changed.
struct RootState {
    std::mutex m;
    uint64_t configurationGeneration = ~0ull;
    std::string root;
    unsigned generation = 0;
};
RootState& rootState() {
    // Allocated once and never freed, so the state is still usable while other static objects are
    // destroyed at exit.
    static auto* state = new RootState;
    return *state;
}
std::atomic<double> gScreenScale{1.0};
std::atomic<bool> gFixedMetrics{false};

// With the state locked.
void refresh(RootState& s) {
    // The caller holds s.m; comparing generation numbers skips copying the settings when nothing
    // has changed.
    uint64_t configuration = tn::Configuration::generation();
    if (s.configurationGeneration == configuration) return;
    std::string root = tn::Configuration::current().resourcesRoot;
    // The counter moves only when the root string itself differs, so a configuration change that
    // leaves the root alone keeps resource caches.
    if (root != s.root) {
        s.root = std::move(root);
        ++s.generation;
    }
    s.configurationGeneration = configuration;
}

}  // namespace

std::string resourceRoot() {
    RootState& s = rootState();
    std::lock_guard lock(s.m);
    refresh(s);
    return s.root;
}

void setResourceRoot(const std::string& path) {
    tn::Settings settings = tn::Configuration::current();
    settings.resourcesRoot = path;
    tn::Configuration::set(std::move(settings));
}

std::string resourcePath(const std::string& name) {
    // Names that would leave the root give "" rather than a path.
    if (!tn::isConfinedRelativePath(name)) return {};
    return (std::filesystem::path(resourceRoot()) / name).string();
}

unsigned resourceGeneration() {
    RootState& s = rootState();
    std::lock_guard lock(s.m);
    refresh(s);
    return s.generation;
}

CGFloat screenScale() { return gScreenScale.load(); }
// Zero or negative scales fall back to 1; for example, setScreenScale(0) stores 1.0.
void setScreenScale(CGFloat scale) { gScreenScale.store(scale > 0 ? scale : 1.0); }

bool fixedTextMetrics() { return gFixedMetrics.load(); }
void setFixedTextMetrics(bool on) { gFixedMetrics.store(on); }

}  // namespace gfx
