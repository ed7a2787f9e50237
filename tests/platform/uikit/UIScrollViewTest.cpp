/*
 * Tests scroll view behaviour in a headless window: delegate and key-value observation order,
 * drags with and without deceleration, paging, bouncing past an edge, hand-off of touches between
 * controls, plain content and the scroll view, animated offsets, scroll-to-top and the pan
 * recognizer. The fixture puts a 320 by 400 scroll view over content 2000 points high into the
 * test window and makes a ScrollLog its delegate. ScrollLog writes every delegate call and
 * observed change as a string into one list, so a test compares a whole sequence at once. Time
 * moves only when the fixture's ManualClock is advanced, so decelerations and animations are
 * stepped explicitly.
 */
#include "GestureTesting.h"
#include "UIKitTesting.h"

#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/KeyValueObserving.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSValue.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/HeadlessDriver.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using tn_test::ActionLog;
using tn_test::Finger;
using tn_test::ScrollDrag;
using Log = std::vector<std::string>;

namespace {

// %g drops trailing zeros, so {0,120} prints as "0,120", which is the form the expected logs use.
std::string point(CGPoint p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g,%g", p.x, p.y);
    return buf;
}

// Hears every call of the delegate's contract and the observed key paths, in one list.
class ScrollLog : public NSObject {
    TN_DECLARE_CLASS(ScrollLog, NSObject)
public:
    void didScroll(UIScrollView* s) { log.push_back("didScroll " + point(s->contentOffset())); }
    void willBeginDragging(UIScrollView*) { log.push_back("willBeginDragging"); }
    void didEndDragging(UIScrollView* s, bool decelerate) {
        log.push_back(std::string("didEndDragging ") + (decelerate ? "YES" : "NO"));
        // Records whether the view still reports dragging when this call arrives; the tests expect
        // dragging to be cleared already.
        draggingAtEnd = s->isDragging();
    }
    void willBeginDecelerating(UIScrollView*) { log.push_back("willBeginDecelerating"); }
    void didEndDecelerating(UIScrollView*) { log.push_back("didEndDecelerating"); }
    void didEndScrollingAnimation(UIScrollView*) { log.push_back("didEndScrollingAnimation"); }
    void didScrollToTop(UIScrollView*) { log.push_back("didScrollToTop"); }
    void observe(NSString* keyPath, NSObject*, NSDictionary* change, void*) {
        auto* value = static_cast<NSValue*>(change->objectForKey(NSKeyValueChangeNewKey));
        // Only contentOffset and contentInset are observed here, so any other key path is read as
        // an edge-insets value.
        if (keyPath->utf8() == "contentOffset") {
            log.push_back("kvo contentOffset " + point(value->CGPointValue()));
        } else {
            UIEdgeInsets i = value->get<UIEdgeInsets>();
            char buf[128];
            std::snprintf(buf, sizeof buf, "kvo contentInset %g,%g,%g,%g", i.top, i.left, i.bottom, i.right);
            log.push_back(buf);
        }
    }
    // The deceleration's offsets, for checking that they move one way and slow down.
    std::vector<CGFloat> offsetsY() const {
        std::vector<CGFloat> out;
        for (const auto& entry : log)
            if (entry.rfind("didScroll ", 0) == 0) out.push_back(std::stod(entry.substr(entry.find(',') + 1)));
        return out;
    }
    Log log;
    // Starts true, so a test that expects false proves that didEndDragging actually ran.
    bool draggingAtEnd = true;
};

// Counts the touches it hears.
class TouchCounter : public UIView {
    TN_DECLARE_CLASS(TouchCounter, UIView)
public:
    void touchesBeganWithEvent(NSSet*, UIEvent*) override { ++began; }
    void touchesMovedWithEvent(NSSet*, UIEvent*) override { ++moved; }
    void touchesEndedWithEvent(NSSet*, UIEvent*) override { ++ended; }
    void touchesCancelledWithEvent(NSSet*, UIEvent*) override { ++cancelled; }
    // Each counter counts one kind of touch call, so a test can tell a cancelled touch from an
    // ended one.
    int began = 0, moved = 0, ended = 0, cancelled = 0;
};

}  // namespace

