/*
 * Records what a task queue tells its observer and its owner. The class is registered with the
 * runtime as adopting both protocols, and each protocol selector is bound to a member. Every
 * callback turns what it hears into a short text and appends it under the mutex, together with the
 * calling thread's id. The readers copy the list under that same mutex, so tests can read it on
 * the main thread while worker threads keep adding.
 */
#include "core/tasks/TaskRecorder.h"

#include "platform/runtime/Runtime.h"

#include <algorithm>

TN_DEFINE_CLASS_NAMED(tn_test::TaskRecorder, "TaskRecorder") {
    // Adopting the protocols and binding each selector is what makes a queue's callbacks reach
    // these members.
    b.adopt(AsyncTaskQueueDelegate::protocol());
    b.adopt(AsyncTaskQueueOwner::protocol());
    b.method<&tn_test::TaskRecorder::taskStartedInQueue>(AsyncTaskQueueDelegate::taskStartedInQueue);
    b.method<&tn_test::TaskRecorder::taskChangedInQueue>(AsyncTaskQueueDelegate::taskChangedInQueue);
    b.method<&tn_test::TaskRecorder::taskFinishedBecauseInQueue>(AsyncTaskQueueDelegate::taskFinishedBecauseInQueue);
    b.method<&tn_test::TaskRecorder::allTasksFinishedBecauseInQueue>(
        AsyncTaskQueueDelegate::allTasksFinishedBecauseInQueue);
    b.method<&tn_test::TaskRecorder::queueDeallocated>(AsyncTaskQueueOwner::queueDeallocated);
}

namespace tn_test {

std::vector<TaskRecorder::Event> TaskRecorder::events() const {
    // The whole vector is copied under the lock, so callers iterate a snapshot that later
    // callbacks cannot change.
    std::lock_guard lock(lock_);
    return events_;
}

std::vector<std::string> TaskRecorder::texts() const {
    std::vector<std::string> out;
    for (const Event& e : events()) out.push_back(e.text);
    return out;
}

size_t TaskRecorder::count(const std::string& text) const {
    // Each call takes a fresh snapshot through texts(), so two counts may see different moments.
    std::vector<std::string> all = texts();
    return static_cast<size_t>(std::count(all.begin(), all.end(), text));
}

void TaskRecorder::add(std::string text) {
    std::lock_guard lock(lock_);
    // The calling thread is stored with the text, so tests can check which thread delivered each
    // event.
    events_.push_back({std::move(text), std::this_thread::get_id()});
}

void TaskRecorder::taskStartedInQueue(AsyncTask* task, AsyncTaskQueue*) { add("start " + task->name()); }

void TaskRecorder::taskChangedInQueue(AsyncTask* task, AsyncTaskQueue*) { add("change " + task->name()); }

void TaskRecorder::taskFinishedBecauseInQueue(AsyncTask* task, TaskFinishReason reason, AsyncTaskQueue*) {
    // The reason is printed as a number, for example "end A 1" for reason 1.
    add("end " + task->name() + " " + std::to_string(reason));
}

void TaskRecorder::allTasksFinishedBecauseInQueue(TaskFinishReason reason, AsyncTaskQueue*) {
    add("all " + std::to_string(reason));
}

void TaskRecorder::queueDeallocated(AsyncTaskQueue*) { add("owner"); }

}  // namespace tn_test
