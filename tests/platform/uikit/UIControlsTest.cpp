// The small controls and bars: slider, switch, page control, progress view, activity indicator,
// toolbar.
#include "UIKitTesting.h"

#include "platform/runtime/Runtime.h"
#include "platform/uikit/HeadlessDriver.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using tn_test::ActionLog;
using tn_test::Finger;
using tn_test::near;
using tn_test::pixelAt;
using tn_test::RGBA;
using Log = std::vector<std::string>;

namespace {

size_t count(const Log& log, const std::string& name) { return size_t(std::count(log.begin(), log.end(), name)); }

// Counts its drawings.
class CountingIndicator : public UIActivityIndicatorView {
    TN_DECLARE_CLASS(CountingIndicator, UIActivityIndicatorView)
public:
    // Counts before drawing through the base class, so the wheel looks the same while
    // SpinsOnTheClock compares the count before and after a clock step.
    void drawRect(CGRect rect) override {
        ++draws;
        UIActivityIndicatorView::drawRect(rect);
    }
    int draws = 0;
};

}  // namespace

// Registers the override under the drawRect selector, the entry through which the counting test
// expects drawing to reach it.
TN_DEFINE_CLASS(CountingIndicator) { b.method<&CountingIndicator::drawRect>(UIViewSel::drawRect); }

class UISliderTest : public tn_test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The slider spans window x 20…300 and y 100…123, and its 23-point height matches the
        // 23-by-23 thumb checked below.
        slider = UIView::make<UISlider>(CGRectMake(20, 100, 280, 23));
        slider->setMinimumValue(0);
        slider->setMaximumValue(100);
        window->addSubview(slider.get());
        log = ActionLog::alloc();
        // A fresh log per test records, in order, each control event name the slider sends.
        log->watch(slider.get());
    }
    rt::Ref<UISlider> slider;
    rt::Ref<ActionLog> log;
};

TEST_F(UISliderTest, DraggingTheThumbSetsTheValue) {
    // dragSlider returns the value reached; 50 of the 0…100 range is asked for and half a point of
    // error is allowed.
    EXPECT_NEAR(tn_test::dragSlider(slider.get(), 50), 50, 0.5);
    EXPECT_EQ(count(log->names, "valueChanged:"), 4u) << "continuous: at every move";
    EXPECT_EQ(log->names.front(), "touchDown:");
    EXPECT_EQ(log->names.back(), "upInside:");
    // The thumb sits where the value says, the minimum track up to its middle.
    CGRect thumb = slider->thumbRectForBoundsTrackRectValue(slider->bounds(), slider->trackRectForBounds(slider->bounds()),
                                                            slider->value());
    EXPECT_EQ(thumb.size, CGSizeMake(23, 23));
    // 50 of 0…100 is halfway, and the bounds are slider-local, so the thumb's centre sits at half
    // of 280, that is 140.
    EXPECT_NEAR(CGRectGetMidX(thumb), 140, 1);

    // Not continuous: one value change when the finger lifts.
    log->names.clear();
    slider->setContinuous(false);
    EXPECT_NEAR(tn_test::dragSlider(slider.get(), 100), 100, 0.01);
    EXPECT_EQ(count(log->names, "valueChanged:"), 1u);
    EXPECT_EQ(log->names.back(), "upInside:");
    // The second-to-last entry is checked so the one value change must come before upInside:, not
    // after it.
    EXPECT_EQ(log->names[log->names.size() - 2], "valueChanged:");

    // A touch on the track away from the thumb moves nothing.
    log->names.clear();
    // The value is 100 now, so the thumb sits at the track's right end. (40, 111) is 20 points
    // into the slider and halfway down its 23 points: on the track, but far from the thumb.
    Finger finger(window.get(), {40, 111});
    finger.moveBy(30, 0);
    finger.lift();
    EXPECT_EQ(slider->value(), 100);
    EXPECT_EQ(count(log->names, "valueChanged:"), 0u);
}