// adopt declares that ScrollLog conforms to the delegate protocol. Binding observe to the
// observation selector makes key-value changes arrive in the same log as the delegate calls.
TN_DEFINE_CLASS(ScrollLog) {
    using namespace UIScrollViewDelegate;
    b.adopt(UIScrollViewDelegate::protocol());
    b.method<&ScrollLog::didScroll>(scrollViewDidScroll);
    b.method<&ScrollLog::willBeginDragging>(scrollViewWillBeginDragging);
    b.method<&ScrollLog::didEndDragging>(scrollViewDidEndDraggingWillDecelerate);
    b.method<&ScrollLog::willBeginDecelerating>(scrollViewWillBeginDecelerating);
    b.method<&ScrollLog::didEndDecelerating>(scrollViewDidEndDecelerating);
    b.method<&ScrollLog::didEndScrollingAnimation>(scrollViewDidEndScrollingAnimation);
    b.method<&ScrollLog::didScrollToTop>(scrollViewDidScrollToTop);
    b.method<&ScrollLog::observe>(NSKeyValueObserving::observeValueForKeyPathSel);
}
TN_DEFINE_CLASS(TouchCounter) {}

class UIScrollViewTest : public tn_test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // A 320 by 400 viewport over 2000 points of height: with no insets the resting offsets run
        // from 0 to 2000 - 400 = 1600.
        scroll = UIView::make<UIScrollView>(CGRectMake(0, 0, 320, 400));
        scroll->setContentSize({320, 2000});
        window->addSubview(scroll.get());
        listener = ScrollLog::alloc();
        scroll->setDelegate(listener.get());
    }

    // The distance a release at `speed` travels under the normal deceleration rate before it
    // falls below the stopping speed of 20 points a second.
    static double glide(double speed) {
        // Treats the rate as a velocity factor per millisecond; -log(rate) * 1000 turns it into a
        // decay constant per second. Under exponential decay, slowing from speed v down to 20
        // covers (v - 20) / decay points.
        double decay = -std::log(UIScrollViewDecelerationRateNormal) * 1000;
        return (speed - 20) / decay;
    }

    tn_test::ManualClock clock;
    rt::Ref<UIScrollView> scroll;
    rt::Ref<ScrollLog> listener;
};

TEST_F(UIScrollViewTest, OffsetAndInsetAreObservedAfterTheDelegateHears) {
    namespace kvo = NSKeyValueObserving;
    // NSKeyValueObservingOptionNew puts the new value in the change dictionary under
    // NSKeyValueChangeNewKey, which observe reads.
    kvo::addObserverForKeyPath(scroll.get(), listener.get(), "contentOffset"_ns, NSKeyValueObservingOptionNew, nullptr);
    kvo::addObserverForKeyPath(scroll.get(), listener.get(), "contentInset"_ns, NSKeyValueObservingOptionNew, nullptr);

    // The second, identical offset adds nothing to the log, so an unchanged value notifies nobody;
    // the expected order also shows the delegate hears before observers.
    scroll->setContentOffset({0, 120});
    scroll->setContentOffset({0, 120});
    scroll->setContentInset(UIEdgeInsetsMake(44, 0, 10, 0));
    EXPECT_EQ(listener->log, (Log{"didScroll 0,120", "kvo contentOffset 0,120", "kvo contentInset 44,0,10,0"}));
    EXPECT_EQ(scroll->bounds().origin, CGPointMake(0, 120)) << "the offset is the bounds' origin";
    // Insets widen the resting range: the minimum is -top = -44, and the maximum is content height
    // plus bottom minus viewport height = 1610.
    EXPECT_EQ(scroll->minimumContentOffset(), CGPointMake(0, -44));
    EXPECT_EQ(scroll->maximumContentOffset(), CGPointMake(0, 2000 + 10 - 400));

    // Key-value coding reads the same values.
    rt::Ref<NSObject> inset = NSKeyValueCoding::valueForKey(scroll.get(), "contentInset");
    EXPECT_EQ(static_cast<NSValue*>(inset.get())->get<UIEdgeInsets>(), UIEdgeInsetsMake(44, 0, 10, 0));

    // Observers are removed while both objects are still alive, before the fixture tears down.
    kvo::removeObserverForKeyPath(scroll.get(), listener.get(), "contentOffset"_ns);
    kvo::removeObserverForKeyPath(scroll.get(), listener.get(), "contentInset"_ns);
}

