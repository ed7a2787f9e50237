// What the device is: its platform text and the model names made from it, kernel variables,
// memory, disk space and the link-level address. On Linux the platform text is uname's machine
// ("x86_64" reads as the simulator of the program's 320-point iPhone screen) unless a test sets
// one; sysctl names are read from their Linux counterparts (hw.machine from uname, hw.model from
// the firmware's product name, hw.cpufrequency* from cpufreq, other dotted names under
// /proc/sys); memory comes from sysinfo, disk space from statvfs. What has no counterpart answers
// nil or 0. Diagnostics go to the standard output. Free functions (the platform's UIDevice
// category "Hardware"); any thread.
#pragma once

#include "platform/runtime/Types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The kinds of device that `platformType` tells apart (1 is never produced).
enum UIDevicePlatform : uint32_t {
    UIDeviceUnknown = 0,
    UIDeviceSimulator = 1,
    UIDeviceSimulatoriPhone = 2,
    UIDeviceSimulatoriPad = 3,
    UIDevice1GiPhone = 4,
    UIDevice3GiPhone = 5,
    UIDevice3GSiPhone = 6,
    UIDevice4iPhone = 7,
    UIDevice4SiPhone = 8,
    UIDevice5iPhone = 9,
    UIDevice1GiPod = 10,
    UIDevice2GiPod = 11,
    UIDevice3GiPod = 12,
    UIDevice4GiPod = 13,
    UIDevice5GiPod = 14,
    UIDevice1GiPad = 15,
    UIDevice2GiPad = 16,
    UIDevice3GiPad = 17,
    UIDevice4GiPad = 18,
    UIDeviceAppleTV2 = 19,
    UIDeviceUnknowniPhone = 20,
    UIDeviceUnknowniPod = 21,
    UIDeviceUnknowniPad = 22,
    UIDeviceIFPGA = 23,
};

namespace UIDeviceHardware {

// Kernel variables
std::optional<std::string> getSysInfoByName(std::string_view name);
// The platform text: uname's machine, or the one a test set.
std::optional<std::string> platform();
std::optional<std::string> hwmodel();
// The hardware variables by their platform selectors: 1 the largest socket buffer, 5 and 6 the
// physical and the user memory, 14 the bus frequency (none here), 15 the CPU frequency.
NSUInteger getSysInfo(unsigned selector);
uint64_t cpuFrequency();
std::optional<std::string> cpuFrequency2();
std::optional<std::string> cpuFrequency2Max();
std::optional<std::string> cpuFrequency2Min();
NSUInteger busFrequency();
NSUInteger totalMemory();
NSUInteger userMemory();
NSUInteger maxSocketBufferSize();

// The file system of the application's home: its size and the space free for the user.
std::optional<uint64_t> totalDiskSpace();
std::optional<uint64_t> freeDiskSpace();

// Model names. The table is tried in a fixed order ("iFPGA", then the iPhone, iPod, iPad and
// Apple TV texts, then the unknown families, then the simulator).
uint32_t platformType();
std::string platformString();
std::string platformCode();
uint32_t platformTypeForPlatform(std::string_view platform, CGFloat mainScreenWidth);
std::string platformStringForType(uint32_t type);
std::string platformCodeForType(uint32_t type);

// The interface's link-level address as twelve upper-case hexadecimal digits; nil (after a
// diagnostic) when there is no such interface or it has none.
std::optional<std::string> macaddress(std::string_view interfaceName = "en0");

// Tests: the platform text `platform` answers (nothing: uname's again).
void setPlatformOverride(std::optional<std::string> platform);
// The width of the program's screen in points.
inline constexpr CGFloat kMainScreenWidth = 320;

}  // namespace UIDeviceHardware
