// The call centre: no telephone here, so its handler hears only the calls a test raises, on the
// centre's own queue.
#include "platform/media/CTCallCenter.h"

#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(CTCallCenterTest, RaisedCallsReachTheHandlerOffTheCallingThread) {
    rt::Ref<CTCallCenter> center = CTCallCenter::alloc()->init();
    std::mutex lock;
    std::vector<std::string> states;
    std::vector<std::thread::id> threads;
    // The handler may run on another thread, so the lock guards both vectors, and the test reads
    // them only while holding it.
    center->setCallEventHandler([&](CTCall* call) {
        std::lock_guard<std::mutex> hold(lock);
        states.push_back(call->callID()->utf8() + " " + call->callState()->utf8());
        threads.push_back(std::this_thread::get_id());
    });
    std::atomic<int> handled{0};
    for (NSString* state : {CTCallStateIncoming.get(), CTCallStateConnected.get(), CTCallStateDisconnected.get()})
        center->raiseCallEvent("call-7", state, [&] { ++handled; });
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return handled.load() == 3; }));
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(states, (std::vector<std::string>{"call-7 CTCallStateIncoming", "call-7 CTCallStateConnected",
                                                 "call-7 CTCallStateDisconnected"}));
    // Every handler call must have run on a thread other than the test's own.
    for (std::thread::id id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(CTCallCenterTest, WithoutAHandlerACallPassesQuietly) {
    rt::Ref<CTCallCenter> center = CTCallCenter::alloc()->init();
    std::atomic<bool> done{false};
    center->raiseCallEvent("call-8", CTCallStateConnected.get(), [&] { done = true; });
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return done.load(); }));
    // With no handler set, the getter answers empty, and raising a call still runs its completion.
    EXPECT_FALSE(center->callEventHandler());
}

}  // namespace
