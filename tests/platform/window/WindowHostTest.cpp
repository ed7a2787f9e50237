// The window host on a real X display: frames where the geometry says, only when something
// changed, animations on the program's clock; the mouse as a finger; the wheel; the status bar;
// the application's lifecycle from the window's focus and minimising.
#include "WindowTesting.h"

#include "platform/dispatch/Clock.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSValue.h"
#include "platform/foundation/url/NetworkActivityIndicator.h"
#include "platform/graphics/CABasicAnimation.h"
#include "platform/graphics/CAShapeLayer.h"
#include "platform/graphics/CATransaction.h"
#include "platform/web/UIWebView.h"
#include "platform/window/ScreenCompositor.h"
#include "platform/window/StatusBar.h"

#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>
#include <functional>

namespace {

using tn_test::near;
using tn_test::TouchRecorderView;

// Manual time for the application; the display keeps its own real time.
class WindowHostFrameTest : public tn_test::WindowHostTest {
protected:
    void SetUp() override {
        clock = std::make_unique<tn_test::ManualClock>(1'300'000'000.0);
        WindowHostTest::SetUp();
    }
    void TearDown() override {
        WindowHostTest::TearDown();
        clock.reset();
    }
    // Until whatever composed the first frames (the window coming, a list's indicators) has
    // ended and no frame is asked for.
    bool firstFramesOver() {
        clock->advance(2);
        bool over = waitFor([&] { return !host->isFrameRequested(); });
        drainEvents();
        return over;
    }
    // How many pixels of what the window shows now (the kept rest of the last frames and the
    // part composed again) a whole frame of the same state shows otherwise.
    int pixelsAWholeFrameChanges() {
        auto partly = screenshot();
        EXPECT_TRUE(composeWholeFrame());
        EXPECT_TRUE(CGRectEqualToRect(host->lastComposedArea(), UIScreen::mainScreen()->bounds()));
        auto whole = screenshot();
        int differing = 0;
        for (int y = 0; y < whole->height(); ++y)
            for (int x = 0; x < whole->width(); ++x) differing += partly->pixel(x, y) != whole->pixel(x, y);
        return differing;
    }
    std::unique_ptr<tn_test::ManualClock> clock;
};

// The return-key questions fields ask their delegate (by the key each field's return key reads),
// and the fields that ended editing on exit.
class ReturnRecorder : public NSObject {
    TN_DECLARE_CLASS(ReturnRecorder, NSObject)
public:
    static const rt::Sel<void(NSObject*)> endedOnExit;
    bool shouldReturn(UITextField* field) {
        asked.push_back(field->returnKeyType());
        return true;
    }
    void onEndedOnExit(NSObject* field) { exited.push_back(static_cast<UITextField*>(field)->returnKeyType()); }
    std::vector<UIReturnKeyType> asked, exited;
};
const rt::Sel<void(NSObject*)> ReturnRecorder::endedOnExit("endedOnExit:");

}  // namespace

TN_DEFINE_CLASS(ReturnRecorder) {
    b.adopt(UITextFieldDelegate::protocol());
    b.method<&ReturnRecorder::shouldReturn>(UITextFieldDelegate::textFieldShouldReturn);
    b.method<&ReturnRecorder::onEndedOnExit>(ReturnRecorder::endedOnExit);
}

namespace {

// A change, and a point it paints with the colour there.
struct ProbedChange {
    const char* what;
    std::function<void()> make;
    CGPoint probe;
    uint32_t colour;
};

rt::Ref<TouchRecorderView> recorder(UIView* parent, CGRect frame) {
    rt::Ref<TouchRecorderView> view = UIView::make<TouchRecorderView>(frame);
    view->setBackgroundColor(UIColor::whiteColor());
    parent->addSubview(view.get());
    return view;
}

TEST_F(WindowHostFrameTest, ClicksReachTheViewHitTestingPicksAtTheirPlace) {
    rt::Ref<UIWindow> window = showWindow(UIColor::whiteColor());
    auto back = recorder(window.get(), CGRectMake(0, 20, 320, 460));
    auto front = recorder(back.get(), CGRectMake(40, 60, 100, 100));
    // A view that takes no touches passes them to the one below it.
    rt::Ref<UIView> glass = UIView::make(CGRectMake(200, 200, 80, 80));
    glass->setUserInteractionEnabled(false);
    back->addSubview(glass.get());
    ASSERT_TRUE(waitForFrame());

    struct Case {
        CGPoint window;
        TouchRecorderView* view;
        CGPoint local;
    };
    const Case cases[] = {
        {{50, 90}, front.get(), {10, 10}},
        {{139, 179}, front.get(), {99, 99}},
        {{141, 181}, back.get(), {141, 161}},
        {{210, 230}, back.get(), {210, 210}},
    };
    for (const Case& c : cases) {
        back->touches.clear();
        front->touches.clear();
        click(c.window);
        ASSERT_TRUE(waitFor([&] { return c.view->touches.size() >= 2; })) << c.window.x << "," << c.window.y;
        EXPECT_EQ(c.view->phases(), (std::vector<std::string>{"began", "ended"}));
        for (const auto& t : c.view->touches) {
            EXPECT_EQ(t.point.x, c.local.x);
            EXPECT_EQ(t.point.y, c.local.y);
        }
        TouchRecorderView* other = c.view == front.get() ? back.get() : front.get();
        EXPECT_TRUE(other->touches.empty());
    }
}

TEST_F(WindowHostFrameTest, ADragGivesMovedTouchesAndALostGrabCancels) {
    rt::Ref<UIWindow> window = showWindow(UIColor::whiteColor());
    auto view = recorder(window.get(), CGRectMake(0, 20, 320, 460));
    ASSERT_TRUE(waitForFrame());

    movePointer({100, 100});
    pressButton();
    ASSERT_TRUE(waitFor([&] { return view->touches.size() == 1; }));
    for (CGPoint p : {CGPoint{110, 120}, CGPoint{150, 200}, CGPoint{400, 300}}) {
        size_t before = view->touches.size();
        movePointer(p);
        ASSERT_TRUE(waitFor([&] { return view->touches.size() > before; }));
    }
    releaseButton();
    ASSERT_TRUE(waitFor([&] { return !view->touches.empty() && view->touches.back().phase == "ended"; })) << testing::PrintToString(view->phases());
    std::vector<std::string> phases = view->phases();
    EXPECT_EQ(phases.front(), "began");
    EXPECT_GE(std::count(phases.begin(), phases.end(), "moved"), 3);
    // The finger stays with its view past the window's edge, as the pointer's grab does.
    EXPECT_EQ(view->touches.back().point.x, 400);
    EXPECT_EQ(view->touches.back().point.y, 280);
    EXPECT_EQ(view->touches.front().point.y, 80);

    // Another grab of the pointer while the finger is down: the touch is cancelled and the
    // release that follows is nobody's.
    view->touches.clear();
    movePointer({60, 60});
    pressButton();
    ASSERT_TRUE(waitFor([&] { return view->touches.size() == 1; }));
    GtkWidget* popup = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_resize(GTK_WINDOW(popup), 10, 10);
    gtk_widget_show(popup);
    gtk_grab_add(popup);
    EXPECT_TRUE(waitFor([&] { return view->touches.size() == 2; }));
    gtk_grab_remove(popup);
    gtk_widget_destroy(popup);
    releaseButton();
    movePointer({70, 70});
    drainEvents();
    EXPECT_EQ(view->phases(), (std::vector<std::string>{"began", "cancelled"}));
}

TEST_F(WindowHostFrameTest, TheWheelScrollsTheScrollViewUnderThePointerWithinItsRange) {
    rt::Ref<UIWindow> window = showWindow(UIColor::whiteColor());
    rt::Ref<UIScrollView> outer = UIView::make<UIScrollView>(CGRectMake(0, 20, 320, 460));
    outer->setContentSize(CGSizeMake(320, 1000));
    window->addSubview(outer.get());
    // A scroll view inside that moves only sideways: up and down go to the outer one.
    rt::Ref<UIScrollView> strip = UIView::make<UIScrollView>(CGRectMake(0, 100, 320, 80));
    strip->setContentSize(CGSizeMake(1000, 80));
    outer->addSubview(strip.get());
    ASSERT_TRUE(waitForFrame());

    struct Step {
        CGPoint at;
        int button;  // 4 up, 5 down, 6 left, 7 right
        int times;
        CGPoint outerOffset, stripOffset;
    };
    const Step steps[] = {
        {{160, 300}, 5, 3, {0, 120}, {0, 0}},
        {{160, 300}, 4, 10, {0, 0}, {0, 0}},
        // The strip sits at 120 in the window while the outer view is at its top.
        {{160, 150}, 7, 2, {0, 0}, {80, 0}},
        {{160, 150}, 5, 1, {0, 40}, {80, 0}},
        {{160, 300}, 5, 100, {0, 540}, {80, 0}},
    };
    for (const Step& s : steps) {
        movePointer(s.at);
        for (int i = 0; i < s.times; ++i) {
            pressButton(s.button);
            releaseButton(s.button);
        }
        EXPECT_TRUE(waitFor([&] { return outer->contentOffset() == s.outerOffset && strip->contentOffset() == s.stripOffset; }))
            << "button " << s.button << " at " << s.at.y << ": outer " << outer->contentOffset().y << ", strip "
            << strip->contentOffset().x;
    }
}

TEST_F(WindowHostFrameTest, TheWindowShowsTheViewTreeWhereTheGeometrySaysUnderTheStatusBar) {
    rt::Ref<UIWindow> window = showWindow(UIColor::whiteColor());
    rt::Ref<UIView> red = UIView::make(CGRectMake(20, 40, 100, 50));
    red->setBackgroundColor(UIColor::redColor());
    rt::Ref<UIView> blue = UIView::make(CGRectMake(10, 10, 20, 20));
    blue->setBackgroundColor(UIColor::blueColor());
    red->addSubview(blue.get());
    rt::Ref<UIView> faded = UIView::make(CGRectMake(200, 300, 50, 50));
    faded->setBackgroundColor(UIColor::blackColor());
    faded->setAlpha(0.5);
    window->addSubview(red.get());
    window->addSubview(faded.get());
    ASSERT_TRUE(waitForFrame());
    ASSERT_TRUE(waitForPixel({25, 45}, 0xff0000));

    auto shot = screenshot();
    ASSERT_TRUE(shot->valid());
    CGFloat scale = host->scale();
    EXPECT_EQ(shot->width(), int(320 * scale));
    EXPECT_EQ(shot->height(), int(480 * scale));
    shot->savePNG(std::string(TN_WINDOW_TEST_OUTPUT) + "/window-" + std::to_string(int(scale)) + "x.png");
    auto at = [&](CGFloat x, CGFloat y) { return shot->pixel(int(std::floor(x * scale)), int(std::floor(y * scale))); };
    EXPECT_TRUE(near(at(25, 45), 0xff0000));
    EXPECT_TRUE(near(at(35, 55), 0x0000ff));
    EXPECT_TRUE(near(at(225, 325), 0x808080, 3));
    EXPECT_TRUE(near(at(300, 400), 0xffffff));
    // The edges fall on whole pixels at the display's scale: crisp, no blend either side.
    int left = int(20 * scale), top = int(40 * scale);
    EXPECT_TRUE(near(shot->pixel(left, top + 4), 0xff0000, 0));
    EXPECT_TRUE(near(shot->pixel(left - 1, top + 4), 0xffffff, 0));
    EXPECT_TRUE(near(shot->pixel(left + 4, top - 1), 0xffffff, 0));

    // The status bar over the top 20 points: dark, with the time's light letters in its middle.
    for (CGFloat x : {2.0, 160.0 - 40, 318.0}) EXPECT_LT(at(x, 2) & 0xff, 0x70u) << x;
    bool letters = false;
    for (int x = int(140 * scale); x < int(180 * scale) && !letters; ++x)
        for (int y = int(4 * scale); y < int(16 * scale) && !letters; ++y) letters = (shot->pixel(x, y) & 0xff) > 0xc0;
    EXPECT_TRUE(letters);
    EXPECT_TRUE(near(at(10, 21), 0xffffff));
}

TEST_F(WindowHostFrameTest, AFrameIsMadeOnlyAfterAChange) {
    rt::Ref<UIWindow> window = showWindow(UIColor::whiteColor());
    rt::Ref<UIView> box = UIView::make(CGRectMake(50, 50, 60, 60));
    box->setBackgroundColor(UIColor::greenColor());
    window->addSubview(box.get());
    ASSERT_TRUE(waitForFrame());
    EXPECT_FALSE(host->isFrameRequested());

    // Each kind of change asks for one frame, which then shows it.
    const ProbedChange changes[] = {
        {"background", [&] { box->setBackgroundColor(UIColor::redColor()); }, {80, 80}, 0xff0000},
        {"move", [&] { box->setFrame(CGRectMake(150, 150, 60, 60)); }, {180, 180}, 0xff0000},
        {"hide", [&] { box->setHidden(true); }, {180, 180}, 0xffffff},
        {"layer", [&] {
             box->setHidden(false);
             box->layer()->setBorderWidth(10);
         },
         {152, 180}, 0x000000},
    };
    for (const ProbedChange& c : changes) {
        uint64_t before = host->framesComposed();
        c.make();
        EXPECT_TRUE(host->isFrameRequested()) << c.what;
        ASSERT_TRUE(waitForFrame()) << c.what;
        ASSERT_TRUE(runThroughClockFrame()) << c.what;
        EXPECT_EQ(host->framesComposed(), before + 1) << c.what;
        EXPECT_TRUE(waitForPixel(c.probe, c.colour)) << c.what;
        EXPECT_FALSE(host->isFrameRequested()) << c.what;
    }

    // A change made on the main loop, or a step of the program's clock (which runs the main
    // loop), may have its frame made at once by GTK's frame clock (on real time) before the
    // request can be seen: on a busy machine it often is. What counts is that a frame follows.
    auto frameFollows = [&](const std::function<void()>& change) {
        uint64_t before = host->framesComposed();
        change();
        return waitFor([&] { return host->framesComposed() > before && !host->isFrameRequested(); });
    };

    // The status bar's time: a frame when the program's clock turns the minute, not before.
    double now = rt::Clock::now();
    double toNextMinute = (std::floor(now / 60) + 1) * 60 - now;
    const uint64_t beforeTheMinute = host->framesComposed();
    clock->advance(toNextMinute - 0.5);
    EXPECT_FALSE(host->isFrameRequested());
    ASSERT_TRUE(runThroughClockFrame());
    EXPECT_EQ(host->framesComposed(), beforeTheMinute);
    ASSERT_TRUE(frameFollows([&] { clock->advance(0.5); }));

    // The activity indicator: a frame when it comes, one per step of its wheel, none once gone.
    ASSERT_TRUE(frameFollows([] { NetworkActivityIndicator::setVisible(true); }));
    ASSERT_TRUE(frameFollows([&] { clock->advance(1.0 / 12); }));
    ASSERT_TRUE(frameFollows([] { NetworkActivityIndicator::setVisible(false); }));
    const uint64_t gone = host->framesComposed();
    clock->advance(1.0 / 12);
    EXPECT_FALSE(host->isFrameRequested());
    ASSERT_TRUE(runThroughClockFrame());
    EXPECT_EQ(host->framesComposed(), gone);
}

// A frame composes again only the part of the screen that changed, and shows what composing the
// whole screen shows; a change of what cannot be seen asks for no frame.
TEST_F(WindowHostFrameTest, AChangeComposesItsPartOnlyAndOneThatCannotBeSeenNothing) {
    rt::Ref<UIWindow> window = showWindow(UIColor::whiteColor());
    rt::Ref<UILabel> label = UIView::make<UILabel>(CGRectMake(20, 100, 200, 30));
    label->setText("Ночной паром");
    window->addSubview(label.get());
    rt::Ref<UIView> box = UIView::make(CGRectMake(20, 150, 40, 40));
    box->setBackgroundColor(UIColor::greenColor());
    window->addSubview(box.get());
    // A list that clips, a row of it scrolled below its bottom; a hidden panel; a detached view.
    rt::Ref<UIScrollView> list = UIView::make<UIScrollView>(CGRectMake(0, 300, 320, 100));
    list->setContentSize(CGSizeMake(320, 1000));
    window->addSubview(list.get());
    rt::Ref<UIView> scrolledAway = UIView::make(CGRectMake(0, 500, 320, 44));
    list->addSubview(scrolledAway.get());
    rt::Ref<UIView> panel = UIView::make(CGRectMake(0, 200, 320, 80));
    panel->setHidden(true);
    window->addSubview(panel.get());
    rt::Ref<UILabel> underPanel = UIView::make<UILabel>(CGRectMake(10, 10, 200, 30));
    panel->addSubview(underPanel.get());
    rt::Ref<UIView> detached = UIView::make(CGRectMake(0, 0, 50, 50));
    ASSERT_TRUE(waitForFrame());
    ASSERT_TRUE(firstFramesOver());

    struct Unseen {
        const char* what;
        std::function<void()> change;
    };
    const Unseen unseen[] = {
        {"a row scrolled out of its list", [&] { scrolledAway->setBackgroundColor(UIColor::redColor()); }},
        {"a label under a hidden panel", [&] { underPanel->setText("Загрузка"); }},
        {"a view out of any window", [&] { detached->setBackgroundColor(UIColor::redColor()); }},
    };
    for (const Unseen& u : unseen) {
        uint64_t before = host->framesComposed();
        u.change();
        EXPECT_FALSE(host->isFrameRequested()) << u.what;
        ASSERT_TRUE(runThroughClockFrame()) << u.what;
        EXPECT_EQ(host->framesComposed(), before) << u.what;
    }

    struct Seen {
        const char* what;
        std::function<void()> change;
        CGRect part;
    };
    const Seen seen[] = {
        {"one label's text", [&] { label->setText("Песня дня"); }, CGRectMake(20, 100, 200, 30)},
        {"a move: where it was and where it goes", [&] { box->setFrame(CGRectMake(100, 170, 40, 40)); },
         CGRectMake(20, 150, 120, 60)},
    };
    for (const Seen& c : seen) {
        uint64_t before = host->framesComposed();
        c.change();
        EXPECT_TRUE(host->isFrameRequested()) << c.what;
        ASSERT_TRUE(waitForFrame()) << c.what;
        ASSERT_TRUE(runThroughClockFrame()) << c.what;
        EXPECT_EQ(host->framesComposed(), before + 1) << c.what;
        EXPECT_TRUE(CGRectEqualToRect(host->lastComposedArea(), c.part)) << c.what;
        // The kept rest and the part composed again make the picture a whole frame makes.
        EXPECT_EQ(pixelsAWholeFrameChanges(), 0) << c.what;
    }
    EXPECT_TRUE(near(screenshot()->pixel(int(120 * host->scale()), int(190 * host->scale())), 0x00ff00));
}

// GTK runs the window's frame clock for its own ends too: the window's style revalidated when the
// X server reports the focus leaving or the pointer crossing (at any moment, however late), ticks
// of its own. Those updates compose nothing; a change made while they run composes its one frame.
TEST_F(WindowHostFrameTest, TheFrameClockRunningForGtkAloneComposesNothing) {
    rt::Ref<UIWindow> window = showWindow(UIColor::whiteColor());
    rt::Ref<UIView> box = UIView::make(CGRectMake(50, 50, 60, 60));
    box->setBackgroundColor(UIColor::greenColor());
    window->addSubview(box.get());
    ASSERT_TRUE(waitForFrame());
    ASSERT_TRUE(firstFramesOver());
    GtkWidget* toplevel = host->window();
    GdkFrameClock* frameClock = gtk_widget_get_frame_clock(toplevel);
    // Connected after the host's own handler, so it runs after the host has seen the same update.
    int updates = 0;
    auto onClockUpdate = +[](GdkFrameClock*, gpointer count) { ++*static_cast<int*>(count); };
    gulong updateHandler = g_signal_connect(frameClock, "update", G_CALLBACK(onClockUpdate), &updates);

    struct OwnUpdate {
        const char* what;
        std::function<void()> act;
    };
    const OwnUpdate own[] = {
        {"the focus leaving", [&] { gtk_widget_set_state_flags(toplevel, GTK_STATE_FLAG_BACKDROP, FALSE); }},
        {"the focus coming back", [&] { gtk_widget_unset_state_flags(toplevel, GTK_STATE_FLAG_BACKDROP); }},
        {"the pointer entering",
         [&] { gtk_widget_set_state_flags(host->screenWidget(), GTK_STATE_FLAG_PRELIGHT, FALSE); }},
        {"the pointer leaving", [&] { gtk_widget_unset_state_flags(host->screenWidget(), GTK_STATE_FLAG_PRELIGHT); }},
    };
    for (const OwnUpdate& u : own) {
        uint64_t before = host->framesComposed();
        int updated = updates;
        u.act();
        EXPECT_FALSE(host->isFrameRequested()) << u.what;
        ASSERT_TRUE(waitFor([&] { return updates > updated; })) << u.what << ": no update of the frame clock";
        ASSERT_TRUE(runThroughClockFrame()) << u.what;
        EXPECT_EQ(host->framesComposed(), before) << u.what;
    }

    // A tick of GTK's own on every frame: the clock updates at each refresh.
    int ticks = 0;
    auto onTick = +[](GtkWidget*, GdkFrameClock*, gpointer count) -> gboolean {
        ++*static_cast<int*>(count);
        return G_SOURCE_CONTINUE;
    };
    guint tick = gtk_widget_add_tick_callback(toplevel, onTick, &ticks, nullptr);
    uint64_t before = host->framesComposed();
    ASSERT_TRUE(waitFor([&] { return ticks >= 3; }));
    EXPECT_EQ(host->framesComposed(), before);
    box->setBackgroundColor(UIColor::redColor());
    EXPECT_TRUE(host->isFrameRequested());
    ASSERT_TRUE(waitForFrame());
    const int ticked = ticks;
    ASSERT_TRUE(waitFor([&] { return ticks >= ticked + 3; }));
    EXPECT_EQ(host->framesComposed(), before + 1);
    EXPECT_TRUE(CGRectEqualToRect(host->lastComposedArea(), CGRectMake(50, 50, 60, 60)));
    EXPECT_TRUE(waitForPixel({80, 80}, 0xff0000));
    gtk_widget_remove_tick_callback(toplevel, tick);
    g_signal_handler_disconnect(frameClock, updateHandler);
}

// Changes that repaint beyond the changed layer's own place, or that change nothing of the
// layer's values: each asks for a frame, and that frame shows what a whole frame shows.
TEST_F(WindowHostFrameTest, AFrameComposesAllThatShadowsPathsAndKeptAnimationsRepaint) {
    rt::Ref<UIWindow> window = showWindow(UIColor::whiteColor());
    CALayer* screen = window->layer();
    auto layerAt = [&](CGRect frame, CGColor* colour) {
        rt::Ref<CALayer> layer = CALayer::layer();
        layer->setFrame(frame);
        layer->setBackgroundColor(colour);
        return layer;
    };
    auto blue = CGColor::createRGB(0, 0, 1, 1), red = CGColor::createRGB(1, 0, 0, 1);
    // A card whose whole tree casts its shadow (no shadow path) far down; a badge hangs out of it.
    rt::Ref<CALayer> card = layerAt(CGRectMake(20, 60, 120, 80), blue.get());
    card->setShadowOpacity(1);
    card->setShadowRadius(2);
    card->setShadowOffset({0, 24});
    rt::Ref<CALayer> badge = layerAt(CGRectMake(10, 70, 30, 30), red.get());
    card->addSublayer(badge.get());
    // A shape, and a shadow alone, drawn from paths that are later changed in place.
    rt::Ref<CGPath> outline = CGPath::createMutable();
    outline->addRect(CGRectMake(0, 0, 20, 20));
    rt::Ref<CAShapeLayer> shape = CAShapeLayer::layer();
    shape->setFrame(CGRectMake(20, 200, 100, 60));
    shape->setFillColor(CGColor::createRGB(0, 1, 0, 1).get());
    shape->setPath(outline.get());
    rt::Ref<CGPath> caster = CGPath::createMutable();
    caster->addRect(CGRectMake(0, 0, 20, 20));
    rt::Ref<CALayer> shadowed = layerAt(CGRectMake(160, 200, 100, 60), nullptr);
    shadowed->setShadowOpacity(1);
    shadowed->setShadowRadius(1);
    shadowed->setShadowOffset({0, 4});
    shadowed->setShadowPath(caster.get());
    // A square that an animation moves and its fill keeps where it ended.
    rt::Ref<CALayer> slider = layerAt(CGRectMake(20, 320, 40, 40), red.get());
    rt::Ref<CABasicAnimation> slide = CABasicAnimation::animationWithKeyPath("position");
    slide->setToValue(NSValue::valueWithCGPoint({220, 340}).get());
    slide->setDuration(0.5);
    slide->setFillMode(kCAFillModeForwards);
    slide->setRemovedOnCompletion(false);
    slider->addAnimationForKey(slide.get(), "slide");
    for (CALayer* layer : {card.get(), static_cast<CALayer*>(shape.get()), shadowed.get(), slider.get()})
        screen->addSublayer(layer);
    // The animation runs out; the frames stop.
    ASSERT_TRUE(firstFramesOver());
    ASSERT_TRUE(waitForPixel({220, 340}, 0xff0000));

    const ProbedChange changes[] = {
        {"a layer of a tree that casts its shadow", [&] { badge->setPosition({95, 85}); }, {115, 176}, 0x000000},
        {"a shape's path changed in place and set again",
         [&] {
             outline->addRect(CGRectMake(60, 30, 20, 20));
             shape->setPath(outline.get());
         },
         {90, 240}, 0x00ff00},
        {"a shadow path changed in place and set again",
         [&] {
             caster->addRect(CGRectMake(60, 30, 20, 20));
             shadowed->setShadowPath(caster.get());
         },
         {230, 244}, 0x000000},
        {"an animation kept by its fill, removed", [&] { slider->removeAnimationForKey("slide"); }, {40, 340}, 0xff0000},
    };
    for (const ProbedChange& c : changes) {
        CATransaction::begin();
        CATransaction::setDisableActions(true);
        c.make();
        CATransaction::commit();
        EXPECT_TRUE(host->isFrameRequested()) << c.what;
        ASSERT_TRUE(waitForFrame()) << c.what;
        EXPECT_TRUE(near(screenshot()->pixel(int(c.probe.x * host->scale()), int(c.probe.y * host->scale())), c.colour))
            << c.what;
        EXPECT_EQ(pixelsAWholeFrameChanges(), 0) << c.what;
    }
    // An animation added with nothing else changed asks for the frames that show it.
    rt::Ref<CABasicAnimation> lift = CABasicAnimation::animationWithKeyPath("position");
    lift->setToValue(NSValue::valueWithCGPoint({220, 420}).get());
    lift->setDuration(0.5);
    lift->setFillMode(kCAFillModeForwards);
    lift->setRemovedOnCompletion(false);
    uint64_t before = host->framesComposed();
    slider->addAnimationForKey(lift.get(), "lift");
    EXPECT_TRUE(host->isFrameRequested());
    ASSERT_TRUE(firstFramesOver());
    EXPECT_GT(host->framesComposed(), before);
    EXPECT_TRUE(near(screenshot()->pixel(int(220 * host->scale()), int(420 * host->scale())), 0xff0000));
    EXPECT_EQ(pixelsAWholeFrameChanges(), 0);
    // A path set again unchanged is no change.
    const uint64_t unchanged = host->framesComposed();
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    shape->setPath(outline.get());
    shadowed->setShadowPath(caster.get());
    CATransaction::commit();
    EXPECT_FALSE(host->isFrameRequested());
    ASSERT_TRUE(runThroughClockFrame());
    EXPECT_EQ(host->framesComposed(), unchanged);
}

// A layer draws a path as it was set: the caller's path changed in place afterwards shows neither
// in a frame composed in part over it nor in a whole one, until it is set again.
TEST_F(WindowHostFrameTest, APathChangedInPlaceShowsAsSetUntilSetAgain) {
    rt::Ref<UIWindow> window = showWindow(UIColor::whiteColor());
    CALayer* screen = window->layer();
    auto square = [] {
        rt::Ref<CGPath> path = CGPath::createMutable();
        path->addRect(CGRectMake(0, 0, 20, 20));
        return path;
    };
    rt::Ref<CGPath> outline = square(), caster = square();
    rt::Ref<CAShapeLayer> shape = CAShapeLayer::layer();
    shape->setFrame(CGRectMake(20, 100, 100, 60));
    shape->setFillColor(CGColor::createRGB(0, 1, 0, 1).get());
    shape->setPath(outline.get());
    rt::Ref<CALayer> shadowed = CALayer::layer();
    shadowed->setFrame(CGRectMake(160, 100, 100, 60));
    shadowed->setShadowOpacity(1);
    shadowed->setShadowRadius(1);
    shadowed->setShadowOffset({0, 4});
    shadowed->setShadowPath(caster.get());
    screen->addSublayer(shape.get());
    screen->addSublayer(shadowed.get());

    // Each path grows by a square in place; a veil over the left half of where that square would
    // paint, painting nothing there, has a frame compose that half alone.
    struct InPlace {
        const char* what;
        CGPath* path;
        std::function<void()> setAgain;
        CGPoint asSet;
        CGRect veil;
        CGPoint underVeil, besideVeil;
        uint32_t colour;
    };
    const InPlace cases[] = {
        {"a shape's path", outline.get(), [&] { shape->setPath(outline.get()); }, {30, 110},
         CGRectMake(60, 120, 30, 40), {85, 140}, {95, 140}, 0x00ff00},
        {"a shadow path", caster.get(), [&] { shadowed->setShadowPath(caster.get()); }, {170, 114},
         CGRectMake(200, 120, 30, 40), {225, 144}, {235, 144}, 0x000000},
    };
    auto at = [&](const tn_test::Screenshot& shot, CGPoint p) {
        return shot.pixel(int(p.x * host->scale()), int(p.y * host->scale()));
    };
    for (const InPlace& c : cases) {
        rt::Ref<CALayer> veil = CALayer::layer();
        veil->setFrame(c.veil);
        screen->addSublayer(veil.get());
        ASSERT_TRUE(firstFramesOver()) << c.what;

        c.path->addRect(CGRectMake(60, 30, 20, 20));
        EXPECT_FALSE(host->isFrameRequested()) << c.what;
        CATransaction::begin();
        CATransaction::setDisableActions(true);
        veil->setBorderWidth(1);
        CATransaction::commit();
        ASSERT_TRUE(waitForFrame()) << c.what;
        auto partly = screenshot();
        EXPECT_TRUE(near(at(*partly, c.asSet), c.colour)) << c.what;
        EXPECT_TRUE(near(at(*partly, c.underVeil), 0xffffff)) << c.what;
        EXPECT_EQ(pixelsAWholeFrameChanges(), 0) << c.what;
        auto whole = screenshot();
        EXPECT_TRUE(near(at(*whole, c.asSet), c.colour)) << c.what;
        EXPECT_TRUE(near(at(*whole, c.underVeil), 0xffffff)) << c.what;
        EXPECT_TRUE(near(at(*whole, c.besideVeil), 0xffffff)) << c.what;

        // Set again, the change shows, at the very points where it did not.
        CATransaction::begin();
        CATransaction::setDisableActions(true);
        c.setAgain();
        CATransaction::commit();
        EXPECT_TRUE(host->isFrameRequested()) << c.what;
        ASSERT_TRUE(waitForFrame()) << c.what;
        auto shown = screenshot();
        EXPECT_TRUE(near(at(*shown, c.underVeil), c.colour)) << c.what;
        EXPECT_TRUE(near(at(*shown, c.besideVeil), c.colour)) << c.what;
        EXPECT_EQ(pixelsAWholeFrameChanges(), 0) << c.what;
    }
}

// The status bar's clock asks for a frame when the minute turns, once a minute, and that frame
// composes the bar alone.
TEST_F(WindowHostFrameTest, TheClockAsksForAFrameOnceAMinuteForTheBarAlone) {
    showWindow(UIColor::whiteColor());
    ASSERT_TRUE(waitForFrame());
    ASSERT_TRUE(firstFramesOver());
    uint64_t before = host->framesComposed();
    // Five minutes, a second at a time, each frame seen through.
    for (int second = 0; second < 5 * 60; ++second) {
        clock->advance(1);
        if (host->isFrameRequested()) ASSERT_TRUE(waitFor([&] { return !host->isFrameRequested(); }));
        if (host->framesComposed() > before)
            EXPECT_TRUE(CGRectEqualToRect(host->lastComposedArea(), CGRectMake(0, 0, 320, kUIStatusBarHeight)));
    }
    ASSERT_TRUE(runThroughClockFrame());
    EXPECT_EQ(host->framesComposed(), before + 5);
}

TEST_F(WindowHostFrameTest, AnAnimationIsComposedAtEachRefreshAtTheProgramsClock) {
    rt::Ref<UIWindow> window = showWindow(UIColor::whiteColor());
    rt::Ref<UIView> box = UIView::make(CGRectMake(0, 100, 40, 40));
    box->setBackgroundColor(UIColor::blueColor());
    window->addSubview(box.get());
    ASSERT_TRUE(waitForFrame());

    UIView::animateWithDurationDelayOptionsAnimationsCompletion(
        1.0, 0, UIViewAnimationOptionCurveLinear, [&] { box->setFrame(CGRectMake(200, 100, 40, 40)); }, nullptr);
    // While it runs, frames follow one another without any other change.
    uint64_t before = host->framesComposed();
    EXPECT_TRUE(waitFor([&] { return host->framesComposed() >= before + 3; }));
    EXPECT_TRUE(host->isFrameRequested());
    // Half way on the program's clock, the box is half way on the screen.
    clock->advance(0.5);
    EXPECT_TRUE(waitForPixel({120, 120}, 0x0000ff));
    EXPECT_TRUE(waitForPixel({20, 120}, 0xffffff));
    // Once it has ended, the frames stop. Moving the clock runs what is due, the last frame too.
    const uint64_t beforeTheEnd = host->framesComposed();
    clock->advance(0.6);
    ASSERT_TRUE(waitForFrameSince(beforeTheEnd));
    EXPECT_TRUE(waitForPixel({220, 120}, 0x0000ff));
    EXPECT_FALSE(host->isFrameRequested());
}

TEST_F(WindowHostFrameTest, APressOnTheStatusBarScrollsToTheTop) {
    rt::Ref<UIWindow> window = showWindow(UIColor::whiteColor());
    // The list runs under the bar: a press there would be the row's but for the bar.
    rt::Ref<UIScrollView> list = UIView::make<UIScrollView>(CGRectMake(0, 0, 320, 480));
    list->setContentSize(CGSizeMake(320, 3000));
    list->setContentOffset({0, 900});
    window->addSubview(list.get());
    auto below = recorder(list.get(), CGRectMake(0, 900, 320, 40));
    ASSERT_TRUE(waitForFrame());

    click({160, 10});
    drainEvents();
    clock->advance(1.0);
    EXPECT_EQ(list->contentOffset().y, 0);
    EXPECT_TRUE(below->touches.empty()) << "the bar is not the content's";
}

// The application's lifecycle from the window, step by step, as the notifications it posts.
TEST_F(WindowHostFrameTest, FocusAndMinimisingDriveTheLifecycleInOrder) {
    showWindow(UIColor::whiteColor());
    ASSERT_TRUE(waitForFrame());
    UIApplication* app = UIApplication::sharedApplication();
    focusWindow();
    // The focus's comings and goings so far are handled before the table starts.
    drainEvents();
    ASSERT_EQ(app->applicationState(), UIApplicationStateActive);

    std::vector<std::string> posted;
    rt::Ref<NSObject> observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        nullptr, app, nullptr, [&](NSNotification* n) { posted.push_back(n->name()->utf8()); });
    GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(other);
    Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    Window ours = gdk_x11_window_get_xid(gtk_widget_get_window(host->window()));

    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> expected;
        UIApplicationState state;
    };
    const Step steps[] = {
        {"another window takes the focus", [&] { gtk_window_present(GTK_WINDOW(other)); },
         {"UIApplicationWillResignActiveNotification"}, UIApplicationStateInactive},
        {"the window takes it back", [&] { gtk_window_present(GTK_WINDOW(host->window())); },
         {"UIApplicationDidBecomeActiveNotification"}, UIApplicationStateActive},
        // Without a window manager, minimising is the window's unmapping, as the X server tells it.
        {"minimised", [&] { XUnmapWindow(x, ours); XFlush(x); },
         {"UIApplicationWillResignActiveNotification", "UIApplicationDidEnterBackgroundNotification"},
         UIApplicationStateBackground},
        {"restored", [&] { XMapWindow(x, ours); XFlush(x); },
         {"UIApplicationWillEnterForegroundNotification", "UIApplicationDidBecomeActiveNotification"},
         UIApplicationStateActive},
    };
    for (const Step& s : steps) {
        posted.clear();
        s.act();
        EXPECT_TRUE(waitFor([&] { return posted.size() >= s.expected.size(); })) << s.what;
        drainEvents();
        EXPECT_EQ(posted, s.expected) << s.what;
        EXPECT_EQ(app->applicationState(), s.state) << s.what;
    }
    NSNotificationCenter::defaultCenter()->removeObserver(observer.get());
    gtk_widget_destroy(other);
    focusWindow();
}

