/*
 * Tests the notice centre. The send-files notices are image views added to the application
 * delegate's window that fade in, stay, fade out and are removed. A network error is shown as an
 * alert, and the centre is one instance that is never released. Every test installs a delegate
 * whose window the centre reads and runs on a manual clock, so animations move only when the test
 * advances time and spins the main loop. One fixture points the resources root at a sandbox and
 * writes pictures of distinct widths to show which file was chosen; another uses the program's own
 * resources and checks pixels of a window snapshot.
 */
#include "core/device/UserNotificationsCenter.h"

#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSError.h"
#include "platform/graphics/GraphicsTesting.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIKit.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// An application delegate with nothing but its window, as the notices read it.
class NoticeAppDelegate : public NSObject {
    // Registered with the runtime, with only the window accessor bound to the delegate protocol's
    // selector.
    TN_DECLARE_CLASS(NoticeAppDelegate, NSObject)
public:
    UIWindow* window() { return window_.get(); }
    rt::Ref<UIWindow> window_;
};

TN_DEFINE_CLASS(NoticeAppDelegate) { b.method<&NoticeAppDelegate::window>(UIApplicationDelegate::window); }

// Writes a red PNG of the given width and 10 points high at scale 1, so the loaded image's point
// width equals width.
void writePicture(const std::string& path, CGFloat width) {
    UIGraphicsBeginImageContextWithOptions({width, 10}, false, 1);
    UIColor::redColor()->setFill();
    UIRectFill(CGRectMake(0, 0, width, 10));
    rt::Ref<UIImage> image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    std::vector<uint8_t> png = UIImagePNGRepresentation(image.get());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                static_cast<std::streamsize>(png.size()));
}

// The application delegate's window on the manual clock, where the notices appear.
class NoticeWindowTest : public testing::Test {
protected:
    void SetUp() override {
        // The window covers the main screen and is made key and visible before it becomes the
        // delegate's. TearDown clears the delegate and hides the window so later tests do not find
        // it.
        delegate_->window_ = UIView::make<UIWindow>(UIScreen::mainScreen()->bounds());
        delegate_->window_->makeKeyAndVisible();
        UIApplication::sharedApplication()->setDelegate(delegate_.get());
    }
    void TearDown() override {
        UIApplication::sharedApplication()->setDelegate(nullptr);
        delegate_->window_->setHidden(true);
    }

    // The notice is taken to be the first image view among the window's subviews, and null when
    // none is shown.
    UIImageView* notice() const {
        for (const auto& v : delegate_->window_->subviews())
            if (v->isKindOfClass(UIImageView::staticClass())) return static_cast<UIImageView*>(v.get());
        return nullptr;
    }

    // Constructed with the fixture, so every animation in the test follows this clock.
    tn_test::ManualClock clock_;
    rt::Ref<NoticeAppDelegate> delegate_ = NoticeAppDelegate::alloc();
};

class UserNotificationsCenterTest : public NoticeWindowTest {
protected:
    void SetUp() override {
        // Pictures of different widths tell which one was chosen.
        writePicture(resources_ + "/" + UserNotificationsCenter::kFilesSentImage, 30);
        writePicture(resources_ + "/" + UserNotificationsCenter::kFileSentImage, 20);
        NoticeWindowTest::SetUp();
    }

    // Declared before resources_ so the sandbox exists when resources_'s initializer runs;
    // swapping the two members would break that.
    tn::ScopedConfiguration sandbox_;
    // Points resourcesRoot at the sandbox's tmp directory within the scoped configuration, which
    // restores the settings when the fixture ends.
    std::string resources_ = [this] {
        std::string dir = sandbox_.sandboxRoot() + "/tmp";
        tn::Settings s = tn::Configuration::current();
        s.resourcesRoot = dir;
        tn::Configuration::set(s);
        return dir;
    }();
};

// The program's own resources.
class UserNotificationsCenterResourcesTest : public NoticeWindowTest {};

TEST_F(UserNotificationsCenterTest, FilesSentPictureFadesInStaysFadesOutAndLeaves) {
    UserNotificationsCenter::sharedInstance()->showSendFilesNotificationWithSuccessFiles(true, true);
    UIImageView* view = notice();
    ASSERT_NE(view, nullptr);
    // Holds a reference, so view stays valid after the centre removes it from the window.
    rt::Ref<UIImageView> keep(view);
    // The frame is fixed at 309 by 59 whatever the picture's size, here 30 wide.
    EXPECT_EQ(view->frame(), CGRectMake(5, 360, 309, 59));
    ASSERT_NE(view->image(), nullptr);
    EXPECT_EQ(view->image()->size().width, 30);
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 0);

    // The fade-in takes 0.5 s: alpha is 0 at start, between 0 and 1 at 0.25 and 1 at 0.5. The loop
    // run lets the completed animation take effect.
    clock_.advance(0.25);
    EXPECT_GT(view->presentationAlpha(), 0);
    EXPECT_LT(view->presentationAlpha(), 1);
    clock_.advance(0.25);
    tn_test::runMainLoopUntil([] { return false; }, 0.05);
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 1);
    clock_.advance(1.9);  // still shown through the pause
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 1);
    EXPECT_EQ(view->superview(), delegate_->window_.get());
    // At 0.5 + 1.9 + 0.35 = 2.75 s the fade-out is under way and the view is still attached. At
    // 3.0 s it has finished and the view leaves the window.
    clock_.advance(0.1 + 0.25);
    EXPECT_LT(view->presentationAlpha(), 1);
    EXPECT_EQ(view->superview(), delegate_->window_.get());
    clock_.advance(0.25);
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return view->superview() == nullptr; }));
}

