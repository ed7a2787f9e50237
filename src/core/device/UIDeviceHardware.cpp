/*
 * Answers the device's identity and hardware figures from Linux. A platform text (a test override
 * held under a lock, else uname's machine) feeds the model table, and the type number from that
 * table selects the display string and the code. getSysInfoByName sends dotted sysctl names to
 * uname, DMI or cpufreq, or to a file under /proc/sys. getSysInfo maps numeric selectors onto
 * those names, sysinfo and cpufreq. Disk figures come from statvfs on the home folder, and
 * macaddress asks the kernel for an interface's hardware address through an ioctl on a short-lived
 * socket.
 */
#include "core/device/UIDeviceHardware.h"

#include "platform/foundation/NSFileManager.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

namespace {

// Allocated once and never deleted, so the lock stays usable from code that runs during static
// destruction; the override below is kept the same way and is only touched while holding this
// lock.
std::mutex& overrideLock() {
    static std::mutex* lock = new std::mutex();
    return *lock;
}

std::optional<std::string>& platformOverride() {
    static auto* value = new std::optional<std::string>();
    return *value;
}

// The first line of a small kernel file, without its line break.
std::optional<std::string> readLine(const std::string& path) {
    // A missing file, or one with no line at all, gives nothing; an empty first line gives an
    // empty string, and the loop trims trailing carriage returns and spaces, so "abc \r" reads as
    // "abc".
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// A frequency file of cpufreq (kHz) in Hz.
std::optional<uint64_t> cpuFrequencyHz(const char* file) {
    // cpufreq reports kHz, so "2400000" becomes 2,400,000,000 Hz; only cpu0 is read.
    std::optional<std::string> text = readLine(std::string("/sys/devices/system/cpu/cpu0/cpufreq/") + file);
    if (!text || text->empty()) return std::nullopt;
    char* end = nullptr;
    unsigned long long khz = std::strtoull(text->c_str(), &end, 10);
    // strtoull leaves end at the start when no digit leads, so such text gives nothing rather than
    // 0.
    if (end == text->c_str()) return std::nullopt;
    return static_cast<uint64_t>(khz) * 1000;
}

std::optional<std::string> cpuFrequencyText(const char* file) {
    std::optional<uint64_t> hz = cpuFrequencyHz(file);
    if (!hz) return std::nullopt;
    return std::to_string(*hz);
}

// A dotted sysctl name as a path under /proc/sys; nothing for a name that could leave it.
std::optional<std::string> procSysPath(std::string_view name) {
    // Only letters, digits, '_' and '-' pass besides dots, so no '/' can enter, and leading,
    // trailing or doubled dots are refused so no empty segment forms: "net.core.rmem_max" becomes
    // "/proc/sys/net/core/rmem_max", while "net..core" and ".net" give nothing.
    if (name.empty() || name.front() == '.' || name.back() == '.') return std::nullopt;
    std::string path = "/proc/sys/";
    char previous = 0;
    for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (c == '.' && previous == '.') return std::nullopt;
        if (!plain && c != '.') return std::nullopt;
        path += c == '.' ? '/' : c;
        previous = c;
    }
    return path;
}

std::optional<struct sysinfo> systemInfo() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return std::nullopt;
    return info;
}

