#include "platform/runtime/ObjectPool.h"
#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

// A small object of a size of its own, so that its blocks come from one size class.
class PooledProbe : public NSObject {
    TN_DECLARE_CLASS(PooledProbe, NSObject)
public:
    uint64_t payload[3] = {1, 2, 3};
};

// An object too large for the pools.
class LargeProbe : public NSObject {
    TN_DECLARE_CLASS(LargeProbe, NSObject)
public:
    char payload[rt::kPooledObjectMaxBytes] = {};
};

// One more, in a size class of its own.
class OddSizedProbe : public NSObject {
    TN_DECLARE_CLASS(OddSizedProbe, NSObject)
public:
    char payload[rt::kPooledObjectMaxBytes - 40] = {};
};

}  // namespace

TN_DEFINE_CLASS(PooledProbe) {}
TN_DEFINE_CLASS(OddSizedProbe) {}
TN_DEFINE_CLASS(LargeProbe) {}

TEST(ObjectPoolTest, WeakReferenceReadsNilAfterLastReleaseEvenWhenTheBlockIsReused) {
    auto first = PooledProbe::alloc();
    rt::Weak<PooledProbe> weak(first);
    const void* block = first.get();
    first = nullptr;
    EXPECT_FALSE(weak.lock());
    // The next objects of the class may be given the freed block; the old weak reference must not
    // reach any of them.
    std::vector<rt::Ref<PooledProbe>> next;
    bool reused = false;
    for (int i = 0; i < 64; ++i) {
        next.push_back(PooledProbe::alloc());
        reused = reused || next.back().get() == block;
        EXPECT_FALSE(weak.lock());
    }
    if (!rt::objectPoolsAreChecked()) {
        EXPECT_TRUE(reused) << "a freed block goes back to its thread's list";
    }
    rt::Weak<PooledProbe> fresh(next.front());
    EXPECT_EQ(fresh.lock().get(), next.front().get());
}

TEST(ObjectPoolTest, AssociatedValuesGoWithAPooledOwner) {
    static const char key = 0;
    auto value = PooledProbe::alloc();
    rt::Weak<PooledProbe> watch(value);
    {
        auto owner = PooledProbe::alloc();
        rt::setAssociatedObject(owner.get(), &key, value.get(), rt::AssociationPolicy::Retain);
        value = nullptr;
        EXPECT_TRUE(watch.lock());
        EXPECT_EQ(rt::getAssociatedObject(owner.get(), &key).get(), watch.lock().get());
    }
    EXPECT_FALSE(watch.lock());
}

TEST(ObjectPoolTest, BlocksFreedOnOneThreadServeAllocationsOnAnother) {
    // One round: this thread makes a batch, another thread frees it all.
    constexpr int kObjects = 4000;
    auto round = [] {
        std::vector<rt::Ref<NSObject>> batch;
        batch.reserve(kObjects);
        for (int i = 0; i < kObjects; ++i) batch.push_back(i % 4 ? rt::Ref<NSObject>(PooledProbe::alloc()) : NSObject::alloc());
        std::thread consumer([taken = std::move(batch)]() mutable { taken.clear(); });
        consumer.join();
    };
    for (int i = 0; i < 5; ++i) round();
    const size_t warm = rt::objectPoolStatistics().reservedBytes;
    for (int i = 0; i < 100; ++i) round();
    const size_t after = rt::objectPoolStatistics().reservedBytes;
    // Without the way back every round would keep its batch: 95 more batches of at least 40 bytes
    // an object. Two rounds' worth leaves room for what the lists and the depot keep.
    EXPECT_LE(after, warm + 2 * kObjects * rt::kPooledObjectMaxBytes);
}

TEST(ObjectPoolTest, ObjectsOfEverySizeKeepTheirBytes) {
    // Live objects of both kinds side by side: no block is handed out twice, and what one object
    // holds survives the making and freeing of the others.
    std::vector<rt::Ref<PooledProbe>> small;
    std::vector<rt::Ref<LargeProbe>> large;
    std::set<const void*> seen;
    for (int i = 0; i < 2000; ++i) {
        small.push_back(PooledProbe::alloc());
        small.back()->payload[0] = static_cast<uint64_t>(i);
        EXPECT_TRUE(seen.insert(small.back().get()).second);
        if (i % 10 == 0) {
            large.push_back(LargeProbe::alloc());
            std::memset(large.back()->payload, i % 251, sizeof large.back()->payload);
            EXPECT_TRUE(seen.insert(large.back().get()).second);
        }
        if (i % 3 == 0) {
            seen.erase(small[static_cast<size_t>(i) / 2].get());
            small[static_cast<size_t>(i) / 2] = PooledProbe::alloc();
            small[static_cast<size_t>(i) / 2]->payload[0] = static_cast<uint64_t>(i) / 2;
            EXPECT_TRUE(seen.insert(small[static_cast<size_t>(i) / 2].get()).second);
        }
    }
    for (size_t i = 0; i < small.size(); ++i) EXPECT_EQ(small[i]->payload[0], i);
    for (size_t i = 0; i < large.size(); ++i) EXPECT_EQ(large[i]->payload[0], static_cast<char>((i * 10) % 251));
}

TEST(ObjectPoolTest, ThreadEndingHandsItsBlocksToTheDepot) {
    // Objects of a size class nothing else here uses, so that the depot holds none of its
    // blocks that the worker could take instead of new ones.
    const size_t before = rt::objectPoolStatistics().depotBlocks;
    std::thread worker([] {
        // Freed here and kept in this thread's lists until it ends.
        std::vector<rt::Ref<OddSizedProbe>> made;
        for (int i = 0; i < 16; ++i) made.push_back(OddSizedProbe::alloc());
    });
    worker.join();
    const size_t after = rt::objectPoolStatistics().depotBlocks;
    EXPECT_GE(after, before + 16);
    // The next objects of the class are those blocks again.
    std::vector<rt::Ref<OddSizedProbe>> next;
    for (int i = 0; i < 16; ++i) next.push_back(OddSizedProbe::alloc());
    EXPECT_LE(rt::objectPoolStatistics().depotBlocks, after - 16);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(ObjectPoolTest, UseAfterFreeOfAPooledObjectIsReported) {
    ASSERT_TRUE(rt::objectPoolsAreChecked());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* probe = PooledProbe::alloc().leak();
            volatile uint64_t* payload = probe->payload;
            probe->release();
            (void)payload[1];
        },
        "use-after-poison|heap-use-after-free");
}
#endif
