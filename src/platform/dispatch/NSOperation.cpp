/*
 * NSOperation keeps its state in atomic flags and registers its methods under their selectors with
 * the runtime. start runs main only when the operation is not cancelled, and marks it finished
 * afterwards, even when main raises. NSBlockOperation's main calls its stored block, if it has
 * one.
 */
#include "platform/dispatch/NSOperation.h"

#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Exception.h"

namespace {

const rt::Sel<void()> startSel("start");
const rt::Sel<void()> mainSel("main");
const rt::Sel<void()> cancelSel("cancel");
const rt::Sel<bool()> isCancelledSel("isCancelled");
const rt::Sel<bool()> isExecutingSel("isExecuting");
const rt::Sel<bool()> isFinishedSel("isFinished");

}  // namespace

TN_DEFINE_CLASS(NSOperation) {
    b.method<&NSOperation::start>(startSel);
    b.method<&NSOperation::main>(mainSel);
    b.method<&NSOperation::cancel>(cancelSel);
    b.method<&NSOperation::isCancelled>(isCancelledSel);
    b.method<&NSOperation::isExecuting>(isExecutingSel);
    b.method<&NSOperation::isFinished>(isFinishedSel);
}

void NSOperation::start() {
    // exchange both sets executing and reports an earlier start, so a second or concurrent start
    // raises. So does a start after the operation has finished.
    if (finished_.load() || executing_.exchange(true)) {
        rt::raise(rt::NSInvalidArgumentException, "-[" + getClass()->name() +
                                                      " start]: receiver is already executing or has finished");
    }
    struct Finish {
        NSOperation& op;
        ~Finish() {
            op.finished_.store(true);
            op.executing_.store(false);
        }
    } finish{*this};
    // An operation cancelled before start skips main but still ends up finished.
    if (!isCancelled()) main();
}

void NSOperation::cancel() { cancelled_.store(true); }

TN_DEFINE_CLASS(NSBlockOperation) {}

rt::Ref<NSBlockOperation> NSBlockOperation::blockOperationWithBlock(std::function<void()> block) {
    rt::Ref<NSBlockOperation> op = alloc();
    op->block_ = std::move(block);
    return op;
}

void NSBlockOperation::main() {
    // An operation made without a block finishes without doing anything.
    if (block_) block_();
}