TEST_F(UISliderTest, ValuesStayInTheRangeAndImagesSetTheLook) {
    // Out-of-range values are clamped to the current minimum and maximum rather than rejected.
    slider->setValue(150);
    EXPECT_EQ(slider->value(), 100);
    slider->setValue(-3);
    EXPECT_EQ(slider->value(), 0);
    // Raising the minimum above the current value 0 pulls the value up to the new minimum, 10.
    slider->setMinimumValue(10);
    EXPECT_EQ(slider->value(), 10);
    EXPECT_TRUE(log->names.empty()) << "setting the value by code sends nothing";

    // 11-point images with 5-point caps on each side leave a 1-point middle that stretches along
    // the track, so each part is one colour over its whole length.
    rt::Ref<UIImage> fill = tn_test::solidImage(11, 9, UIColor::redColor())->resizableImageWithCapInsets(UIEdgeInsetsMake(0, 5, 0, 5));
    rt::Ref<UIImage> empty = tn_test::solidImage(11, 9, UIColor::greenColor())->resizableImageWithCapInsets(UIEdgeInsetsMake(0, 5, 0, 5));
    slider->setThumbImageForState(tn_test::solidImage(30, 30, UIColor::blueColor()).get(), UIControlStateNormal);
    slider->setMinimumTrackImageForState(fill.get(), UIControlStateNormal);
    slider->setMaximumTrackImageForState(empty.get(), UIControlStateNormal);
    // (55 − 10) / (100 − 10) = 0.5, so the thumb centres at 140 in the slider, 160 in the window,
    // which is the pixel sampled for blue.
    slider->setValue(55);  // halfway through 10…100
    // Layout is forced before the snapshot so the thumb and track images are placed for the new
    // value.
    slider->layoutIfNeeded();
    rt::Ref<UIImage> shot = window->snapshotImage();
    // y 111 is the slider's vertical middle; x 30 is 10 points in from its left edge and x 290 is
    // 10 points short of its right.
    EXPECT_TRUE(near(pixelAt(shot.get(), 30, 111), tn_test::kRed)) << "left of the thumb";
    EXPECT_TRUE(near(pixelAt(shot.get(), 290, 111), tn_test::kGreen)) << "right of the thumb";
    EXPECT_TRUE(near(pixelAt(shot.get(), 160, 111), tn_test::kBlue)) << "the thumb in the middle";
}

class UISwitchTest : public tn_test::WindowTest {
protected:
    // The switch animates its knob and track, and with a manual clock they move only when the test
    // advances it.
    tn_test::ManualClock clock;
};

TEST_F(UISwitchTest, ATapFlipsItAndSetOnSendsNothing) {
    // The 10-by-10 frame asked for is replaced by the switch's fixed 79-by-27 size, keeping the
    // origin.
    auto toggle = UIView::make<UISwitch>(CGRectMake(100, 100, 10, 10));
    window->addSubview(toggle.get());
    EXPECT_EQ(toggle->frame(), CGRectMake(100, 100, 79, 27)) << "the platform's size";
    auto log = ActionLog::alloc();
    log->watch(toggle.get());
    ASSERT_TRUE(tn_test::tapControl(toggle.get()));
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(log->names, (Log{"touchDown:", "valueChanged:", "upInside:"}));
    // 0.3 s lets the turn-on animation finish before the snapshot; (110, 113) is 10 points into
    // the switch at its vertical middle.
    clock.advance(0.3);
    rt::Ref<UIImage> on = window->snapshotImage();
    EXPECT_TRUE(near(pixelAt(on.get(), 110, 113), RGBA{0, 128, 235, 255}, 4)) << "the on tint fills the track";

    // Setting the state by code sends no valueChanged:, so the count stays at the tap's one. The
    // snapshot that follows needs no clock advance.
    toggle->setOn(false);
    EXPECT_EQ(count(log->names, "valueChanged:"), 1u);
    rt::Ref<UIImage> off = window->snapshotImage();
    // x 170 is 70 points into the 79-point switch, on the part of the track the off colour fills.
    EXPECT_TRUE(near(pixelAt(off.get(), 170, 113), RGBA{237, 237, 237, 255}, 4));

    // A drag to the right side and back left: the side where the finger lifts wins.
    Finger finger(window.get(), {110, 113});
    // The finger went down on the left half (x 110); it crosses to the right half (170), then
    // lifts back on the left (120).
    finger.moveTo({170, 113});
    finger.moveTo({120, 113});
    finger.lift();
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(count(log->names, "valueChanged:"), 1u) << "no change, no event";
}

