// The device's capabilities by name ("wifi", "gps", "telephony"...), which the phone's private
// graphics-services library answered (the UIDevice category "Capabilities"). Linux has no such
// library; the names that mean one clear thing on this machine are answered from the kernel's
// device tree in sysfs, and every other name is NO:
//   wifi                 a network interface with an 802.11 side (class/net/*/wireless, phy80211)
//   bluetooth            a Bluetooth controller (class/bluetooth/*)
//   still-camera,
//   video-camera         a USB Video Class camera (class/video4linux/* of an interface of class 0e)
//   gps                  a satellite-navigation receiver (class/gnss/*)
//   accelerometer, gyroscope, magnetometer, proximity-sensor
//                        an industrial-I/O sensor with accel, anglvel, magn or proximity channels
//   gas-gauge-battery    a battery that reports its charge (class/power_supply/*: type Battery
//                        with capacity)
//   contains-cellular-radio
//                        a cellular modem (class/wwan/*, or a network interface of type wwan)
// `fetchCapability` knows "marketing-name": the machine's product name from its firmware (DMI,
// else the device tree's model). The probes look under a root that tests point at a folder laid
// out as sysfs. Free functions; any thread.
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

// The folder the probes read "sys/..." under: "/" unless set ("" puts it back).
void setProbeRoot(std::string root);

}  // namespace UIDeviceCapabilities
