// A task queue that is also its tasks' data source: a dictionary of values the tasks share,
// read and written under a lock from any thread.
#pragma once

#include "core/tasks/AsyncTaskQueue.h"
#include "platform/foundation/NSMutableDictionary.h"

#include <mutex>

class SimpleTaskQueue : public AsyncTaskQueue {
    TN_DECLARE_CLASS(SimpleTaskQueue, AsyncTaskQueue)
public:
    // Making queues: an empty dictionary of values.
    rt::Ref<SimpleTaskQueue> init();

    // As the tasks' AsyncTaskDataSource (the task is not used)
    void setObjectForKeyFromTask(NSObject* value, NSObject* key, AsyncTask* task);
    rt::Ref<NSObject> objectForKeyFromTask(NSObject* key, AsyncTask* task) const;

    SimpleTaskQueue() noexcept = default;
    ~SimpleTaskQueue() override;

private:
    mutable std::mutex valuesLock_;
    rt::Ref<NSMutableDictionary> values_;
};