TEST_F(UISwitchTest, AnimatedChangesSlideTheKnobOnTheClock) {
    // A zero frame still gets the switch's own size.
    auto toggle = UIView::make<UISwitch>(CGRectMake(0, 0, 0, 0));
    window->addSubview(toggle.get());
    // The knob is taken as the switch's first subview; its model frame and its presentation frame
    // are compared.
    UIView* knob = toggle->subviews().front().get();
    CGFloat left = knob->frame().origin.x;
    toggle->setOnAnimated(true, true);
    // The model frame jumps to the on position at once; only the presentation frame moves with the
    // clock.
    CGFloat right = knob->frame().origin.x;
    EXPECT_GT(right, left);
    EXPECT_EQ(knob->presentationFrame().origin.x, left);
    // After 0.1 s the knob is part of the way across, and after 0.3 s in all it has arrived, so
    // the slide takes more than 0.1 s and at most 0.3 s.
    clock.advance(0.1);
    EXPECT_GT(knob->presentationFrame().origin.x, left);
    EXPECT_LT(knob->presentationFrame().origin.x, right);
    clock.advance(0.2);
    EXPECT_EQ(knob->presentationFrame().origin.x, right);
}

class UIPageControlTest : public tn_test::WindowTest {};

TEST_F(UIPageControlTest, TapsTurnPagesWithinTheRange) {
    // The control spans window y 400…436, so taps at y 418 hit its middle.
    auto pages = UIView::make<UIPageControl>(CGRectMake(0, 400, 320, 36));
    pages->setNumberOfPages(5);
    // Page 7 is past the last of pages 0…4, so it is clamped to 4.
    pages->setCurrentPage(7);
    EXPECT_EQ(pages->currentPage(), 4) << "kept within the pages";
    pages->setCurrentPage(2);
    window->addSubview(pages.get());
    auto log = ActionLog::alloc();
    log->watch(pages.get());
    struct Tap {
        CGFloat x;
        NSInteger page;
        bool changed;
    };
    // The pages start at 2. Taps right of centre (x 250) step forward and taps left (x 40) step
    // back: 3, then 4, then 4 again with no event at the last page, then 3, then 2.
    const Tap taps[] = {{250, 3, true}, {250, 4, true}, {250, 4, false}, {40, 3, true}, {40, 2, true}};
    for (const Tap& t : taps) {
        size_t before = count(log->names, "valueChanged:");
        window->raiseTap({t.x, 418});
        EXPECT_EQ(pages->currentPage(), t.page);
        // Counting from the tally before each tap checks every tap's event on its own.
        EXPECT_EQ(count(log->names, "valueChanged:"), before + (t.changed ? 1 : 0));
    }
    // Deferred display: the dots wait for the owner.
    pages->setDefersCurrentPageDisplay(true);
    window->raiseTap({250, 418});
    EXPECT_EQ(pages->currentPage(), 3);
    EXPECT_EQ(pages->displayedPage(), 2);
    pages->updateCurrentPageDisplay();
    EXPECT_EQ(pages->displayedPage(), 3);
    // Five 7-point dots with four 9-point gaps: 35 + 36 = 71 wide, at the control's 36-point
    // height.
    EXPECT_EQ(pages->sizeForNumberOfPages(5), CGSizeMake(5 * 7 + 4 * 9, 36));

    // The lit dot is drawn at its place.
    window->setBackgroundColor(UIColor::blackColor());
    pages->setCurrentPageIndicatorTintColor(UIColor::redColor());
    rt::Ref<UIImage> shot = window->snapshotImage();
    // floor((320 − 71) / 2) = floor(124.5) = 124 is the first dot's left edge when the dots are
    // centred in the 320-point control.
    CGFloat first = std::floor((320 - pages->sizeForNumberOfPages(5).width) / 2);
    // Dots repeat every 16 points (7 wide plus a 9-point gap), so page 3's dot starts at 124 + 48
    // and its middle is 3 points further. Page 0's middle, at 127, must not be red.
    EXPECT_TRUE(near(pixelAt(shot.get(), first + 3 * 16 + 3, 418), tn_test::kRed, 10));
    EXPECT_FALSE(near(pixelAt(shot.get(), first + 3, 418), tn_test::kRed, 10));
}

