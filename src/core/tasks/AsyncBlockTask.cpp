/*
 * Runs a stored closure as the task's work, passing it the task itself; taskWithName is alloc plus
 * initWithName.
 */
#include "core/tasks/AsyncBlockTask.h"

#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(AsyncBlockTask) {}

AsyncBlockTask::~AsyncBlockTask() = default;

rt::Ref<AsyncBlockTask> AsyncBlockTask::taskWithName(std::string_view name, Block block) {
    return alloc()->initWithName(name, std::move(block));
}

rt::Ref<AsyncBlockTask> AsyncBlockTask::initWithName(std::string_view name, Block block) {
    AsyncTask::initWithName(name);
    block_ = std::move(block);
    return rt::Ref<AsyncBlockTask>(this);
}

void AsyncBlockTask::asyncTaskMain() {
    // Without a closure the task ends at once and does nothing.
    if (block_) block_(this);
}
