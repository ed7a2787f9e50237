/*
 * Exercises a notification center that delivers posts to observers registered either as a target
 * with a selector or as a closure with an optional operation queue. Every test builds a fresh
 * center, except the one that checks the shared default center. NotificationListener acts as the
 * target: the runtime dispatches to its methods by selector, and it records each delivery so the
 * assertions can inspect it. The tests check matching by name and by object identity, changes made
 * to the observer set during a post, weak holding of observers, removal by name and object,
 * delivery on queues, and concurrent add, remove and post from several threads.
 */
#include "platform/dispatch/NSOperationQueue.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/runtime/Runtime.h"
#include "Raises.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records what reaches it through "songChanged:" (with the notification) and "refresh" (none).
class NotificationListener : public NSObject {
    TN_DECLARE_CLASS(NotificationListener, NSObject)
public:
    // Records the name, the object and the userInfo in three parallel vectors, so index i of each
    // describes the same delivery. It then calls the optional onReceive hook, which tests use to
    // change registrations in the middle of a post.
    void songChanged(NSNotification* n) {
        names.push_back(n->name()->utf8());
        objects.emplace_back(n->object());
        userInfos.emplace_back(n->userInfo());
        if (onReceive) onReceive(n);
    }
    void refresh() { ++refreshes; }

    std::vector<std::string> names;
    // Holds strong references, so a posted object stays alive after the post and can still be
    // compared by pointer.
    std::vector<rt::Ref<NSObject>> objects;
    std::vector<rt::Ref<NSDictionary>> userInfos;
    int refreshes = 0;
    // Empty by default, which is why songChanged checks it before calling.
    std::function<void(NSNotification*)> onReceive;
};

// These selector strings must match the ones bound in TN_DEFINE_CLASS below. The trailing colon
// marks the form that receives the notification.
const rt::Sel<void(NSNotification*)> songChangedSel("songChanged:");
const rt::Sel<void()> refreshSel("refresh");

rt::Ref<NotificationListener> listener() { return NotificationListener::alloc(); }

}  // namespace

// Binds both member functions to their selectors in the runtime, so the center reaches them
// through selector dispatch rather than direct C++ calls.
TN_DEFINE_CLASS(NotificationListener) {
    b.method<&NotificationListener::songChanged>(songChangedSel);
    b.method<&NotificationListener::refresh>(refreshSel);
}

TEST(NSNotificationCenterTest, DeliversNameObjectAndUserInfoThroughTheRuntime) {
    auto center = NSNotificationCenter::alloc()->init();
    auto l = listener();
    // A null object registers for this name from any sender.
    center->addObserverSelectorNameObject(l.get(), songChangedSel, "SongAddedToFavoritesNotification"_ns, nullptr);
    auto uid = NSString::with("2150001");
    auto info = NSDictionary::with({{"progress", 0.5}});
    center->postNotificationNameObjectUserInfo("SongAddedToFavoritesNotification"_ns, uid.get(), info.get());
    // A different name, so it must not arrive and the vectors stay at one entry.
    center->postNotificationNameObject("SongRemovedFromFavoritesNotification"_ns, uid.get());
    ASSERT_EQ(l->names.size(), 1u);
    EXPECT_EQ(l->names[0], "SongAddedToFavoritesNotification");
    EXPECT_EQ(l->objects[0].get(), uid.get());
    ASSERT_TRUE(l->userInfos[0]);
    // The userInfo value 0.5 comes back boxed as an NSNumber.
    EXPECT_DOUBLE_EQ(rt::as<NSNumber>(l->userInfos[0]->objectForKey("progress"_ns))->doubleValue(), 0.5);
}

