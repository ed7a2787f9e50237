// An observer and owner of task queues that writes down what it hears, with the thread it heard
// it on, for the task framework's tests.
#pragma once

#include "core/tasks/AsyncTaskQueue.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tn_test {

class TaskRecorder : public NSObject {
    TN_DECLARE_CLASS(TaskRecorder, NSObject)
public:
    struct Event {
        std::string text;  // "start Name", "change Name", "end Name 0", "all 1", "owner"
        std::thread::id thread;
    };

    std::vector<Event> events() const;
    std::vector<std::string> texts() const;
    size_t count(const std::string& text) const;
    bool has(const std::string& text) const { return count(text) > 0; }

    void taskStartedInQueue(AsyncTask* task, AsyncTaskQueue* queue);
    void taskChangedInQueue(AsyncTask* task, AsyncTaskQueue* queue);
    void taskFinishedBecauseInQueue(AsyncTask* task, TaskFinishReason reason, AsyncTaskQueue* queue);
    void allTasksFinishedBecauseInQueue(TaskFinishReason reason, AsyncTaskQueue* queue);
    void queueDeallocated(AsyncTaskQueue* queue);

    TaskRecorder() noexcept = default;

private:
    void add(std::string text);
    mutable std::mutex lock_;
    std::vector<Event> events_;
};

}  // namespace tn_test