class UIProgressViewTest : public tn_test::WindowTest {};

TEST_F(UIProgressViewTest, ShowsItsProgressWithinItsTrack) {
    auto bar = UIView::make<UIProgressView>(CGRectMake(10, 50, 300, 40));
    // The 40-point height asked for is replaced by 9; the 300-point width is kept, as the pixel
    // checks below assume.
    EXPECT_EQ(bar->frame().size.height, 9) << "the platform's height";
    struct Case {
        float set, kept;
    };
    // Progress is clamped to 0…1, and NaN is kept as 0.
    for (Case c : {Case{0.25f, 0.25f}, Case{1.5f, 1.0f}, Case{-1.0f, 0.0f}, Case{std::nanf(""), 0.0f}}) {
        bar->setProgress(c.set);
        EXPECT_EQ(bar->progress(), c.kept);
    }
    window->addSubview(bar.get());
    bar->setProgressTintColor(UIColor::redColor());
    bar->setTrackTintColor(UIColor::greenColor());
    // The snapshot follows with no clock advance and already shows half. x 100 is 90 points (30%)
    // into the bar and x 220 is 70%; y 54 is the middle of the 9-point bar at y 50.
    bar->setProgressAnimated(0.5f, true);
    rt::Ref<UIImage> shot = window->snapshotImage();
    EXPECT_TRUE(near(pixelAt(shot.get(), 100, 54), tn_test::kRed));
    EXPECT_TRUE(near(pixelAt(shot.get(), 220, 54), tn_test::kGreen));
}

class UIActivityIndicatorViewTest : public tn_test::WindowTest {
protected:
    // The wheel's steps follow this clock alone.
    tn_test::ManualClock clock;
};

TEST_F(UIActivityIndicatorViewTest, StylesSizesAndHidingWhenStopped) {
    struct Case {
        UIActivityIndicatorViewStyle style;
        CGFloat side;
    };
    // The large style is 37 points square; the white and gray styles are 20.
    for (Case c : {Case{UIActivityIndicatorViewStyleWhiteLarge, 37}, Case{UIActivityIndicatorViewStyleWhite, 20},
                   Case{UIActivityIndicatorViewStyleGray, 20}}) {
        rt::Ref<UIActivityIndicatorView> wheel = UIActivityIndicatorView::alloc();
        wheel->initWithActivityIndicatorStyle(c.style);
        EXPECT_EQ(wheel->frame().size, CGSizeMake(c.side, c.side));
        // A new indicator is stopped, and it hides because hidesWhenStopped is on from the start.
        EXPECT_TRUE(wheel->isHidden()) << "stopped and hiding";
        wheel->startAnimating();
        EXPECT_FALSE(wheel->isHidden());
        wheel->stopAnimating();
        EXPECT_TRUE(wheel->isHidden());
        // Turning hidesWhenStopped off while the wheel is stopped shows it at once.
        wheel->setHidesWhenStopped(false);
        EXPECT_FALSE(wheel->isHidden());
    }
}

TEST_F(UIActivityIndicatorViewTest, SpinsOnTheClock) {
    rt::Ref<CountingIndicator> wheel = CountingIndicator::alloc();
    wheel->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleGray);
    wheel->setFrame(CGRectMake(100, 100, 20, 20));
    wheel->setColor(UIColor::blackColor());
    window->addSubview(wheel.get());
    wheel->startAnimating();
    // This first snapshot does the initial drawing, so the count read next is the baseline for
    // stepping.
    window->snapshotImage();
    int draws = wheel->draws;
    EXPECT_EQ(wheel->animationStep(), 0);
    rt::Ref<UIImage> first = window->snapshotImage();
    // A quarter second at twelve steps a second moves the step from 0 to 3.
    clock.advance(3.0 / 12);
    EXPECT_EQ(wheel->animationStep(), 3);
    // The wheel centres at (110, 110). (110, 102) is near its top and (118, 110) near its right,
    // and three of twelve steps is a quarter turn, from top to right.
    rt::Ref<UIImage> later = window->snapshotImage();
    EXPECT_GT(wheel->draws, draws) << "each step redraws";
    // The bright spoke moved from the top to the right.
    EXPECT_LT(pixelAt(first.get(), 110, 102).r, pixelAt(later.get(), 110, 102).r);
    EXPECT_GT(pixelAt(first.get(), 118, 110).r, pixelAt(later.get(), 118, 110).r);
    // Nine more twelfths complete the second: twelve steps bring the step back to 0.
    clock.advance(9.0 / 12);
    EXPECT_EQ(wheel->animationStep(), 0) << "a turn a second";
    wheel->stopAnimating();
    int stoppedDraws = wheel->draws;
    clock.advance(1);
    window->snapshotImage();
    // One drawing is allowed for the stop itself; none may follow from the clock.
    EXPECT_LE(wheel->draws, stoppedDraws + 1) << "a stopped wheel does not tick";
}

