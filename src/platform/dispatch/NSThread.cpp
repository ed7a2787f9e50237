/*
 * Tracks which thread is the main one and gives each thread an NSThread object. A load hook
 * records the id of the thread running the hooks, creates the immortal main-thread object named
 * "main" and binds the main run loop to that thread. isMainThread compares the calling thread's id
 * against the stored one. Other threads get an object on first request, held in a thread-local
 * reference. Detached threads run their work inside an autorelease pool of their own.
 */
#include "platform/dispatch/NSThread.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/ClockSources.h"
#include "platform/dispatch/RunLoopInternals.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Bootstrap.h"
#include "platform/runtime/ClassBuilder.h"

#include <atomic>
#include <thread>

namespace {

// A default-constructed id equals no running thread's id, so isMainThread is false on every thread
// until the load hook stores the real one.
std::atomic<std::thread::id> mainThreadId{};

NSThread* mainThreadObject() {
    // A function-local static is initialised once, even under concurrent first calls; the object
    // is leaked and made immortal so no release ever frees it.
    static NSThread* const t = [] {
        NSThread* n = NSThread::alloc().leak();
        n->makeImmortal();
        n->setName("main");
        return n;
    }();
    return t;
}

// The object of each non-main thread, released when the thread ends and its thread_local storage
// is destroyed.
thread_local rt::Ref<NSThread> threadObject;

// The id is stored first, so isMainThread already answers true on this thread while the main
// object is made and the run loop is adopted.
void recordMainThread() {
    mainThreadId.store(std::this_thread::get_id());
    mainThreadObject();
    rt::detail::adoptMainRunLoopThread();
}

// Early, so that every later hook already knows the main thread.
const rt::LoadHook mainThreadHook(-1000, "NSThread.mainThread", &recordMainThread);

const rt::Sel<bool()> isMainThreadSel("isMainThread");

// Adapter for the runtime's class-method signature; the class argument is ignored.
bool classIsMainThread(rt::Class*) { return NSThread::isMainThread(); }

}  // namespace

TN_DEFINE_CLASS(NSThread) { b.classMethod<&classIsMainThread>(isMainThreadSel); }

bool NSThread::isMainThread() { return mainThreadId.load() == std::this_thread::get_id(); }

NSThread* NSThread::mainThread() { return mainThreadObject(); }

NSThread* NSThread::currentThread() {
    if (isMainThread()) return mainThreadObject();
    // The first call on a thread allocates; later calls on the same thread return that object.
    if (!threadObject) threadObject = alloc();
    return threadObject.get();
}

void NSThread::detachNewThreadWithBlock(std::function<void()> block) {
    // An empty function is dropped instead of starting a thread that would throw
    // std::bad_function_call when it called it.
    if (!block) return;
    std::thread([block = std::move(block)] {
        // The pool is destroyed after block returns, so objects autoreleased by the work are
        // released on the new thread before it ends.
        rt::AutoreleasePool pool;
        block();
    }).detach();
}

void NSThread::detachNewThreadSelectorToTargetWithObject(rt::SEL selector, NSObject* target, NSObject* argument) {
    // Retained here and captured by value, so target and argument stay alive until the detached
    // thread has sent the message, even if the caller lets go of them at once.
    rt::Ref<NSObject> keptTarget(target), keptArgument(argument);
    detachNewThreadWithBlock([selector, keptTarget, keptArgument] {
        rt::detail::sendWithOptionalObject(keptTarget.get(), selector, keptArgument.get());
    });
}

void NSThread::sleepForTimeInterval(double seconds) {
    // Written as a negated comparison so that zero, negative values and NaN all return without
    // waiting.
    if (!(seconds > 0)) return;
    // The deadline is fixed once from rt::Clock's monotonic time, e.g. 0.5 s requested at 1,000 ns
    // gives an end near 500,001,000 ns.
    rt::detail::sleepUntil(rt::Clock::monotonicNanoseconds() + rt::detail::nanosecondsFromSeconds(seconds));
}

std::string NSThread::name() const {
    // Name may be read and set from different threads; the copy is made under the lock.
    std::lock_guard lock(lock_);
    return name_;
}

void NSThread::setName(std::string name) {
    std::lock_guard lock(lock_);
    name_ = std::move(name);
}

namespace rt::detail {

// Lets the dispatch internals ask the question without depending on NSThread's header.
bool onMainThread() { return NSThread::isMainThread(); }

}  // namespace rt::detail