// Typing into the first responder through the real keyboard, in two layouts.
TEST_F(WindowHostFrameTest, TypedKeysReachTheFirstResponderFieldInAnyLayout) {
    rt::Ref<UIWindow> window = showWindow(UIColor::whiteColor());
    rt::Ref<UITextField> name = UIView::make<UITextField>(CGRectMake(20, 60, 280, 30));
    rt::Ref<UITextField> city = UIView::make<UITextField>(CGRectMake(20, 110, 280, 30));
    window->addSubview(name.get());
    window->addSubview(city.get());
    ASSERT_TRUE(waitForFrame());
    // A tap on the field begins its editing, as on the phone.
    click({100, 75});
    ASSERT_TRUE(waitFor([&] { return name->isEditing(); }));

    struct Key {
        unsigned long keysym;
        bool shift;
        const char* text;  // the field's text after the key
    };
    const Key keys[] = {
        {XK_a, false, "a"},
        {XK_b, true, "aB"},
        // Keys of a Russian layout, and a character outside the basic plane (two UTF-16 units).
        {XK_Cyrillic_ze, false, "aBз"},
        {XK_Cyrillic_YA, false, "aBзЯ"},
        {0x0101F3B5, false, "aBзЯ\xF0\x9F\x8E\xB5"},
        // Backspace takes one character: the pair as a whole, then one letter.
        {XK_BackSpace, false, "aBзЯ"},
        {XK_BackSpace, false, "aBз"},
        // Return ends no line in a one-line field.
        {XK_Return, false, "aBз"},
    };
    for (const Key& k : keys) {
        typeKey(k.keysym, k.shift);
        EXPECT_TRUE(waitFor([&] { return name->text() == k.text; })) << std::hex << k.keysym << ": " << name->text();
    }
    EXPECT_TRUE(city->text().empty());

    // Tab goes on to the next field and round again; Escape puts the keyboard away.
    typeKey(XK_Tab);
    ASSERT_TRUE(waitFor([&] { return city->isEditing(); }));
    typeKey(XK_c);
    EXPECT_TRUE(waitFor([&] { return city->text() == "c"; }));
    typeKey(XK_Tab);
    ASSERT_TRUE(waitFor([&] { return name->isEditing(); }));
    typeKey(XK_Escape);
    EXPECT_TRUE(waitFor([&] { return !name->isEditing(); }));
    typeKey(XK_d);
    drainEvents();
    EXPECT_EQ(name->text(), "aBз");
    EXPECT_EQ(city->text(), "c");
}

