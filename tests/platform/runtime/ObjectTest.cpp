/*
 * Exercises the runtime's reference counting, zeroing weak references, associated objects and
 * autorelease pools through small NSObject subclasses. Probe adds itself to the shared atomic
 * liveProbes while it exists, so a test that ends by expecting zero shows that every instance it
 * made was freed exactly once. Tests create objects with alloc, which gives an owning rt::Ref, and
 * watch their lifetime through rt::Weak::lock, which yields null once the object is gone. Several
 * tests race these operations across threads to check that counts, weak cells and associations
 * stay consistent.
 */
#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Shared by every test in the file, so an instance leaked by one test would also throw off the
// zero checks of later tests.
std::atomic<int> liveProbes{0};

// Counts itself in liveProbes from construction to destruction, which lets tests see exactly when
// the runtime frees it.
class Probe : public NSObject {
    TN_DECLARE_CLASS(Probe, NSObject)
public:
    Probe() { ++liveProbes; }
    ~Probe() override { --liveProbes; }
};

// Takes a weak reference to itself while it is being destroyed.
class SelfWatchingProbe : public NSObject {
    TN_DECLARE_CLASS(SelfWatchingProbe, NSObject)
public:
    // Must outlive the object, since the destructor writes through it; left null, the destructor
    // does nothing.
    rt::Weak<SelfWatchingProbe>* watch = nullptr;
    ~SelfWatchingProbe() override {
        if (watch) *watch = this;
    }
};

}  // namespace

// The empty bodies register no methods of their own, so both classes answer only what NSObject
// does.
TN_DEFINE_CLASS(Probe) {}
TN_DEFINE_CLASS(SelfWatchingProbe) {}

