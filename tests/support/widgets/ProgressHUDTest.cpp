/*
 * Tests ProgressHUD and RoundProgressView in a headless window, using a 320 × 480 host view that
 * the overlay covers. Fixed text metrics make label sizes predictable, and the manual clock drives
 * grace times, minimum show times and animations. HudListener records hidden notifications and the
 * alpha at that moment, and Gate holds background work until a test releases it. The tests cover
 * box layout, show and hide timing, finding overlays by host, the indicator's life between shows,
 * changes made from other threads, the drawing of the progress pie and ring, the dimmed background
 * and rotation.
 */
#include "support/widgets/progresshud/ProgressHUD.h"
#include "support/widgets/progresshud/RoundProgressView.h"

#include "platform/graphics/GraphicsSettings.h"
#include "platform/uikit/HeadlessDriver.h"
#include "support/RunLoopTesting.h"
#include "WidgetTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using tn_test::RGBA;

// Hears hudWasHidden:.
class HudListener : public NSObject {
    TN_DECLARE_CLASS(HudListener, NSObject)
public:
    // alphaWhenTold stays at -1 until the first notification arrives.
    void hudWasHidden(ProgressHUD* hud) {
        ++hidden;
        alphaWhenTold = hud->alpha();
    }
    int hidden = 0;
    CGFloat alphaWhenTold = -1;
};

