// Device information: the model table, kernel variables on Linux, memory and disk, capabilities
// and orientation.
#include "core/device/UIDeviceHardware.h"

#include "core/device/MemoryStats.h"
#include "core/device/UIDeviceCapabilities.h"
#include "core/device/UIDeviceOrientationAdditions.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/Configuration.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIAccelerometer.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>

namespace {

// TearDown clears the platform override so that a value set by one test does not change the
// answers of later tests.
class UIDeviceHardwareTest : public testing::Test {
protected:
    void TearDown() override { UIDeviceHardware::setPlatformOverride(std::nullopt); }
};

}  // namespace

// Each row runs platform text and screen width to a type, then the type to a name and a code.
// Unknown models of a known family fall to that family's unknown type (iPhone6,1 and iPhone1,3
// give Unknown iPhone). Unknown families, aarch64 and the empty string give UIDeviceUnknown. For
// the simulator texts the width picks the kind: x86_64 at 320 is the iPhone Simulator, at 768 the
// iPad Simulator, and i686 at 767 is still the iPhone Simulator.
TEST_F(UIDeviceHardwareTest, PlatformTextsNameTheirModels) {
    struct Case {
        const char* platform;
        CGFloat width;
        uint32_t type;
        const char* name;
        const char* code;
    };
    const Case cases[] = {
        {"iFPGA", 320, UIDeviceIFPGA, "iFPGA", "Unknown iOS device"},
        {"iPhone1,1", 320, UIDevice1GiPhone, "iPhone 1G", "M68"},
        {"iPhone1,2", 320, UIDevice3GiPhone, "iPhone 3G", "N82"},
        {"iPhone2,1", 320, UIDevice3GSiPhone, "iPhone 3GS", "N88"},
        {"iPhone3,3", 320, UIDevice4iPhone, "iPhone 4", "N89"},
        {"iPhone4,1", 320, UIDevice4SiPhone, "iPhone 4S", "Unknown iOS device"},
        {"iPhone5,2", 320, UIDevice5iPhone, "iPhone 5", "Unknown iPhone"},
        {"iPhone6,1", 320, UIDeviceUnknowniPhone, "Unknown iPhone", "Unknown iPhone"},
        {"iPhone1,3", 320, UIDeviceUnknowniPhone, "Unknown iPhone", "Unknown iPhone"},
        {"iPod1,1", 320, UIDevice1GiPod, "iPod touch 1G", "N45"},
        {"iPod2,1", 320, UIDevice2GiPod, "iPod touch 2G", "N72"},
        {"iPod3,1", 320, UIDevice3GiPod, "iPod touch 3G", "N18"},
        {"iPod4,1", 320, UIDevice4GiPod, "iPod touch 4G", "N80"},
        {"iPod5,1", 320, UIDevice5GiPod, "iPod touch 5G", "Unknown iOS device"},
        {"iPod7,1", 320, UIDeviceUnknowniPod, "Unknown iPod", "Unknown iPod"},
        {"iPad1,1", 768, UIDevice1GiPad, "iPad 1G", "K48"},
        {"iPad2,1", 768, UIDevice2GiPad, "iPad 2G", "Unknown iPad"},
        {"iPad2,5", 768, UIDeviceUnknowniPad, "Unknown iOS device", "Unknown iPad"},
        {"iPad3,4", 768, UIDevice3GiPad, "iPad 3G", "Unknown iOS device"},
        {"iPad4,1", 768, UIDevice4GiPad, "iPad 4G", "Unknown iOS device"},
        {"AppleTV2,1", 320, UIDeviceAppleTV2, "Apple TV 2G", "K66"},
        {"AppleTV3,1", 320, UIDeviceUnknown, "Unknown iOS device", "Unknown iOS device"},
        {"x86_64", 320, UIDeviceSimulatoriPhone, "iPhone Simulator", "Unknown iOS device"},
        {"i386", 320, UIDeviceSimulatoriPhone, "iPhone Simulator", "Unknown iOS device"},
        {"i686", 767, UIDeviceSimulatoriPhone, "iPhone Simulator", "Unknown iOS device"},
        {"x86_64", 768, UIDeviceSimulatoriPad, "iPad Simulator", "Unknown iOS device"},
        {"aarch64", 320, UIDeviceUnknown, "Unknown iOS device", "Unknown iOS device"},
        {"", 320, UIDeviceUnknown, "Unknown iOS device", "Unknown iOS device"},
    };
    for (const Case& c : cases) {
        uint32_t type = UIDeviceHardware::platformTypeForPlatform(c.platform, c.width);
        EXPECT_EQ(type, c.type) << c.platform;
        EXPECT_EQ(UIDeviceHardware::platformStringForType(type), c.name) << c.platform;
        EXPECT_EQ(UIDeviceHardware::platformCodeForType(type), c.code) << c.platform;
    }
    // The plain simulator type has "iPhone Simulator" for both its name and its code, whereas the
    // width-specific simulator types have the generic code.
    EXPECT_EQ(UIDeviceHardware::platformStringForType(UIDeviceSimulator), "iPhone Simulator");
    EXPECT_EQ(UIDeviceHardware::platformCodeForType(UIDeviceSimulator), "iPhone Simulator");
}