// The wheel steps only where it can be seen. Out of a window, under a hidden or transparent
// view, or scrolled out of its clipping view, its timer stops at the next step and it asks for
// no frame (a screen host's change observer hears nothing); back where it shows, it steps again
// from the clock's step.
TEST_F(UIActivityIndicatorViewTest, StepsOnlyWhereItCanBeSeen) {
    // Counts the change notifications a screen host would get; reset before each twelfth of a
    // second.
    int told = 0;
    // Each change reported to the screen host increments told.
    CALayer::setChangeObserver([&] { ++told; }, UIScreen::mainScreen()->bounds());
    // The frames a second of the clock asks for, a host composing each step's.
    auto framesInASecond = [&] {
        int frames = 0;
        for (int i = 0; i < 12; ++i) {
            // Damage left from the last step is taken first, so told counts only what this twelfth
            // of a second changed.
            CALayer::takeScreenDamage();
            told = 0;
            clock.advance(1.0 / 12);
            frames += told;
        }
        // Taking the damage after the last step leaves none for the next check.
        CALayer::takeScreenDamage();
        return frames;
    };
    rt::Ref<UIView> box = UIView::make(CGRectMake(0, 40, 320, 100));
    // The box clips, so a wheel moved past its 100-point height is out of sight while still in the
    // window.
    box->setClipsToBounds(true);
    window->addSubview(box.get());
    rt::Ref<UIActivityIndicatorView> wheel = UIActivityIndicatorView::alloc();
    wheel->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleGray);
    // Box-local y 40…60 is inside the box. The clipping case moves the wheel to y 140, past the
    // box's bottom at 100.
    wheel->setFrame(CGRectMake(150, 40, 20, 20));
    box->addSubview(wheel.get());
    wheel->startAnimating();
    EXPECT_TRUE(wheel->isStepping());
    // Twelve steps a second; at least 11 of the 12 twelfths must report a change.
    EXPECT_GE(framesInASecond(), 11) << "a frame a step where it shows";

    struct Case {
        const char* what;
        std::function<void()> hide, show;
    };
    // Each pair hides the wheel one way and restores exactly what it changed, so the cases run one
    // after another on the same wheel.
    const Case cases[] = {
        {"out of the window", [&] { wheel->removeFromSuperview(); }, [&] { box->addSubview(wheel.get()); }},
        {"under a hidden view", [&] { box->setHidden(true); }, [&] { box->setHidden(false); }},
        {"under a transparent view", [&] { box->setAlpha(0); }, [&] { box->setAlpha(1); }},
        {"outside its clipping view", [&] { wheel->setFrame(CGRectMake(150, 140, 20, 20)); },
         [&] { wheel->setFrame(CGRectMake(150, 40, 20, 20)); }},
        {"in a hidden window", [&] { window->setHidden(true); }, [&] { window->makeKeyAndVisible(); }},
    };
    for (const Case& c : cases) {
        c.hide();
        EXPECT_EQ(framesInASecond(), 0) << c.what;
        EXPECT_FALSE(wheel->isStepping()) << c.what;
        c.show();
        // The screen is drawn again where it changed: the wheel with it.
        window->snapshotImage();
        // Stepping is checked after the redraw, not straight after show().
        EXPECT_TRUE(wheel->isStepping()) << c.what;
        // The step is read half a step in. A second later, twelve steps have passed and the same
        // step shows, so the count keeps to the clock rather than restarting when the wheel
        // resumed.
        clock.advance(1.0 / 24);
        int step = wheel->animationStep();
        EXPECT_GE(framesInASecond(), 11) << c.what;
        EXPECT_EQ(wheel->animationStep(), step) << "a turn a second, from the clock: " << c.what;
    }
    wheel->stopAnimating();
    // The observer lambda captures told by reference, and told ends with this test, so the
    // observer is removed before returning.
    CALayer::setChangeObserver(nullptr);
}