// Return does what the phone's return key does whatever the key reads: it asks the field's
// delegate and ends editing when someone listens for the end on exit. A field that would show a
// number pad takes letters from the desktop's keyboard, as the phone's does from a hardware one.
TEST_F(WindowHostFrameTest, ReturnDoesWhatTheReturnKeyDoesWhateverItReads) {
    rt::Ref<UIWindow> window = showWindow(UIColor::whiteColor());
    rt::Ref<ReturnRecorder> returns = ReturnRecorder::alloc();
    struct Case {
        UIReturnKeyType key;
        UIKeyboardType keyboard;
        bool listensForExit;
    };
    const Case cases[] = {
        {UIReturnKeyDone, UIKeyboardTypeDefault, true},
        {UIReturnKeyNext, UIKeyboardTypeEmailAddress, false},
        {UIReturnKeyGo, UIKeyboardTypeNumberPad, true},
        {UIReturnKeySearch, UIKeyboardTypeURL, false},
    };
    std::vector<rt::Ref<UITextField>> fields;
    for (const Case& c : cases) {
        rt::Ref<UITextField> field = UIView::make<UITextField>(CGRectMake(20, 60 + 50 * CGFloat(fields.size()), 280, 30));
        field->setReturnKeyType(c.key);
        field->setKeyboardType(c.keyboard);
        field->setDelegate(returns.get());
        if (c.listensForExit)
            field->addTargetActionForControlEvents(returns.get(), ReturnRecorder::endedOnExit.sel(),
                                                   UIControlEventEditingDidEndOnExit);
        window->addSubview(field.get());
        fields.push_back(field);
    }
    ASSERT_TRUE(waitForFrame());
    std::vector<UIReturnKeyType> asked, exited;
    for (size_t i = 0; i < fields.size(); ++i) {
        const Case& c = cases[i];
        UITextField* field = fields[i].get();
        ASSERT_TRUE(field->becomeFirstResponder()) << c.key;
        typeKey(XK_7);
        typeKey(XK_a);
        EXPECT_TRUE(waitFor([&] { return field->text() == "7a"; })) << c.key << ": " << field->text();
        typeKey(XK_Return);
        asked.push_back(c.key);
        if (c.listensForExit) exited.push_back(c.key);
        EXPECT_TRUE(waitFor([&] { return returns->asked.size() == asked.size(); })) << c.key;
        EXPECT_TRUE(waitFor([&] { return field->isEditing() != c.listensForExit; })) << c.key;
        EXPECT_EQ(field->text(), "7a") << "Return ends no line";
    }
    EXPECT_EQ(returns->asked, asked);
    EXPECT_EQ(returns->exited, exited);
}

