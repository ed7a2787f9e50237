// A unit of background work with a name, a progress value, an error, a delegate (its queue) and a
// data source (values shared between the tasks of one queue). A task queue runs it on its worker
// thread: the task tells its delegate that it started, does its work (`asyncTaskMain`), and ends
// once, with reason 0 (done), 1 (failed: an error was set) or 2 (cancelled, after `rollBack`).
//
// The delegate and the data source are not retained. A failure set from another thread (a
// connection's callback on the main thread) is reported there, and the worker's own end waits
// for that report, so the queue never sees the two at once. Created by whoever fills a queue;
// the queue holds it until it has run.
#pragma once

#include "platform/dispatch/NSOperation.h"
#include "platform/foundation/NSError.h"
#include "platform/runtime/Ref.h"
#include "platform/runtime/Selector.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

class AsyncTask;
class NSString;

namespace rt {
class Protocol;
}

// Why a task or a queue ended.
using TaskFinishReason = int32_t;
inline constexpr TaskFinishReason TaskFinishReasonDone = 0;
inline constexpr TaskFinishReason TaskFinishReasonFailed = 1;
inline constexpr TaskFinishReason TaskFinishReasonCancelled = 2;

// What a task tells its queue; all required.
namespace AsyncTaskDelegate {
extern const rt::Sel<void(AsyncTask*)> taskStarted;                                // "taskStarted:"
extern const rt::Sel<void(AsyncTask*)> taskChanged;                                // "taskChanged:"
extern const rt::Sel<void(AsyncTask*, TaskFinishReason)> taskFinishedBecause;      // "task:finishedBecause:"
rt::Protocol* protocol();
}  // namespace AsyncTaskDelegate

// Values shared by the tasks of a queue; both required. The value answered is autoreleased.
namespace AsyncTaskDataSource {
extern const rt::Sel<void(NSObject*, NSObject*, AsyncTask*)> setObjectForKeyFromTask;  // "setObject:forKey:fromTask:"
extern const rt::Sel<NSObject*(NSObject*, AsyncTask*)> objectForKeyFromTask;            // "objectForKey:fromTask:"
rt::Protocol* protocol();
}  // namespace AsyncTaskDataSource

class AsyncTask : public NSOperation {
    TN_DECLARE_CLASS(AsyncTask, NSOperation)
public:
    // Making tasks: the name is copied; progress 0, no error.
    rt::Ref<AsyncTask> initWithName(std::string_view name);

    // Fields
    const std::string& name() const noexcept { return name_; }
    rt::Ref<NSObject> delegate() const;
    void setDelegate(NSObject* delegate);
    rt::Ref<NSObject> dataSource() const;
    void setDataSource(NSObject* dataSource);
    float progress() const noexcept { return progress_.load(); }
    // Tells the delegate `taskChanged:` when the value differs from the stored one.
    void setProgress(float progress);
    rt::Ref<NSError> error() const;
    // A different error is stored and reported at once as reason 1, on the calling thread.
    void setError(NSError* error);

    // Running (on the queue's worker thread)
    void main() override;
    // The work and its undo after a cancel; nothing in the base.
    virtual void asyncTaskMain() {}
    virtual void rollBack() {}

    // The data source's shared values, through the protocol.
    void setSharedObject(NSObject* value, NSObject* key);
    rt::Ref<NSObject> sharedObjectForKey(NSObject* key);

    AsyncTask() noexcept = default;
    ~AsyncTask() override;

    // Runtime method: the name as a string object.
    rt::Ref<NSString> name_r() const;

private:
    // Sends the end to the delegate once per task; called with endLock_ held.
    void reportEnd(TaskFinishReason reason);

    std::string name_;
    mutable std::mutex fieldsLock_;
    rt::Weak<NSObject> delegate_;
    rt::Weak<NSObject> dataSource_;
    rt::Ref<NSError> error_;
    std::atomic<float> progress_{0.0f};
    // Held while an end is decided and reported, so that a failure reported from another thread
    // and the worker's own end come one after the other.
    std::recursive_mutex endLock_;
    bool endReported_{false};
};