TEST_F(UIScrollViewTest, DragEndsWithAndWithoutDecelerationInThePlatformsOrder) {
    // Without speed at the release: no deceleration, and nothing moves afterwards.
    ScrollDrag drag(scroll.get());
    // Putting the finger down starts tracking, but dragging begins only with the first move.
    drag.begin();
    EXPECT_TRUE(scroll->isTracking());
    EXPECT_FALSE(scroll->isDragging());
    drag.dragBy(0, -40);
    EXPECT_TRUE(scroll->isDragging());
    drag.dragBy(0, -40);
    drag.end();
    // Each upward finger move of 40 scrolls the content 40 further (offsets 40 and 80). With no
    // release speed, the end reports NO, and the log still has 4 entries after a second on the
    // clock.
    EXPECT_EQ(listener->log,
              (Log{"willBeginDragging", "didScroll 0,40", "didScroll 0,80", "didEndDragging NO"}));
    EXPECT_FALSE(listener->draggingAtEnd);
    EXPECT_FALSE(scroll->isTracking());
    EXPECT_FALSE(scroll->isDecelerating());
    clock.advance(1);
    EXPECT_EQ(listener->log.size(), 4u);

    // With speed: deceleration on the clock, slowing down, ending with its own call.
    listener->log.clear();
    drag.begin();
    drag.dragBy(0, -20);
    // The first drag left the offset at 80, so this 20-point drag reaches 100; the release speed
    // of 1000 points a second upward then starts a deceleration.
    drag.end({0, -1000});
    EXPECT_EQ(listener->log, (Log{"willBeginDragging", "didScroll 0,100", "didEndDragging YES", "willBeginDecelerating"}));
    EXPECT_TRUE(scroll->isDecelerating());
    EXPECT_EQ(scroll->contentOffset().y, 100) << "nothing moves before the clock does";
    clock.advance(0.5);
    EXPECT_TRUE(scroll->isDecelerating());
    clock.advance(5);
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_EQ(listener->log.back(), "didEndDecelerating");
    // The stop point matches glide(1000) added to the release offset, within half a point.
    EXPECT_NEAR(scroll->contentOffset().y, 100 + glide(1000), 0.5);
    std::vector<CGFloat> ys = listener->offsetsY();
    ASSERT_GT(ys.size(), 60u) << "one step per display-link tick";
    // Starting at 3 means every compared step comes from the deceleration, not from the drag's own
    // entry at index 0; the 1e-9 allows for rounding.
    for (size_t i = 3; i < ys.size(); ++i) {
        EXPECT_GT(ys[i], ys[i - 1]);
        EXPECT_LE(ys[i] - ys[i - 1], ys[i - 1] - ys[i - 2] + 1e-9) << "slowing down";
    }
}

TEST_F(UIScrollViewTest, DecelerationStopsAtTheEdge) {
    // From 1500, the drag reaches 1550; the 3000 points a second flick would carry well past the
    // 1600 maximum, and the deceleration stops there.
    scroll->setContentOffset({0, 1500});
    ScrollDrag drag(scroll.get());
    drag.begin();
    drag.dragBy(0, -50);
    drag.end({0, -3000});
    clock.advance(5);
    EXPECT_EQ(scroll->contentOffset().y, 1600);
    EXPECT_EQ(listener->log.back(), "didEndDecelerating");
}