TEST_F(WindowHostFrameTest, CopyAndPasteGoThroughTheDesktopClipboard) {
    rt::Ref<UIWindow> window = showWindow(UIColor::whiteColor());
    rt::Ref<UITextField> from = UIView::make<UITextField>(CGRectMake(20, 60, 280, 30));
    rt::Ref<UITextField> to = UIView::make<UITextField>(CGRectMake(20, 110, 280, 30));
    rt::Ref<UITextField> secret = UIView::make<UITextField>(CGRectMake(20, 160, 280, 30));
    from->setText("Ночной паром");
    secret->setText("hunter2");
    secret->setSecureTextEntry(true);
    for (UITextField* f : {from.get(), to.get(), secret.get()}) window->addSubview(f);
    ASSERT_TRUE(waitForFrame());
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    auto clipboardIs = [&](const std::string& expected) {
        // Asked afresh each turn: the text comes from whoever owns the clipboard.
        struct Ask {
            std::string text;
            bool answered = false;
        } ask;
        gtk_clipboard_request_text(
            clipboard,
            [](GtkClipboard*, const gchar* text, gpointer data) {
                auto* a = static_cast<Ask*>(data);
                a->text = text ? text : "";
                a->answered = true;
            },
            &ask);
        waitFor([&] { return ask.answered; });
        return ask.answered && ask.text == expected;
    };

    // Ctrl-C in a field: the clipboard and the general pasteboard hold its text.
    ASSERT_TRUE(from->becomeFirstResponder());
    typeKey(XK_c, false, true);
    EXPECT_TRUE(waitFor([&] { return clipboardIs("Ночной паром"); }));
    EXPECT_EQ(UIPasteboard::generalPasteboard()->string()->utf8(), "Ночной паром");

    // A secure field's text is never copied.
    ASSERT_TRUE(secret->becomeFirstResponder());
    typeKey(XK_c, false, true);
    drainEvents();
    EXPECT_TRUE(clipboardIs("Ночной паром"));

    // What another program put on the clipboard is pasted with Ctrl-V, and the pasteboard has it.
    gtk_clipboard_set_text(clipboard, "Жёлтый дом", -1);
    EXPECT_TRUE(waitFor([&] {
        rt::Ref<NSString> s = UIPasteboard::generalPasteboard()->string();
        return s && s->utf8() == "Жёлтый дом";
    }));
    ASSERT_TRUE(to->becomeFirstResponder());
    typeKey(XK_v, false, true);
    EXPECT_TRUE(waitFor([&] { return to->text() == "Жёлтый дом"; })) << to->text();

    // The program's own pasteboard writes reach the clipboard.
    UIPasteboard::generalPasteboard()->setString(NSString::with("из программы").get());
    EXPECT_TRUE(waitFor([&] { return clipboardIs("из программы"); }));
}

