/*
 * Drives BlockLib's closure handlers for controls, bar button items, gesture recognizers and raw
 * touches in a headless window with a manual clock. The fixture makes a key, visible window for
 * each test inside an autorelease pool and hides it afterwards; taps come from the test helpers,
 * and delayed handlers run as the test advances the clock. The tests check that control handlers
 * match their event mask exactly, that bar button items target themselves, that delayed gesture
 * handlers can be cancelled, how double taps are told from single taps, and where touch closures
 * run relative to the inherited touch handling.
 */
#include "support/blocks/ControlHandlers.h"

#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"
#include "platform/foundation/Raises.h"
#include "platform/uikit/HeadlessDriver.h"
#include "platform/uikit/UIKit.h"
#include "support/RunLoopTesting.h"
#include "support/blocks/GestureHandlers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace control_handlers_test {

using Log = std::vector<std::string>;

// A view that notes the touches reaching it as a next responder, then passes them on.
class BLTestTouchParent : public UIView {
    TN_DECLARE_CLASS(BLTestTouchParent, UIView)
public:
    // Logs first, then calls UIView's version, so the touch keeps travelling up the responder
    // chain.
    void touchesBeganWithEvent(NSSet* touches, UIEvent* event) override {
        log->push_back("parent began");
        UIView::touchesBeganWithEvent(touches, event);
    }
    // Not owned; the test points it at a Log on its own stack.
    Log* log = nullptr;
};

class HandlersWindowTest : public testing::Test {
protected:
    // Each test gets a window the size of the main screen, made key so taps reach its subviews.
    void SetUp() override {
        window = UIView::make<UIWindow>(UIScreen::mainScreen()->bounds());
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window->setHidden(true);
        window = nullptr;
    }
    // Members are destroyed in reverse order, so the window goes before the clock and the pool.
    rt::AutoreleasePool pool;
    tn_test::ManualClock clock;
    rt::Ref<UIWindow> window;
};


TN_DEFINE_CLASS(BLTestTouchParent) {}

// Handlers are kept and removed by their exact mask: a superset or a part removes nothing.
TEST_F(HandlersWindowTest, ControlHandlersMatchTheirMaskExactly) {
    rt::Ref<UIControl> control = UIView::make<UIControl>(CGRectMake(10, 10, 100, 44));
    window->addSubview(control.get());
    Log log;
    const auto upInside = UIControlEventTouchUpInside;
    // One handler registered under the touch-down and touch-up-inside bits together.
    const auto both = UIControlEvents(UIControlEventTouchDown | UIControlEventTouchUpInside);
    BlockLib::addEventHandlerForControlEvents(control.get(), [&](NSObject* sender) {
        EXPECT_EQ(sender, control.get());
        log.push_back("up inside");
    }, upInside);
    BlockLib::addEventHandlerForControlEvents(control.get(), [&](NSObject*) { log.push_back("down or up"); }, both);
    EXPECT_TRUE(BlockLib::hasEventHandlersForControlEvents(control.get(), upInside));
    EXPECT_FALSE(BlockLib::hasEventHandlersForControlEvents(control.get(), UIControlEventTouchDown));

    // A tap gives three entries. Touch-down reaches only the combined handler; touch-up-inside
    // reaches both, with the one added first running first.
    ASSERT_TRUE(tn_test::tapControl(control.get()));
    EXPECT_EQ(log, (Log{"down or up", "up inside", "down or up"}));

    // AllEvents is a superset and TouchDown a part of `both`, so neither equals a registered mask
    // and no handler is removed.
    BlockLib::removeEventHandlersForControlEvents(control.get(), UIControlEventAllEvents);
    BlockLib::removeEventHandlersForControlEvents(control.get(), UIControlEventTouchDown);
    EXPECT_TRUE(BlockLib::hasEventHandlersForControlEvents(control.get(), upInside));
    EXPECT_TRUE(BlockLib::hasEventHandlersForControlEvents(control.get(), both));
    log.clear();
    ASSERT_TRUE(tn_test::tapControl(control.get()));
    EXPECT_EQ(log.size(), 3u) << "nothing was removed";

    // The exact mask removes the combined handler, so the next tap logs only the up-inside one.
    BlockLib::removeEventHandlersForControlEvents(control.get(), both);
    EXPECT_FALSE(BlockLib::hasEventHandlersForControlEvents(control.get(), both));
    log.clear();
    ASSERT_TRUE(tn_test::tapControl(control.get()));
    EXPECT_EQ(log, Log{"up inside"});

    // A null handler raises with this reason instead of being stored.
    EXPECT_EQ(tn_test::raisedReason(rt::NSInternalInconsistencyException,
                                    [&] { BlockLib::addEventHandlerForControlEvents(control.get(), nullptr, upInside); }),
              "Invalid parameter not satisfying: handler");
}

