/*
 * Tests for delayed and cross-thread selector sends: performSelectorWithObjectAfterDelay, its two
 * cancel calls, and performSelectorOnMainThreadWithObjectWaitUntilDone. A target class registers
 * three selectors and records each call as the action name plus the key's value or a dash. It also
 * records whether each call ran on the main thread. A key class compares by value, so cancellation
 * can be checked with an equal but distinct argument. Timed tests install ManualClock and read the
 * results right after each advance, with no separate spin of the main loop.
 */
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSDelayedPerforming.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/NSThreadPerformAdditions.h"
#include "platform/runtime/Runtime.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// These selectors are bound by name, and the TN_DEFINE_CLASS block below maps each one to a Target
// method.
const rt::Sel<void(NSObject*)> showSel("show:");
const rt::Sel<void(NSObject*)> hideSel("hide:");
const rt::Sel<void()> readySel("applicationReady");

// An argument compared by value.
class NSDelayedPerformingTestKey : public NSObject {
    TN_DECLARE_CLASS(NSDelayedPerformingTestKey, NSObject)
public:
    static rt::Ref<NSDelayedPerformingTestKey> make(int v) {
        auto k = alloc();
        k->value = v;
        return k;
    }
    // Comparing by value lets a fresh key with the same value match a request that is already
    // queued.
    bool isEqual(const NSObject* other) const override {
        auto* o = dynamic_cast<const NSDelayedPerformingTestKey*>(other);
        return o && o->value == value;
    }
    // The hash agrees with isEqual, because equal values give equal hashes.
    NSUInteger hash() const override { return NSUInteger(value); }
    int value = 0;
};

class NSDelayedPerformingTestTarget : public NSObject {
    TN_DECLARE_CLASS(NSDelayedPerformingTestTarget, NSObject)
public:
    void show(NSObject* arg) { record("show", arg); }
    void hide(NSObject* arg) { record("hide", arg); }
    void ready() { record("ready", nullptr); }
    // Each entry is the action name followed by the key's value, or "-" when the argument is null
    // or not a key. onMain stays index-aligned with calls.
    void record(const char* what, NSObject* arg) {
        auto* k = dynamic_cast<NSDelayedPerformingTestKey*>(arg);
        calls.push_back(std::string(what) + (k ? std::to_string(k->value) : "-"));
        onMain.push_back(NSThread::isMainThread());
        // log points at a vector owned by the test, so the test can still read the calls after the
        // target has been freed.
        if (log) log->push_back(calls.back());
    }
    std::vector<std::string>* log = nullptr;
    std::vector<std::string> calls;
    std::vector<bool> onMain;
};

}  // namespace

TN_DEFINE_CLASS(NSDelayedPerformingTestKey) {}
// This registers the three methods under their selectors, which is how the perform calls find them
// at run time.
TN_DEFINE_CLASS(NSDelayedPerformingTestTarget) {
    b.method<&NSDelayedPerformingTestTarget::show>(showSel);
    b.method<&NSDelayedPerformingTestTarget::hide>(hideSel);
    b.method<&NSDelayedPerformingTestTarget::ready>(readySel);
}

namespace {

using Target = NSDelayedPerformingTestTarget;
using Key = NSDelayedPerformingTestKey;
namespace DP = NSDelayedPerforming;

TEST(NSDelayedPerformingTest, ZeroDelayRunsOnTheNextTurn) {
    rt::Ref<Target> target = Target::alloc();
    bool ranInsideItem = true;
    // The request is made from inside a main-loop item, so the test can check that it did not run
    // synchronously within that item.
    NSRunLoop::mainRunLoop()->performBlock([&] {
        DP::performSelectorWithObjectAfterDelay(target.get(), showSel, nullptr, 0.0);
        // This is read right after scheduling with a delay of 0, and it must still be empty.
        ranInsideItem = !target->calls.empty();
    });
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return !target->calls.empty(); }));
    EXPECT_FALSE(ranInsideItem);
    EXPECT_EQ(target->calls, std::vector<std::string>{"show-"});
}

TEST(NSDelayedPerformingTest, CancelMatchesSelectorAndEqualArgument) {
    tn_test::ManualClock clock;
    rt::Ref<Target> target = Target::alloc();
    // Four requests are queued at 1, 2, 3 and 4 s: show(1), show(2), hide(1) and show(nil).
    DP::performSelectorWithObjectAfterDelay(target.get(), showSel, Key::make(1).get(), 1.0);
    DP::performSelectorWithObjectAfterDelay(target.get(), showSel, Key::make(2).get(), 2.0);
    DP::performSelectorWithObjectAfterDelay(target.get(), hideSel, Key::make(1).get(), 3.0);
    DP::performSelectorWithObjectAfterDelay(target.get(), showSel, nullptr, 4.0);
    // An equal argument, not the same object.
    DP::cancelPreviousPerformRequestsWithTargetSelectorObject(target.get(), showSel, Key::make(1).get());
    // A null argument matches only the request whose argument is null, so show(2) survives. The
    // key-1 cancel above removed show(1) but not hide(1), because the selector must also match.
    DP::cancelPreviousPerformRequestsWithTargetSelectorObject(target.get(), showSel, nullptr);
    // Five seconds pass every deadline, so the two surviving requests run in due order.
    clock.advance(5.0);
    EXPECT_EQ(target->calls, (std::vector<std::string>{"show2", "hide1"}));
}

