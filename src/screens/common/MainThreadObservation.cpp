/*
 * Runs notification handlers on the main thread for as long as both the observation and its owner
 * live. observe registers a block that holds the observation weakly. Each post passes through
 * performOnMainThread into deliver, which checks the token and the owner before calling the
 * handler. The destructor calls stop.
 */
#include "screens/common/MainThreadObservation.h"

#include "platform/runtime/Runtime.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/NSNotificationCenter.h"

TN_DEFINE_CLASS(MainThreadObservation) {}

void performOnMainThread(std::function<void()> work) {
    if (NSThread::isMainThread()) work();
    else dispatch_async(dispatch_get_main_queue(), std::move(work));
}

rt::Ref<MainThreadObservation> MainThreadObservation::observe(NSObject* owner, const NSString* name,
                                                              NSObject* object, Handler handler) {
    rt::Ref<MainThreadObservation> observation = alloc();
    observation->owner_ = owner;
    observation->handler_ = std::move(handler);
    // The block captures only a weak reference, so the centre's registration does not keep the
    // observation alive and its destructor can still run stop.
    rt::Weak<MainThreadObservation> weak(observation);
    observation->token_ = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        name, object, nullptr, [weak](NSNotification* notification) {
            // Retains the notification so it outlives the posting call while the hop waits on the
            // main queue.
            rt::Ref<NSNotification> held(notification);
            performOnMainThread([weak, held] {
                if (rt::Ref<MainThreadObservation> self = weak.lock()) self->deliver(held.get());
            });
        });
    return observation;
}

void MainThreadObservation::deliver(NSNotification* notification) {
    // After stop, a hop that is still queued finds no token and does nothing.
    if (!token_) return;
    rt::Ref<NSObject> owner = owner_.lock();
    if (!owner) return;
    // Keeps the observation alive while the handler runs, even if the handler drops the owner's
    // last reference to it.
    rt::Ref<MainThreadObservation> self(this);
    handler_(notification);
}

void MainThreadObservation::stop() {
    if (!token_) return;
    NSNotificationCenter::defaultCenter()->removeObserver(token_.get());
    token_ = nullptr;
}

MainThreadObservation::~MainThreadObservation() { stop(); }
