#include "RegexTestSupport.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "support/RunLoopTesting.h"
#include "support/regex/RXLLowMemoryWarningObserver.h"

#include <future>
#include <thread>

using namespace RegexLibAdditions;
using tn_test::ns;
namespace inspect = rxl::inspect;

namespace {

class RXLLowMemoryWarningObserverTest : public tn_test::RegexCacheTest {
protected:
    // Fills the cache with one entry bound to a subject.
    void useTheCache() {
        ASSERT_TRUE(isMatchedByRegex(subject_.get(), "b"_ns));
        ASSERT_EQ(inspect::compiledEntries(), 1);
    }
    rt::Ref<NSString> subject_ = ns("abc");
};

// Holds the library's lock on a thread of its own until released.
class LockHolder {
public:
    LockHolder() {
        std::promise<void> held;
        auto heldNow = held.get_future();
        thread_ = std::thread([this, held = std::move(held)]() mutable {
            std::lock_guard<std::mutex> hold(inspect::lock());
            held.set_value();
            release_.get_future().wait();
        });
        heldNow.wait();
    }
    ~LockHolder() { release(); }
    void release() {
        if (!thread_.joinable()) return;
        release_.set_value();
        thread_.join();
    }

private:
    std::promise<void> release_;
    std::thread thread_;
};

TEST_F(RXLLowMemoryWarningObserverTest, FlushesEverythingAtOnceWhenTheLockIsFree) {
    useTheCache();
    EXPECT_TRUE(RXLLowMemoryWarningObserver::lowMemoryWarning(nullptr));
    EXPECT_EQ(inspect::compiledEntries(), 0);
    EXPECT_FALSE(inspect::isBound(subject_.get()));
    // The library goes on working after the flush.
    EXPECT_TRUE(isMatchedByRegex(subject_.get(), "c"_ns));
}

TEST_F(RXLLowMemoryWarningObserverTest, ObservesThePlatformsMemoryWarningFromStartUp) {
    useTheCache();
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(
        "UIApplicationDidReceiveMemoryWarningNotification"_ns, "any sender"_ns);
    EXPECT_EQ(inspect::compiledEntries(), 0);
    // Other notifications leave the caches alone.
    useTheCache();
    NSNotificationCenter::defaultCenter()->postNotificationNameObject("SomethingElseNotification"_ns, nullptr);
    EXPECT_EQ(inspect::compiledEntries(), 1);
}

TEST_F(RXLLowMemoryWarningObserverTest, RetriesEveryTenthOfASecondWhileTheLockIsBusy) {
    tn_test::ManualClock clock;
    useTheCache();
    {
        LockHolder holder;
        EXPECT_FALSE(RXLLowMemoryWarningObserver::lowMemoryWarning(nullptr));
        // The first retry finds the lock still busy and asks again.
        clock.advance(0.1);
        holder.release();
    }
    EXPECT_EQ(inspect::compiledEntries(), 1);
    clock.advance(0.05);
    EXPECT_EQ(inspect::compiledEntries(), 1);
    clock.advance(0.05);
    EXPECT_EQ(inspect::compiledEntries(), 0);
    // Nothing further is pending.
    useTheCache();
    clock.advance(1.0);
    EXPECT_EQ(inspect::compiledEntries(), 1);
}

}  // namespace
