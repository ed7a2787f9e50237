/*
 * Checks that GLib's default main context is served by the main run loop once attached: timeouts,
 * work invoked from another thread, descriptor watches, nested loop runs inside a GLib callback,
 * and blocks posted to the run loop all reach the main thread. Each test passes the address of a
 * local std::function as a source's user data, then spins tn_test::runMainLoopUntil on a predicate
 * over locals that the callback sets. The fixture attaches before every test, so a second attach
 * inside a test must still report success.
 */
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSThread.h"
#include "platform/glib/GLibMainContext.h"
#include "support/RunLoopTesting.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

class GLibMainContextTest : public testing::Test {
protected:
    // Every test needs GLib sources dispatched by the main run loop, so a failed attach stops the
    // test here.
    void SetUp() override { ASSERT_TRUE(glib::MainContext::attachToMainRunLoop()); }
};

// A closure as a GLib source callback that runs once.
gboolean runOnce(gpointer data) {
    // data must point at a std::function<void()> that outlives the source; each test passes the
    // address of a local it owns.
    auto* body = static_cast<std::function<void()>*>(data);
    (*body)();
    // Removing the source after one call keeps GLib from calling into the test's locals again once
    // the test has returned.
    return G_SOURCE_REMOVE;
}

TEST_F(GLibMainContextTest, AttachingTwiceKeepsOneAttachment) {
    EXPECT_TRUE(glib::MainContext::attachToMainRunLoop());
    EXPECT_TRUE(glib::MainContext::isAttached());
}

TEST_F(GLibMainContextTest, TimeoutsFireOnTheMainThreadWhileTheLoopRuns) {
    bool fired = false, onMain = false;
    std::function<void()> body = [&] {
        fired = true;
        onMain = NSThread::isMainThread();
    };
    // The id is kept so the timeout can be removed if the loop gives up before it fires, because
    // body is a local.
    guint id = g_timeout_add(5, runOnce, &body);
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return fired; }));
    EXPECT_TRUE(onMain);
    // Only a source that never fired is still registered; one that fired was already dropped by
    // runOnce's G_SOURCE_REMOVE.
    if (!fired) g_source_remove(id);
}

TEST_F(GLibMainContextTest, WorkAddedFromAnotherThreadWakesTheLoop) {
    std::atomic<bool> ran{false};
    bool onMain = false;
    std::function<void()> body = [&] {
        onMain = NSThread::isMainThread();
        ran = true;
    };
    // The loop sleeps without a limit of its own; only GLib's wake-up descriptor ends the wait.
    std::thread([&] { g_main_context_invoke(nullptr, runOnce, &body); }).join();
    // The other thread has joined before the loop starts, so the work is queued before the wait
    // begins; onMain proves it ran on the main thread, not on the thread that queued it.
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMain);
}

// State shared with readPipe: the bytes collected so far and the descriptor to read from.
struct PipeWatch {
    std::string received;
    int readEnd = -1;
};

// Reads at most 32 bytes per call, so the 6-byte write arrives in one call; the watch stays while
// reads return data and is dropped on end of file (0) or an error (-1).
gboolean readPipe(GIOChannel*, GIOCondition condition, gpointer data) {
    auto* watch = static_cast<PipeWatch*>(data);
    char buf[32];
    ssize_t n = read(watch->readEnd, buf, sizeof buf);
    if (n > 0) watch->received.append(buf, size_t(n));
    return n > 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

TEST_F(GLibMainContextTest, DescriptorWatchesAreServedByTheLoopsWait) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    PipeWatch watch;
    watch.readEnd = fds[0];
    GIOChannel* channel = g_io_channel_unix_new(fds[0]);
    // &watch is the callback's data, so the source must be removed (below) before watch leaves
    // scope.
    guint id = g_io_add_watch(channel, GIOCondition(G_IO_IN | G_IO_HUP), readPipe, &watch);
    // The write completes before the loop runs, so the read end is already readable when the wait
    // starts.
    std::thread([&] { ASSERT_EQ(write(fds[1], "webkit", 6), 6); }).join();
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return watch.received == "webkit"; }));
    // After a successful read readPipe returned G_SOURCE_CONTINUE, so the watch is still
    // registered and must be removed before the channel and descriptors go.
    g_source_remove(id);
    g_io_channel_unref(channel);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(GLibMainContextTest, CallbackMayRunTheLoopUntilAnotherSourceFires) {
    // A GLib callback that waits synchronously for more GLib work, as a synchronous script
    // evaluation does inside a WebKit signal.
    bool inner = false, outerSawInner = false, outerDone = false;
    std::function<void()> innerBody = [&] { inner = true; };
    std::function<void()> outerBody = [&] {
        // The inner timeout is added while the outer callback is still being dispatched, so it can
        // fire only if the nested run below dispatches other sources.
        g_timeout_add(1, runOnce, &innerBody);
        // Records whether the nested run returned true, that is, whether the inner source fired
        // before the outer callback returned.
        outerSawInner = tn_test::runMainLoopUntil([&] { return inner; });
        outerDone = true;
    };
    // The idle source starts the outer callback on the first turn of the loop.
    g_idle_add(runOnce, &outerBody);
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return outerDone; }));
    EXPECT_TRUE(outerSawInner);
}

TEST_F(GLibMainContextTest, LoopsOwnSourcesRunBetweenGLibSources) {
    // Both kinds of work reach the main thread in the one loop: a GLib idle and a posted block.
    bool glibRan = false, postedRan = false;
    std::function<void()> body = [&] { glibRan = true; };
    g_idle_add(runOnce, &body);
    // The block goes through the run loop's own queue, not through GLib; the predicate needs both
    // kinds of work done.
    NSRunLoop::mainRunLoop()->performBlock([&] { postedRan = true; });
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return glibRan && postedRan; }));
}

}  // namespace
