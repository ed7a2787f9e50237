#include "core/device/UIDeviceCapabilities.h"

#include <cstdio>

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

bool supportsCapability(std::string_view) { return false; }

std::optional<std::string> fetchCapability(std::string_view) { return std::nullopt; }

void scanCapabilities() {
    std::optional<std::string> marketingName = fetchCapability("marketing-name");
    std::printf("Device: %s\n", marketingName ? marketingName->c_str() : "(null)");
    for (const char* name : kCapabilityNames)
        std::printf("%s: %s\n", name, supportsCapability(name) ? "Yes" : "No");
}

std::vector<std::string> capabilityArray() {
    std::vector<std::string> names;
    for (const char* name : kCapabilityNames)
        if (supportsCapability(name)) names.emplace_back(name);
    return names;
}

}  // namespace UIDeviceCapabilities
