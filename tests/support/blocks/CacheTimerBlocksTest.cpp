/*
 * Tests two closure helpers. objectForKeyWithGetter returns the cached object for a key and calls
 * the getter only on a miss. It stores the getter's result only when that result is not nil, and a
 * null getter just yields nil. The timer helpers create a timer whose closure becomes its user
 * info and receives the timer's interval. Scheduled timers are driven by the test's manual clock;
 * an unscheduled one runs only when fired.
 */
#include "support/blocks/CacheTimerBlocks.h"

#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"
#include "platform/foundation/Raises.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <vector>

TEST(NSCacheBlockLibTest, TheGetterFillsAnEmptySlotOnce) {
    rt::AutoreleasePool pool;
    auto cache = NSCache::alloc();
    auto key = NSString::with("cover-7");
    int made = 0;
    auto getter = [&]() -> rt::Ref<NSObject> {
        ++made;
        return NSString::with("picture");
    };
    rt::Ref<NSObject> first = BlockLib::objectForKeyWithGetter(cache.get(), key.get(), getter);
    rt::Ref<NSObject> second = BlockLib::objectForKeyWithGetter(cache.get(), key.get(), getter);
    // The second call finds the cached object, so the getter runs once and both calls return the
    // same object.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(cache->objectForKey(key.get()), first.get());

    // Nothing found: nothing stored, and the next call asks again.
    auto missing = NSString::with("cover-8");
    int asked = 0;
    auto nothing = [&]() -> rt::Ref<NSObject> {
        ++asked;
        return nullptr;
    };
    EXPECT_EQ(BlockLib::objectForKeyWithGetter(cache.get(), missing.get(), nothing), nullptr);
    EXPECT_EQ(BlockLib::objectForKeyWithGetter(cache.get(), missing.get(), nothing), nullptr);
    EXPECT_EQ(asked, 2);
    // The nil results were never stored, so only "cover-7" sits in the cache.
    EXPECT_EQ(cache->count(), 1u);
    // A null getter on a miss returns nil rather than raising.
    EXPECT_EQ(BlockLib::objectForKeyWithGetter(cache.get(), missing.get(), nullptr), nullptr);
}

TEST(NSTimerBlockLibTest, ABlockTimerRunsItsClosureWithTheInterval) {
    rt::AutoreleasePool pool;
    tn_test::ManualClock clock;
    std::vector<NSTimeInterval> runs;
    rt::Ref<NSTimer> timer =
        BlockLib::scheduledTimerWithTimeIntervalBlockRepeats(0.25, [&](NSTimeInterval interval) { runs.push_back(interval); }, true);
    EXPECT_EQ(timer->userInfo()->getClass()->isSubclassOf(rt::Block::staticClass()), true) << "the closure is the user info";
    // Advancing 0.6 seconds at a 0.25 interval passes 0.25 and 0.5, giving two runs that each
    // receive 0.25.
    clock.advance(0.6);
    EXPECT_EQ(runs, (std::vector<NSTimeInterval>{0.25, 0.25}));
    timer->invalidate();
    clock.advance(1.0);
    EXPECT_EQ(runs.size(), 2u);

    // This timer is not scheduled, so it runs only when fire() is called.
    rt::Ref<NSTimer> once = BlockLib::timerWithTimeIntervalBlockRepeats(1, [&](NSTimeInterval) { runs.push_back(-1); }, false);
    once->fire();
    EXPECT_EQ(runs.back(), -1);

    EXPECT_EQ(tn_test::raisedReason(rt::NSInternalInconsistencyException,
                                    [] { BlockLib::scheduledTimerWithTimeIntervalBlockRepeats(1, nullptr, false); }),
              "Invalid parameter not satisfying: block");
}