// Work that runs until the test lets it finish.
class Gate {
public:
    // The flag is set under the lock before notifying, so a worker that starts waiting later still
    // sees it open and returns at once.
    void open() {
        std::lock_guard<std::mutex> hold(m_);
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> hold(m_);
        // The predicate guards against spurious wakeups, and the 30 s bound keeps a failed test
        // from blocking the worker forever.
        cv_.wait_for(hold, std::chrono::seconds(30), [this] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Counts only direct subviews that are activity indicators; tests use it to see whether a spinner
// was added or removed.
size_t spinnersIn(UIView* view) {
    size_t n = 0;
    for (const auto& sub : view->subviews())
        if (sub->isKindOfClass(UIActivityIndicatorView::staticClass())) ++n;
    return n;
}

class ProgressHUDTest : public tn_test::WindowTest {
protected:
    // The host is put into the window first, so every overlay created in a test is part of the
    // window hierarchy.
    void SetUp() override {
        WindowTest::SetUp();
        host = UIView::make(CGRectMake(0, 0, 320, 480));
        window->addSubview(host.get());
    }

    // Adds the overlay to the host by hand, after initWithView sets it up from the host.
    rt::Ref<ProgressHUD> overlay() {
        rt::Ref<ProgressHUD> hud = ProgressHUD::alloc();
        hud->initWithView(host.get());
        host->addSubview(hud.get());
        return hud;
    }

    // Keeps the fixed metrics active for the whole test; all the layout numbers below depend on
    // them.
    gfx::FixedTextMetricsScope metrics;
    tn_test::ManualClock clock;
    rt::Ref<UIView> host;
};

}  // namespace

TN_DEFINE_CLASS(HudListener) { b.method<&HudListener::hudWasHidden>(ProgressHUDDelegate::hudWasHidden); }

TEST_F(ProgressHUDTest, LayoutOfTheBox) {
    // "Loading" in bold 16 with the fixed metrics: 7 × 9.6 = 67.2 → 68 wide, 19.2 → 20 high.
    rt::Ref<UIView> custom = UIView::make(CGRectMake(0, 0, 80, 40));
    // The box is its content plus 20 on each side. The indicator is 37 with a gap of 4 before the
    // label. The square custom view uses its larger side for both: 80 + 40 = 120. The minimum size
    // raises the width to 150 but keeps the height at 60, which is already above 50.
    struct Case {
        const char* name;
        int mode;
        const char* label;
        bool square;
        CGSize minSize;
        CGSize box;
    } cases[] = {
        {"text only", ProgressHUDModeText, "Loading", false, {0, 0}, {68 + 40, 20 + 40}},
        {"indicator and label", ProgressHUDModeDeterminate, "Loading", false, {0, 0}, {68 + 40, 37 + 4 + 20 + 40}},
        {"indicator alone", ProgressHUDModeDeterminate, "", false, {0, 0}, {37 + 40, 37 + 40}},
        {"square", ProgressHUDModeCustomView, "", true, {0, 0}, {120, 120}},
        {"not square", ProgressHUDModeCustomView, "", false, {0, 0}, {120, 80}},
        {"minimum size", ProgressHUDModeText, "Loading", false, {150, 50}, {150, 60}},
    };
    for (const auto& c : cases) {
        rt::Ref<ProgressHUD> hud = overlay();
        hud->setCustomView(custom.get());
        hud->setMode(c.mode);
        hud->setLabelText(c.label);
        hud->setSquare(c.square);
        hud->setMinSize(c.minSize);
        hud->layoutIfNeeded();
        EXPECT_EQ(hud->size(), c.box) << c.name;
        hud->removeFromSuperview();
    }

    // Where the parts go: text only has no padding above the label.
    rt::Ref<ProgressHUD> hud = overlay();
    hud->setMode(ProgressHUDModeText);
    hud->setLabelText("Loading");
    hud->setYOffset(-10);
    hud->layoutIfNeeded();
    // Label x is (320 - 68) / 2 = 126; y is the box top (480 - 60) / 2 = 210, plus the 20 margin,
    // plus the -10 offset.
    EXPECT_EQ(hud->label()->frame(), CGRectMake(126, 210 + 20 - 10, 68, 20));
    EXPECT_EQ(hud->frame(), host->bounds()) << "covers the host";

    // With an indicator: indicator, 4, label, 4, details.
    hud->setMode(ProgressHUDModeDeterminate);
    hud->setDetailsLabelText("Please wait");  // 11 × 7.2 = 79.2 → 80 wide, 14.4 → 15 high
    hud->setYOffset(0);
    hud->layoutIfNeeded();
    // 37 + 4 + 20 + 4 + 15 + 40 = 120, so the box top is (480 - 120) / 2 = 180.
    const CGFloat total = 37 + 4 + 20 + 4 + 15 + 40;
    EXPECT_EQ(hud->size(), CGSizeMake(80 + 40, total));
    const CGFloat top = std::round((480 - total) / 2) + 20;
    EXPECT_EQ(hud->indicator()->frame(), CGRectMake(142, top, 37, 37));  // round(141.5) = 142
    EXPECT_EQ(hud->label()->frame().origin.y, top + 37 + 4);
    // The details label is the widest part, centred at (320 - 80) / 2 = 120.
    EXPECT_EQ(hud->detailsLabel()->frame(), CGRectMake(120, top + 37 + 4 + 20 + 4, 80, 15));
}

TEST_F(ProgressHUDTest, GraceTimeHidesQuickWorkYetTellsEverything) {
    rt::Ref<ProgressHUD> hud = overlay();
    rt::Ref<HudListener> listener = HudListener::alloc();
    hud->setDelegate(listener.get());
    // With a grace time of 1 s, the overlay appears only if the work is still running after 1 s.
    hud->setGraceTime(1.0);
    auto gate = std::make_shared<Gate>();
    int completions = 0;
    // The work blocks on the gate in a background queue; the shared_ptr keeps the gate alive for
    // as long as the block holds it.
    hud->showAnimatedWhileExecutingBlockOnQueueCompletionBlock(
        true, [gate] { gate->wait(); }, dispatch_queue_create("hud.work", nullptr), [&] { ++completions; });
    EXPECT_TRUE(hud->taskInProgress());
    clock.advance(0.5);
    // At 0.5 s the grace period has not ended, so the overlay is still invisible.
    EXPECT_EQ(hud->alpha(), 0);
    gate->open();
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return listener->hidden > 0; }));
    EXPECT_FALSE(hud->taskInProgress());
    clock.advance(1.0);  // the grace timer fires with the work over
    // Gives the main loop a pass so the grace timer's callback runs.
    tn_test::runMainLoopUntil([] { return true; });
    EXPECT_EQ(hud->alpha(), 0);
    // The timer found no task in progress, so no show was ever started.
    EXPECT_EQ(hud->showStarted(), nullptr) << "never shown";
    EXPECT_EQ(listener->hidden, 1);
    EXPECT_EQ(completions, 1);
}

