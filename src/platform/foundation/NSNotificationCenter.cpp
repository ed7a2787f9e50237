#include "platform/foundation/NSNotificationCenter.h"

#include "platform/dispatch/NSOperationQueue.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>

struct NSNotificationCenter::Registration {
    // Who: the observer, held weakly, and its address, by which it is removed even after it has
    // gone. A closure observer is kept by `token` until it is removed.
    rt::Weak<NSObject> observer;
    const NSObject* observerIdentity = nullptr;
    rt::SEL selector = nullptr;
    Block block;
    rt::Ref<NSOperationQueue> queue;
    rt::Ref<NSObject> token;

    // What: the name (nil: any) and the object (null identity: any).
    rt::Ref<NSString> name;
    rt::Weak<NSObject> object;
    const NSObject* objectIdentity = nullptr;

    std::atomic<bool> removed{false};

    bool matches(const NSString* postedName, const NSObject* postedObject) const {
        if (name && !name->isEqualToString(postedName)) return false;
        return !objectIdentity || objectIdentity == postedObject;
    }
    // A registration whose observer or object has gone can never be called again.
    bool isDead() const {
        if (observer.expired()) return true;
        return objectIdentity && object.expired();
    }
};

namespace {

const rt::Sel<NSNotificationCenter*()> defaultCenterSel("defaultCenter");
const rt::Sel<void(NSObject*, rt::SEL, NSString*, NSObject*)> addObserverSel("addObserver:selector:name:object:");
const rt::Sel<void(NSObject*)> removeObserverSel("removeObserver:");
const rt::Sel<void(NSObject*, NSString*, NSObject*)> removeObserverNameObjectSel("removeObserver:name:object:");
const rt::Sel<void(NSNotification*)> postNotificationSel("postNotification:");
const rt::Sel<void(NSString*, NSObject*)> postNameObjectSel("postNotificationName:object:");
const rt::Sel<void(NSString*, NSObject*, NSDictionary*)> postNameObjectUserInfoSel(
    "postNotificationName:object:userInfo:");

// The observer object that a closure registration answers; it carries nothing itself.
class NSNotificationBlockObserver : public NSObject {
    TN_DECLARE_CLASS(NSNotificationBlockObserver, NSObject)
public:
    NSNotificationBlockObserver() = default;
};

// One closure run on an observer's queue; the post waits for it, also when the queue starts it
// after it was cancelled (then it runs nothing).
class NSNotificationDelivery : public NSOperation {
    TN_DECLARE_CLASS(NSNotificationDelivery, NSOperation)
public:
    NSNotificationDelivery() = default;

    void prepare(NSNotificationCenter::Block block, NSNotification* notification, NSOperationQueue* queue) {
        block_ = std::move(block);
        notification_ = notification;
        queue_ = queue;
    }
    void start() override {
        struct Signal {
            NSNotificationDelivery& d;
            ~Signal() {
                std::lock_guard g(d.m_);
                d.done_ = true;
                d.cv_.notify_all();
            }
        } signal{*this};
        NSOperation::start();
    }
    void main() override;
    void waitUntilDone() {
        std::unique_lock g(m_);
        cv_.wait(g, [this] { return done_; });
    }

private:
    NSNotificationCenter::Block block_;
    rt::Ref<NSNotification> notification_;
    const NSOperationQueue* queue_ = nullptr;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
};

// The queue whose notification closure runs on this thread: a post made from such a closure to
// an observer of the same queue runs that closure at once, as waiting for it would never end.
thread_local const NSOperationQueue* tlsDeliveringQueue = nullptr;

void NSNotificationDelivery::main() {
    const NSOperationQueue* outer = tlsDeliveringQueue;
    tlsDeliveringQueue = queue_;
    struct Restore {
        const NSOperationQueue* outer;
        ~Restore() { tlsDeliveringQueue = outer; }
    } restore{outer};
    block_(notification_.get());
}

// The platform lets a notification method ignore its argument.
void sendNotification(NSObject* target, rt::SEL selector, NSNotification* notification) {
    rt::Method* m = target->isa()->lookup(selector);
    if (m && !rt::isForwardingEntry(m->implementation())) {
        rt::Ref<NSMethodSignature> sig = NSMethodSignature::signatureWithObjCTypes(m->typeEncoding());
        if (sig && sig->numberOfArguments() == 2) {
            target->performSelector(selector);
            return;
        }
    }
    target->performSelector(selector, notification);
}

void deliverNotification(const NSNotificationCenter::Registration& r, NSObject* observer, NSNotification* notification) {
    if (!r.block) {
        sendNotification(observer, r.selector, notification);
    } else if (!r.queue || tlsDeliveringQueue == r.queue.get()) {
        r.block(notification);
    } else {
        rt::Ref<NSNotificationDelivery> op = NSNotificationDelivery::alloc();
        op->prepare(r.block, notification, r.queue.get());
        r.queue->addOperation(op.get());
        op->waitUntilDone();
    }
}

}  // namespace

TN_DEFINE_CLASS(NSNotificationBlockObserver) {}
TN_DEFINE_CLASS(NSNotificationDelivery) {}

TN_DEFINE_CLASS(NSNotificationCenter) {
    b.classMethod<&NSNotificationCenter::defaultCenter_r>(defaultCenterSel);
    b.method<&NSNotificationCenter::addObserverSelectorNameObject_r>(addObserverSel);
    b.method<&NSNotificationCenter::removeObserver_r>(removeObserverSel);
    b.method<&NSNotificationCenter::removeObserverNameObject_r>(removeObserverNameObjectSel);
    b.method<&NSNotificationCenter::postNotification_r>(postNotificationSel);
    b.method<&NSNotificationCenter::postNotificationNameObject_r>(postNameObjectSel);
    b.method<&NSNotificationCenter::postNotificationNameObjectUserInfo_r>(postNameObjectUserInfoSel);
}