class UIToolbarTest : public tn_test::WindowTest {};

TEST_F(UIToolbarTest, FlexibleSpacesShareTheRoomAndItemsSendActions) {
    auto bar = UIView::make<UIToolbar>(CGRectMake(0, 436, 320, 44));
    window->addSubview(bar.get());
    auto target = ActionLog::alloc();
    // Makes a system item whose action, if it has one, goes to the shared ActionLog target.
    auto item = [&](UIBarButtonSystemItem system, rt::SEL action) {
        rt::Ref<UIBarButtonItem> i = UIBarButtonItem::alloc();
        i->initWithBarButtonSystemItemTargetAction(system, target.get(), action);
        return i;
    };
    rt::Ref<UIBarButtonItem> back = UIBarButtonItem::alloc();
    // The back item's action is dragInside, a name no tap in this test should log; its width is
    // fixed at 40.
    back->initWithTitleStyleTargetAction("Назад", UIBarButtonItemStylePlain, target.get(), ActionLog::dragInside);
    back->setWidth(40);
    auto flexible = item(UIBarButtonSystemItemFlexibleSpace, nullptr);
    auto refresh = item(UIBarButtonSystemItemRefresh, ActionLog::upInside);
    refresh->setWidth(27);
    auto fixed = item(UIBarButtonSystemItemFixedSpace, nullptr);
    fixed->setWidth(20);
    rt::Ref<UIActivityIndicatorView> spinner = UIActivityIndicatorView::alloc();
    spinner->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleWhite);
    rt::Ref<UIBarButtonItem> custom = UIBarButtonItem::alloc();
    custom->initWithCustomView(spinner.get());
    // Left to right: back (40), flexible space, refresh (27), fixed space (20), spinner (20).
    bar->setItems({back, flexible, refresh, fixed, custom});

    // A flexible space has no view of its own, and a custom item's view is the view it was given.
    EXPECT_EQ(bar->viewForItem(flexible.get()), nullptr);
    EXPECT_EQ(bar->viewForItem(custom.get()), spinner.get());
    UIView* backView = bar->viewForItem(back.get());
    UIView* refreshView = bar->viewForItem(refresh.get());
    ASSERT_TRUE(backView && refreshView);
    // 6 + 40, the flexible space, 27, 20 and the 20-point spinner at the right edge, gaps of 10.
    EXPECT_EQ(backView->frame().origin.x, 6);
    EXPECT_EQ(CGRectGetMaxX(spinner->frame()), 320 - 6);
    // From the right: 320 − 6 margin − 20 spinner − 10 gap − 20 fixed − 10 gap − 27 refresh = 227.
    // The flexible space takes what is left between back and refresh.
    EXPECT_EQ(refreshView->frame().origin.x, 320 - 6 - 20 - 10 - 20 - 10 - 27);
    // (44 − 20) / 2 = 12.
    EXPECT_EQ(spinner->frame().origin.y, 12) << "centred on the bar";

    ASSERT_TRUE(tn_test::tapView(refreshView));
    EXPECT_EQ(target->names, (Log{"upInside:"}));
    // The sender is the item, not its view. lastSender is weak and is locked to compare.
    EXPECT_EQ(target->lastSender.lock().get(), refresh.get());
    back->setEnabled(false);
    // After back is disabled, the items are set again with the last two dropped.
    bar->setItems({back, flexible, refresh});
    EXPECT_FALSE(tn_test::tapView(bar->viewForItem(back.get()))) << "a disabled item takes no taps";
    EXPECT_EQ(target->names.size(), 1u);
}