TEST(NSNotificationCenterTest, MatchesNamesAndObjectsAsRegistered) {
    auto song = NSObject::alloc();
    auto other = NSObject::alloc();
    struct Case {
        const char* what;
        NSString* name;
        NSObject* object;
        std::vector<std::string> expected;  // of the four posts below, in order
    };
    // Traced against the four posts (A,song), (A,other), (B,song) and (A,nil): nil/nil takes all
    // four, giving A,A,B,A. Name A takes posts 1, 2 and 4. Object song takes posts 1 and 3, giving
    // A,B. Both filters together take only post 1. A post with a null object never matches a
    // registration for a specific object.
    const Case cases[] = {
        {"nil name and object: everything", nullptr, nullptr, {"A", "A", "B", "A"}},
        {"a name: only that name", "A"_ns, nullptr, {"A", "A", "A"}},
        {"an object: only that object", nullptr, song.get(), {"A", "B"}},
        {"both", "A"_ns, song.get(), {"A"}},
    };
    for (const Case& c : cases) {
        // A new center and listener per case keeps registrations from earlier cases from adding
        // deliveries.
        auto center = NSNotificationCenter::alloc()->init();
        auto l = listener();
        center->addObserverSelectorNameObject(l.get(), songChangedSel, c.name, c.object);
        center->postNotificationNameObject("A"_ns, song.get());
        center->postNotificationNameObject("A"_ns, other.get());
        center->postNotificationNameObject("B"_ns, song.get());
        center->postNotificationNameObject("A"_ns, nullptr);
        EXPECT_EQ(l->names, c.expected) << c.what;
    }
}

TEST(NSNotificationCenterTest, ObjectsMatchByIdentityNotEquality) {
    auto center = NSNotificationCenter::alloc()->init();
    auto l = listener();
    auto uid = NSString::with("42");
    center->addObserverSelectorNameObject(l.get(), songChangedSel, nullptr, uid.get());
    // A string with equal contents but a different instance must not match, because objects are
    // compared by pointer.
    center->postNotificationNameObject("APTrackStartedNotification"_ns, NSString::with("42").get());
    EXPECT_TRUE(l->names.empty());
    center->postNotificationNameObject("APTrackStartedNotification"_ns, uid.get());
    EXPECT_EQ(l->names.size(), 1u);
}

TEST(NSNotificationCenterTest, SelectorWithoutArgumentIsSentBare) {
    auto center = NSNotificationCenter::alloc()->init();
    auto l = listener();
    // refresh takes no argument, so the center must send it without the notification. Two posts
    // give a count of 2.
    center->addObserverSelectorNameObject(l.get(), refreshSel, "LSStateChangedNotification"_ns, nullptr);
    center->postNotificationNameObject("LSStateChangedNotification"_ns, nullptr);
    center->postNotificationNameObject("LSStateChangedNotification"_ns, nullptr);
    EXPECT_EQ(l->refreshes, 2);
}

TEST(NSNotificationCenterTest, ObserverRemovedDuringAPostIsNotCalledLaterInIt) {
    auto center = NSNotificationCenter::alloc()->init();
    auto first = listener();
    auto second = listener();
    auto third = listener();
    // During the first post, first removes second and then itself. The expected counts rely on
    // delivery in registration order: first gets 1, second is removed before its turn and gets 0,
    // and third gets both posts.
    first->onReceive = [&](NSNotification*) {
        center->removeObserver(second.get());
        center->removeObserver(first.get());
    };
    for (auto* l : {first.get(), second.get(), third.get()})
        center->addObserverSelectorNameObject(l, songChangedSel, "AllModelsUpdatedNotification"_ns, nullptr);
    center->postNotificationNameObject("AllModelsUpdatedNotification"_ns, nullptr);
    center->postNotificationNameObject("AllModelsUpdatedNotification"_ns, nullptr);
    EXPECT_EQ(first->names.size(), 1u);
    EXPECT_EQ(second->names.size(), 0u);
    EXPECT_EQ(third->names.size(), 2u);
}

