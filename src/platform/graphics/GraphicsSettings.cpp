#include "platform/graphics/GraphicsSettings.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace gfx {

namespace {

std::mutex& settingsMutex() {
    static std::mutex m;
    return m;
}
std::string& explicitRoot() {
    static auto* root = new std::string;
    return *root;
}
std::atomic<double> gScreenScale{1.0};
std::atomic<bool> gFixedMetrics{false};
std::atomic<unsigned> gRootGeneration{0};

std::string programDirectory() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().string();
}

std::string defaultRoot() {
    if (const char* env = std::getenv("TUNORIN_RESOURCES"); env && *env) return env;
    std::error_code ec;
    std::string dir = programDirectory();
    if (!dir.empty()) {
        for (const auto& candidate : {std::filesystem::path(dir) / "resources",
                                      std::filesystem::path(dir).parent_path() / "resources"}) {
            if (std::filesystem::is_directory(candidate, ec)) return candidate.string();
        }
    }
#ifdef TN_SOURCE_RESOURCES
    return TN_SOURCE_RESOURCES;
#else
    return "resources";
#endif
}

}  // namespace

std::string resourceRoot() {
    std::lock_guard lock(settingsMutex());
    if (explicitRoot().empty()) explicitRoot() = defaultRoot();
    return explicitRoot();
}

void setResourceRoot(const std::string& path) {
    std::lock_guard lock(settingsMutex());
    explicitRoot() = path;
    gRootGeneration.fetch_add(1);
}

std::string resourcePath(const std::string& name) {
    std::filesystem::path rel(name);
    if (name.empty() || rel.is_absolute()) return {};
    for (const auto& part : rel) {
        if (part == ".." || part == "." || part.empty()) return {};
    }
    return (std::filesystem::path(resourceRoot()) / rel).string();
}

unsigned resourceGeneration() { return gRootGeneration.load(); }

CGFloat screenScale() { return gScreenScale.load(); }
void setScreenScale(CGFloat scale) { gScreenScale.store(scale > 0 ? scale : 1.0); }

bool fixedTextMetrics() { return gFixedMetrics.load(); }
void setFixedTextMetrics(bool on) { gFixedMetrics.store(on); }

}  // namespace gfx
