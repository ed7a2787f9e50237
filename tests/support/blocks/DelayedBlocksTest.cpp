/*
 * Tests three BlockLib pieces: delayed closures with cancellation, associated objects under
 * retain, copy and weak policies, and BLInvocationGrabber, which records one message sent to a
 * proxy as an NSInvocation without running it. BLTestLabel is a small runtime class with two
 * registered selectors, one taking an object and one taking an integer and a CGRect, so
 * invocations carrying structures and results can be checked. The delayed tests use a ManualClock
 * and check when closures run, when the receiver and the closure are released, and how
 * out-of-range delays behave.
 */
#include "support/blocks/AssociatedObjects.h"
#include "support/blocks/BLInvocationGrabber.h"
#include "support/blocks/DelayedBlocks.h"

#include "platform/foundation/Foundation.h"
#include "platform/foundation/Raises.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using tn_test::raisedReason;

// Typed selectors; the template signature gives rt::send its argument and return types.
const rt::Sel<void(NSString*)> setTitleSel("setTitle:");
const rt::Sel<NSInteger(NSInteger, CGRect)> scaleSel("scale:rect:");

class BLTestLabel : public NSObject {
    TN_DECLARE_CLASS(BLTestLabel, NSObject)
public:
    void setTitle(NSString* t) { title = t; }
    // Returns v times the rect's width, so 3 with a width of 5 gives 15.
    NSInteger scale(NSInteger v, CGRect r) { return v * static_cast<NSInteger>(r.size.width); }
    rt::Ref<NSString> title;
};

// Used only by address, as association keys; two separate objects give two distinct keys.
const char firstKey = 0;
const char secondKey = 0;

}  // namespace

// Registers both members under their selectors so the runtime can dispatch them and build
// invocations.
TN_DEFINE_CLASS(BLTestLabel) {
    b.method<&BLTestLabel::setTitle>(setTitleSel);
    b.method<&BLTestLabel::scale>(scaleSel);
}

TEST(DelayedBlocksTest, RunsOnTheMainQueueAfterTheDelay) {
    tn_test::ManualClock clock;
    auto label = BLTestLabel::alloc();
    rt::Weak<NSObject> weakLabel(label);
    std::vector<NSObject*> ran;
    // The form with a receiver passes it to the closure and returns a cancellation block.
    rt::Ref<rt::Block> cancellation = BlockLib::performBlockAfterDelay(label.get(), [&](NSObject* o) { ran.push_back(o); }, 0.25);
    ASSERT_TRUE(cancellation);
    EXPECT_STREQ(cancellation->signature(), "v@?B");
    NSObject* expected = label.get();
    label.reset();  // the receiver is kept until the run
    EXPECT_TRUE(weakLabel.lock());

    // Just short of 0.25 seconds nothing has run; the next nanosecond reaches the deadline
    // exactly.
    clock.advance(0.249999999);
    EXPECT_TRUE(ran.empty());
    clock.advance(0.000000001);  // 250,000,000 ns after scheduling
    EXPECT_EQ(ran, std::vector<NSObject*>{expected});
    EXPECT_FALSE(weakLabel.lock());  // and released after it, though the caller keeps the cancellation

    // A cancellation after the run changes nothing.
    BlockLib::cancelBlock(cancellation.get());
    clock.advance(1);
    EXPECT_EQ(ran.size(), 1u);
}

TEST(DelayedBlocksTest, CancelBeforeTheRun) {
    tn_test::ManualClock clock;
    int runs = 0;
    auto keep = NSObject::alloc();
    rt::Weak<NSObject> weakKeep(keep);
    // The closure captures keep by value, so it holds the last reference once keep.reset() runs.
    auto cancellation = BlockLib::performBlockAfterDelay([&runs, keep] { ++runs; }, 0.5);
    keep.reset();
    clock.advance(0.25);
    // Cancelling halfway through the 0.5 second delay releases the closure together with its
    // captured keep.
    BlockLib::cancelBlock(cancellation.get());
    EXPECT_FALSE(weakKeep.lock());  // the closure goes with the cancellation
    clock.advance(1);
    EXPECT_EQ(runs, 0);
}