TEST_F(ProgressHUDTest, MinimumShowTime) {
    struct Case {
        double hideAfter;
        double hiddenAfter;  // from the hide
    } cases[] = {{0.5, 1.5}, {3.0, 0}};
    for (const auto& c : cases) {
        rt::Ref<ProgressHUD> hud = overlay();
        hud->setMinShowTime(2.0);
        hud->show(false);
        EXPECT_EQ(hud->alpha(), 1);
        clock.advance(c.hideAfter);
        hud->hide(false);
        if (c.hiddenAfter > 0) {
            EXPECT_EQ(hud->alpha(), 1) << c.hideAfter;
            // Checks 0.01 s before and 0.01 s after the 1.5 s deadline.
            clock.advance(c.hiddenAfter - 0.01);
            EXPECT_EQ(hud->alpha(), 1) << c.hideAfter;
            clock.advance(0.02);
        }
        EXPECT_EQ(hud->alpha(), 0) << c.hideAfter;
        EXPECT_EQ(hud->superview(), host.get()) << "stays without removeFromSuperViewOnHide";
        hud->removeFromSuperview();
    }
}

TEST_F(ProgressHUDTest, AnimatedHideEndsAtNearlyZeroThenZero) {
    for (bool removes : {false, true}) {
        rt::Ref<ProgressHUD> hud = overlay();
        hud->setLabelText("Saved");
        hud->setRemoveFromSuperViewOnHide(removes);
        hud->show(true);
        // 0.35 s is enough for the show animation to finish.
        clock.advance(0.35);
        EXPECT_EQ(hud->presentationAlpha(), 1);
        hud->hide(true);
        // Once the completion runs, the alpha then drops to exactly 0.
        EXPECT_NEAR(hud->alpha(), 0.02, 1e-6) << "the animation's end value";
        clock.advance(0.35);
        ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return hud->alpha() == 0; }));
        EXPECT_EQ(hud->superview() != nullptr, !removes);
        if (!removes) {
            // Left in place fully transparent, it takes no touches.
            tn_test::Finger finger(window.get(), {160, 240});
            // The touch at the centre reaches the host; the overlay at alpha 0 is skipped by hit
            // testing.
            EXPECT_EQ(finger.view(), host.get());
            finger.lift();
            hud->removeFromSuperview();
        }
    }
}

TEST_F(ProgressHUDTest, HostsOverlaysAreFoundAndHiddenTogether) {
    rt::Ref<ProgressHUD> first = ProgressHUD::showHUDAddedToAnimated(host.get(), false);
    rt::Ref<ProgressHUD> second = ProgressHUD::showHUDAddedToAnimated(host.get(), false);
    // A plain view added between the overlays must not be counted as one.
    host->addSubview(UIView::make(CGRectMake(0, 0, 10, 10)).get());
    rt::Ref<ProgressHUD> third = ProgressHUD::showHUDAddedToAnimated(host.get(), true);
    // HUDForView returns the most recently added overlay.
    EXPECT_EQ(ProgressHUD::HUDForView(host.get()), third.get());
    EXPECT_EQ(ProgressHUD::allHUDsForView(host.get()).size(), 3u);
    EXPECT_EQ(ProgressHUD::allHUDsForView(window.get()).size(), 0u) << "direct subviews only";
    EXPECT_FALSE(ProgressHUD::hideHUDForViewAnimated(window.get(), false));

    // Returns the number of overlays hidden; each is also removed from the host, leaving only the
    // plain view.
    EXPECT_EQ(ProgressHUD::hideAllHUDsForViewAnimated(host.get(), false), 3u);
    EXPECT_EQ(ProgressHUD::HUDForView(host.get()), nullptr);
    EXPECT_EQ(host->subviews().size(), 1u);
}