TEST(NSNotificationCenterTest, ObserverAddedDuringAPostWaitsForTheNext) {
    auto center = NSNotificationCenter::alloc()->init();
    auto first = listener();
    auto late = listener();
    first->onReceive = [&](NSNotification*) {
        // The guard adds late only during the first post, A. The test expects late to miss A and
        // to receive only B.
        if (first->names.size() == 1)
            center->addObserverSelectorNameObject(late.get(), songChangedSel, nullptr, nullptr);
    };
    center->addObserverSelectorNameObject(first.get(), songChangedSel, nullptr, nullptr);
    center->postNotificationNameObject("A"_ns, nullptr);
    EXPECT_TRUE(late->names.empty());
    center->postNotificationNameObject("B"_ns, nullptr);
    EXPECT_EQ(late->names, std::vector<std::string>{"B"});
}

TEST(NSNotificationCenterTest, ObserversAreHeldWeakly) {
    auto center = NSNotificationCenter::alloc()->init();
    // A weak handle shows whether the center kept the listener alive after its last strong
    // reference went away.
    rt::Weak<NotificationListener> watch;
    const NSObject* address = nullptr;
    {
        auto l = listener();
        watch = l;
        // The raw address outlives the object. It is used only as a key, to check that both
        // removal calls accept an observer that is already gone.
        address = l.get();
        center->addObserverSelectorNameObject(l.get(), songChangedSel, nullptr, nullptr);
    }
    EXPECT_FALSE(watch.lock()) << "the centre kept its observer alive";
    // The post must skip the dead observer instead of messaging freed memory.
    center->postNotificationNameObject("A"_ns, nullptr);
    center->removeObserver(address);
    center->removeObserverNameObject(address, "A"_ns, nullptr);
}

TEST(NSNotificationCenterTest, ObserverThatGoesAwayInsideItsCallbackFinishesIt) {
    auto center = NSNotificationCenter::alloc()->init();
    auto l = listener();
    rt::Weak<NotificationListener> watch = l;
    NotificationListener* raw = l.get();
    // The callback drops the only strong reference and then still writes through raw. This
    // requires the center to keep the observer alive until the callback returns. After the post
    // the weak handle must be empty.
    raw->onReceive = [&](NSNotification*) {
        l.reset();
        raw->names.push_back("still here");
    };
    center->addObserverSelectorNameObject(raw, songChangedSel, nullptr, nullptr);
    center->postNotificationNameObject("A"_ns, nullptr);
    EXPECT_FALSE(watch.lock());
}

TEST(NSNotificationCenterTest, RegistrationForAnObjectThatWentAwayMatchesNothing) {
    auto center = NSNotificationCenter::alloc()->init();
    auto l = listener();
    {
        // The registered object is freed before any post. The sixteen fresh allocations below may
        // reuse its address, and none of them may match the stale registration.
        auto gone = NSObject::alloc();
        center->addObserverSelectorNameObject(l.get(), songChangedSel, nullptr, gone.get());
    }
    center->postNotificationNameObject("A"_ns, nullptr);
    for (int i = 0; i < 16; ++i) center->postNotificationNameObject("A"_ns, NSObject::alloc().get());
    EXPECT_TRUE(l->names.empty());
}

TEST(NSNotificationCenterTest, RemoveByNameAndObjectLeavesTheRest) {
    auto center = NSNotificationCenter::alloc()->init();
    auto l = listener();
    auto song = NSObject::alloc();
    center->addObserverSelectorNameObject(l.get(), songChangedSel, "A"_ns, nullptr);
    center->addObserverSelectorNameObject(l.get(), songChangedSel, "B"_ns, nullptr);
    center->addObserverSelectorNameObject(l.get(), songChangedSel, "C"_ns, song.get());
    // Removes only the A registration. The next call passes a fresh object that matches none of
    // the three registrations, so it removes nothing. A and B were registered with a null object
    // and C with song.
    center->removeObserverNameObject(l.get(), "A"_ns, nullptr);
    center->removeObserverNameObject(l.get(), nullptr, NSObject::alloc().get());
    for (const char* name : {"A", "B", "C"}) center->postNotificationNameObject(NSString::with(name).get(), song.get());
    // Posting A, B and C with song now reaches B, which has no object filter, and C, which was
    // registered for song.
    EXPECT_EQ(l->names, (std::vector<std::string>{"B", "C"}));
    // Removes the C registration made for song. B stays because it was registered with a null
    // object.
    center->removeObserverNameObject(l.get(), nullptr, song.get());
    l->names.clear();
    for (const char* name : {"A", "B", "C"}) center->postNotificationNameObject(NSString::with(name).get(), song.get());
    EXPECT_EQ(l->names, (std::vector<std::string>{"B"}));
}