TEST_F(UIScrollViewTest, PagingLandsOnAPage) {
    // Five pages of 320 points side by side; each case must end on a multiple of 320 chosen from
    // drag distance and release speed.
    scroll->setContentSize({5 * 320, 400});
    scroll->setPagingEnabled(true);
    struct Case {
        CGFloat startPage, dragBy, fingerSpeed;
        CGFloat page;
    };
    const Case cases[] = {
        {0, -100, 0, 0},     // less than half a page back
        {0, -200, 0, 1},     // past half a page onwards
        {0, -100, -500, 1},  // a flick turns the page
        {1, 100, 500, 0},    // and back
        {4, -200, -500, 4},  // no page beyond the last
        {2, -60, -100, 2},   // a slow release settles back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from page " << c.startPage << " by " << c.dragBy);
        // Each case starts exactly on its page; the log is cleared so back() is this case's last
        // call.
        scroll->setContentOffset({c.startPage * 320, 0});
        listener->log.clear();
        ScrollDrag drag(scroll.get());
        drag.begin();
        drag.dragBy(c.dragBy, 0);
        // A negative horizontal speed is a finger moving left, which carries the content towards
        // later pages.
        drag.end({c.fingerSpeed, 0});
        clock.advance(1);
        EXPECT_EQ(scroll->contentOffset(), CGPointMake(c.page * 320, 0));
        EXPECT_EQ(listener->log.back(), "didEndDecelerating");
    }
}

TEST_F(UIScrollViewTest, PastTheTopTheContentFollowsAtHalfSpeedAndSettlesBack) {
    // The top edge is -20 because of the inset. A 100-point drag past it moves the content only
    // 50, giving -70. The release then reports YES because the content must settle back to -20.
    scroll->setContentInset(UIEdgeInsetsMake(20, 0, 0, 0));
    scroll->setContentOffset({0, -20});
    listener->log.clear();
    ScrollDrag drag(scroll.get());
    drag.begin();
    drag.dragBy(0, 100);
    EXPECT_EQ(scroll->contentOffset().y, -70);
    drag.end();
    EXPECT_EQ(listener->log[2], "didEndDragging YES");
    clock.advance(1);
    EXPECT_EQ(scroll->contentOffset().y, -20);
    EXPECT_EQ(listener->log.back(), "didEndDecelerating");

    // Without bouncing the content stops at the edge.
    scroll->setBounces(false);
    drag.begin();
    drag.dragBy(0, 100);
    EXPECT_EQ(scroll->contentOffset().y, -20);
    drag.end();
}

TEST_F(UIScrollViewTest, AControlInsideKeepsItsTouchesAndOtherContentIsTakenOver) {
    auto control = UIView::make<UIControl>(CGRectMake(100, 100, 120, 40));
    scroll->addSubview(control.get());
    auto actions = ActionLog::alloc();
    actions->watch(control.get());
    // A tap inside the control goes to the control alone.
    ASSERT_TRUE(tn_test::tapControl(control.get()));
    EXPECT_EQ(actions->names, (Log{"touchDown:", "upInside:"}));

    // A drag that starts on the control stays the control's.
    actions->names.clear();
    // The finger goes down on the control, which spans 100 to 220 across and 100 to 140 down.
    // Moving 130 points up leaves the control's area, yet the touch stays with the control and the
    // content does not move.
    Finger onControl(window.get(), {160, 120});
    onControl.moveBy(0, -30);
    onControl.moveBy(0, -100);
    onControl.lift();
    EXPECT_EQ(actions->names, (Log{"touchDown:", "dragInside:", "dragExit:", "upOutside:"}));
    EXPECT_EQ(scroll->contentOffset().y, 0);
    EXPECT_TRUE(listener->log.empty());

    // On plain content a move within the slop is the content's; past it, the scroll view's.
    auto plain = UIView::make<TouchCounter>(CGRectMake(0, 200, 320, 100));
    scroll->addSubview(plain.get());
    // The plain view covers 200 to 300 of the content's height. The 5-point move is within the
    // slop and reaches the view. The next 30 points exceed the slop, so the view's touch is
    // cancelled and the content moves by the full 35 from the touch-down point.
    Finger onPlain(window.get(), {50, 250});
    onPlain.moveBy(0, -5);
    EXPECT_EQ(plain->moved, 1);
    onPlain.moveBy(0, -30);
    EXPECT_EQ(plain->cancelled, 1) << "the view hears that it lost the touch";
    EXPECT_TRUE(scroll->isDragging());
    EXPECT_EQ(scroll->contentOffset().y, 35) << "the content follows the finger from where it went down";
    onPlain.moveBy(0, -10);
    onPlain.lift();
    EXPECT_EQ(plain->moved, 1);
    EXPECT_EQ(plain->ended, 0);
    EXPECT_EQ(listener->log, (Log{"willBeginDragging", "didScroll 0,35", "didScroll 0,45", "didEndDragging NO"}));

    // A sideways move does not scroll content that only scrolls up and down.
    Finger sideways(window.get(), {50, 250});
    sideways.moveBy(-80, 0);
    sideways.lift();
    EXPECT_EQ(plain->moved, 2);
    EXPECT_EQ(plain->ended, 1);
}

