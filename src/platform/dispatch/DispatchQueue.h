// A dispatch queue: the main queue (drained on the main run loop), a serial queue (one block at
// a time on a thread of its own, started when work arrives and ended once the queue is idle and
// released), or a global concurrent queue (a small pool of worker threads shared by the global
// queues). Reference counted: submitted work keeps its queue alive until it has run. Every
// block runs inside an autorelease pool of its own. The dispatch_* functions (Dispatch.h) are
// the usual way in.
#pragma once

#include "platform/runtime/NSObject.h"

#include <functional>
#include <memory>
#include <string>

class DispatchQueue : public NSObject {
    TN_DECLARE_CLASS(DispatchQueue, NSObject)
public:
    enum class Kind { Main, Serial, Global };

    // The queues
    static DispatchQueue* mainQueue();
    // Priority as dispatch_get_global_queue takes it; all share one pool of workers.
    static DispatchQueue* globalQueue(long priority);
    static rt::Ref<DispatchQueue> makeSerial(std::string label);
    // The queue whose block the calling thread is running (the innermost), or null.
    static DispatchQueue* runningQueue();
    // The worker threads behind the global queues (2 to 4).
    static int concurrency();

    // Values
    const std::string& label() const { return label_; }
    Kind kind() const { return kind_; }
    bool isSerial() const { return kind_ != Kind::Global; }

    // Submitting
    void async(std::function<void()> block);
    // Runs the block (on the calling thread, except for the main queue, whose blocks run on the
    // main thread) once the queue's earlier work is done, and returns after it. Onto a serial
    // queue that the calling thread is running (the main queue from the main thread) it raises
    // NSInternalInconsistencyException instead of dead-locking.
    void sync(std::function<void()> block);

    DispatchQueue() = default;
    ~DispatchQueue() override;

    // Inside the library: a serial queue's state, shared with its thread.
    struct Serial;

private:
    static rt::Ref<DispatchQueue> make(Kind kind, std::string label);
    static DispatchQueue* immortalQueue(Kind kind, std::string label);

    Kind kind_ = Kind::Serial;
    std::string label_;
    std::shared_ptr<Serial> serial_;
};