TEST(NSNotificationCenterTest, ClosureObserverRunsOnThePostingThreadUntilRemoved) {
    auto center = NSNotificationCenter::alloc()->init();
    std::vector<long> counts;
    // With a null queue the block is expected to run synchronously on the thread that posts.
    const std::thread::id poster = std::this_thread::get_id();
    auto token = center->addObserverForNameObjectQueueUsingBlock(
        "GlobalSearchFinishedNotification"_ns, nullptr, nullptr, [&](NSNotification* n) {
            EXPECT_EQ(std::this_thread::get_id(), poster);
            counts.push_back(rt::as<NSNumber>(n->object())->longValue());
        });
    // The returned token is the handle passed to removeObserver to end the closure registration.
    ASSERT_TRUE(token);
    center->postNotificationNameObject("GlobalSearchFinishedNotification"_ns, NSNumber::numberWithInt(50).get());
    center->removeObserver(token.get());
    center->postNotificationNameObject("GlobalSearchFinishedNotification"_ns, NSNumber::numberWithInt(51).get());
    // 51 was posted after removal, so only 50 is recorded.
    EXPECT_EQ(counts, std::vector<long>{50});
}

TEST(NSNotificationCenterTest, ClosureObserverOnAQueueRunsThereAndThePostWaits) {
    auto center = NSNotificationCenter::alloc()->init();
    auto queue = NSOperationQueue::alloc();
    // A maximum concurrency of one makes the queue serial.
    queue->setMaxConcurrentOperationCount(1);
    std::thread::id ranOn;
    std::atomic<int> runs{0};
    auto token = center->addObserverForNameObjectQueueUsingBlock("A"_ns, nullptr, queue.get(), [&](NSNotification* n) {
        ranOn = std::this_thread::get_id();
        EXPECT_TRUE(n->name()->equals("A"));
        ++runs;
    });
    center->postNotificationNameObject("A"_ns, nullptr);
    // The post must block until the block has finished on the queue. That is also what makes
    // reading ranOn here well ordered.
    EXPECT_EQ(runs.load(), 1) << "the post returned before its observer had run";
    EXPECT_NE(ranOn, std::this_thread::get_id());
    center->removeObserver(token.get());
}

TEST(NSNotificationCenterTest, PostFromAQueueClosureToTheSameQueueRunsAtOnce) {
    auto center = NSNotificationCenter::alloc()->init();
    auto queue = NSOperationQueue::alloc();
    queue->setMaxConcurrentOperationCount(1);
    std::vector<std::string> seen;
    // The outer block runs on the serial queue and posts Inner to the same queue. Since a post
    // waits for its block, queuing Inner behind Outer could never finish. The expected order shows
    // Inner running inline, inside Outer.
    auto outer = center->addObserverForNameObjectQueueUsingBlock("Outer"_ns, nullptr, queue.get(), [&](NSNotification*) {
        seen.push_back("outer");
        center->postNotificationNameObject("Inner"_ns, nullptr);
        seen.push_back("outer done");
    });
    auto inner = center->addObserverForNameObjectQueueUsingBlock("Inner"_ns, nullptr, queue.get(),
                                                                  [&](NSNotification*) { seen.push_back("inner"); });
    center->postNotificationNameObject("Outer"_ns, nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"outer", "inner", "outer done"}));
    center->removeObserver(outer.get());
    center->removeObserver(inner.get());
}