TEST_F(UIScrollViewTest, AFingerOnMovingContentStopsIt) {
    auto plain = UIView::make<TouchCounter>(CGRectMake(0, 0, 320, 2000));
    scroll->addSubview(plain.get());
    ScrollDrag drag(scroll.get());
    drag.begin();
    drag.dragBy(0, -50);
    // After 0.2 seconds the fast flick is still decelerating past 50, which is the state the
    // finger must interrupt.
    drag.end({0, -2000});
    clock.advance(0.2);
    CGFloat stopped = scroll->contentOffset().y;
    ASSERT_GT(stopped, 50);
    listener->log.clear();
    // Putting a finger down ends the deceleration at once with didEndDecelerating, and the offset
    // stays where it stopped even as the clock runs on.
    Finger finger(window.get(), {100, 100});
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_EQ(listener->log, (Log{"didEndDecelerating"}));
    clock.advance(1);
    EXPECT_EQ(scroll->contentOffset().y, stopped);
    finger.lift();
    EXPECT_EQ(plain->began, 0) << "the stopping touch is not the content's";
    EXPECT_EQ(plain->ended, 0);
}

TEST_F(UIScrollViewTest, AnimatedOffsetsAndVisibleRectangles) {
    // The animated change does nothing until the clock advances; it is partway at 0.15 seconds and
    // finished by 0.35.
    scroll->setContentOffsetAnimated({0, 300}, true);
    EXPECT_EQ(scroll->contentOffset().y, 0);
    clock.advance(0.15);
    CGFloat midway = scroll->contentOffset().y;
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, 300);
    clock.advance(0.2);
    EXPECT_EQ(scroll->contentOffset().y, 300);
    EXPECT_EQ(listener->log.back(), "didEndScrollingAnimation");

    struct Case {
        CGRect rect;
        CGFloat offset;
    };
    const Case cases[] = {
        {CGRectMake(0, 1500, 10, 10), 1110},  // below: its bottom comes to the bottom edge
        {CGRectMake(0, 200, 10, 50), 200},    // above: its top comes to the top edge
        {CGRectMake(0, 250, 10, 50), 200},    // already visible: no move
        {CGRectMake(0, 1990, 10, 100), 1600}, // past the content: the resting range holds
    };
    // The calls are not animated, so each offset is checked at once. Each case starts from the
    // previous case's offset, and the already-visible case relies on starting from 200.
    for (const Case& c : cases) {
        scroll->scrollRectToVisibleAnimated(c.rect, false);
        EXPECT_EQ(scroll->contentOffset().y, c.offset);
    }
}

TEST_F(UIScrollViewTest, AStatusBarTapScrollsTheOneScrollViewToItsTop) {
    // Scrolling to top goes to minus the top inset, here -44, not to 0.
    scroll->setContentInset(UIEdgeInsetsMake(44, 0, 0, 0));
    scroll->setContentOffset({0, 700});
    listener->log.clear();
    EXPECT_TRUE(UIScrollView::scrollToTopInWindow(window.get()));
    clock.advance(0.5);
    EXPECT_EQ(scroll->contentOffset().y, -44);
    EXPECT_EQ(listener->log.back(), "didScrollToTop");

    // Two candidates: nobody scrolls.
    auto second = UIView::make<UIScrollView>(CGRectMake(0, 400, 320, 80));
    window->addSubview(second.get());
    scroll->setContentOffset({0, 700});
    EXPECT_FALSE(UIScrollView::scrollToTopInWindow(window.get()));
    // Taking the second view out of the candidates leaves one candidate again.
    second->setScrollsToTop(false);
    EXPECT_TRUE(UIScrollView::scrollToTopInWindow(window.get()));
}