// Without an override, the platform text is uname's machine field, and the hw.machine variable
// gives the same text.
TEST_F(UIDeviceHardwareTest, TheLiveNameComesFromUnameUnlessOverridden) {
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_EQ(UIDeviceHardware::platform(), std::string(names.machine));
    EXPECT_EQ(UIDeviceHardware::getSysInfoByName("hw.machine"), std::string(names.machine));

    // An override replaces the uname text in every platform-derived answer. For example,
    // "iPhone4,1" gives type UIDevice4SiPhone, name "iPhone 4S" and code "Unknown iOS device".
    UIDeviceHardware::setPlatformOverride(std::string("x86_64"));
    EXPECT_EQ(UIDeviceHardware::platformString(), "iPhone Simulator");
    UIDeviceHardware::setPlatformOverride(std::string("iPhone4,1"));
    EXPECT_EQ(UIDeviceHardware::platformString(), "iPhone 4S");
    EXPECT_EQ(UIDeviceHardware::platformCode(), "Unknown iOS device");
    EXPECT_EQ(UIDeviceHardware::platformType(), UIDevice4SiPhone);
}

// A dotted variable name is read as its Linux counterpart. Names that are empty, contain a path,
// have an empty component or a slash, start with a dot, or do not exist give nullopt.
TEST_F(UIDeviceHardwareTest, KernelVariablesReadTheirLinuxCounterparts) {
    EXPECT_EQ(UIDeviceHardware::getSysInfoByName("kernel.ostype"), "Linux");
    for (const char* name : {"", "../../etc/passwd", "kernel..ostype", "kernel/ostype", ".kernel", "no.such.variable"})
        EXPECT_EQ(UIDeviceHardware::getSysInfoByName(name), std::nullopt) << name;
    EXPECT_GT(UIDeviceHardware::totalMemory(), 0u);
    // Here the bus frequency and the unknown selector 99 both read as 0.
    EXPECT_EQ(UIDeviceHardware::busFrequency(), 0u);
    EXPECT_EQ(UIDeviceHardware::getSysInfo(99), 0u);
}

// The scoped configuration provides the sandboxed home whose file system is measured. Both sizes
// must be present, and free space cannot exceed the total.
TEST_F(UIDeviceHardwareTest, DiskSpaceOfTheHomeFileSystem) {
    tn::ScopedConfiguration sandbox;
    std::optional<uint64_t> total = UIDeviceHardware::totalDiskSpace();
    std::optional<uint64_t> free = UIDeviceHardware::freeDiskSpace();
    ASSERT_TRUE(total && free);
    EXPECT_GT(*total, 0u);
    EXPECT_LE(*free, *total);
}

// The loopback's all-zero link address comes back as twelve hex digits. An absent interface and an
// empty name give nullopt.
TEST_F(UIDeviceHardwareTest, LinkAddressOfAnInterface) {
    EXPECT_EQ(UIDeviceHardware::macaddress("lo"), "000000000000");
    EXPECT_EQ(UIDeviceHardware::macaddress("tn-none0"), std::nullopt);
    EXPECT_EQ(UIDeviceHardware::macaddress(""), std::nullopt);
}