// A web view's page lies in the window at the view's frame, and the mouse reaches it there.
TEST_F(WindowHostFrameTest, APageInTheWindowShowsAndTakesClicks) {
    rt::Ref<UIWindow> window = showWindow(UIColor::whiteColor());
    rt::Ref<UIWebView> web = UIView::make<UIWebView>(CGRectMake(40, 100, 200, 150));
    window->addSubview(web.get());
    web->loadHTMLStringBaseURL(
        "<html><body style='margin:0;height:100vh;background:#00ff00'"
        " onclick='document.title=\"clicked \"+event.clientX+\",\"+event.clientY'></body></html>",
        NSURL::URLWithString("http://127.0.0.1/").get());
    ASSERT_TRUE(waitFor([&] { return !web->isLoading(); }));
    EXPECT_TRUE(waitForPixel({140, 175}, 0x00ff00));
    EXPECT_TRUE(waitForPixel({30, 175}, 0xffffff));

    click({60, 130});
    EXPECT_TRUE(waitFor([&] { return web->stringByEvaluatingJavaScriptFromString("document.title") == "clicked 20,30"; }))
        << web->stringByEvaluatingJavaScriptFromString("document.title");

    // Hidden with its view, the page no longer shows.
    web->setHidden(true);
    EXPECT_TRUE(waitForPixel({140, 175}, 0xffffff));
}