TEST(NSDelayedPerformingTest, CancelAllForTargetLeavesOtherTargetsAndReleasesArguments) {
    tn_test::ManualClock clock;
    rt::Ref<Target> target = Target::alloc();
    rt::Ref<Target> other = Target::alloc();
    rt::Ref<Key> key = Key::make(7);
    // After key.reset(), only the queued request keeps the key alive, as the ASSERT confirms.
    rt::Weak<Key> watchKey(key);
    DP::performSelectorWithObjectAfterDelay(target.get(), showSel, key.get(), 1.0);
    DP::performSelectorWithObjectAfterDelay(target.get(), hideSel, nullptr, 1.0);
    DP::performSelectorWithObjectAfterDelay(other.get(), hideSel, nullptr, 1.0);
    key.reset();
    ASSERT_FALSE(watchKey.expired());
    // The cancel drops both of target's requests and their references to the argument immediately,
    // without waiting for time to advance.
    DP::cancelPreviousPerformRequestsWithTarget(target.get());
    EXPECT_TRUE(watchKey.expired());
    // The request for other is untouched and fires at 1 s.
    clock.advance(2.0);
    EXPECT_TRUE(target->calls.empty());
    EXPECT_EQ(other->calls, std::vector<std::string>{"hide-"});
}

TEST(NSDelayedPerformingTest, MethodWithoutArgument) {
    tn_test::ManualClock clock;
    rt::Ref<Target> target = Target::alloc();
    // readySel takes no argument, so the nil object goes to a method with no parameters.
    DP::performSelectorWithObjectAfterDelay(target.get(), readySel, nullptr, 1.0);
    clock.advance(1.0);
    EXPECT_EQ(target->calls, std::vector<std::string>{"ready-"});
    // Called from the main thread with wait set to true, the method runs at once, so calls has two
    // entries right after this line.
    NSThreadPerformAdditions::performSelectorOnMainThreadWithObjectWaitUntilDone(target.get(), readySel, nullptr, true);
    EXPECT_EQ(target->calls.size(), 2u);
}

TEST(NSDelayedPerformingTest, TargetLivesUntilPerformed) {
    tn_test::ManualClock clock;
    std::vector<std::string> log;
    rt::Ref<Target> target = Target::alloc();
    target->log = &log;
    rt::Weak<Target> watch(target);
    // The pending request holds a strong reference to the target.
    DP::performSelectorWithObjectAfterDelay(target.get(), showSel, nullptr, 1.0);
    target.reset();
    // At 0.5 s nothing is due, so the request still keeps the target alive.
    clock.advance(0.5);
    EXPECT_FALSE(watch.expired());
    // At 1.0 s the call runs and is recorded in the test's log, and then the target is released.
    clock.advance(0.5);
    EXPECT_EQ(log, std::vector<std::string>{"show-"});
    EXPECT_TRUE(watch.expired());
}

TEST(NSDelayedPerformingTest, PerformOnMainThreadFromAnotherThread) {
    rt::Ref<Target> target = Target::alloc();
    std::atomic<bool> returned{false};
    size_t callsSeenAfterWait = 0;
    std::thread worker([&] {
        // With wait set to true, the worker blocks until the main loop, spun below, has run show.
        NSThreadPerformAdditions::performSelectorOnMainThreadWithObjectWaitUntilDone(target.get(), showSel,
                                                                                     Key::make(3).get(), true);
        callsSeenAfterWait = target->calls.size();
        // With wait set to false, the call returns before hide runs, and the main loop runs it
        // later.
        NSThreadPerformAdditions::performSelectorOnMainThreadWithObjectWaitUntilDone(target.get(), hideSel, nullptr, false);
        returned = true;
    });
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return returned.load() && target->calls.size() == 2; }));
    worker.join();
    EXPECT_EQ(callsSeenAfterWait, 1u);
    EXPECT_EQ(target->calls, (std::vector<std::string>{"show3", "hide-"}));
    // Both calls ran on the main thread, even though the worker requested them.
    EXPECT_EQ(target->onMain, (std::vector<bool>{true, true}));
}

TEST(NSDelayedPerformingTest, PerformOnMainThreadFromTheMainThread) {
    rt::Ref<Target> target = Target::alloc();
    // On the main thread with wait set to true, the method runs inline.
    NSThreadPerformAdditions::performSelectorOnMainThreadWithObjectWaitUntilDone(target.get(), showSel, nullptr, true);
    EXPECT_EQ(target->calls.size(), 1u);
    // With wait set to false, the call is deferred to a later loop turn even on the main thread.
    NSThreadPerformAdditions::performSelectorOnMainThreadWithObjectWaitUntilDone(target.get(), hideSel, nullptr, false);
    EXPECT_EQ(target->calls.size(), 1u);
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return target->calls.size() == 2; }));
}

}  // namespace