// used is checked to be exactly total minus free, and wired memory is checked to be part of the
// used memory.
TEST(MemoryStatsTest, MemoryAddsUp) {
    rt::Ref<MemoryStats> stats = UIDeviceMemory::getMemoryStats();
    ASSERT_TRUE(stats);
    EXPECT_GT(stats->total(), 0u);
    EXPECT_GT(stats->free(), 0u);
    EXPECT_EQ(stats->used(), stats->total() - stats->free());
    EXPECT_LE(stats->wired(), stats->used());
    EXPECT_GT(stats->active() + stats->inactive(), 0u);
}

namespace {

// A folder laid out as sysfs for the capability probes, for the test's scope.
class UIDeviceCapabilitiesTest : public testing::Test {
protected:
    // The probes are pointed at the sandbox folder for the fixture's life, and the empty root is
    // restored when it ends.
    UIDeviceCapabilitiesTest() { UIDeviceCapabilities::setProbeRoot(root_); }
    ~UIDeviceCapabilitiesTest() override { UIDeviceCapabilities::setProbeRoot(""); }

public:
    // A file (and its folders) under sys/, with the text given.
    void file(const std::string& path, const std::string& text = "") {
        // Paths are relative to sys/ under the probe root, and the missing parent folders are made
        // first.
        std::filesystem::path full = std::filesystem::path(root_) / "sys" / path;
        std::filesystem::create_directories(full.parent_path());
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before a probe reads it.
        std::ofstream(full, std::ios::binary) << text;
    }
    void folder(const std::string& path) { std::filesystem::create_directories(std::filesystem::path(root_) / "sys" / path); }
    // Removes the whole sys/ tree, so that the next case starts with no devices.
    void clear() { std::filesystem::remove_all(std::filesystem::path(root_) / "sys"); }

private:
    tn::ScopedConfiguration sandbox_;
    // Members are built in declaration order, so sandbox_ exists before root_ is taken from its
    // sandbox root.
    std::string root_ = sandbox_.sandboxRoot() + "/machine";
};

}  // namespace

TEST_F(UIDeviceCapabilitiesTest, NothingIsConfirmedOnAMachineWithoutTheDevices) {
    // The table holds 61 names, from "720p" to "telephony". With an empty root, every one is
    // unconfirmed, there is no marketing name, and the array is empty.
    EXPECT_EQ(UIDeviceCapabilities::kCapabilityNames.size(), 61u);
    EXPECT_STREQ(UIDeviceCapabilities::kCapabilityNames.front(), "720p");
    EXPECT_STREQ(UIDeviceCapabilities::kCapabilityNames.back(), "telephony");
    for (const char* name : UIDeviceCapabilities::kCapabilityNames)
        EXPECT_FALSE(UIDeviceCapabilities::supportsCapability(name)) << name;
    EXPECT_EQ(UIDeviceCapabilities::fetchCapability("marketing-name"), std::nullopt);
    EXPECT_TRUE(UIDeviceCapabilities::capabilityArray().empty());
}