// Four threads each run 10000 retain/release pairs on one object while p holds the only owning
// reference. The count must settle back at 1, and leaving the scope must free the object exactly
// once, taking liveProbes from 1 to 0.
TEST(ObjectTest, RetainReleaseAcrossThreadsFreesOnce) {
    {
        auto p = Probe::alloc();
        ASSERT_EQ(liveProbes.load(), 1);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The threads capture only the raw pointer; p keeps the object alive until after every
            // thread has joined.
            threads.emplace_back([raw = p.get()] {
                for (int i = 0; i < 10000; ++i) {
                    raw->retain();
                    raw->release();
                }
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(p->retainCount(), 1u);
    }
    EXPECT_EQ(liveProbes.load(), 0);
}

// A Counted made with plain new starts at a count of 1. retainUnpublished raises it to 2, the
// first release brings it back to 1 without destroying it, and the second release destroys it with
// the destructor seeing 0. countInDestructor starts at 99, so an unchanged value shows the
// destructor has not run yet.
TEST(ObjectTest, UnpublishedRetainAndLastReleaseCount) {
    uint64_t countInDestructor = 99;
    class Counted : public NSObject {
    public:
        explicit Counted(uint64_t* seen) : seen_(seen) {}
        // Writes through seen_, which stays valid because countInDestructor outlives the object.
        ~Counted() override { *seen_ = retainCount(); }

    private:
        uint64_t* seen_;
    };
    auto* raw = new Counted(&countInDestructor);
    raw->retainUnpublished();
    EXPECT_EQ(raw->retainCount(), 2u);
    raw->release();
    EXPECT_EQ(raw->retainCount(), 1u);
    EXPECT_EQ(countInDestructor, 99u);
    raw->release();
    // The last release leaves the count at 0 for the destructor, as it always did.
    EXPECT_EQ(countInDestructor, 0u);
}

// Assigning from the Ref makes the cell track p without owning it, so once the scope drops the
// only strong reference, lock must return null.
TEST(ObjectTest, WeakReferenceZeroesWhenObjectGoes) {
    rt::Weak<Probe> weak;
    {
        auto p = Probe::alloc();
        weak = p;
        EXPECT_EQ(weak.lock(), p);
    }
    EXPECT_FALSE(weak.lock());
    EXPECT_EQ(liveProbes.load(), 0);
}

// Each of 200 rounds starts a reader that waits for go, then drops the last strong reference while
// the reader calls lock 100 times. Any lock that succeeds must return an object whose count is
// still at least 1, and after the join the cell must read nil.
TEST(ObjectTest, WeakLockRacesWithLastRelease) {
    for (int round = 0; round < 200; ++round) {
        auto p = Probe::alloc();
        rt::Weak<Probe> weak(p);
        std::atomic<bool> go{false};
        std::thread reader([&] {
            // Busy-waits so the reader's locks begin as close as possible to the reset below,
            // which widens the window for the race.
            while (!go.load()) {
            }
            for (int i = 0; i < 100; ++i) {
                if (auto strong = weak.lock()) {
                    EXPECT_GE(strong->retainCount(), 1u);
                }
            }
        });
        go = true;
        p.reset();
        reader.join();
        EXPECT_FALSE(weak.lock());
    }
    EXPECT_EQ(liveProbes.load(), 0);
}

// The object is made immortal and then released twice beyond anything it was given, yet it stays
// readable, and retainCount reports UINT64_MAX rather than a real count.
TEST(ObjectTest, ImmortalObjectsReportLargestCount) {
    // Singletons are kept from a static, as the program keeps them.
    static NSObject* singleton = [] {
        auto p = NSObject::alloc();
        p->makeImmortal();
        // The Ref is destroyed when the lambda returns, so only immortality keeps the object
        // behind this raw pointer alive afterwards.
        return p.get();
    }();
    singleton->release();
    singleton->release();
    EXPECT_EQ(singleton->retainCount(), UINT64_MAX);
    EXPECT_TRUE(singleton->isImmortal());
}

// Associations are identified by the key's address, and a static char gives each key an address
// that is distinct and stable. Under RetainNonatomic the owner keeps value alive after the test
// resets its own Ref and frees it along with itself. Under Assign the owner holds no reference.
TEST(ObjectTest, AssociatedValuesFollowTheirPolicyAndOwner) {
    static char retainedKey, assignKey;
    rt::Weak<Probe> retainedWeak;
    {
        auto owner = NSObject::alloc();
        auto value = Probe::alloc();
        retainedWeak = value;
        rt::setAssociatedObject(owner.get(), &retainedKey, value.get(), rt::AssociationPolicy::RetainNonatomic);
        {
            auto assigned = Probe::alloc();
            rt::setAssociatedObject(owner.get(), &assignKey, assigned.get(), rt::AssociationPolicy::Assign);
            EXPECT_EQ(rt::getAssociatedObject(owner.get(), &assignKey), assigned);
        }
        // An assigned value that went reads as nil instead of dangling.
        EXPECT_FALSE(rt::getAssociatedObject(owner.get(), &assignKey));
        value.reset();
        EXPECT_TRUE(retainedWeak.lock()) << "the owner keeps a retained value alive";
    }
    EXPECT_FALSE(retainedWeak.lock()) << "released with the owner";
    EXPECT_EQ(liveProbes.load(), 0);
}

// Setting a Retain association raises the value's count from 1 to 2. Setting nil under the same
// key drops it back to 1 and removes the entry, so the lookup returns nil.
TEST(ObjectTest, AssociatedValueSetToNilIsRemoved) {
    static char key;
    auto owner = NSObject::alloc();
    auto value = Probe::alloc();
    rt::setAssociatedObject(owner.get(), &key, value.get(), rt::AssociationPolicy::Retain);
    EXPECT_EQ(value->retainCount(), 2u);
    rt::setAssociatedObject(owner.get(), &key, nullptr, rt::AssociationPolicy::Retain);
    EXPECT_EQ(value->retainCount(), 1u);
    EXPECT_FALSE(rt::getAssociatedObject(owner.get(), &key));
}

// Each of 50 rounds gives owner both an association and two weak cells, then frees it. Dropping
// the owner must zero every weak cell and release the associated value, whose own Ref was already
// reset, so valueWatch reads nil as well.
TEST(ObjectTest, WeakCellAndAssociationsOfOneObjectGoTogether) {
    static char key;
    for (int round = 0; round < 50; ++round) {
        auto value = Probe::alloc();
        rt::Weak<Probe> valueWatch(value);
        auto owner = Probe::alloc();
        rt::Weak<Probe> ownerWatch(owner);
        rt::setAssociatedObject(owner.get(), &key, value.get(), rt::AssociationPolicy::Retain);
        rt::Weak<Probe> second(owner);
        EXPECT_EQ(second.lock(), owner);
        value.reset();
        // Kept only to compare addresses; it is never dereferenced.
        const void* block = owner.get();
        owner.reset();
        EXPECT_FALSE(ownerWatch.lock());
        EXPECT_FALSE(second.lock());
        EXPECT_FALSE(valueWatch.lock()) << "the association went with its owner";
        // An object given the same memory starts with neither.
        auto next = Probe::alloc();
        // Whether the freed address is handed out again depends on the allocator, so these checks
        // run only in rounds where that happens; an old weak cell must not come back to life
        // pointing at the new object.
        if (next.get() == block) {
            EXPECT_FALSE(rt::getAssociatedObject(next.get(), &key));
            EXPECT_FALSE(ownerWatch.lock());
        }
        rt::Weak<Probe> nextWatch(next);
        EXPECT_EQ(nextWatch.lock(), next);
        next.reset();
        EXPECT_FALSE(nextWatch.lock());
    }
    EXPECT_EQ(liveProbes.load(), 0);
}

// watch is declared outside p's scope so it outlives the object. The destructor stores the dying
// object into it, and lock must still read nil once the scope ends.
TEST(ObjectTest, WeakReferenceTakenDuringDestructionReadsNil) {
    rt::Weak<SelfWatchingProbe> watch;
    {
        auto p = SelfWatchingProbe::alloc();
        p->watch = &watch;
    }
    // Before, such a cell kept pointing at the freed object.
    EXPECT_FALSE(watch.lock());
}

// Four threads each make 500 owner/value pairs under one shared static key, so any mix-up between
// different owners' entries would show up as a wrong lookup. Failures are tallied in an atomic and
// checked once after every thread has joined.
TEST(ObjectTest, WeakReferencesAndAssociationsOnManyThreads) {
    static char key;
    constexpr int kThreads = 4;
    constexpr int kObjects = 500;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kObjects; ++i) {
                auto owner = Probe::alloc();
                auto value = Probe::alloc();
                rt::Weak<Probe> watch(owner);
                rt::setAssociatedObject(owner.get(), &key, value.get(), rt::AssociationPolicy::Retain);
                if (rt::getAssociatedObject(owner.get(), &key) != value) ++failures;
                if (watch.lock() != owner) ++failures;
                owner.reset();
                if (watch.lock()) ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(liveProbes.load(), 0);
}

// autorelease takes the new Ref and hands back a raw pointer whose release is deferred to the open
// pool. pendingCount shows that one entry, and the weak cell reads nil once the pool drains at the
// end of the scope.
TEST(ObjectTest, AutoreleasePoolReleasesAtDrain) {
    rt::Weak<Probe> weak;
    {
        rt::AutoreleasePool pool;
        Probe* raw = rt::autorelease(Probe::alloc());
        weak = raw;
        EXPECT_EQ(rt::AutoreleasePool::pendingCount(), 1u);
        EXPECT_TRUE(weak.lock());
    }
    EXPECT_FALSE(weak.lock());
}
