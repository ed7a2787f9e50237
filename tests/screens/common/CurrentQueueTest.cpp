#include "screens/common/CurrentQueue.h"

#include <gtest/gtest.h>

#include <thread>

TEST(CurrentQueueTest, AnEndedQueuesHopLeavesANewerQueueAtTheSameAddress) {
    CurrentQueue current;
    int storage = 0;
    const void* address = &storage;
    current.set(address);
    // The first queue goes: its ticket is taken on its own thread while it is still alive.
    std::optional<std::uint64_t> ticket;
    std::thread worker([&] { ticket = current.ticketFor(address); });
    worker.join();
    ASSERT_TRUE(ticket);
    // Before the hop reaches the main thread, the next queue is made in the freed block.
    current.set(address);
    EXPECT_FALSE(current.clearIfCurrent(*ticket));
    EXPECT_TRUE(current.isSet());
    // The newer queue's own end clears it.
    std::optional<std::uint64_t> newer = current.ticketFor(address);
    ASSERT_TRUE(newer);
    EXPECT_TRUE(current.clearIfCurrent(*newer));
    EXPECT_FALSE(current.isSet());
}

TEST(CurrentQueueTest, OnlyTheQueueWaitedOnGetsATicket) {
    CurrentQueue current;
    int a = 0, b = 0;
    EXPECT_FALSE(current.ticketFor(&a));
    current.set(&a);
    EXPECT_FALSE(current.ticketFor(&b));
    // Its answer arrived first: the queue's end has nothing left to clear.
    current.clear();
    EXPECT_FALSE(current.ticketFor(&a));
}