TEST(DelayedBlocksTest, DelaysOutOfRangeAreClamped) {
    tn_test::ManualClock clock;
    int endless = 0, now = 0, past = 0;
    // The infinite and 1e300 delays have not run even after 1e6 seconds; the NaN and negative
    // delays run by the first 0.001 second advance.
    BlockLib::performBlockAfterDelay([&] { ++endless; }, std::numeric_limits<double>::infinity());
    BlockLib::performBlockAfterDelay([&] { ++endless; }, 1e300);
    BlockLib::performBlockAfterDelay([&] { ++now; }, std::nan(""));
    BlockLib::performBlockAfterDelay([&] { ++past; }, -1e300);
    clock.advance(0.001);
    EXPECT_EQ(now, 1);
    EXPECT_EQ(past, 1);
    clock.advance(1e6);
    EXPECT_EQ(endless, 0);
}

TEST(DelayedBlocksTest, RealTimeRunOnTheMainLoop) {
    bool ran = false;
    // No ManualClock here: the real main loop runs until ran is set, and runMainLoopUntil must
    // report success.
    BlockLib::performBlockAfterDelay([&] { ran = true; }, 0.001);
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return ran; }));
}

TEST(DelayedBlocksTest, EmptyClosuresFail) {
    auto label = BLTestLabel::alloc();
    // Each call passes an empty closure or a null cancellation and must raise with the same
    // reason.
    for (auto call : std::vector<std::function<void()>>{
             [&] { BlockLib::performBlockAfterDelay(std::function<void()>(), 1); },
             [&] { BlockLib::performBlockAfterDelay(label.get(), std::function<void(NSObject*)>(), 1); },
             [&] { BlockLib::cancelBlock(static_cast<rt::Block*>(nullptr)); },
         }) {
        EXPECT_EQ(raisedReason(rt::NSInternalInconsistencyException, call), "Invalid parameter not satisfying: block != nil");
    }
}

TEST(AssociatedObjectsTest, PoliciesAndRelease) {
    rt::Weak<NSObject> retainedValue, copiedValue;
    // Made outside the scope, so it can be released while owner still holds a weak association to
    // it.
    auto weakValue = NSObject::alloc();
    {
        auto owner = NSObject::alloc();
        auto value = NSObject::alloc();
        retainedValue = value;
        // Retained association: owner keeps value alive after value.reset().
        AssociatedObjects::associateValue(owner.get(), value.get(), &firstKey);
        auto text = NSMutableString::string();
        text->appendString("mutable"_ns);
        // The copy policy stores a different object equal to the mutable string, so later edits to
        // text would not reach it.
        AssociatedObjects::associateCopyOfValue(owner.get(), text.get(), &secondKey);
        rt::Ref<NSObject> copied = AssociatedObjects::associatedValueForKey(owner.get(), &secondKey);
        EXPECT_NE(copied.get(), text.get());
        EXPECT_TRUE(copied->isEqual(text.get()));
        copiedValue = copied;
        value.reset();
        EXPECT_TRUE(retainedValue.lock());

        const char weakKey = 0;
        // weakKey is a local; only its address serves as the key. A weak association answers
        // nullptr once the value is gone.
        AssociatedObjects::weaklyAssociateValue(owner.get(), weakValue.get(), &weakKey);
        EXPECT_EQ(AssociatedObjects::associatedValueForKey(owner.get(), &weakKey), weakValue);
        weakValue.reset();
        EXPECT_EQ(AssociatedObjects::associatedValueForKey(owner.get(), &weakKey), nullptr);

        // Setting nullptr under the same key clears it and releases the old value.
        AssociatedObjects::associateValue(owner.get(), nullptr, &firstKey);
        EXPECT_EQ(AssociatedObjects::associatedValueForKey(owner.get(), &firstKey), nullptr);
        EXPECT_FALSE(retainedValue.lock());  // setting nil released it
        // A fresh value whose only owner is owner, so it must die with owner at the end of the
        // scope.
        AssociatedObjects::associateValue(owner.get(), NSObject::alloc().get(), &firstKey);
        retainedValue = AssociatedObjects::associatedValueForKey(owner.get(), &firstKey);
    }
    // Released with their owner.
    EXPECT_FALSE(retainedValue.lock());
    EXPECT_FALSE(copiedValue.lock());
}

