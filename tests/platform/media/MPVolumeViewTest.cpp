/*
 * Checks the volume view against the shared system volume controller. Its slider, the first of its
 * direct subviews, shows the volume when it is made. It follows changes raised from elsewhere, and
 * it sets the volume when a simulated finger drags it. The view also turns and fades like any
 * other view, and a copy read back from an interface file still has a slider tied to the volume.
 * The fixture shows a key window for each test and puts back the volume read in SetUp, because the
 * controller is shared by the whole process.
 */
#include "platform/media/AVSystemController.h"
#include "platform/media/MPVolumeView.h"
#include "platform/uikit/HeadlessDriver.h"
#include "platform/uikit/UIKit.h"
#include "platform/uikit/UIKitTesting.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class MPVolumeViewTest : public testing::Test {
protected:
    void SetUp() override {
        before = AVSystemController::sharedAVSystemController()->volume();
        window = UIView::make<UIWindow>(UIScreen::mainScreen()->bounds());
        window->setBackgroundColor(UIColor::whiteColor());
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window->setHidden(true);
        // The window is hidden and its reference dropped, so it is off screen before the next test
        // shows its own.
        window = nullptr;
        AVSystemController::sharedAVSystemController()->setVolume(before);
    }
    float before = 0;
    rt::Ref<UIWindow> window;
};

TEST_F(MPVolumeViewTest, TheSliderShowsAndSetsTheSystemVolume) {
    AVSystemController* system = AVSystemController::sharedAVSystemController();
    system->setVolume(0.5f);
    auto view = UIView::make<MPVolumeView>(CGRectMake(20, 100, 216, 23));
    window->addSubview(view.get());
    window->layoutIfNeeded();
    UISlider* slider = view->volumeSlider();
    ASSERT_EQ(view->subviews().front().get(), slider) << "callers find the slider among the direct subviews";
    EXPECT_EQ(slider->value(), 0.5f);

    system->raiseVolumeChange(0.2f);
    EXPECT_EQ(slider->value(), 0.2f) << "another program's change shows";

    // The finger starts at the thumb's centre. Track and thumb come from the slider's own bounds,
    // and the point is then converted into the window, where the finger works.
    CGRect track = slider->trackRectForBounds(slider->bounds());
    CGRect thumb = slider->thumbRectForBoundsTrackRectValue(slider->bounds(), track, slider->value());
    CGPoint start = slider->convertPointToView({CGRectGetMidX(thumb), CGRectGetMidY(thumb)}, window.get());
    tn_test::Finger finger(window.get(), start);
    // A drag of 60 points to the right along the track must raise the value above 0.2.
    finger.moveBy(60, 0);
    finger.lift();
    EXPECT_GT(slider->value(), 0.2f);
    EXPECT_NEAR(system->volume(), slider->value(), 1e-6) << "the drag sets the system volume";
}

TEST_F(MPVolumeViewTest, TurnedUprightAndFadedLikeAnyView) {
    auto view = UIView::make<MPVolumeView>(CGRectMake(0, 0, 216, 23));
    window->addSubview(view.get());
    // The player's control: turned by three quarters, centred on the volume button, faded out.
    view->setTransform(CGAffineTransformMakeRotation(4.712389));
    view->setCenter({160, 240});
    view->setAlpha(0);
    // Snapshots taken with the view transparent and then opaque differ only where it draws, so
    // comparing them finds its pixels whatever lies behind it.
    rt::Ref<UIImage> hidden = window->snapshotImage();
    view->setAlpha(1);
    rt::Ref<UIImage> shown = window->snapshotImage();
    int changedInColumn = 0, changedInRow = 0;
    // Samples every 4 points from -100 to +100, 51 samples on each line. More than 30 changes in
    // the column means the upright view covers most of it.
    for (int d = -100; d <= 100; d += 4) {
        auto differs = [&](int x, int y) {
            uint32_t a = hidden->CGImage()->pixelAt(size_t(x), size_t(y)), b = shown->CGImage()->pixelAt(size_t(x), size_t(y));
            return a != b;
        };
        changedInColumn += differs(160, 240 + d);
        // Within 16 points of the centre, the view's own 23-point thickness, now lying across, may
        // change pixels, so only samples farther out count against it.
        changedInRow += differs(160 + d, 240) && std::abs(d) > 16;
    }
    EXPECT_GT(changedInColumn, 30) << "faded in, it stands upright along the column";
    EXPECT_EQ(changedInRow, 0) << "and nothing of it lies across";
    // The centre setter keeps frames on whole points, which may round the turned frame up a point.
    EXPECT_NEAR(view->frame().size.height, 216, 1.5) << "a quarter turn makes its frame tall";
}

TEST_F(MPVolumeViewTest, FromAnInterfaceFileItHasItsSliderFollowingTheVolume) {
    AVSystemController* system = AVSystemController::sharedAVSystemController();
    system->setVolume(0.5f);
    auto original = UIView::make<MPVolumeView>(CGRectMake(20, 100, 216, 23));
    rt::Ref<UIView> copy = tn_test::readBackWhole(original.get(), window.get());
    // The next assertion fails here if the copy read back is not an MPVolumeView.
    auto* view = rt::as<MPVolumeView>(copy.get());
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->volumeSlider());
    EXPECT_EQ(view->volumeSlider()->value(), 0.5f);
    system->raiseVolumeChange(0.3f);
    EXPECT_EQ(view->volumeSlider()->value(), 0.3f);
}

}  // namespace