TEST_F(ProgressHUDTest, ShownAgainAfterWorkCarriesOneIndicator) {
    rt::Ref<ProgressHUD> hud = overlay();
    rt::Ref<HudListener> listener = HudListener::alloc();
    hud->setDelegate(listener.get());
    // The empty block finishes at once, so the hide follows straight after.
    hud->showAnimatedWhileExecutingBlock(false, [] {});
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return listener->hidden == 1; }));
    EXPECT_EQ(hud->indicator(), nullptr) << "cleanUp lets the indicator go";
    EXPECT_EQ(spinnersIn(hud.get()), 0u) << "and the hide takes it out";

    // Showing again in indeterminate mode creates exactly one new spinner.
    hud->setMode(ProgressHUDModeIndeterminate);
    hud->show(false);
    EXPECT_EQ(spinnersIn(hud.get()), 1u);
    EXPECT_NE(hud->indicator(), nullptr);
}

// The end of the work lets the indicator go, and the hide takes a spinner out; a custom view is
// the caller's own and stays, so the overlay shown again shows it.
TEST_F(ProgressHUDTest, ACustomViewStaysForTheNextShow) {
    rt::Ref<ProgressHUD> hud = overlay();
    rt::Ref<HudListener> listener = HudListener::alloc();
    hud->setDelegate(listener.get());
    rt::Ref<UIView> check = UIView::make(CGRectMake(0, 0, 40, 30));
    hud->setCustomView(check.get());
    hud->setMode(ProgressHUDModeCustomView);
    hud->showAnimatedWhileExecutingBlock(false, [] {});
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return listener->hidden == 1; }));
    // The custom view is still a subview after the hide.
    EXPECT_EQ(check->superview(), hud.get());

    hud->show(false);
    hud->layoutIfNeeded();
    EXPECT_EQ(hud->indicator(), check);
    EXPECT_EQ(hud->size(), CGSizeMake(40 + 40, 30 + 40)) << "the box holds it";
    // Centred in the host: (320 - 40) / 2 = 140 and (480 - 30) / 2 = 225.
    EXPECT_EQ(check->frame(), CGRectMake(140, 225, 40, 30)) << "in the middle of the host";

    // A change of mode afterwards takes it out like any indicator.
    hud->setMode(ProgressHUDModeIndeterminate);
    // The indicator swap is waited for through the main loop.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return spinnersIn(hud.get()) == 1; }));
    EXPECT_EQ(check->superview(), nullptr);
}

TEST_F(ProgressHUDTest, TheSelectorFormRunsOnADetachedThread) {
    rt::Ref<ProgressHUD> hud = overlay();
    rt::Ref<HudListener> listener = HudListener::alloc();
    hud->setDelegate(listener.get());
    rt::Ref<NSMutableArray> seen = NSMutableArray::array();
    // Sends addObject: with "done" to seen on a detached thread; after the hide, exactly one
    // object has been added.
    hud->showWhileExecutingOnTargetWithObjectAnimated(rt::Sel<void(NSObject*)>("addObject:"), seen.get(),
                                                      NSString::with("done").get(), false);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return listener->hidden == 1; }));
    EXPECT_EQ(seen->count(), 1u);
    EXPECT_EQ(hud->alpha(), 0);
}