TEST_F(UIScrollViewTest, TheDragIsThePanOfTheScrollViewAmongTheContentsRecognizers) {
    ASSERT_NE(scroll->panGestureRecognizer(), nullptr);
    EXPECT_EQ(scroll->panGestureRecognizer()->view(), scroll.get());
    auto row = UIView::make<TouchCounter>(CGRectMake(0, 100, 320, 100));
    scroll->addSubview(row.get());
    // GestureLog records each watched recognizer's changes as its name followed by a number.
    auto gestures = tn_test::GestureLog::alloc();
    auto tap = UITapGestureRecognizer::alloc();
    tap->init();
    gestures->watch(tap.get(), "tap");
    gestures->watch(scroll->panGestureRecognizer(), "scroll");
    row->addGestureRecognizer(tap.get());

    // A tap on the content is the tap's; the scroll view's pan fails.
    ASSERT_TRUE(tn_test::tapView(row.get()));
    EXPECT_EQ(gestures->log, (Log{"tap 3"}));
    EXPECT_EQ(scroll->contentOffset().y, 0);

    // A drag is the scroll view's: the tap fails and the row loses the touch.
    gestures->log.clear();
    // A 60-point upward pan over 0.2 seconds in 4 moves goes to the scroll view's pan, so the
    // content moves by the same 60.
    ASSERT_TRUE(tn_test::raisePan(row.get(), {0, -60}, 0.2, 4));
    EXPECT_EQ(gestures->log, (Log{"scroll 1", "scroll 2", "scroll 2", "scroll 2", "scroll 3"}));
    EXPECT_EQ(scroll->contentOffset().y, 60);
    EXPECT_EQ(row->cancelled, 2) << "the tap's and the drag's";
    EXPECT_EQ(listener->log.front(), "willBeginDragging");

    // Scrolling turned off turns the pan off: the drag stays the content's.
    clock.advance(5);
    EXPECT_GT(scroll->contentOffset().y, 60) << "the release had speed";
    scroll->setContentOffset({0, 0});
    // Turning scrolling off disables the pan recognizer, so nothing is logged and the row gets its
    // touch through to the end.
    scroll->setScrollEnabled(false);
    EXPECT_FALSE(scroll->panGestureRecognizer()->isEnabled());
    gestures->log.clear();
    int ended = row->ended;
    ASSERT_TRUE(tn_test::raisePan(row.get(), {0, -60}, 0.2, 4));
    EXPECT_EQ(gestures->log, Log{});
    EXPECT_EQ(row->ended, ended + 1);
    EXPECT_EQ(scroll->contentOffset().y, 0);
}

TEST_F(UIScrollViewTest, NewInsetsBringIdleContentToItsEdgeAndASettleFollowsItsEdge) {
    // Idle content outside the new range goes to the nearest edge; held content stays.
    scroll->setContentInset(UIEdgeInsetsMake(44, 0, 0, 0));
    scroll->setContentOffset({0, -44});
    // With the inset removed the minimum becomes 0, so the idle content at -44 moves to the new
    // edge.
    scroll->setContentInset(UIEdgeInsetsZero);
    EXPECT_EQ(scroll->contentOffset().y, 0);
    ScrollDrag drag(scroll.get());
    drag.begin();
    drag.dragBy(0, 60);
    const CGFloat held = scroll->contentOffset().y;
    ASSERT_LT(held, 0);
    // While a finger holds the content, an inset change leaves the offset untouched.
    scroll->setContentInset(UIEdgeInsetsMake(10, 0, 0, 0));
    EXPECT_EQ(scroll->contentOffset().y, held) << "under a finger";

    // Released past the top, the content settles; an inset that opens a band on the way moves
    // the edge it settles on.
    scroll->setContentInset(UIEdgeInsetsZero);
    drag.end();
    clock.advance(0.05);
    scroll->setContentInset(UIEdgeInsetsMake(25, 0, 0, 0));
    clock.advance(1);
    EXPECT_EQ(scroll->contentOffset().y, -25);
    EXPECT_EQ(listener->log.back(), "didEndDecelerating");
}
