/*
 * Answers device-capability queries by probing a sysfs tree: each supported name maps to a check
 * of class folders, attributes or sensor channel files. Nothing is cached, so every query probes
 * again. Paths are built under a root that setProbeRoot can change (the real root when empty),
 * guarded by a mutex. kCapabilityNames fixes which names scanCapabilities prints and
 * capabilityArray returns, and in what order; names with no probe report No.
 */
#include "core/device/UIDeviceCapabilities.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

namespace UIDeviceCapabilities {

const std::array<const char*, 61> kCapabilityNames = {
    "720p", "armv6", "armv7", "accelerometer", "accessibility", "apple-internal-install",
    "auto-focus-camera", "bluetooth", "still-camera", "camera-flash", "cellular-data",
    "contains-cellular-radio", "data-plan", "delay-sleep-for-headset-click", "fcc-logos-via-software",
    "application-display-identifiers", "displayport", "encode-aac", "encrypted-data-partition",
    "front-facing-camera", "gps", "gas-gauge-battery", "green-tea", "gyroscope", "h264-encoder",
    "all-features", "hidpi", "hide-non-default-apps", "io-surface-backed-images", "international-settings",
    "launch-applications-while-animating", "load-thumbnails-while-scrolling", "location-services", "mms",
    "magnetometer", "microphone", "multitasking", "nike-ipod", "not-green-tea", "opengles-1", "opengles-2",
    "peer-peer", "piezo-clicker", "stand-alone-contacts", "proximity-sensor", "ringer-switch", "sms",
    "sensitive-ui", "tv-out-crossfade", "tv-out-settings", "unified-ipod", "voip", "venice", "video-camera",
    "voice-control", "volume-buttons", "wifi", "wildcat", "youtube", "youtubePlugin", "telephony",
};

namespace {

namespace fs = std::filesystem;

struct CapabilityProbeRoot {
    std::mutex lock;
    std::string root;
};

CapabilityProbeRoot& capabilityProbeRoot() {
    // Allocated once and never destroyed, so probes still work during static destruction.
    static auto* const slot = new CapabilityProbeRoot();
    return *slot;
}

fs::path sysfsPath(std::string_view relative) {
    CapabilityProbeRoot& slot = capabilityProbeRoot();
    std::lock_guard guard(slot.lock);
    // Root "/tmp/probe" and "class/net" give /tmp/probe/sys/class/net, and an empty root gives
    // /sys/class/net. The lock covers only reading the root, so one probe that builds several
    // paths may see a change between them.
    return fs::path(slot.root.empty() ? "/" : slot.root) / "sys" / relative;
}

// Whether an entry of the folder (sysfs class entries are links to their devices) satisfies the
// test; NO for a folder that is not there.
bool anySysfsEntry(const fs::path& folder, const std::function<bool(const fs::path&)>& test) {
    std::error_code error;
    // The error_code form turns a missing or unreadable folder into a plain NO instead of an
    // exception.
    fs::directory_iterator it(folder, error);
    if (error) return false;
    for (const fs::directory_entry& entry : it)
        if (test(entry.path())) return true;
    return false;
}

bool sysfsPathExists(const fs::path& path) {
    std::error_code error;
    // An error while checking counts as absent.
    return fs::exists(path, error);
}

// A sysfs attribute's text without its trailing newline (or NUL, in the device tree).
std::string sysfsAttribute(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    // Reading stops at the first NUL, which ends device-tree strings; a file that cannot be opened
    // gives an empty string.
    if (in) std::getline(in, text, '\0');
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

bool sysfsClassHasEntries(std::string_view classFolder) {
    // Any entry at all counts.
    return anySysfsEntry(sysfsPath(classFolder), [](const fs::path&) { return true; });
}

bool hasWirelessInterface() {
    // An interface counts as wireless when its folder holds a wireless or phy80211 entry.
    return anySysfsEntry(sysfsPath("class/net"),
                    [](const fs::path& link) { return sysfsPathExists(link / "wireless") || sysfsPathExists(link / "phy80211"); });
}

// After trimming, the attribute must read exactly "0e"; a node without that attribute reads as
// empty and fails.
bool hasUsbVideoCamera() {
    // The USB interface's class 0x0e is Video; capture cards and codecs with other buses are not
    // cameras, and a camera's metadata node belongs to the same interface.
    return anySysfsEntry(sysfsPath("class/video4linux"),
                    [](const fs::path& node) { return sysfsAttribute(node / "device" / "bInterfaceClass") == "0e"; });
}

bool hasSensorChannel(std::string_view prefix) {
    // Looks two levels down, at each file of each IIO device: "in_accel_x_raw" matches the prefix
    // "in_accel_", and "in_proximity" matches both "in_proximity_raw" and "in_proximity0_raw".
    return anySysfsEntry(sysfsPath("bus/iio/devices"), [prefix](const fs::path& device) {
        return anySysfsEntry(device, [prefix](const fs::path& file) { return file.filename().string().starts_with(prefix); });
    });
}

bool hasGaugedBattery() {
    return anySysfsEntry(sysfsPath("class/power_supply"), [](const fs::path& supply) {
        // Example: a type of "Battery\n" trims to "Battery", and a capacity attribute must sit
        // beside it; a mains supply fails the type test.
        return sysfsAttribute(supply / "type") == "Battery" && sysfsPathExists(supply / "capacity");
    });
}

bool hasCellularModem() {
    // A wwan class entry is enough; otherwise a network interface whose uevent has the exact line
    // DEVTYPE=wwan.
    if (sysfsClassHasEntries("class/wwan")) return true;
    return anySysfsEntry(sysfsPath("class/net"), [](const fs::path& link) {
        // A missing uevent file gives a failed stream with no lines, and so false.
        std::ifstream in(link / "uevent");
        for (std::string line; std::getline(in, line);)
            if (line == "DEVTYPE=wwan") return true;
        return false;
    });
}

}  // namespace

// Each call probes the filesystem afresh; still-camera and video-camera share one probe, and any
// name not listed here gives false.
bool supportsCapability(std::string_view name) {
    if (name == "wifi") return hasWirelessInterface();
    if (name == "bluetooth") return sysfsClassHasEntries("class/bluetooth");
    if (name == "still-camera" || name == "video-camera") return hasUsbVideoCamera();
    if (name == "gps") return sysfsClassHasEntries("class/gnss");
    if (name == "accelerometer") return hasSensorChannel("in_accel_");
    if (name == "gyroscope") return hasSensorChannel("in_anglvel_");
    if (name == "magnetometer") return hasSensorChannel("in_magn_");
    if (name == "proximity-sensor") return hasSensorChannel("in_proximity");
    if (name == "gas-gauge-battery") return hasGaugedBattery();
    if (name == "contains-cellular-radio") return hasCellularModem();
    return false;
}

std::optional<std::string> fetchCapability(std::string_view name) {
    // Only marketing-name has a value: the DMI product name is tried before the device-tree model,
    // and the first non-empty one wins.
    if (name != "marketing-name") return std::nullopt;
    for (const char* source : {"class/dmi/id/product_name", "firmware/devicetree/base/model"}) {
        std::string text = sysfsAttribute(sysfsPath(source));
        if (!text.empty()) return text;
    }
    return std::nullopt;
}

void scanCapabilities() {
    std::optional<std::string> marketingName = fetchCapability("marketing-name");
    // Prints "(null)" when neither source gives a name.
    std::printf("Device: %s\n", marketingName ? marketingName->c_str() : "(null)");
    for (const char* name : kCapabilityNames)
        std::printf("%s: %s\n", name, supportsCapability(name) ? "Yes" : "No");
}

std::vector<std::string> capabilityArray() {
    // Names come out in kCapabilityNames order, each probed once.
    std::vector<std::string> names;
    for (const char* name : kCapabilityNames)
        if (supportsCapability(name)) names.emplace_back(name);
    return names;
}

// An empty root restores the real filesystem root.
void setProbeRoot(std::string root) {
    CapabilityProbeRoot& slot = capabilityProbeRoot();
    std::lock_guard guard(slot.lock);
    slot.root = std::move(root);
}

}  // namespace UIDeviceCapabilities