TEST(NSNotificationCenterTest, ClosureKeepsItsCapturesUntilRemoved) {
    auto center = NSNotificationCenter::alloc()->init();
    rt::Weak<NSObject> watch;
    rt::Ref<NSObject> token;
    {
        auto captured = NSObject::alloc();
        watch = captured;
        // The closure captures a strong reference. The center must keep the closure, and so the
        // captured object, alive until the token is removed.
        token = center->addObserverForNameObjectQueueUsingBlock(nullptr, nullptr, nullptr, [captured](NSNotification*) {});
    }
    EXPECT_TRUE(watch.lock());
    center->removeObserver(token.get());
    EXPECT_FALSE(watch.lock());
}

TEST(NSNotificationCenterTest, PostingWithoutANameRaises) {
    auto center = NSNotificationCenter::alloc()->init();
    // Both a null name and a null notification must raise NSInvalidArgumentException.
    tn_test::raisedReason(rt::NSInvalidArgumentException, [&] { center->postNotificationNameObject(nullptr, nullptr); });
    tn_test::raisedReason(rt::NSInvalidArgumentException, [&] { center->postNotification(nullptr); });
}

TEST(NSNotificationCenterTest, DefaultCenterIsOneAndReachableThroughTheRuntime) {
    NSNotificationCenter* center = NSNotificationCenter::defaultCenter();
    // Repeated calls return the same pointer.
    EXPECT_EQ(center, NSNotificationCenter::defaultCenter());
    auto l = listener();
    // These signatures must match the methods registered for these selectors, since rt::send
    // dispatches dynamically through the runtime.
    const rt::Sel<void(NSObject*, rt::SEL, NSString*, NSObject*)> addObserver("addObserver:selector:name:object:");
    const rt::Sel<void(NSString*, NSObject*)> post("postNotificationName:object:");
    rt::send(center, addObserver, l.get(), songChangedSel.sel(), "UserLoggedInNotification"_ns, nullptr);
    rt::send(center, post, "UserLoggedInNotification"_ns, nullptr);
    center->removeObserver(l.get());
    // Sent after removal, so only the runtime-dispatched post is recorded.
    center->postNotificationNameObject("UserLoggedInNotification"_ns, nullptr);
    EXPECT_EQ(l->names, std::vector<std::string>{"UserLoggedInNotification"});
}

TEST(NSNotificationCenterTest, ThreadsObserveRemoveAndPostTogether) {
    auto center = NSNotificationCenter::alloc()->init();
    std::atomic<int> delivered{0};
    // This observer counts every Tick for the whole test, so its count measures delivery
    // independently of the temporary observers.
    auto steady = center->addObserverForNameObjectQueueUsingBlock("Tick"_ns, nullptr, nullptr,
                                                                   [&](NSNotification*) { ++delivered; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Each worker thread gets its own autorelease pool.
            rt::AutoreleasePool pool;
            for (int i = 0; i < 300; ++i) {
                auto l = listener();
                auto token = center->addObserverForNameObjectQueueUsingBlock("Tick"_ns, nullptr, nullptr, [](NSNotification*) {});
                center->addObserverSelectorNameObject(l.get(), refreshSel, "Tick"_ns, nullptr);
                // Each post reaches the steady observer exactly once. Over four threads of 300
                // posts that gives 1200, whatever temporary observers from other threads also
                // receive.
                center->postNotificationNameObject("Tick"_ns, NSNumber::numberWithInt(t).get());
                center->removeObserver(token.get());
                // Odd iterations remove the listener explicitly. Even ones leave it registered
                // until l is destroyed, so dead observers are skipped while other threads keep
                // posting.
                if (i % 2) center->removeObserver(l.get());
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(delivered.load(), 4 * 300);
    center->removeObserver(steady.get());
}
