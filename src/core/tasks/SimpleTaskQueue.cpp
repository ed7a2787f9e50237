/*
 * Gives the queue a dictionary of shared values and answers the data-source protocol from it.
 * `valuesLock_` is taken on each read and write, so tasks on any thread can use the dictionary.
 */
#include "core/tasks/SimpleTaskQueue.h"

#include "platform/foundation/NSMutableDictionary.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(SimpleTaskQueue) {
    b.adopt(AsyncTaskDataSource::protocol());
    b.method<&SimpleTaskQueue::setObjectForKeyFromTask>(AsyncTaskDataSource::setObjectForKeyFromTask);
    b.method<&SimpleTaskQueue::objectForKeyFromTask>(AsyncTaskDataSource::objectForKeyFromTask);
}

SimpleTaskQueue::~SimpleTaskQueue() = default;

rt::Ref<SimpleTaskQueue> SimpleTaskQueue::init() {
    // If the base init fails, this answers null before any dictionary is made.
    if (!AsyncTaskQueue::init()) return nullptr;
    values_ = NSMutableDictionary::dictionaryWithCapacity(1);
    return rt::Ref<SimpleTaskQueue>(this);
}

void SimpleTaskQueue::setObjectForKeyFromTask(NSObject* value, NSObject* key, AsyncTask*) {
    if (!key) return;
    std::lock_guard lock(valuesLock_);
    // A null value removes the key; a null key was already turned away above.
    if (value) values_->setObjectForKey(value, key);
    else values_->removeObjectForKey(key);
}

rt::Ref<NSObject> SimpleTaskQueue::objectForKeyFromTask(NSObject* key, AsyncTask*) const {
    // A null key answers null without touching the dictionary.
    if (!key) return nullptr;
    std::lock_guard lock(valuesLock_);
    return rt::Ref<NSObject>(values_->objectForKey(key));
}