TEST_F(ProgressHUDTest, ChangesFromAnotherThreadReachTheMainThread) {
    rt::Ref<ProgressHUD> hud = overlay();
    // The stored text changes at once, but the label itself only updates once the main loop runs.
    std::thread([&] { hud->setLabelText("From a worker"); }).join();
    EXPECT_EQ(hud->labelText(), "From a worker");
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return hud->label()->text() == "From a worker"; }));

    // An overlay released before its change arrives is left alone.
    rt::Ref<ProgressHUD> shortLived = ProgressHUD::alloc();
    // This overlay is created with no host view.
    shortLived->initWithView(nullptr);
    std::thread([&] { shortLived->setMode(ProgressHUDModeDeterminate); }).join();
    // Releases the overlay before its queued change reaches the main thread.
    shortLived = nullptr;
    bool drained = false;
    // This block is queued after the change, so once it has run, the pending change has been
    // drained.
    dispatch_async(dispatch_get_main_queue(), [&] { drained = true; });
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return drained; }));
}

TEST_F(ProgressHUDTest, ProgressFillsAQuarterWithoutALayout) {
    rt::Ref<ProgressHUD> hud = overlay();
    hud->setMode(ProgressHUDModeDeterminate);
    hud->show(false);
    hud->layoutIfNeeded();
    // Setting progress only redraws the indicator, with no layout pass.
    hud->setProgress(0.25);
    EXPECT_FALSE(hud->layer()->needsLayout()) << "progress asks for no layout";
    // In determinate mode the indicator is a RoundProgressView, so the static cast is sound here.
    auto* round = static_cast<RoundProgressView*>(hud->indicator().get());
    EXPECT_FLOAT_EQ(round->progress(), 0.25f);
    rt::Ref<UIImage> image = round->snapshotImage();
    tn_test::writePNG(image.get(), "progress-pie-quarter");
    // A quarter of progress fills only the top-right quadrant around the centre (18.5, 18.5).
    EXPECT_TRUE(tn_test::near(tn_test::pixelAt(image.get(), 26, 10), tn_test::kWhite, 8)) << "top right";
    EXPECT_LT(tn_test::pixelAt(image.get(), 10, 10).a, 60) << "top left";
    EXPECT_LT(tn_test::pixelAt(image.get(), 26, 26).a, 60) << "bottom right";
}

TEST_F(ProgressHUDTest, RingAndClearBand) {
    rt::Ref<RoundProgressView> ring = RoundProgressView::alloc();
    ring->init();
    ring->setAnnular(true);
    ring->setProgress(0.5);
    rt::Ref<UIImage> ringImage = ring->snapshotImage();
    tn_test::writePNG(ringImage.get(), "progress-ring-half");
    // Radius 16 around (18.5, 18.5), 5 wide: the right half bright, the left half faint.
    EXPECT_GT(tn_test::pixelAt(ringImage.get(), 34, 18).a, 200);
    RGBA left = tn_test::pixelAt(ringImage.get(), 2, 18);
    EXPECT_GT(left.a, 10);
    EXPECT_LT(left.a, 60);
    // The ring leaves the centre fully transparent.
    EXPECT_EQ(tn_test::pixelAt(ringImage.get(), 18, 18).a, 0) << "nothing in the middle";

    rt::Ref<RoundProgressView> band = RoundProgressView::alloc();
    band->initWithColor(UIColor::redColor());
    band->setFrame(CGRectMake(0, 0, 37, 37));
    band->setProgress(0.25);
    rt::Ref<UIImage> bandImage = band->snapshotImage();
    tn_test::writePNG(bandImage.get(), "progress-band-quarter");
    // The sector's outer 3 points stay red; inside them the clear blend mode took the pie out.
    const CGFloat c = 18.5, d = 15 / std::sqrt(2.0), inner = 7 / std::sqrt(2.0);
    EXPECT_TRUE(tn_test::near(tn_test::pixelAt(bandImage.get(), c + d, c - d), tn_test::kRed, 10));
    EXPECT_EQ(tn_test::pixelAt(bandImage.get(), c + inner, c - inner).a, 0);
    EXPECT_EQ(tn_test::pixelAt(bandImage.get(), c - d, c - d).a, 0) << "outside the sector";
}

