// Device information: the model table, kernel variables on Linux, memory and disk, capabilities
// and orientation.
#include "core/device/UIDeviceHardware.h"

#include "core/device/MemoryStats.h"
#include "core/device/UIDeviceCapabilities.h"
#include "core/device/UIDeviceOrientationAdditions.h"
#include "platform/foundation/Configuration.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cmath>
#include <numbers>

namespace {

class UIDeviceHardwareTest : public testing::Test {
protected:
    void TearDown() override { UIDeviceHardware::setPlatformOverride(std::nullopt); }
};

}  // namespace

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
    EXPECT_EQ(UIDeviceHardware::platformStringForType(UIDeviceSimulator), "iPhone Simulator");
    EXPECT_EQ(UIDeviceHardware::platformCodeForType(UIDeviceSimulator), "iPhone Simulator");
}

TEST_F(UIDeviceHardwareTest, TheLiveNameComesFromUnameUnlessOverridden) {
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_EQ(UIDeviceHardware::platform(), std::string(names.machine));
    EXPECT_EQ(UIDeviceHardware::getSysInfoByName("hw.machine"), std::string(names.machine));

    UIDeviceHardware::setPlatformOverride(std::string("x86_64"));
    EXPECT_EQ(UIDeviceHardware::platformString(), "iPhone Simulator");
    UIDeviceHardware::setPlatformOverride(std::string("iPhone4,1"));
    EXPECT_EQ(UIDeviceHardware::platformString(), "iPhone 4S");
    EXPECT_EQ(UIDeviceHardware::platformCode(), "Unknown iOS device");
    EXPECT_EQ(UIDeviceHardware::platformType(), UIDevice4SiPhone);
}

TEST_F(UIDeviceHardwareTest, KernelVariablesReadTheirLinuxCounterparts) {
    EXPECT_EQ(UIDeviceHardware::getSysInfoByName("kernel.ostype"), "Linux");
    for (const char* name : {"", "../../etc/passwd", "kernel..ostype", "kernel/ostype", ".kernel", "no.such.variable"})
        EXPECT_EQ(UIDeviceHardware::getSysInfoByName(name), std::nullopt) << name;
    EXPECT_GT(UIDeviceHardware::totalMemory(), 0u);
    EXPECT_EQ(UIDeviceHardware::busFrequency(), 0u);
    EXPECT_EQ(UIDeviceHardware::getSysInfo(99), 0u);
}

TEST_F(UIDeviceHardwareTest, DiskSpaceOfTheHomeFileSystem) {
    tn::ScopedConfiguration sandbox;
    std::optional<uint64_t> total = UIDeviceHardware::totalDiskSpace();
    std::optional<uint64_t> free = UIDeviceHardware::freeDiskSpace();
    ASSERT_TRUE(total && free);
    EXPECT_GT(*total, 0u);
    EXPECT_LE(*free, *total);
}

TEST_F(UIDeviceHardwareTest, LinkAddressOfAnInterface) {
    EXPECT_EQ(UIDeviceHardware::macaddress("lo"), "000000000000");
    EXPECT_EQ(UIDeviceHardware::macaddress("tn-none0"), std::nullopt);
    EXPECT_EQ(UIDeviceHardware::macaddress(""), std::nullopt);
}

TEST(MemoryStatsTest, MemoryAddsUp) {
    rt::Ref<MemoryStats> stats = UIDeviceMemory::getMemoryStats();
    ASSERT_TRUE(stats);
    EXPECT_GT(stats->total(), 0u);
    EXPECT_GT(stats->free(), 0u);
    EXPECT_EQ(stats->used(), stats->total() - stats->free());
    EXPECT_LE(stats->wired(), stats->used());
    EXPECT_GT(stats->active() + stats->inactive(), 0u);
}

TEST(UIDeviceCapabilitiesTest, NothingIsConfirmedWithoutTheCapabilityService) {
    EXPECT_EQ(UIDeviceCapabilities::kCapabilityNames.size(), 61u);
    EXPECT_STREQ(UIDeviceCapabilities::kCapabilityNames.front(), "720p");
    EXPECT_STREQ(UIDeviceCapabilities::kCapabilityNames.back(), "telephony");
    EXPECT_FALSE(UIDeviceCapabilities::supportsCapability("wifi"));
    EXPECT_EQ(UIDeviceCapabilities::fetchCapability("marketing-name"), std::nullopt);
    EXPECT_TRUE(UIDeviceCapabilities::capabilityArray().empty());
}

TEST(UIDeviceOrientationAdditionsTest, OrientationNamesAndFlags) {
    using namespace UIDeviceOrientationAdditions;
    const std::pair<NSInteger, std::optional<std::string>> names[] = {
        {0, "Unknown"},        {1, "Portrait"}, {2, "Portrait Upside Down"}, {3, "Landscape Left"},
        {4, "Landscape Right"}, {5, "Face Up"},  {6, "Face Down"},            {7, std::nullopt},
        {-1, std::nullopt},
    };
    for (const auto& [orientation, name] : names) EXPECT_EQ(orientationStringFor(orientation), name) << orientation;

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
    accelerometerDidAccelerate(0, -1);
}
