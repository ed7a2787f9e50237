/*
 * Tests the star flight shown when a song is saved. The shared manager keeps at most one flight
 * per song UID in its animations map. Each flight is an overlay view added to the window, and both
 * the map entry and the overlay go when kDuration ends, with one tab pulse each time. Further
 * tests tap a button lying under an overlay, and build a flight view directly to check where its
 * path starts, ends and peaks.
 */
#include "ListsTesting.h"

#include "platform/uikit/HeadlessDriver.h"
#include "platform/uikit/UIKitTesting.h"
#include "screens/lists/StarsAnimationsManager.h"

#include <gtest/gtest.h>

namespace {

class StarsAnimationsManagerTest : public tn_test::ListsTest {
protected:
    // Counts only the window's direct subviews that are StarAnimationView overlays.
    static size_t overlaysIn(UIWindow* window) {
        size_t n = 0;
        for (const rt::Ref<UIView>& view : window->subviews()) n += dynamic_cast<StarAnimationView*>(view.get()) != nullptr;
        return n;
    }
};

}  // namespace

// A second start for the same UID from another point is ignored, so the first start point of
// 10,200 is kept. Two flights end together and give two pulses. Afterwards "a" may fly again,
// which makes a third pulse.
TEST_F(StarsAnimationsManagerTest, OneFlightPerSongAndTheTabPulsesAfter) {
    StarsAnimationsManager* manager = StarsAnimationsManager::sharedInstance();
    UIWindow* window = appDelegate->window();
    rt::Ref<NSString> a = NSString::with("a1"), b = NSString::with("b2");
    manager->startAnimationWithSongUIDFromPoint(a.get(), CGPointMake(10, 200));
    manager->startAnimationWithSongUIDFromPoint(a.get(), CGPointMake(10, 260));
    EXPECT_EQ(manager->animations()->count(), 1u);
    EXPECT_EQ(overlaysIn(window), 1u);
    auto* flight = dynamic_cast<StarAnimationView*>(manager->animations()->objectForKey(a.get()));
    ASSERT_TRUE(flight);
    EXPECT_TRUE(CGRectEqualToRect(flight->frame(), window->bounds()));
    EXPECT_EQ(flight->point(), CGPointMake(10, 200));
    // The star's box is 55 points from the start point, its image 1.2 times the star's size.
    EXPECT_EQ(flight->imageView()->center(), CGPointMake(37.5, 227.5));
    EXPECT_NEAR(flight->imageView()->frame().size.width, UIImage::imageNamed("star_full")->size().width * 1.2, 1.0);
    EXPECT_GT(flight->startTime(), 0);
    // A second song flies beside it.
    manager->startAnimationWithSongUIDFromPoint(b.get(), CGPointMake(10, 300));
    EXPECT_EQ(manager->animations()->count(), 2u);
    EXPECT_EQ(overlaysIn(window), 2u);
    saveScreen("star-flights");

    advance(StarAnimationView::kDuration + 0.05);
    EXPECT_EQ(manager->animations()->count(), 0u);
    EXPECT_EQ(overlaysIn(window), 0u);
    EXPECT_EQ(appDelegate->pulses, 2);
    // Once a flight is over the song may fly again.
    manager->startAnimationWithSongUIDFromPoint(a.get(), CGPointMake(10, 200));
    EXPECT_EQ(manager->animations()->count(), 1u);
    advance(StarAnimationView::kDuration + 0.05);
    EXPECT_EQ(appDelegate->pulses, 3);
}

// The overlay covers the window, yet the button under it still gets the tap and logs upInside:.
// The flight is then run out so it does not stay in the window.
TEST_F(StarsAnimationsManagerTest, TouchesPassThroughTheOverlay) {
    rt::Ref<tn_test::ActionLog> log = tn_test::ActionLog::alloc();
    rt::Ref<UIButton> button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(100, 300, 120, 44));
    log->watch(button.get());
    appDelegate->window()->addSubview(button.get());
    StarsAnimationsManager::sharedInstance()->startAnimationWithSongUIDFromPoint(NSString::with("c3").get(),
                                                                               CGPointMake(120, 290));
    EXPECT_TRUE(tn_test::tapControl(button.get()));
    ASSERT_FALSE(log->names.empty());
    EXPECT_EQ(log->names.back(), "upInside:");
    advance(StarAnimationView::kDuration + 0.05);
    button->removeFromSuperview();
}

// Worked for start 40,100: the row end is 40 + 27, 100 + 18 = 67,118, and currentPoint reports it
// as the path's last point. The box reaches x 92 and y H - 38 at the tab icon.
TEST_F(StarsAnimationsManagerTest, PathRunsFromTheTabIconToTheRow) {
    rt::Ref<StarAnimationView> view = StarAnimationView::alloc();
    view->initWithStartPosition(CGPointMake(40, 100));
    CGPath* path = view->animationPath();
    ASSERT_TRUE(path);
    const CGFloat height = UIScreen::mainScreen()->bounds().size.height;
    // The path's ends: the tab icon (92, H - 38) and the row's star (P + (27, 18)).
    EXPECT_EQ(path->currentPoint(), CGPointMake(67, 118));
    CGRect box = path->boundingBox();
    EXPECT_NEAR(CGRectGetMaxY(box), height - 38, 0.01);
    EXPECT_NEAR(CGRectGetMaxX(box), 92, 0.01);
    // The second control point lifts the curve above the row before it falls to the tab.
    EXPECT_NEAR(CGRectGetMinY(box), 118 - (height - 38 - 118) * 0.1, 0.01);
}