TEST_F(ProgressHUDTest, BoxCornersAndDimmedBackground) {
    rt::Ref<ProgressHUD> hud = overlay();
    hud->setMode(ProgressHUDModeText);
    hud->setLabelText("Loading");
    hud->setDimBackground(true);
    hud->show(false);
    rt::Ref<UIImage> image = hud->snapshotImage();
    tn_test::writePNG(image.get(), "progress-overlay-dimmed");
    // The box is 108 × 60 at (106, 210).
    RGBA inside = tn_test::pixelAt(image.get(), 109, 240);
    EXPECT_NEAR(inside.a, 204, 12) << inside;
    EXPECT_LT(inside.r, 10);
    RGBA corner = tn_test::pixelAt(image.get(), 106, 210);
    EXPECT_LT(corner.a, 80) << "the rounded corner leaves the dimming only: " << corner;
    RGBA far = tn_test::pixelAt(image.get(), 2, 2);
    // The dimming grows with distance from the centre (160, 240); at (2, 2) the distance is
    // hypot(158, 238), and the expectation scales it by 0.75 × 255 / 320.
    EXPECT_NEAR(far.a, 0.75 * 255 * std::hypot(158.0, 238.0) / 320, 15) << far;

    // A colour replaces the opacity's black.
    hud->setDimBackground(false);
    hud->setColor(UIColor::blueColor());
    // The new colour only appears after a redraw.
    hud->setNeedsDisplay();
    RGBA blue = tn_test::pixelAt(hud->snapshotImage().get(), 109, 240);
    EXPECT_TRUE(tn_test::near(blue, tn_test::kBlue, 4)) << blue;
}

TEST_F(ProgressHUDTest, AWindowsOverlayTurnsWithTheInterface) {
    UIApplication* app = UIApplication::sharedApplication();
    rt::Ref<ProgressHUD> onWindow = ProgressHUD::alloc();
    // initWithWindow makes the overlay follow the interface orientation, unlike one created for a
    // view.
    onWindow->initWithWindow(window.get());
    window->addSubview(onWindow.get());
    rt::Ref<ProgressHUD> onView = overlay();
    EXPECT_TRUE(CGAffineTransformIsIdentity(onWindow->transform())) << "portrait";

    // Both the status-bar and the device orientation changes are raised; together they turn the
    // window's overlay by a quarter turn.
    app->raiseStatusBarOrientationChange(UIInterfaceOrientationLandscapeRight);
    UIDevice::currentDevice()->raiseOrientationChange(UIDeviceOrientationLandscapeLeft);
    const CGAffineTransform quarter = CGAffineTransformMakeRotation(M_PI / 2);
    EXPECT_NEAR(onWindow->transform().b, quarter.b, 1e-9);
    EXPECT_NEAR(onWindow->transform().a, quarter.a, 1e-9);
    // The overlay's bounds are swapped to 480 × 320 to match the turned host.
    EXPECT_EQ(onWindow->bounds().size, CGSizeMake(480, 320)) << "the host's bounds turned";
    EXPECT_TRUE(CGAffineTransformIsIdentity(onView->transform())) << "a view's overlay only follows its host";
    EXPECT_EQ(onView->bounds(), host->bounds());

    app->raiseStatusBarOrientationChange(UIInterfaceOrientationPortrait);
    UIDevice::currentDevice()->raiseOrientationChange(UIDeviceOrientationPortrait);
    EXPECT_TRUE(CGAffineTransformIsIdentity(onWindow->transform()));
    EXPECT_EQ(onWindow->bounds().size, CGSizeMake(320, 480));
    onWindow->removeFromSuperview();
}
