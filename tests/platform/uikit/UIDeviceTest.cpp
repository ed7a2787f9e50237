/*
 * Checks device and application state that the platform layer takes from its settings and from
 * raised events. The system version and idiom come from tn::Configuration and can be swapped for a
 * scope with ScopedConfiguration. Orientation changes enter through raiseOrientationChange and
 * raiseStatusBarOrientationChange and come out as notifications. The device and application are
 * shared, so each test that turns them returns them to their starting orientation at its end, and
 * the status-bar test relies on portrait being that start. Values are read both through the C++
 * methods and by sending selectors through the runtime, and the two must agree.
 */
#include "UIKitTesting.h"

#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSNumber.h"
#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tn_test::NotificationLog;

TEST(UIDeviceTest, SystemVersionIsTheSettingAndComparesNumerically) {
    EXPECT_EQ(UIDevice::currentDevice()->systemVersion(), tn::Configuration::current().systemVersion);
    struct Case {
        const char* version;
        bool atLeast5, atLeast6, atLeast7;
    };
    // Versions compare part by part as numbers: "10.2" is at least "7.0" though it sorts before
    // "5.0" as text, and "5.1.1" has three parts.
    const Case cases[] = {
        {"4.3.5", false, false, false}, {"5.0", true, false, false}, {"5.1.1", true, false, false},
        {"6.1", true, true, false},     {"7.0", true, true, true},   {"10.2", true, true, true},
    };
    for (const Case& c : cases) {
        // The setting lasts for this iteration only; currentDevice is fetched inside the scope to
        // read it.
        tn::ScopedConfiguration scope([&](tn::Settings& s) { s.systemVersion = c.version; });
        UIDevice* device = UIDevice::currentDevice();
        EXPECT_EQ(device->systemVersion(), c.version);
        EXPECT_EQ(device->isSystemVersionAtLeast("5.0"), c.atLeast5) << c.version;
        EXPECT_EQ(device->isSystemVersionAtLeast("6.0"), c.atLeast6) << c.version;
        EXPECT_EQ(device->isSystemVersionAtLeast("7.0"), c.atLeast7) << c.version;
        // Sending systemVersion through the runtime returns an NSString object, held in a Ref and
        // read back as UTF-8.
        rt::Ref<NSObject> viaRuntime(rt::send(device, rt::Sel<NSString*()>("systemVersion")));
        EXPECT_EQ(static_cast<NSString*>(viaRuntime.get())->utf8(), c.version) << "the selector reads the same setting";
    }
}

TEST(UIDeviceTest, APhoneCalledIPhone) {
    UIDevice* device = UIDevice::currentDevice();
    EXPECT_EQ(device->model(), "iPhone");
    EXPECT_EQ(device->userInterfaceIdiom(), UIUserInterfaceIdiomPhone);
    // Callers that support systems without idioms ask before they send.
    const rt::Sel<NSInteger()> idiom("userInterfaceIdiom");
    ASSERT_TRUE(device->respondsToSelector(idiom));
    EXPECT_EQ(rt::send(device, idiom), UIUserInterfaceIdiomPhone);
    // Tests of a tablet path set the tablet's idiom for their scope.
    {
        tn::ScopedConfiguration tablet([](tn::Settings& s) { s.tabletIdiom = true; });
        EXPECT_EQ(device->userInterfaceIdiom(), UIUserInterfaceIdiomPad);
        EXPECT_EQ(rt::send(device, idiom), UIUserInterfaceIdiomPad);
    }
    // Leaving the scope restores the phone idiom.
    EXPECT_EQ(device->userInterfaceIdiom(), UIUserInterfaceIdiomPhone);
}

TEST(UIDeviceTest, EachOrientationChangeIsPostedOnce) {
    UIDevice* device = UIDevice::currentDevice();
    // The starting orientation is saved so the shared device can be turned back at the end.
    UIDeviceOrientation before = device->orientation();
    NotificationLog log(UIDeviceOrientationDidChangeNotification);
    device->raiseOrientationChange(UIDeviceOrientationLandscapeLeft);
    // Of three raises only the first and third post: the second names the orientation the device
    // already has.
    device->raiseOrientationChange(UIDeviceOrientationLandscapeLeft);
    device->raiseOrientationChange(UIDeviceOrientationFaceUp);
    ASSERT_EQ(log.size(), 2u) << "the same orientation again is no change";
    EXPECT_EQ(log.at(0)->object(), device);
    EXPECT_EQ(device->orientation(), UIDeviceOrientationFaceUp);
    EXPECT_EQ(rt::send(device, rt::Sel<NSInteger()>("orientation")), UIDeviceOrientationFaceUp);
    device->raiseOrientationChange(before);
}

