// Runs operations on worker threads of its own, in the order added, at most
// maxConcurrentOperationCount at a time, and none while suspended. A worker takes the next
// operation as soon as it has finished one, so with one at a time the operations of a busy queue
// run one after another on one thread. The queue holds each operation until it has finished;
// operations that have not started when the queue goes away never run, one that is running
// finishes on its own. Each operation runs inside an autorelease pool. Any thread.
#pragma once

#include "platform/dispatch/NSOperation.h"

#include <memory>
#include <vector>

inline constexpr NSInteger NSOperationQueueDefaultMaxConcurrentOperationCount = -1;

class NSOperationQueue : public NSObject {
    TN_DECLARE_CLASS(NSOperationQueue, NSObject)
public:
    // The queue of the main thread: its operations run one at a time on the main run loop (through
    // the main dispatch queue), in the order added. They are not listed in operations().
    static NSOperationQueue* mainQueue();

    // Operations. Adding nil, or an operation that is queued, running or finished, raises
    // NSInvalidArgumentException.
    virtual void addOperation(NSOperation* operation);
    // Cancels every operation that has not finished (the running ones see their flag).
    virtual void cancelAllOperations();
    std::vector<rt::Ref<NSOperation>> operations() const;
    NSUInteger operationCount() const;

    // Limits. The default count (-1) runs a few operations at a time.
    NSInteger maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(NSInteger count);
    bool isSuspended() const;
    void setSuspended(bool suspended);

    NSOperationQueue();
    ~NSOperationQueue() override;

    // Inside the library: the queue's state, shared with its workers.
    struct State;

private:
    std::shared_ptr<State> state_;
};