// Views in front of a page in the view tree (a later sibling, a faded view, a window above) show
// over the page; where hit testing would answer a view in front (even a clear one), the press
// reaches that view, and elsewhere (through views that take no touches) the page. A view behind
// the page stays hidden under it.
TEST_F(WindowHostFrameTest, ViewsInFrontOfAPageShowOverItAndTakeThePointerThere) {
    rt::Ref<UIWindow> window = showWindow(UIColor::whiteColor());
    rt::Ref<UIView> behind = UIView::make(CGRectMake(30, 90, 50, 50));
    behind->setBackgroundColor(UIColor::redColor());
    window->addSubview(behind.get());
    rt::Ref<UIWebView> web = UIView::make<UIWebView>(CGRectMake(40, 100, 200, 150));
    window->addSubview(web.get());
    rt::Ref<TouchRecorderView> button = recorder(window.get(), CGRectMake(150, 180, 60, 40));
    button->setBackgroundColor(UIColor::blueColor());
    // A clear strip that takes touches: on the phone it keeps them from the page.
    rt::Ref<TouchRecorderView> strip = recorder(window.get(), CGRectMake(40, 235, 200, 15));
    strip->setBackgroundColor(UIColor::clearColor());
    // A decoration over the whole window that takes no touches, with a faded child.
    rt::Ref<UIView> decoration = UIView::make(CGRectMake(0, 0, 320, 480));
    decoration->setBackgroundColor(UIColor::clearColor());
    decoration->setUserInteractionEnabled(false);
    window->addSubview(decoration.get());
    rt::Ref<UIView> faded = UIView::make(CGRectMake(60, 200, 40, 30));
    faded->setBackgroundColor(UIColor::blackColor());
    faded->setAlpha(0.5);
    decoration->addSubview(faded.get());
    web->loadHTMLStringBaseURL(
        "<html><body style='margin:0;height:100vh;background:#00ff00'"
        " onclick='document.title=\"clicked \"+event.clientX+\",\"+event.clientY'></body></html>",
        NSURL::URLWithString("http://127.0.0.1/").get());
    ASSERT_TRUE(waitFor([&] { return !web->isLoading(); }));
    ASSERT_TRUE(waitForPixel({140, 130}, 0x00ff00));

    EXPECT_TRUE(waitForPixel({170, 200}, 0x0000ff));     // the button over the page
    EXPECT_TRUE(waitForPixel({80, 215}, 0x008000, 16));  // half black over the page's green
    EXPECT_TRUE(waitForPixel({100, 242}, 0x00ff00));     // the page through the clear strip
    EXPECT_TRUE(waitForPixel({60, 120}, 0x00ff00));      // the view behind stays under the page
    EXPECT_TRUE(waitForPixel({35, 95}, 0xff0000));       // and shows beside it
    {
        auto shot = screenshot();
        ASSERT_TRUE(shot->valid());
        shot->savePNG(std::string(TN_WINDOW_TEST_OUTPUT) + "/window-views-over-page-" + std::to_string(int(host->scale())) +
                      "x.png");
    }

    // The button takes the press over the page; beside it, under the decoration, the page does;
    // on the clear strip, the strip does.
    click({170, 200});
    ASSERT_TRUE(waitFor([&] { return button->touches.size() >= 2; }));
    EXPECT_EQ(button->phases(), (std::vector<std::string>{"began", "ended"}));
    EXPECT_EQ(button->touches[0].point, CGPointMake(20, 20));
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "");
    click({60, 130});
    EXPECT_TRUE(waitFor([&] { return web->stringByEvaluatingJavaScriptFromString("document.title") == "clicked 20,30"; }))
        << web->stringByEvaluatingJavaScriptFromString("document.title");
    click({100, 242});
    ASSERT_TRUE(waitFor([&] { return strip->touches.size() >= 2; }));
    EXPECT_EQ(strip->touches[0].point, CGPointMake(60, 7));
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "clicked 20,30");
    EXPECT_EQ(button->touches.size(), 2u);

    // Moved, the button shows at its new place and the page where it was; hidden, it is gone.
    button->setFrame(CGRectMake(100, 110, 40, 30));
    EXPECT_TRUE(waitForPixel({110, 120}, 0x0000ff));
    EXPECT_TRUE(waitForPixel({170, 200}, 0x00ff00));
    click({170, 200});
    EXPECT_TRUE(waitFor([&] { return web->stringByEvaluatingJavaScriptFromString("document.title") == "clicked 130,100"; }))
        << web->stringByEvaluatingJavaScriptFromString("document.title");
    button->setHidden(true);
    EXPECT_TRUE(waitForPixel({110, 120}, 0x00ff00));

    // A window above (an alert's) shows over the page too, and takes the press there.
    rt::Ref<UIWindow> alert = UIView::make<UIWindow>(CGRectMake(160, 215, 80, 30));
    alert->setWindowLevel(UIWindowLevelAlert);
    alert->setBackgroundColor(UIColor::clearColor());
    rt::Ref<TouchRecorderView> alertButton = recorder(alert.get(), CGRectMake(20, 5, 50, 20));
    alertButton->setBackgroundColor(UIColor::yellowColor());
    alert->setHidden(false);
    windows.push_back(alert);
    EXPECT_TRUE(waitForPixel({200, 230}, 0xffff00));
    click({200, 230});
    EXPECT_TRUE(waitFor([&] { return alertButton->touches.size() >= 2; }));
    EXPECT_EQ(alertButton->phases(), (std::vector<std::string>{"began", "ended"}));
    EXPECT_EQ(alertButton->touches[0].point, CGPointMake(20, 10));
}

