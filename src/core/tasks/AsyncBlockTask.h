// A task whose work is a closure, called on the queue's worker thread with the task itself (so
// the closure can set the task's progress and error and reach its data source).
#pragma once

#include "core/tasks/AsyncTask.h"

#include <functional>

class AsyncBlockTask : public AsyncTask {
    TN_DECLARE_CLASS(AsyncBlockTask, AsyncTask)
public:
    using Block = std::function<void(AsyncBlockTask* task)>;

    // Making tasks
    static rt::Ref<AsyncBlockTask> taskWithName(std::string_view name, Block block);
    rt::Ref<AsyncBlockTask> initWithName(std::string_view name, Block block);

    // The work
    const Block& block() const noexcept { return block_; }
    void setBlock(Block block) { block_ = std::move(block); }
    void asyncTaskMain() override;

    AsyncBlockTask() noexcept = default;
    ~AsyncBlockTask() override;

private:
    Block block_;
};
