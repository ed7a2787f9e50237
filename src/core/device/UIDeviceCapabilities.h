// The device's capabilities by name ("wifi", "gps", "telephony"...), as the platform's private
// graphics-services library answers them (the UIDevice category "Capabilities"). Linux has no
// such library: nothing is confirmed, no value is fetched, and the scan prints every name with
// "No". Free functions; any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace UIDeviceCapabilities {

// The names asked about, in the order they are scanned.
extern const std::array<const char*, 61> kCapabilityNames;

bool supportsCapability(std::string_view name);
std::optional<std::string> fetchCapability(std::string_view name);
// Prints "Device: <marketing name>" and one "<name>: Yes|No" line per capability.
void scanCapabilities();
// The confirmed names, in list order.
std::vector<std::string> capabilityArray();

}  // namespace UIDeviceCapabilities
