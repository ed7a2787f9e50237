// A notification observed for a screen, with the screen's work done on the main thread: a post
// made on the main thread runs the handler at once, a post made on another thread (the store's
// sync task, a worker of a task queue) queues it on the main queue. The handler runs only while
// the observation lives and its owner is alive, so a hop still queued when the screen goes does
// nothing.
//
// The owner keeps the observation (strongly) and the observation keeps the owner weakly; it
// stops observing when stopped or destroyed. Made and stopped on the main thread; the centre's
// side runs on any thread.
#pragma once

#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/NSObject.h"

#include <functional>

class MainThreadObservation : public NSObject {
    TN_DECLARE_CLASS(MainThreadObservation, NSObject)
public:
    using Handler = std::function<void(NSNotification*)>;

    // Observes `name` from `object` (nil: from any object) for `owner`.
    static rt::Ref<MainThreadObservation> observe(NSObject* owner, const NSString* name, NSObject* object,
                                                  Handler handler);
    void stop();
    bool isObserving() const noexcept { return token_ != nullptr; }

    ~MainThreadObservation() override;

private:
    void deliver(NSNotification* notification);

    rt::Weak<NSObject> owner_;
    Handler handler_;
    rt::Ref<NSObject> token_;
};

// Work for the main thread: at once when called there, else queued on the main queue.
void performOnMainThread(std::function<void()> work);
