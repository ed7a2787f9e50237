#include "platform/dispatch/NSThreadPerformAdditions.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSThread.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace NSThreadPerformAdditions {

void performSelectorOnMainThreadWithObjectWaitUntilDone(NSObject* target, rt::SEL selector, NSObject* argument,
                                                        bool waitUntilDone) {
    if (!target || !selector) return;
    rt::Ref<NSObject> keptTarget(target), keptArgument(argument);
    if (waitUntilDone && NSThread::isMainThread()) {
        keptTarget->performSelector(selector, keptArgument.get());
        return;
    }
    if (!waitUntilDone) {
        NSRunLoop::mainRunLoop()->performBlock(
            [keptTarget, selector, keptArgument] { keptTarget->performSelector(selector, keptArgument.get()); });
        return;
    }
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    NSRunLoop::mainRunLoop()->performBlock([keptTarget, selector, keptArgument, done] {
        struct Signal {
            Done& d;
            ~Signal() {
                std::lock_guard lock(d.m);
                d.done = true;
                d.cv.notify_all();
            }
        } signal{*done};
        keptTarget->performSelector(selector, keptArgument.get());
    });
    std::unique_lock lock(done->m);
    done->cv.wait(lock, [&] { return done->done; });
}

}  // namespace NSThreadPerformAdditions