TEST(StatusBarTest, TimeAndWheel) {
    const char* before = std::getenv("TZ");
    std::string saved = before ? before : "";
    setenv("TZ", "UTC", 1);
    tzset();
    const std::pair<double, const char*> times[] = {
        {0, "0:00"}, {1'300'000'000, "7:06"}, {1'300'000'000 + 3 * 3600 + 59, "10:07"}, {86'399, "23:59"}};
    for (const auto& [wall, text] : times) EXPECT_EQ(desktop::StatusBar::timeText(wall), text) << wall;
    if (before) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();

    EXPECT_EQ(desktop::StatusBar::leadingSpoke(0), 0);
    EXPECT_EQ(desktop::StatusBar::leadingSpoke(1.0 / 12 + 1e-9), 1);
    EXPECT_EQ(desktop::StatusBar::leadingSpoke(11.5 / 12), 11);
    EXPECT_EQ(desktop::StatusBar::leadingSpoke(1.0 + 1e-9), 0);
}

}  // namespace

namespace {

// Writes down which alert buttons were clicked.
class AlertClicks : public NSObject {
    TN_DECLARE_CLASS(AlertClicks, NSObject)
public:
    void clicked(UIAlertView*, NSInteger i) { log.push_back("clicked " + std::to_string(i)); }
    void didDismiss(UIAlertView*, NSInteger i) { log.push_back("didDismiss " + std::to_string(i)); }
    std::vector<std::string> log;
};

}  // namespace

TN_DEFINE_CLASS(AlertClicks) {
    b.method<&AlertClicks::clicked>(UIAlertViewDelegate::alertViewClickedButtonAtIndex);
    b.method<&AlertClicks::didDismiss>(UIAlertViewDelegate::alertViewDidDismissWithButtonIndex);
}

namespace {

TEST_F(WindowHostFrameTest, AnAlertIsOnScreenAndAClickAnswersIt) {
    rt::Ref<UIWindow> window = showWindow(UIColor::whiteColor());
    auto clicks = AlertClicks::alloc();
    rt::Ref<UIAlertView> alert = UIAlertView::alloc();
    alert->initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles("Выход", "Вы уверены?", clicks.get(), "Нет",
                                                                          {"Да"});
    alert->show();
    auto middle = [&](NSInteger i) {
        CGRect f = alert->buttonFrameAtIndex(i);
        return alert->convertPointToView({CGRectGetMidX(f), CGRectGetMidY(f)}, window.get());
    };
    CGRect no = alert->buttonFrameAtIndex(0);
    CGPoint noEdge = alert->convertPointToView({no.origin.x + 8, CGRectGetMidY(no)}, window.get());
    EXPECT_TRUE(waitForPixel(noEdge, 0x334066)) << "the cancel button drawn";
    EXPECT_TRUE(waitForPixel({10, 40}, 0x999999, 6)) << "the window dimmed";
    if (auto shot = screenshot()) shot->savePNG(std::string(TN_WINDOW_TEST_OUTPUT) + "/alert.png");

    click(middle(1));
    ASSERT_TRUE(waitFor([&] { return clicks->log.size() == 2; }));
    EXPECT_EQ(clicks->log, (std::vector<std::string>{"clicked 1", "didDismiss 1"}));
    EXPECT_TRUE(window->subviews().empty());
    EXPECT_TRUE(waitForPixel({10, 40}, 0xffffff, 6)) << "the window clear again";
}

}  // namespace
