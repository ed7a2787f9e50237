/*
 * Checks MainThreadObservation: a post on the main thread reaches the handler at once, a post from
 * another thread reaches it later on the main loop, and a delivery still queued does nothing once
 * the observation is stopped or dropped, or its owner is gone. Each delivery is written into the
 * fixture's vector with the thread it ran on and the notification's object, so tests compare both.
 */
#include "screens/common/MainThreadObservation.h"

#include "platform/dispatch/NSThread.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/runtime/Runtime.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A notification name used only here, so no other observer can add deliveries.
const rt::StringConstant kTestNote{"MainThreadObservationTestNotification"};

struct Delivery {
    bool onMain = false;
    rt::Ref<NSObject> object;
};

class MainThreadObservationTest : public testing::Test {
protected:
    // Observes the test's notification for `owner`, writing down each delivery.
    rt::Ref<MainThreadObservation> observeFor(NSObject* owner) {
        // The handler records whether it ran on the main thread and which object came with the
        // post.
        return MainThreadObservation::observe(owner, kTestNote.get(), nullptr, [this](NSNotification* n) {
            deliveries.push_back({NSThread::isMainThread(), n->object()});
        });
    }
    // Posts from a worker thread and waits until the post has returned there.
    void postFromWorker(NSObject* object) {
        // The thread holds its own reference, so the object outlives the worker's post.
        rt::Ref<NSObject> held(object);
        std::thread worker([held] {
            NSNotificationCenter::defaultCenter()->postNotificationNameObject(kTestNote.get(), held.get());
        });
        // After the join the post has returned on the worker; anything the handler does must come
        // later, on the main loop.
        worker.join();
    }

    std::vector<Delivery> deliveries;
};

}  // namespace

TEST_F(MainThreadObservationTest, PostOnMainRunsAtOnce) {
    rt::Ref<NSObject> owner = NSObject::alloc();
    rt::Ref<MainThreadObservation> observation = observeFor(owner.get());
    rt::Ref<NSString> object = NSString::stringWithUTF8String("here");
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(kTestNote.get(), object.get());
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_TRUE(deliveries[0].onMain);
    EXPECT_EQ(deliveries[0].object.get(), object.get());
}

TEST_F(MainThreadObservationTest, PostFromAnotherThreadHopsToMain) {
    rt::Ref<NSObject> owner = NSObject::alloc();
    rt::Ref<MainThreadObservation> observation = observeFor(owner.get());
    rt::Ref<NSString> object = NSString::stringWithUTF8String("worker");
    postFromWorker(object.get());
    // Nothing ran on the worker: the delivery waits for the main loop.
    EXPECT_TRUE(deliveries.empty());
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !deliveries.empty(); }));
    EXPECT_TRUE(deliveries[0].onMain);
    EXPECT_EQ(deliveries[0].object.get(), object.get());
}

TEST_F(MainThreadObservationTest, QueuedHopDoesNothingOnceStoppedOrOwnerGone) {
    enum class End { Stop, DropObservation, DropOwner };
    // Three ways to end interest in the queued hop: stopping, dropping the observation, and
    // dropping its owner.
    for (End end : {End::Stop, End::DropObservation, End::DropOwner}) {
        deliveries.clear();
        rt::Ref<NSObject> owner = NSObject::alloc();
        rt::Ref<MainThreadObservation> observation = observeFor(owner.get());
        // Queues a hop to the main thread while the observation is still live.
        postFromWorker(nullptr);
        if (end == End::Stop) observation->stop();
        if (end == End::DropObservation) observation = nullptr;
        if (end == End::DropOwner) owner = nullptr;
        // A marker queued after the hop: once it has run, the hop has had its turn.
        bool marker = false;
        std::thread([&marker] {
            performOnMainThread([&marker] { marker = true; });
        }).join();
        ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return marker; }));
        EXPECT_TRUE(deliveries.empty()) << static_cast<int>(end);
        if (end == End::Stop) {
            // Only a stopped observation is still held here, so only it can be asked.
            EXPECT_FALSE(observation->isObserving());
        }
    }
}

TEST_F(MainThreadObservationTest, StoppedObservationHearsNoLaterPost) {
    rt::Ref<NSObject> owner = NSObject::alloc();
    rt::Ref<MainThreadObservation> observation = observeFor(owner.get());
    // Stopped before the post, on the main thread, so the delivery would have come at once.
    observation->stop();
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(kTestNote.get(), nullptr);
    EXPECT_TRUE(deliveries.empty());
}