TEST(AssociatedObjectsTest, RemoveAllAndClassObjects) {
    auto owner = NSObject::alloc();
    AssociatedObjects::associateValue(owner.get(), NSObject::alloc().get(), &firstKey);
    // One key is set through the helper and one directly through the runtime;
    // removeAllAssociatedObjects clears both.
    rt::setAssociatedObject(owner.get(), &secondKey, NSObject::alloc().get(), rt::AssociationPolicy::Retain);
    AssociatedObjects::removeAllAssociatedObjects(owner.get());
    EXPECT_EQ(AssociatedObjects::associatedValueForKey(owner.get(), &firstKey), nullptr);
    EXPECT_EQ(AssociatedObjects::associatedValueForKey(owner.get(), &secondKey), nullptr);

    // The class twin: values attached to the class object itself.
    auto marker = NSString::with("class value");
    // The value hangs on the class object, and instances of the class do not see it.
    AssociatedObjects::associateValue(BLTestLabel::staticClass(), marker.get(), &firstKey);
    EXPECT_EQ(AssociatedObjects::associatedValueForKey(BLTestLabel::staticClass(), &firstKey), marker);
    EXPECT_EQ(AssociatedObjects::associatedValueForKey(BLTestLabel::alloc().get(), &firstKey), nullptr);
    // Cleared so the class object does not keep the string after this test.
    AssociatedObjects::associateValue(BLTestLabel::staticClass(), nullptr, &firstKey);
}

TEST(BLInvocationGrabberTest, CapturesOneMessageWithoutRunningIt) {
    auto label = BLTestLabel::alloc();
    auto title = NSString::with("Now playing");
    // The closure receives a proxy; messages sent to it are recorded against label instead of
    // running.
    rt::Ref<NSInvocation> inv = BlockLib::invocationWithTargetBlock(label.get(), [&](NSObject* proxy) {
        EXPECT_TRUE(proxy->isKindOfClass(BLInvocationGrabber::staticClass()));
        rt::send(proxy, setTitleSel, title.get());
    });
    ASSERT_TRUE(inv);
    EXPECT_EQ(inv->target(), label.get());
    EXPECT_EQ(inv->selector(), setTitleSel.sel());
    NSString* argument = nullptr;
    // Index 2 is the first real argument, since indexes 0 and 1 of an NSInvocation hold self and
    // _cmd.
    inv->getArgument(&argument, 2);
    EXPECT_EQ(argument, title.get());
    // The invocation does not retain its arguments, so title must stay alive until invoke; the
    // local keeps it.
    EXPECT_FALSE(inv->argumentsRetained());
    EXPECT_EQ(label->title, nullptr);  // not run
    inv->invoke();
    EXPECT_EQ(label->title, title);

    // Structures and results travel too; a later message replaces the earlier one.
    rt::Ref<NSInvocation> scale = BlockLib::invocationWithTargetBlock(label.get(), [&](NSObject* proxy) {
        rt::send(proxy, setTitleSel, title.get());
        // While recording, the proxy answers 0; the real result, 3 × 5 = 15, comes from invoke.
        EXPECT_EQ(rt::send(proxy, scaleSel, 3, CGRectMake(0, 0, 5, 1)), 0);
    });
    EXPECT_EQ(scale->selector(), scaleSel.sel());
    scale->invoke();
    NSInteger result = 0;
    scale->getReturnValue(&result);
    EXPECT_EQ(result, 15);
}

TEST(BLInvocationGrabberTest, MessagesTheTargetLacksFail) {
    auto plain = NSObject::alloc();
    // A plain NSObject has no setTitle:, so the proxy raises unrecognized selector under its own
    // class name.
    std::string reason = raisedReason(rt::NSInvalidArgumentException, [&] {
        BlockLib::invocationWithTargetBlock(plain.get(), [&](NSObject* proxy) { rt::send(proxy, setTitleSel, nullptr); });
    });
    EXPECT_EQ(reason.rfind("-[BLInvocationGrabber setTitle:]: unrecognized selector sent to instance 0x", 0), 0u) << reason;
    // A closure that sends no message gives nullptr.
    EXPECT_EQ(BlockLib::invocationWithTargetBlock(plain.get(), [](NSObject*) {}), nullptr);
}