NSNotificationCenter::NSNotificationCenter() = default;
NSNotificationCenter::~NSNotificationCenter() = default;

NSNotificationCenter* NSNotificationCenter::defaultCenter() {
    static NSNotificationCenter* const center = [] {
        NSNotificationCenter* c = alloc().leak();
        c->makeImmortal();
        return c;
    }();
    return center;
}

void NSNotificationCenter::addObserverSelectorNameObject(NSObject* observer, rt::SEL selector, const NSString* name,
                                                         NSObject* object) {
    if (!observer || !selector) return;
    auto r = std::make_shared<Registration>();
    r->observer = observer;
    r->observerIdentity = observer;
    r->selector = selector;
    if (name) r->name = rt::static_ref_cast<NSString>(name->copy());
    r->object = object;
    r->objectIdentity = object;
    add(std::move(r));
}

rt::Ref<NSObject> NSNotificationCenter::addObserverForNameObjectQueueUsingBlock(const NSString* name, NSObject* object,
                                                                               NSOperationQueue* queue, Block block) {
    if (!block) rt::raise(rt::NSInvalidArgumentException, "-[NSNotificationCenter addObserverForName:object:queue:usingBlock:]: block is nil");
    rt::Ref<NSObject> token = NSNotificationBlockObserver::alloc();
    auto r = std::make_shared<Registration>();
    r->observer = token;
    r->observerIdentity = token.get();
    r->token = token;
    r->block = std::move(block);
    r->queue = queue;
    if (name) r->name = rt::static_ref_cast<NSString>(name->copy());
    r->object = object;
    r->objectIdentity = object;
    add(std::move(r));
    return token;
}

void NSNotificationCenter::add(std::shared_ptr<Registration> registration) {
    // Registrations that can never be called again go as new ones come, so the list stays the
    // size of the living. Weak references are tried outside the lock: the reference taken may be
    // an object's last, and its going away may remove observers itself.
    std::vector<std::shared_ptr<Registration>> all = snapshot();
    std::vector<const Registration*> dead;
    for (const auto& r : all) {
        if (r->isDead()) dead.push_back(r.get());
    }
    std::vector<std::shared_ptr<Registration>> gone;
    {
        std::lock_guard g(lock_);
        takeOut(dead, gone);
        registrations_.push_back(std::move(registration));
    }
}

std::vector<std::shared_ptr<NSNotificationCenter::Registration>> NSNotificationCenter::snapshot() {
    std::lock_guard g(lock_);
    return registrations_;
}

void NSNotificationCenter::takeOut(const std::vector<const Registration*>& which,
                                   std::vector<std::shared_ptr<Registration>>& gone) {
    if (which.empty()) return;
    std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& r) {
        if (std::find(which.begin(), which.end(), r.get()) == which.end()) return false;
        r->removed = true;
        gone.push_back(r);
        return true;
    });
}

void NSNotificationCenter::removeObserver(const NSObject* observer) { remove(observer, nullptr, nullptr, true); }

void NSNotificationCenter::removeObserverNameObject(const NSObject* observer, const NSString* name,
                                                    const NSObject* object) {
    remove(observer, name, object, false);
}

void NSNotificationCenter::remove(const NSObject* observer, const NSString* name, const NSObject* object, bool any) {
    if (!observer) return;
    // Released outside the lock: a closure observer's closure may hold objects whose going away
    // runs code of its own.
    std::vector<std::shared_ptr<Registration>> gone;
    {
        std::lock_guard g(lock_);
        std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& r) {
            if (r->observerIdentity != observer) return false;
            if (!any) {
                if (name && !(r->name && r->name->isEqualToString(name))) return false;
                if (object && r->objectIdentity != object) return false;
            }
            r->removed = true;
            gone.push_back(r);
            return true;
        });
    }
}

void NSNotificationCenter::postNotification(NSNotification* notification) {
    if (!notification) rt::raise(rt::NSInvalidArgumentException, "-[NSNotificationCenter postNotification:]: notification is nil");
    rt::Ref<NSNotification> kept(notification);
    std::vector<std::shared_ptr<Registration>> all = snapshot();
    std::vector<const Registration*> dead;
    for (const auto& r : all) {
        if (!r->matches(notification->name(), notification->object())) continue;
        rt::Ref<NSObject> observer = r->observer.lock();
        // The object's address may since belong to another object.
        if (!observer || (r->objectIdentity && r->object.expired())) {
            dead.push_back(r.get());
            continue;
        }
        if (r->removed) continue;
        deliverNotification(*r, observer.get(), notification);
    }
    if (dead.empty()) return;
    std::vector<std::shared_ptr<Registration>> gone;
    std::lock_guard g(lock_);
    takeOut(dead, gone);
}

void NSNotificationCenter::postNotificationNameObject(const NSString* name, NSObject* object) {
    postNotificationNameObjectUserInfo(name, object, nullptr);
}

void NSNotificationCenter::postNotificationNameObjectUserInfo(const NSString* name, NSObject* object,
                                                              const NSDictionary* userInfo) {
    postNotification(NSNotification::notificationWithNameObjectUserInfo(name, object, userInfo).get());
}