TEST_F(UIDeviceCapabilitiesTest, TheDevicesOfTheMachineAnswerTheirNames) {
    // One marker per device kind. lo alone does not count as Wi-Fi, but wlp2s0 with phy80211 does.
    // A single video4linux device of interface class 0e confirms both the still and the video
    // camera. A power supply of type Battery that has a capacity file confirms the gas-gauge
    // battery.
    folder("class/net/lo");
    folder("class/net/wlp2s0/phy80211");
    folder("class/bluetooth/hci0");
    file("class/video4linux/video0/device/bInterfaceClass", "0e\n");
    folder("class/gnss/gnss0");
    file("bus/iio/devices/iio:device0/in_accel_x_raw", "12\n");
    file("bus/iio/devices/iio:device1/in_anglvel_z_raw", "0\n");
    file("bus/iio/devices/iio:device1/in_magn_x_raw", "0\n");
    file("bus/iio/devices/iio:device2/in_proximity0_raw", "0\n");
    file("class/power_supply/BAT0/type", "Battery\n");
    file("class/power_supply/BAT0/capacity", "81\n");
    folder("class/wwan/wwan0");
    file("class/dmi/id/product_name", "ThinkPad X13 Gen 2\n");

    EXPECT_EQ(UIDeviceCapabilities::capabilityArray(),
              (std::vector<std::string>{"accelerometer", "bluetooth", "still-camera", "contains-cellular-radio", "gps",
                                        "gas-gauge-battery", "gyroscope", "magnetometer", "proximity-sensor",
                                        "video-camera", "wifi"}));
    EXPECT_EQ(UIDeviceCapabilities::fetchCapability("marketing-name"), "ThinkPad X13 Gen 2");
    // wifi is supported here, yet fetching it gives no value; the marketing name above is fetched
    // as text.
    EXPECT_EQ(UIDeviceCapabilities::fetchCapability("wifi"), std::nullopt);

    // scanCapabilities prints to stdout, which is flushed before the capture ends so that buffered
    // lines are included. The output is expected to begin with the Device line followed by the
    // first name and to give one "name: Yes/No" line per capability in table order.
    testing::internal::CaptureStdout();
    UIDeviceCapabilities::scanCapabilities();
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Device: ThinkPad X13 Gen 2\n720p: No\n", 0), 0u) << out;
    EXPECT_NE(out.find("\nwifi: Yes\nwildcat: No\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\ntelephony: No\n"), std::string::npos) << out;
}

TEST_F(UIDeviceCapabilitiesTest, LookalikesAreNotTheDevices) {
    // In each case the lookalike alone must not confirm the capability, and adding the real marker
    // on top of it must. Examples: a net device without a wireless folder; interface class ff, or
    // no class file at all; a temperature channel instead of an accelerometer one; a Mains supply
    // with a capacity file, or a battery without one; a wlan DEVTYPE instead of wwan.
    struct Case {
        const char* name;
        std::function<void(UIDeviceCapabilitiesTest&)> lookalike;
        std::function<void(UIDeviceCapabilitiesTest&)> real;
    };
    const Case cases[] = {
        {"wifi", [](auto& t) { t.folder("class/net/eth0/device"); }, [](auto& t) { t.folder("class/net/wlan0/wireless"); }},
        {"video-camera", [](auto& t) { t.file("class/video4linux/video0/device/bInterfaceClass", "ff\n"); t.folder("class/video4linux/video1"); },
         [](auto& t) { t.file("class/video4linux/video2/device/bInterfaceClass", "0e"); }},
        {"accelerometer", [](auto& t) { t.file("bus/iio/devices/iio:device0/in_temp_raw", "1"); },
         [](auto& t) { t.file("bus/iio/devices/iio:device0/in_accel_y_raw", "1"); }},
        {"gas-gauge-battery",
         [](auto& t) {
             t.file("class/power_supply/AC/type", "Mains\n");
             t.file("class/power_supply/AC/capacity", "100");
             t.file("class/power_supply/BAT1/type", "Battery\n");
         },
         [](auto& t) { t.file("class/power_supply/BAT1/capacity", "50"); }},
        {"contains-cellular-radio", [](auto& t) { t.file("class/net/wlan0/uevent", "DEVTYPE=wlan\nINTERFACE=wlan0\n"); },
         [](auto& t) { t.file("class/net/wwan0/uevent", "DEVTYPE=wwan\nINTERFACE=wwan0\n"); }},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty sys/ tree, so one case's markers cannot confirm
        // another's.
        clear();
        c.lookalike(*this);
        EXPECT_FALSE(UIDeviceCapabilities::supportsCapability(c.name)) << c.name;
        c.real(*this);
        EXPECT_TRUE(UIDeviceCapabilities::supportsCapability(c.name)) << c.name;
    }

    // Without the firmware's product name, the device tree's model (NUL-terminated) names it.
    clear();
    // The explicit length of 31 keeps the trailing NUL (30 characters plus the terminator), which
    // the answer is expected to drop.
    file("firmware/devicetree/base/model", std::string("Raspberry Pi 4 Model B Rev 1.4\0", 31));
    EXPECT_EQ(UIDeviceCapabilities::fetchCapability("marketing-name"), "Raspberry Pi 4 Model B Rev 1.4");
}