TEST_F(HandlersWindowTest, ABarButtonItemRunsItsClosureOnEveryTap) {
    std::vector<UIBarButtonItem*> taps;
    rt::Ref<UIBarButtonItem> item = UIBarButtonItem::alloc();
    // Sets the title, style and closure; the check below shows the item becomes its own target.
    BlockLib::initWithTitleStyleHandler(item.get(), "Готово", UIBarButtonItemStyleDone,
                                        [&](UIBarButtonItem* sender) { taps.push_back(sender); });
    EXPECT_EQ(item->target(), item.get());
    // Each sendAction answers YES and runs the closure with the item as sender, so two calls give
    // two entries.
    EXPECT_TRUE(item->sendAction());
    EXPECT_TRUE(item->sendAction());
    EXPECT_EQ(taps, (std::vector<UIBarButtonItem*>{item.get(), item.get()}));

    rt::Ref<UIBarButtonItem> system = UIBarButtonItem::alloc();
    // A null closure is accepted here, unlike addEventHandlerForControlEvents.
    BlockLib::initWithBarButtonSystemItemHandler(system.get(), UIBarButtonSystemItemCancel, nullptr);
    EXPECT_TRUE(system->sendAction()) << "an item without a closure takes the tap and does nothing";
}

// A delayed handler runs on the program's clock with the state at its run and the place of the
// action; one cancelled within the delay never runs.
TEST_F(HandlersWindowTest, ADelayedGestureHandlerRunsLateUnlessCancelled) {
    rt::Ref<UIView> view = UIView::make<UIView>(CGRectMake(0, 100, 200, 200));
    window->addSubview(view.get());
    struct Run {
        UIGestureRecognizerState state;
        CGPoint location;
    };
    std::vector<Run> runs;
    // The handler receives the sender, the recognizer's state and the location; the delay is 0.5
    // seconds.
    rt::Ref<UITapGestureRecognizer> tap = BlockLib::recognizerWithHandlerDelay<UITapGestureRecognizer>(
        [&](UIGestureRecognizer* sender, UIGestureRecognizerState state, CGPoint location) {
            // tap is captured by reference and is assigned before any handler run.
            EXPECT_EQ(sender, tap.get());
            runs.push_back({state, location});
        },
        0.5);
    EXPECT_EQ(BlockLib::handlerDelay(tap.get()), 0.5);
    view->addGestureRecognizer(tap.get());

    ASSERT_TRUE(tn_test::tapView(view.get()));
    // 0.4 of the 0.5 second delay passes before the cancel; the extra second shows the handler
    // never ran.
    clock.advance(0.4);
    EXPECT_TRUE(runs.empty());
    BlockLib::cancel(tap.get());
    clock.advance(1.0);
    EXPECT_TRUE(runs.empty()) << "cancelled in time";

    ASSERT_TRUE(tn_test::tapView(view.get()));
    // 0.6 seconds passes the 0.5 delay, so the handler runs once. (100, 100) is the middle of the
    // 200 by 200 view in its own coordinates.
    clock.advance(0.6);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].state, UIGestureRecognizerStatePossible) << "read when it runs: the tap is over";
    EXPECT_EQ(runs[0].location, CGPointMake(100, 100)) << "where the tap was";
    BlockLib::cancel(tap.get());
    EXPECT_EQ(runs.size(), 1u) << "a cancel after the run changes nothing";

    // With a zero delay the handler runs during the tap itself, while the state still reads Ended.
    BlockLib::setDelay(tap.get(), 0);
    EXPECT_EQ(BlockLib::handlerDelay(tap.get()), 0);
    ASSERT_TRUE(tn_test::tapView(view.get()));
    ASSERT_EQ(runs.size(), 2u) << "no delay: at once";
    EXPECT_EQ(runs[1].state, UIGestureRecognizerStateEnded);
}

