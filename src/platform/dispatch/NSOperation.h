// A unit of work for an operation queue. Subclasses put the work in main(); the queue calls
// start(), which runs main() unless the operation was cancelled before it started. Cancelling
// only sets the flag: work that is running looks at isCancelled() itself. An operation runs at
// most once. The flags may be read from any thread.
#pragma once

#include "platform/runtime/NSObject.h"

#include <atomic>
#include <functional>

class NSOperation : public NSObject {
    TN_DECLARE_CLASS(NSOperation, NSObject)
public:
    // Running. start() on an operation that is running or finished raises
    // NSInvalidArgumentException.
    virtual void start();
    virtual void main() {}

    // Cancelling
    virtual void cancel();
    bool isCancelled() const { return cancelled_.load(); }

    // State
    bool isExecuting() const { return executing_.load(); }
    bool isFinished() const { return finished_.load(); }

    NSOperation() = default;

private:
    friend class NSOperationQueue;

    std::atomic<bool> cancelled_{false};
    std::atomic<bool> executing_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> enqueued_{false};
};

// An operation around one closure.
class NSBlockOperation : public NSOperation {
    TN_DECLARE_CLASS(NSBlockOperation, NSOperation)
public:
    static rt::Ref<NSBlockOperation> blockOperationWithBlock(std::function<void()> block);
    void main() override;

    NSBlockOperation() = default;

private:
    std::function<void()> block_;
};