TEST(UIDeviceOrientationAdditionsTest, OrientationNamesAndFlags) {
    using namespace UIDeviceOrientationAdditions;
    // Values 0 to 6 have names, and 7 and -1 are outside the range and give nullopt.
    const std::pair<NSInteger, std::optional<std::string>> names[] = {
        {0, "Unknown"},        {1, "Portrait"}, {2, "Portrait Upside Down"}, {3, "Landscape Left"},
        {4, "Landscape Right"}, {5, "Face Up"},  {6, "Face Down"},            {7, std::nullopt},
        {-1, std::nullopt},
    };
    for (const auto& [orientation, name] : names) EXPECT_EQ(orientationStringFor(orientation), name) << orientation;

    // The starting orientation is Unknown, which is neither landscape nor portrait. The last line
    // restores Unknown for the tests that follow.
    EXPECT_EQ(orientationString(), "Unknown");
    EXPECT_FALSE(isLandscape());
    EXPECT_FALSE(isPortrait());
    setDeviceOrientation(kOrientationLandscapeRight);
    EXPECT_TRUE(isLandscape());
    setDeviceOrientation(kOrientationPortraitUpsideDown);
    EXPECT_TRUE(isPortrait());
    setDeviceOrientation(kOrientationUnknown);
}

TEST(UIDeviceOrientationAdditionsTest, AnglesFromTheLastReadingWithoutWaiting) {
    using namespace UIDeviceOrientationAdditions;
    constexpr double pi = std::numbers::pi;
    // The relative angles here are 0 for portrait, π/2 for landscape left, −π/2 for landscape
    // right and −π for upside down.
    accelerometerDidAccelerate(0, -1);  // upright: π/2 − atan2(1, 0) = 0
    EXPECT_NEAR(orientationAngle(), 0, 1e-6);
    EXPECT_NEAR(orientationAngleRelativeToOrientation(kOrientationPortrait), 0, 1e-6);
    EXPECT_NEAR(orientationAngleRelativeToOrientation(kOrientationLandscapeLeft), pi / 2, 1e-6);
    EXPECT_NEAR(orientationAngleRelativeToOrientation(kOrientationLandscapeRight), -pi / 2, 1e-6);
    EXPECT_NEAR(orientationAngleRelativeToOrientation(kOrientationPortraitUpsideDown), -pi, 1e-6);

    // Just past π folds over, however little past it is.
    accelerometerDidAccelerate(-0.005, 1);
    ASSERT_GT(orientationAngle(), pi);
    ASSERT_LT(orientationAngle(), 3.1515926533662757);
    EXPECT_LT(orientationAngleRelativeToOrientation(kOrientationPortrait), -pi + 0.01);
    // Restores the upright reading, so that later tests start from an angle of 0.
    accelerometerDidAccelerate(0, -1);
}

namespace {

// A delegate the accelerometer had before the angle was asked for.
class AccelerometerListener : public NSObject {
    // Counts the readings delivered to it as the accelerometer's delegate.
    TN_DECLARE_CLASS(AccelerometerListener, NSObject)
public:
    void accelerometerDidAccelerate(UIAccelerometer*, UIAcceleration*) { ++readings; }
    int readings{0};
};

}  // namespace

// Binds the member function to the delegate's selector, so that the accelerometer's deliveries
// reach it.
TN_DEFINE_CLASS(AccelerometerListener) {
    b.method<&AccelerometerListener::accelerometerDidAccelerate>(UIAccelerometerDelegate::accelerometerDidAccelerate);
}