TEST_F(UserNotificationsCenterTest, OneFileHasItsOwnPictureAndNoSuccessShowsNothing) {
    // Without success nothing is shown, even with files. One file uses the 20-wide picture, and
    // 3.0 s covers the whole show.
    UserNotificationsCenter::sharedInstance()->showSendFilesNotificationWithSuccessFiles(false, true);
    EXPECT_EQ(notice(), nullptr);
    UserNotificationsCenter::sharedInstance()->showSendFilesNotificationWithSuccessFiles(true, false);
    ASSERT_NE(notice(), nullptr);
    ASSERT_NE(notice()->image(), nullptr);
    EXPECT_EQ(notice()->image()->size().width, 20);
    rt::Ref<UIImageView> keep(notice());
    clock_.advance(3.0);
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return keep->superview() == nullptr; }));
}

TEST_F(UserNotificationsCenterTest, NetworkErrorIsAnAlertWithTheErrorsDescription) {
    // The alert is titled with the program's name, carries the error's description as its message
    // and has one "Ok" button. After dismissal the shown list empties once the loop runs.
    rt::Ref<NSError> error = NSError::errorWithDomain("NSURLErrorDomain", -1009, "offline");
    UserNotificationsCenter::sharedInstance()->showNetworkErrorNotification(error.get());
    std::vector<rt::Ref<UIAlertView>> alerts = UIAlertView::shownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Tunorin");
    EXPECT_EQ(alerts[0]->message(), error->description());
    ASSERT_EQ(alerts[0]->numberOfButtons(), 1);
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "Ok");
    alerts[0]->dismissWithClickedButtonIndexAnimated(0, false);
    EXPECT_TRUE(tn_test::runMainLoopUntil([] { return UIAlertView::shownAlerts().empty(); }));
}

// Each notice shows its picture from the program's resources, drawn at the notice's size: a dark
// popup with a green tick over whatever the window shows, one page for one file and a stack for
// several.
TEST_F(UserNotificationsCenterResourcesTest, EachNoticeShowsAVisiblePictureOfTheProgram) {
    using tn_test::RGBA;
    // A white background makes points just outside the notice recognisably white in the snapshot.
    delegate_->window_->setBackgroundColor(UIColor::whiteColor());
    for (bool files : {true, false}) {
        SCOPED_TRACE(files ? "several files" : "one file");
        UserNotificationsCenter::sharedInstance()->showSendFilesNotificationWithSuccessFiles(true, files);
        ASSERT_NE(notice(), nullptr);
        rt::Ref<UIImageView> view(notice());
        ASSERT_NE(view->image(), nullptr);
        EXPECT_EQ(view->image()->size().width, UserNotificationsCenter::kNoticeWidth);
        EXPECT_EQ(view->image()->size().height, UserNotificationsCenter::kNoticeHeight);
        // After one fade duration and a short loop run the notice is fully opaque, so the snapshot
        // shows its real colours.
        clock_.advance(UserNotificationsCenter::kFadeDuration);
        tn_test::runMainLoopUntil([] { return false; }, 0.05);
        ASSERT_DOUBLE_EQ(view->presentationAlpha(), 1);

        rt::Ref<UIImage> shot = delegate_->window_->snapshotImage();
        ASSERT_TRUE(shot);
        // A point of the notice, in points from its top left corner.
        auto at = [&](CGFloat x, CGFloat y) {
            // Converts points relative to the notice into snapshot pixels using the notice's
            // origin constants and the snapshot's scale.
            return tn_test::pixel(shot->CGImage(), size_t((UserNotificationsCenter::kNoticeX + x) * shot->scale()),
                                  size_t((UserNotificationsCenter::kNoticeY + y) * shot->scale()));
        };
        // The body must be dark, with channels summing under 240, and the tick green by at least
        // 60 over red. A point 3 to the left of the notice must be the white background.
        const RGBA body = at(200, 8), tick = at(31, 16), outside = at(-3, 30), stackOnly = at(95, 45);
        EXPECT_LT(body.r + body.g + body.b, 3 * 80) << body;
        EXPECT_GT(tick.g, tick.r + 60) << tick;
        EXPECT_TRUE(tn_test::near(outside, tn_test::kWhite)) << outside;
        // Where the stack's front page lies, one page leaves the popup's body.
        if (files) EXPECT_GT(stackOnly.r, 180) << stackOnly;
        else EXPECT_LT(stackOnly.r, 80) << stackOnly;

        // Show plus fade duration ends the notice, and it must be removed before the next
        // iteration looks for a new one.
        clock_.advance(UserNotificationsCenter::kShowDuration + UserNotificationsCenter::kFadeDuration);
        EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return view->superview() == nullptr; }));
    }
}

TEST(UserNotificationsCenterSingletonTest, OneCentreThatIsNeverReleased) {
    // Two calls return the same pointer, and that object reports itself as immortal.
    UserNotificationsCenter* center = UserNotificationsCenter::sharedInstance();
    EXPECT_EQ(center, UserNotificationsCenter::sharedInstance());
    EXPECT_TRUE(center->isImmortal());
}

}  // namespace