std::optional<struct statvfs> homeFileSystem() {
    struct statvfs st {};
    rt::Ref<NSString> home = NSHomeDirectory();
    if (!home || ::statvfs(home->utf8().c_str(), &st) != 0) return std::nullopt;
    return st;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

namespace UIDeviceHardware {

void setPlatformOverride(std::optional<std::string> platform) {
    std::lock_guard guard(overrideLock());
    platformOverride() = std::move(platform);
}

std::optional<std::string> platform() {
    {
        // The lock covers only the override read, and uname runs outside it; a set override wins
        // even when it is an empty string.
        std::lock_guard guard(overrideLock());
        if (platformOverride()) return platformOverride();
    }
    struct utsname names {};
    if (::uname(&names) != 0) return std::nullopt;
    return std::string(names.machine);
}

// The five hw.* names go to their Linux sources before the general rule; any other name is tried
// as a /proc/sys path, and one that fails procSysPath or names no readable file gives nothing.
std::optional<std::string> getSysInfoByName(std::string_view name) {
    if (name == "hw.machine") return platform();
    if (name == "hw.model") return readLine("/sys/devices/virtual/dmi/id/product_name");
    if (name == "hw.cpufrequency") return cpuFrequencyText("scaling_cur_freq");
    if (name == "hw.cpufrequency_max") return cpuFrequencyText("cpuinfo_max_freq");
    if (name == "hw.cpufrequency_min") return cpuFrequencyText("cpuinfo_min_freq");
    std::optional<std::string> path = procSysPath(name);
    if (!path) return std::nullopt;
    return readLine(*path);
}

std::optional<std::string> hwmodel() { return getSysInfoByName("hw.model"); }

// Each selector yields 0 when its source fails: 1 parses net.core.rmem_max, 5 and 6 both answer
// totalram times mem_unit (2,000,000 units of 4096 bytes give 8,192,000,000), 15 the current cpu0
// frequency in Hz, and any other selector, 14 included, answers 0.
NSUInteger getSysInfo(unsigned selector) {
    switch (selector) {
        case 1: {
            std::optional<std::string> text = getSysInfoByName("net.core.rmem_max");
            return text ? std::strtoul(text->c_str(), nullptr, 10) : 0;
        }
        case 5:
        case 6: {
            std::optional<struct sysinfo> info = systemInfo();
            return info ? NSUInteger(info->totalram) * info->mem_unit : 0;
        }
        case 15: return cpuFrequencyHz("scaling_cur_freq").value_or(0);
        default: return 0;
    }
}

uint64_t cpuFrequency() { return getSysInfo(15); }
std::optional<std::string> cpuFrequency2() { return getSysInfoByName("hw.cpufrequency"); }
std::optional<std::string> cpuFrequency2Max() { return getSysInfoByName("hw.cpufrequency_max"); }
std::optional<std::string> cpuFrequency2Min() { return getSysInfoByName("hw.cpufrequency_min"); }
NSUInteger busFrequency() { return getSysInfo(14); }
NSUInteger totalMemory() { return getSysInfo(5); }
NSUInteger userMemory() { return getSysInfo(6); }
NSUInteger maxSocketBufferSize() { return getSysInfo(1); }

std::optional<uint64_t> totalDiskSpace() {
    std::optional<struct statvfs> st = homeFileSystem();
    if (!st) return std::nullopt;
    // Fragment count times fragment size: 1,000,000 blocks of 4096 bytes give 4,096,000,000.
    return uint64_t(st->f_blocks) * st->f_frsize;
}

std::optional<uint64_t> freeDiskSpace() {
    std::optional<struct statvfs> st = homeFileSystem();
    if (!st) return std::nullopt;
    // f_bavail counts only the blocks an unprivileged user may take, so this can be lower than the
    // space actually free.
    return uint64_t(st->f_bavail) * st->f_frsize;
}

// Exact texts come before the prefix rules of their family, and the family fallbacks come after
// all of them, so a listed text never ends as an unknown one. Simulator texts are split by width:
// "x86_64" with kMainScreenWidth 320 gives UIDeviceSimulatoriPhone, since 320 < 768.
uint32_t platformTypeForPlatform(std::string_view p, CGFloat mainScreenWidth) {
    if (p == "iFPGA") return UIDeviceIFPGA;
    if (p == "iPhone1,1") return UIDevice1GiPhone;
    if (p == "iPhone1,2") return UIDevice3GiPhone;
    if (startsWith(p, "iPhone2")) return UIDevice3GSiPhone;
    if (startsWith(p, "iPhone3")) return UIDevice4iPhone;
    if (startsWith(p, "iPhone4")) return UIDevice4SiPhone;
    if (startsWith(p, "iPhone5")) return UIDevice5iPhone;
    if (p == "iPod1,1") return UIDevice1GiPod;
    if (p == "iPod2,1") return UIDevice2GiPod;
    if (p == "iPod3,1") return UIDevice3GiPod;
    if (p == "iPod4,1") return UIDevice4GiPod;
    if (p == "iPod5,1") return UIDevice5GiPod;
    if (p == "iPad1,1") return UIDevice1GiPad;
    if (p == "iPad2,1") return UIDevice2GiPad;
    if (startsWith(p, "iPad3")) return UIDevice3GiPad;
    if (startsWith(p, "iPad4")) return UIDevice4GiPad;
    if (p == "AppleTV2,1") return UIDeviceAppleTV2;
    if (startsWith(p, "iPhone")) return UIDeviceUnknowniPhone;
    if (startsWith(p, "iPod")) return UIDeviceUnknowniPod;
    if (startsWith(p, "iPad")) return UIDeviceUnknowniPad;
    if (endsWith(p, "86") || p == "x86_64") return mainScreenWidth < 768 ? UIDeviceSimulatoriPhone : UIDeviceSimulatoriPad;
    return UIDeviceUnknown;
}

std::string platformStringForType(uint32_t type) {
    switch (type) {
        case UIDeviceSimulator: return "iPhone Simulator";
        case UIDeviceSimulatoriPhone: return "iPhone Simulator";
        case UIDeviceSimulatoriPad: return "iPad Simulator";
        case UIDevice1GiPhone: return "iPhone 1G";
        case UIDevice3GiPhone: return "iPhone 3G";
        case UIDevice3GSiPhone: return "iPhone 3GS";
        case UIDevice4iPhone: return "iPhone 4";
        case UIDevice4SiPhone: return "iPhone 4S";
        case UIDevice5iPhone: return "iPhone 5";
        case UIDevice1GiPod: return "iPod touch 1G";
        case UIDevice2GiPod: return "iPod touch 2G";
        case UIDevice3GiPod: return "iPod touch 3G";
        case UIDevice4GiPod: return "iPod touch 4G";
        case UIDevice5GiPod: return "iPod touch 5G";
        case UIDevice1GiPad: return "iPad 1G";
        case UIDevice2GiPad: return "iPad 2G";
        case UIDevice3GiPad: return "iPad 3G";
        case UIDevice4GiPad: return "iPad 4G";
        case UIDeviceAppleTV2: return "Apple TV 2G";
        case UIDeviceUnknowniPhone: return "Unknown iPhone";
        case UIDeviceUnknowniPod: return "Unknown iPod";
        case UIDeviceIFPGA: return "iFPGA";
        default: return "Unknown iOS device";
    }
}

// Only the listed types have a code; any other, such as UIDeviceSimulatoriPhone, answers "Unknown
// iOS device".
std::string platformCodeForType(uint32_t type) {
    switch (type) {
        case UIDeviceSimulator: return "iPhone Simulator";
        case UIDevice1GiPhone: return "M68";
        case UIDevice3GiPhone: return "N82";
        case UIDevice3GSiPhone: return "N88";
        case UIDevice4iPhone: return "N89";
        case UIDevice5iPhone: return "Unknown iPhone";
        case UIDevice1GiPod: return "N45";
        case UIDevice2GiPod: return "N72";
        case UIDevice3GiPod: return "N18";
        case UIDevice4GiPod: return "N80";
        case UIDevice1GiPad: return "K48";
        case UIDevice2GiPad: return "Unknown iPad";
        case UIDeviceAppleTV2: return "K66";
        case UIDeviceUnknowniPhone: return "Unknown iPhone";
        case UIDeviceUnknowniPod: return "Unknown iPod";
        case UIDeviceUnknowniPad: return "Unknown iPad";
        default: return "Unknown iOS device";
    }
}

// When uname fails, the empty text matches no rule in the table, so the type is UIDeviceUnknown.
uint32_t platformType() { return platformTypeForPlatform(platform().value_or(std::string()), kMainScreenWidth); }
std::string platformString() { return platformStringForType(platformType()); }
std::string platformCode() { return platformCodeForType(platformType()); }

std::optional<std::string> macaddress(std::string_view interfaceName) {
    std::string name(interfaceName);
    // The length check leaves room for the terminating zero that the zeroed request supplies after
    // the memcpy; if_nametoindex returns 0 when no interface has this name.
    if (name.empty() || name.size() >= IFNAMSIZ || ::if_nametoindex(name.c_str()) == 0) {
        std::printf("Error: if_nametoindex error\n");
        return std::nullopt;
    }
    // The datagram socket only serves as a handle for the interface ioctl and is closed before the
    // result is checked, so neither path leaves it open.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::printf("Error: sysctl, take 1\n");
        return std::nullopt;
    }
    struct ifreq request {};
    std::memcpy(request.ifr_name, name.c_str(), name.size());
    int result = ::ioctl(fd, SIOCGIFHWADDR, &request);
    ::close(fd);
    if (result != 0) {
        std::printf("Error: sysctl, take 2\n");
        return std::nullopt;
    }
    const auto* mac = reinterpret_cast<const unsigned char*>(request.ifr_hwaddr.sa_data);
    // Thirteen bytes hold the twelve hex digits of the first six address bytes plus the
    // terminating zero; bytes 0a 1b 2c 3d 4e 5f give "0A1B2C3D4E5F".
    char text[13];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return std::string(text);
}

}  // namespace UIDeviceHardware