namespace {

// The shared accelerometer present for the test's scope, with a listener as its delegate.
class UIDeviceOrientationWaitTest : public testing::Test {
protected:
    // The accelerometer is made available with the listener as its delegate, and the last reading
    // is reset to upright. TearDown undoes these in reverse.
    void SetUp() override {
        accelerometer->setAvailable(true);
        accelerometer->setDelegate(listener.get());
        UIDeviceOrientationAdditions::accelerometerDidAccelerate(0, -1);
    }
    void TearDown() override {
        accelerometer->setDelegate(nullptr);
        accelerometer->setAvailable(false);
        UIDeviceOrientationAdditions::accelerometerDidAccelerate(0, -1);
    }
    // The raise is queued on the main run loop rather than made now, so it arrives while the angle
    // call is waiting on that loop.
    static void raiseOnTheRunLoop(double x, double y) {
        NSRunLoop::mainRunLoop()->performBlock([x, y] { UIAccelerometer::sharedAccelerometer()->raiseAcceleration(x, y, 0); });
    }

    UIAccelerometer* accelerometer = UIAccelerometer::sharedAccelerometer();
    rt::Ref<AccelerometerListener> listener = AccelerometerListener::alloc();
};

}  // namespace

TEST_F(UIDeviceOrientationWaitTest, TheAngleIsThatOfTheFirstReadingToCome) {
    using namespace UIDeviceOrientationAdditions;
    constexpr double pi = std::numbers::pi;
    struct Case {
        double x, y, angle;
    };
    // With angle = π/2 − atan2(−y, x): (1,0) gives π/2, (0,1) gives π/2 + π/2 = π, and (−1,−1)
    // gives π/2 − 3π/4 = −π/4.
    const Case cases[] = {{1, 0, pi / 2}, {0, 1, pi}, {-1, -1, -pi / 4}, {0, -1, 0}};
    for (const Case& c : cases) {
        raiseOnTheRunLoop(c.x, c.y);
        EXPECT_NEAR(orientationAngle(), c.angle, 1e-6) << c.x << "," << c.y;
        // The previous delegate is back, and did not hear the reading the angle was taken from;
        // later readings are its own.
        EXPECT_EQ(accelerometer->delegate(), listener.get());
        EXPECT_EQ(listener->readings, 0);
        // A reading raised directly after the wait goes to the restored listener.
        accelerometer->raiseAcceleration(0.5, 0.5, 0);
        EXPECT_EQ(listener->readings, 1);
        listener->readings = 0;
    }
    // Relative angles wait for a reading as well.
    raiseOnTheRunLoop(1, 0);
    // At (1,0) the angle is π/2, which is 0 relative to landscape right.
    EXPECT_NEAR(orientationAngleRelativeToOrientation(kOrientationLandscapeRight), 0, 1e-6);
}

TEST_F(UIDeviceOrientationWaitTest, AQuietAccelerometerIsWaitedForASecondAtMost) {
    using namespace UIDeviceOrientationAdditions;
    // The last reading is (1,0). Each queued block advances the manual clock by 0.5 s, so after
    // the two the wait has lasted a full second and ends with the last reading's angle of π/2,
    // with the listener restored as the delegate.
    tn_test::ManualClock clock;
    UIDeviceOrientationAdditions::accelerometerDidAccelerate(1, 0);
    NSRunLoop::mainRunLoop()->performBlock([&] { clock.advance(0.5); });
    NSRunLoop::mainRunLoop()->performBlock([&] { clock.advance(0.5); });
    EXPECT_NEAR(orientationAngle(), std::numbers::pi / 2, 1e-6);
    EXPECT_EQ(accelerometer->delegate(), listener.get());

    // Without an accelerometer nothing is waited for.
    accelerometer->setAvailable(false);
    // The queued (0,1) reading is not waited for: the angle stays at the last reading's π/2. The
    // loop is then run until a later block has run.
    raiseOnTheRunLoop(0, 1);
    EXPECT_NEAR(orientationAngle(), std::numbers::pi / 2, 1e-6);
    bool raised = false;
    NSRunLoop::mainRunLoop()->performBlock([&] { raised = true; });
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return raised; }));
    EXPECT_EQ(listener->readings, 0);  // an accelerometer that is not there reports nothing
}