TEST_F(HandlersWindowTest, WhenDoubleTappedTakesOneTapOfTwoFingers) {
    rt::Ref<UIView> view = UIView::make<UIView>(CGRectMake(0, 100, 200, 200));
    window->addSubview(view.get());
    int doubled = 0, tapped = 0;
    // Both closures sit on one view; only the count of fingers per tap decides which one fires.
    BlockLib::whenDoubleTapped(view.get(), [&] { ++doubled; });
    BlockLib::whenTapped(view.get(), [&] { ++tapped; });

    // Two one-finger taps in quick succession: two single taps, no double.
    ASSERT_TRUE(tn_test::tapView(view.get()));
    clock.advance(0.1);
    ASSERT_TRUE(tn_test::tapView(view.get()));
    clock.advance(1.0);
    EXPECT_EQ(doubled, 0);
    EXPECT_EQ(tapped, 2);

    // tapView's second argument is the number of fingers; one two-finger tap counts as a double
    // tap and not as a single one.
    ASSERT_TRUE(tn_test::tapView(view.get(), 2));
    clock.advance(1.0);
    EXPECT_EQ(doubled, 1);
    EXPECT_EQ(tapped, 2);

    // A second recognizer of the same numbers waits for the first to fail.
    int second = 0;
    BlockLib::whenDoubleTapped(view.get(), [&] { ++second; });
    ASSERT_TRUE(tn_test::tapView(view.get(), 2));
    clock.advance(1.0);
    // The first recognizer succeeds, so the second one, which waits for it to fail, never fires.
    EXPECT_EQ(doubled, 2);
    EXPECT_EQ(second, 0);
}

// The inherited handling runs first: the next responder hears the touch before the view's
// closure; a control's own tracking (its touch-down event) comes before its closure.
TEST_F(HandlersWindowTest, TouchClosuresRunAfterTheInheritedHandling) {
    Log log;
    rt::Ref<BLTestTouchParent> parent = UIView::make<BLTestTouchParent>(CGRectMake(0, 100, 300, 300));
    // The parent writes to the same log as the closures, so the order of all entries can be
    // compared.
    parent->log = &log;
    window->addSubview(parent.get());
    rt::Ref<UIView> child = UIView::make<UIView>(CGRectMake(10, 10, 100, 100));
    parent->addSubview(child.get());
    BlockLib::setOnTouchDownBlock(child.get(), [&](NSSet* touches, UIEvent*) {
        EXPECT_EQ(touches->count(), 1u);
        log.push_back("child down");
    });
    BlockLib::setOnTouchUpBlock(child.get(), [&](NSSet*, UIEvent*) { log.push_back("child up"); });
    ASSERT_TRUE(tn_test::tapView(child.get()));
    // parent began comes before child down: the inherited touchesBegan passes the touch to the
    // parent before the closure runs.
    EXPECT_EQ(log, (Log{"parent began", "child down", "child up"}));

    log.clear();
    rt::Ref<UIControl> control = UIView::make<UIControl>(CGRectMake(150, 10, 100, 100));
    parent->addSubview(control.get());
    BlockLib::addEventHandlerForControlEvents(control.get(), [&](NSObject*) { log.push_back("control touch down"); },
                                              UIControlEventTouchDown);
    BlockLib::setOnTouchDownBlock(control.get(), [&](NSSet*, UIEvent*) { log.push_back("control closure"); });
    ASSERT_TRUE(tn_test::tapControl(control.get()));
    // The control's touch-down event comes before its closure, and the parent logs nothing, so
    // this touch does not reach it.
    EXPECT_EQ(log, (Log{"control touch down", "control closure"}));

    // Setting nil clears the closure; the next tap logs only the parent and the touch-up closure.
    BlockLib::setOnTouchDownBlock(child.get(), nullptr);
    EXPECT_EQ(BlockLib::onTouchDownBlock(child.get()), nullptr);
    log.clear();
    ASSERT_TRUE(tn_test::tapView(child.get()));
    EXPECT_EQ(log, (Log{"parent began", "child up"}));
}

}  // namespace control_handlers_test
