// Key-value observation that runs a closure (a task) instead of calling an observer method (the
// BlockObservation category of every object). One registration observes one or several key paths
// of an object under an identifier; its BLObserver is kept by the observed object's table, one
// entry per (key path, identifier) pair, and unregistered by the removals below. The observed
// object is not retained; remove its observations before it goes.
//
// The task's call shape follows the options and the number of key paths (the shapes below);
// a task of another shape is refused at registration. Tasks run on the thread that made the
// change. The tables of all objects are read and written only on one serial queue,
// "BLObserver.queue"; registration and removal may come from any thread but that queue (a task
// run for the initial value must not register or remove). Invalid arguments fail through the
// assertion handler ("Invalid parameter not satisfying: ...", NSInternalInconsistencyException).
#pragma once

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/KeyValueObserving.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/runtime/Runtime.h"

namespace BlockObservation {

// The call shapes of a task (use with rt::makeBlock).
using ObjectTask = void(NSObject* object);                                        // options 0, one key path
using ObjectKeyPathTask = void(NSObject* object, NSString* keyPath);              // options 0, several
using ObjectChangeTask = void(NSObject* object, NSDictionary* change);            // options, one key path
using ObjectKeyPathChangeTask = void(NSObject* object, NSString* keyPath, NSDictionary* change);  // options, several

// Registration under a new unique identifier, which is answered (options 0 where not given).
rt::Ref<NSString> addObserverForKeyPathTask(NSObject* object, const NSString* keyPath, rt::Block* task);
rt::Ref<NSString> addObserverForKeyPathsTask(NSObject* object, const NSArray* keyPaths, rt::Block* task);
rt::Ref<NSString> addObserverForKeyPathOptionsTask(NSObject* object, const NSString* keyPath,
                                                   NSKeyValueObservingOptions options, rt::Block* task);
rt::Ref<NSString> addObserverForKeyPathsOptionsTask(NSObject* object, const NSArray* keyPaths,
                                                    NSKeyValueObservingOptions options, rt::Block* task);
// Registration under the caller's identifier. A (key path, identifier) pair that is already
// registered is an assertion failure: remove it first.
void addObserverForKeyPathIdentifierOptionsTask(NSObject* object, const NSString* keyPath, const NSString* identifier,
                                                NSKeyValueObservingOptions options, rt::Block* task);
void addObserverForKeyPathsIdentifierOptionsTask(NSObject* object, const NSArray* keyPaths, const NSString* identifier,
                                                 NSKeyValueObservingOptions options, rt::Block* task);

// Removal (what is not registered is left alone). Identifiers match exactly.
void removeObserverForKeyPathIdentifier(NSObject* object, const NSString* keyPath, const NSString* identifier);
void removeObserversWithIdentifier(NSObject* object, const NSString* identifier);
void removeAllBlockObservers(NSObject* object);

}  // namespace BlockObservation

// The observer behind one registration: its task, the observed object (not retained) and the
// key paths. Made on the observer queue; notified on the thread of the change.
class BLObserver : public NSObject {
    TN_DECLARE_CLASS(BLObserver, NSObject)
public:
    // The observer for an object, its key paths (copied) and its task.
    static rt::Ref<BLObserver> observerForObjectKeyPathsTask(NSObject* observee, const NSArray* keyPaths, rt::Block* task);
    // The serial queue of every object's observer table.
    static dispatch_queue_t observerQueue();

    rt::Block* task() const noexcept { return task_.get(); }
    rt::Ref<NSObject> observee() const { return observee_.lock(); }
    NSArray* keyPaths() const noexcept { return keyPaths_.get(); }
    // The key-value observing context of the task's call shape (set at registration).
    void* context() const noexcept { return context_; }
    void setContext(void* context) noexcept { context_ = context; }

    // Runtime method: runs the task in the shape its context marks; other contexts are ignored.
    void observeValueForKeyPathOfObjectChangeContext(NSString* keyPath, NSObject* object, NSDictionary* change, void* context);

    BLObserver() noexcept = default;

private:
    rt::Ref<rt::Block> task_;
    rt::Weak<NSObject> observee_;
    rt::Ref<NSArray> keyPaths_;
    void* context_ = nullptr;
};
