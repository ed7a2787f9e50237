// Notifications by name, delivered synchronously to whoever observes them: the default centre
// of the process (`defaultCenter`) or a centre of one's own (`alloc()` then `init()`).
//
// Observers are not retained: a registration holds its observer weakly, so an observer that has
// gone is never called and removing it afterwards is harmless. A registration names a
// notification (nil: any) and an object (nil: any; otherwise matched by identity and held weakly
// too). A post calls, on the posting thread and in registration order, every observer that was
// registered when the post began and is still registered when its turn comes: an observer
// removed during a post is not called later in that post; one added during a post is not called
// by it. Closure observers with an operation queue run there, and the post waits for them.
//
// Any thread may observe, remove and post at any time; no lock is held while observers run.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Selector.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class NSDictionary;
class NSNotification;
class NSOperationQueue;
class NSString;

class NSNotificationCenter : public NSObject {
    TN_DECLARE_CLASS(NSNotificationCenter, NSObject)
public:
    using Block = std::function<void(NSNotification*)>;

    // The centre of the process; never released.
    static NSNotificationCenter* defaultCenter();
    rt::Ref<NSNotificationCenter> init() { return this; }

    // Observing by target and selector. The selector is sent through the runtime with the
    // notification ("v@:@"), or with nothing when the method takes no argument. A nil observer
    // or selector is ignored.
    void addObserverSelectorNameObject(NSObject* observer, rt::SEL selector, const NSString* name, NSObject* object);
    // Observing by closure: runs on the posting thread, or as an operation of `queue` when one
    // is given (the post waits until it has run). The answer is the observer to remove; the
    // centre keeps it, and so the closure, until then.
    rt::Ref<NSObject> addObserverForNameObjectQueueUsingBlock(const NSString* name, NSObject* object,
                                                             NSOperationQueue* queue, Block block);

    // Removing: every registration of the observer, or those that match the name and object as
    // well (nil matches any). Harmless for an observer that is not registered or has gone.
    void removeObserver(const NSObject* observer);
    void removeObserverNameObject(const NSObject* observer, const NSString* name, const NSObject* object);

    // Posting (NSInvalidArgumentException for a nil notification or name)
    void postNotification(NSNotification* notification);
    void postNotificationNameObject(const NSString* name, NSObject* object);
    void postNotificationNameObjectUserInfo(const NSString* name, NSObject* object, const NSDictionary* userInfo);

    NSNotificationCenter();
    ~NSNotificationCenter() override;

    // Runtime methods: the members above in the selectors' exact shapes.
    static NSNotificationCenter* defaultCenter_r(rt::Class*) { return defaultCenter(); }
    void addObserverSelectorNameObject_r(NSObject* observer, rt::SEL selector, NSString* name, NSObject* object) {
        addObserverSelectorNameObject(observer, selector, name, object);
    }
    void removeObserver_r(NSObject* observer) { removeObserver(observer); }
    void removeObserverNameObject_r(NSObject* observer, NSString* name, NSObject* object) {
        removeObserverNameObject(observer, name, object);
    }
    void postNotification_r(NSNotification* notification) { postNotification(notification); }
    void postNotificationNameObject_r(NSString* name, NSObject* object) { postNotificationNameObject(name, object); }
    void postNotificationNameObjectUserInfo_r(NSString* name, NSObject* object, NSDictionary* userInfo) {
        postNotificationNameObjectUserInfo(name, object, userInfo);
    }

    struct Registration;

private:
    void add(std::shared_ptr<Registration> registration);
    std::vector<std::shared_ptr<Registration>> snapshot();
    // With the lock held: takes the given registrations out of the list into `gone`, to be
    // released after the lock.
    void takeOut(const std::vector<const Registration*>& which, std::vector<std::shared_ptr<Registration>>& gone);
    void remove(const NSObject* observer, const NSString* name, const NSObject* object, bool any);

    std::mutex lock_;
    std::vector<std::shared_ptr<Registration>> registrations_;
};
