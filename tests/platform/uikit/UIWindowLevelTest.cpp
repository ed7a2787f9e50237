/*
 * Checks how window level and the order in which windows were shown set the application's window
 * list, the window a tap reaches, what the screen snapshot shows, and the key-window
 * notifications. overlay builds an extra window of a given frame, level and colour. Tests store
 * these windows in extra, so TearDown hides them before the base fixture tears down.
 */
#include "UIKitTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class UIWindowTest : public tn_test::WindowTest {
protected:
    rt::Ref<UIWindow> overlay(CGRect frame, UIWindowLevel level, UIColor* color) {
        rt::Ref<UIWindow> w = UIView::make<UIWindow>(frame);
        w->setWindowLevel(level);
        w->setBackgroundColor(color);
        return w;
    }
    // Hides the extra windows first, then lets WindowTest clean up its own.
    void TearDown() override {
        for (auto& w : extra) w->setHidden(true);
        extra.clear();
        WindowTest::TearDown();
    }
    std::vector<rt::Ref<UIWindow>> extra;
};

TEST_F(UIWindowTest, LevelsOrderTouchesAndDrawing) {
    auto alert = overlay(CGRectMake(0, 0, 320, 240), UIWindowLevelAlert, UIColor::redColor());
    auto later = overlay(CGRectMake(0, 0, 320, 480), UIWindowLevelNormal, UIColor::greenColor());
    extra = {alert, later};
    alert->makeKeyAndVisible();
    later->setHidden(false);
    auto button = UIView::make(CGRectMake(100, 100, 50, 50));
    alert->addSubview(button.get());

    std::vector<rt::Ref<UIWindow>> order = UIApplication::sharedApplication()->windows();
    // The tests read a smaller index in this list as further back.
    auto position = [&](UIWindow* w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    EXPECT_LT(position(window.get()), position(later.get())) << "of one level, the one shown last is in front";
    EXPECT_LT(position(later.get()), position(alert.get())) << "a higher level is in front";

    // The alert window covers y 0..240 and the button covers x and y 100..150, so (120, 120)
    // reaches the button, (10, 10) the alert window itself, and (10, 300) falls below the alert.
    EXPECT_EQ(UIApplication::sharedApplication()->raiseTapOnScreen({120, 120}), button.get());
    EXPECT_EQ(UIApplication::sharedApplication()->raiseTapOnScreen({10, 10}), alert.get());
    EXPECT_EQ(UIApplication::sharedApplication()->raiseTapOnScreen({10, 300}), later.get())
        << "below the alert window, the front-most normal window";
    later->setHidden(true);
    // With later hidden, the tap falls through to the fixture's window.
    EXPECT_EQ(UIApplication::sharedApplication()->raiseTapOnScreen({10, 300}), window.get());

    later->setHidden(false);
    rt::Ref<UIImage> screen = UIScreen::mainScreen()->snapshotImage();
    EXPECT_TRUE(tn_test::near(tn_test::pixelAt(screen.get(), 10, 10), tn_test::kRed));
    EXPECT_TRUE(tn_test::near(tn_test::pixelAt(screen.get(), 10, 300), tn_test::kGreen));
    // window shares later's level, so showing it again puts it in front of later only.
    window->makeKeyAndVisible();
    screen = UIScreen::mainScreen()->snapshotImage();
    EXPECT_TRUE(tn_test::near(tn_test::pixelAt(screen.get(), 10, 300), tn_test::kWhite))
        << "made key and visible again, it comes in front of its level";
    EXPECT_TRUE(tn_test::near(tn_test::pixelAt(screen.get(), 10, 10), tn_test::kRed)) << "but not of a higher one";
}

TEST_F(UIWindowTest, BecomingKeyIsPosted) {
    auto other = overlay(UIScreen::mainScreen()->bounds(), UIWindowLevelAlert, UIColor::clearColor());
    extra = {other};
    std::vector<std::string> order;
    // Both logs append to the one order vector, so their relative order can be checked.
    tn_test::NotificationLog became(UIWindowDidBecomeKeyNotification, &order);
    tn_test::NotificationLog resigned(UIWindowDidResignKeyNotification, &order);
    other->makeKeyAndVisible();
    ASSERT_EQ(became.size(), 1u);
    EXPECT_EQ(became.at(0)->object(), other.get());
    ASSERT_EQ(resigned.size(), 1u);
    EXPECT_EQ(resigned.at(0)->object(), window.get());
    EXPECT_EQ(order, (std::vector<std::string>{"UIWindowDidResignKeyNotification", "UIWindowDidBecomeKeyNotification"}));
    other->makeKeyAndVisible();
    EXPECT_EQ(became.size(), 1u) << "already key: nothing new";
    // Making the fixture's window key again posts a second became-key notification.
    window->makeKeyWindow();
    EXPECT_EQ(became.size(), 2u);
}

}  // namespace
