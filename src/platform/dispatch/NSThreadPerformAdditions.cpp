/*
 * Sends a selector to a target on the main thread, either queued on the main run loop or performed
 * and waited for.
 */
#include "platform/dispatch/NSThreadPerformAdditions.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/RunLoopInternals.h"

namespace NSThreadPerformAdditions {

void performSelectorOnMainThreadWithObjectWaitUntilDone(NSObject* target, rt::SEL selector, NSObject* argument,
                                                        bool waitUntilDone) {
    // A nil target or selector queues nothing and returns at once.
    if (!target || !selector) return;
    // Retained copies are captured in the closure, so both stay alive until the queued send has
    // run.
    rt::Ref<NSObject> keptTarget(target), keptArgument(argument);
    auto perform = [keptTarget, selector, keptArgument] {
        rt::detail::sendWithOptionalObject(keptTarget.get(), selector, keptArgument.get());
    };
    if (!waitUntilDone) {
        NSRunLoop::mainRunLoop()->performBlock(perform);
    } else if (NSThread::isMainThread()) {
        perform();
    } else {
        // From another thread, sync blocks the caller until the main queue has run the send.
        DispatchQueue::mainQueue()->sync(perform);
    }
}

}  // namespace NSThreadPerformAdditions
