/*
 * Registers the two protocols a task speaks and the task's runtime methods, and runs a task's
 * life. The worker calls `main`, which announces the start to the delegate, runs `asyncTaskMain`,
 * then picks the end under `endLock_`. `setError` may report a failure first from any thread under
 * that same lock, and the `endReported_` flag in `reportEnd` lets only the first end through.
 * Progress changes go to the delegate as they happen, and shared values go to the data source;
 * both are looked up through weak references on each call.
 */
#include "core/tasks/AsyncTask.h"

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <utility>

namespace AsyncTaskDelegate {
const rt::Sel<void(AsyncTask*)> taskStarted("taskStarted:");
const rt::Sel<void(AsyncTask*)> taskChanged("taskChanged:");
const rt::Sel<void(AsyncTask*, TaskFinishReason)> taskFinishedBecause("task:finishedBecause:");

rt::Protocol* protocol() {
    // Built once on the first call; a function-local static is initialized thread-safely, so
    // callers on any thread all get the same registered protocol.
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("AsyncTaskDelegate");
        proto->addMethodDescription(taskStarted, taskStarted.types(), true, true);
        proto->addMethodDescription(taskChanged, taskChanged.types(), true, true);
        proto->addMethodDescription(taskFinishedBecause, taskFinishedBecause.types(), true, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AsyncTaskDelegate

namespace AsyncTaskDataSource {
const rt::Sel<void(NSObject*, NSObject*, AsyncTask*)> setObjectForKeyFromTask("setObject:forKey:fromTask:");
const rt::Sel<NSObject*(NSObject*, AsyncTask*)> objectForKeyFromTask("objectForKey:fromTask:");

rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("AsyncTaskDataSource");
        proto->addMethodDescription(setObjectForKeyFromTask, setObjectForKeyFromTask.types(), true, true);
        proto->addMethodDescription(objectForKeyFromTask, objectForKeyFromTask.types(), true, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AsyncTaskDataSource

namespace {
const rt::Sel<NSString*()> nameSel("name");
const rt::Sel<float()> progressSel("progress");
const rt::Sel<void(float)> setProgressSel("setProgress:");
const rt::Sel<NSError*()> errorSel("error");
const rt::Sel<void(NSError*)> setErrorSel("setError:");
const rt::Sel<void()> asyncTaskMainSel("asyncTaskMain");
const rt::Sel<void()> rollBackSel("rollBack");
}  // namespace

TN_DEFINE_CLASS(AsyncTask) {
    // The runtime's `name` selector answers `name_r`, a string object made from `name_`, because
    // the C++ `name()` returns a std::string.
    b.method<&AsyncTask::name_r>(nameSel);
    b.method<&AsyncTask::progress>(progressSel);
    b.method<&AsyncTask::setProgress>(setProgressSel);
    b.method<&AsyncTask::error>(errorSel);
    b.method<&AsyncTask::setError>(setErrorSel);
    b.method<&AsyncTask::asyncTaskMain>(asyncTaskMainSel);
    b.method<&AsyncTask::rollBack>(rollBackSel);
}

AsyncTask::~AsyncTask() = default;

rt::Ref<AsyncTask> AsyncTask::initWithName(std::string_view name) {
    name_ = std::string(name);
    progress_.store(0.0f);
    return rt::Ref<AsyncTask>(this);
}

rt::Ref<NSObject> AsyncTask::delegate() const {
    std::lock_guard lock(fieldsLock_);
    return delegate_.lock();
}

void AsyncTask::setDelegate(NSObject* delegate) {
    // The new weak reference is made before the lock, and the old one ends up in `replaced`, which
    // outlives the guard, so it is released with the lock already let go.
    rt::Weak<NSObject> replaced(delegate);
    std::lock_guard lock(fieldsLock_);
    delegate_.swap(replaced);
}

rt::Ref<NSObject> AsyncTask::dataSource() const {
    std::lock_guard lock(fieldsLock_);
    return dataSource_.lock();
}

void AsyncTask::setDataSource(NSObject* dataSource) {
    rt::Weak<NSObject> replaced(dataSource);
    std::lock_guard lock(fieldsLock_);
    dataSource_.swap(replaced);
}

void AsyncTask::setProgress(float progress) {
    // exchange stores the new value and answers the old one. An equal value sends nothing, so
    // setting 0.4 twice tells the delegate once.
    if (progress_.exchange(progress) == progress) return;
    rt::send(delegate(), AsyncTaskDelegate::taskChanged, this);
}

rt::Ref<NSError> AsyncTask::error() const {
    std::lock_guard lock(fieldsLock_);
    return error_;
}

void AsyncTask::setError(NSError* error) {
    // Held through both the store and the report, so the worker's `main` cannot decide its own end
    // between them. The mutex is recursive, so a same-thread call back in from the delegate does
    // not block.
    std::lock_guard end(endLock_);
    rt::Ref<NSError> replaced(error);
    {
        std::lock_guard lock(fieldsLock_);
        // Setting the same error object again reports nothing more.
        if (error_.get() == error) return;
        error_.swap(replaced);
    }
    reportEnd(TaskFinishReasonFailed);
}

void AsyncTask::main() {
    rt::send(delegate(), AsyncTaskDelegate::taskStarted, this);
    asyncTaskMain();
    // Taken after the work, so a failure being reported from another thread finishes first, and
    // error() below then sees it.
    std::lock_guard end(endLock_);
    // A failure has already been reported when its error was set.
    if (error()) return;
    // Cancellation undoes the work before the delegate hears reason 2.
    if (isCancelled()) {
        rollBack();
        reportEnd(TaskFinishReasonCancelled);
    } else {
        reportEnd(TaskFinishReasonDone);
    }
}

void AsyncTask::reportEnd(TaskFinishReason reason) {
    // A task ends once: a connection failing after the task was cancelled finds it ended.
    if (std::exchange(endReported_, true)) return;
    rt::send(delegate(), AsyncTaskDelegate::taskFinishedBecause, this, reason);
}

void AsyncTask::setSharedObject(NSObject* value, NSObject* key) {
    // The data source is read under the lock each time. The task passes itself so that one source
    // can serve many tasks.
    rt::send(dataSource(), AsyncTaskDataSource::setObjectForKeyFromTask, value, key, this);
}

rt::Ref<NSObject> AsyncTask::sharedObjectForKey(NSObject* key) {
    // The protocol says the answered pointer is autoreleased; wrapping it in a Ref keeps it alive
    // past the pool.
    return rt::Ref<NSObject>(rt::send(dataSource(), AsyncTaskDataSource::objectForKeyFromTask, key, this));
}

rt::Ref<NSString> AsyncTask::name_r() const { return NSString::with(name_); }
