// One event loop per thread: timers (delayed performs are timers too), closures posted from any
// thread, and file-descriptor sources. The main thread's loop also drains the main dispatch
// queue. A loop runs only while its thread runs it; each item it handles runs inside an
// autorelease pool of its own. There is one mode: every source and timer is in every mode.
// Created on first use by its thread and owned by it; the main loop lives for the process.
#pragma once

#include "platform/runtime/NSObject.h"

#include <poll.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class NSTimer;

class NSRunLoop : public NSObject {
    TN_DECLARE_CLASS(NSRunLoop, NSObject)
public:
    // The loops
    static NSRunLoop* currentRunLoop();
    static NSRunLoop* mainRunLoop();

    // Running, on the loop's own thread. Dates are wall seconds on rt::Clock (NSDate's scale).
    // Runs until stop() or until the loop has nothing left to run (no timer, no source; the
    // main loop always has the main queue).
    void run();
    // Runs until the date passes, stop(), or nothing is left to run.
    void runUntilDate(double date);
    // One turn (runMode:beforeDate:): waits for something to handle until the date, handles
    // what is ready, and returns. NO at once when the loop has nothing to run.
    bool runBeforeDate(double date);
    // Ends the innermost run of the loop (from its own thread or any other).
    void stop();
    // Whether a run of this loop is in progress.
    bool isRunning() const;
    // One turn that waits at most `maxRealSeconds` of real time whatever the clock's mode; YES
    // when something was handled. For drivers and tests that bound waits in real time.
    bool runOnce(double maxRealSeconds);

    // Work from any thread
    // Queues a closure to run on the loop's next turn, in the order posted.
    void performBlock(std::function<void()> block);

    // Timers (NSTimer's scheduling forms call this); any thread.
    void addTimer(NSTimer* timer);

    // File-descriptor sources; any thread. One source per descriptor. The callback runs on the
    // loop's thread with the events that are ready; remove the source before closing the fd.
    enum FdEvents : unsigned { FdReadable = 1u, FdWritable = 2u, FdError = 4u };
    using FdSourceId = uint64_t;
    using FdCallback = std::function<void(unsigned readyEvents)>;
    // 0 when the descriptor cannot be watched.
    FdSourceId addFileDescriptor(int fd, unsigned events, FdCallback callback);
    void setFileDescriptorEvents(FdSourceId source, unsigned events);
    void removeFileDescriptor(FdSourceId source);

    // An outside event loop served by this loop's turns (GLib's main context, which GTK, WebKit
    // and D-Bus use). Before each wait it names the descriptors it waits for and may shorten the
    // wait; after the wait it is given the descriptors back with what is ready and handles that.
    // Its descriptors are waited for beside the loop's own sources, never polled in a cycle.
    class ExternalEventSource {
    public:
        // Appends the descriptors to wait for to `fds` (empty `fds` on entry) and answers the
        // longest wait in milliseconds (-1 for none), at most `timeoutMs` unless that is -1.
        virtual int prepareWait(std::vector<pollfd>& fds, int timeoutMs) = 0;
        // After the wait, `fds` with their ready events; true when something was handled.
        virtual bool handleReady(std::span<const pollfd> fds) = 0;

    protected:
        ~ExternalEventSource() = default;
    };
    // One per loop (null removes it); set on the loop's own thread, which then serves it in
    // every turn, nested runs included.
    void setExternalEventSource(ExternalEventSource* source);

    NSRunLoop();
    ~NSRunLoop() override;

    // Inside the dispatch library: the loop's machinery.
    struct Impl;
    Impl& impl() const noexcept { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};