TEST(UIApplicationOrientationTest, PortraitUntilTurnedThenBothNoticesWithTheirOrientations) {
    UIApplication* app = UIApplication::sharedApplication();
    // Relies on earlier tests having returned the bar to portrait.
    ASSERT_EQ(app->statusBarOrientation(), UIInterfaceOrientationPortrait);
    // Both logs write into one list, which records the order in which the two notifications are
    // posted.
    std::vector<std::string> order;
    NotificationLog will(UIApplicationWillChangeStatusBarOrientationNotification, &order);
    NotificationLog did(UIApplicationDidChangeStatusBarOrientationNotification, &order);

    app->raiseStatusBarOrientationChange(UIInterfaceOrientationLandscapeRight);
    app->raiseStatusBarOrientationChange(UIInterfaceOrientationLandscapeRight);
    ASSERT_EQ(will.size(), 1u);
    ASSERT_EQ(did.size(), 1u);
    EXPECT_EQ(order, (std::vector<std::string>{UIApplicationWillChangeStatusBarOrientationNotification.get()->utf8(),
                                               UIApplicationDidChangeStatusBarOrientationNotification.get()->utf8()}));
    auto orientationIn = [](NSNotification* n) {
        auto* value = static_cast<NSNumber*>(n->userInfo()->objectForKey(UIApplicationStatusBarOrientationUserInfoKey));
        // A missing key gives −1, which matches no orientation.
        return value ? value->integerValue() : -1;
    };
    EXPECT_EQ(orientationIn(will.at(0)), UIInterfaceOrientationLandscapeRight) << "will-change names the new one";
    // For the turn from Portrait to LandscapeRight, the will notice carries LandscapeRight and the
    // did notice carries Portrait.
    EXPECT_EQ(orientationIn(did.at(0)), UIInterfaceOrientationPortrait) << "did-change names the old one";
    EXPECT_EQ(app->statusBarOrientation(), UIInterfaceOrientationLandscapeRight);
    rt::Ref<UIViewController> controller = UIViewController::alloc();
    controller->init();
    EXPECT_EQ(controller->interfaceOrientation(), UIInterfaceOrientationLandscapeRight) << "controllers read the same";
    // Turns the shared application back to portrait for later tests.
    app->raiseStatusBarOrientationChange(UIInterfaceOrientationPortrait);
}

TEST(UIApplicationOrientationTest, StatusBarFrameLiesAlongTheInterfacesTopEdge) {
    UIApplication* app = UIApplication::sharedApplication();
    CGRect screen = UIScreen::mainScreen()->bounds();
    CGFloat w = screen.size.width, h = screen.size.height;
    // The 20-point bar lies along the interface's top edge in screen coordinates: at the screen's
    // bottom when upside down, and along its left or right side in landscape.
    const std::pair<UIInterfaceOrientation, CGRect> cases[] = {
        {UIInterfaceOrientationPortrait, CGRectMake(0, 0, w, 20)},
        {UIInterfaceOrientationPortraitUpsideDown, CGRectMake(0, h - 20, w, 20)},
        {UIInterfaceOrientationLandscapeLeft, CGRectMake(0, 0, 20, h)},
        {UIInterfaceOrientationLandscapeRight, CGRectMake(w - 20, 0, 20, h)},
    };
    for (const auto& [orientation, frame] : cases) {
        app->raiseStatusBarOrientationChange(orientation);
        EXPECT_EQ(app->statusBarFrame(), frame) << orientation;
    }
    app->setStatusBarHidden(true);
    // Hidden while in LandscapeRight, the bar reports a zero frame.
    EXPECT_EQ(app->statusBarFrame(), CGRectZero);
    app->setStatusBarHidden(false);
    app->raiseStatusBarOrientationChange(UIInterfaceOrientationPortrait);
}

}  // namespace
