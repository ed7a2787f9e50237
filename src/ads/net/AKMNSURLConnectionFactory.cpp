/*
 * Defines the AKMConnectionFactory protocol with two required instance methods and a class that
 * answers both with plain NSURLConnection. It also keeps the process-wide factory behind a mutex.
 * newConnection reaches the shared factory only through the runtime selector, so any object that
 * answers the selector works in its place, not only this class. A factory set to nil is replaced
 * by a fresh default the next time one is asked for.
 */
#include "ads/net/AKMNSURLConnectionFactory.h"

#include "platform/foundation/url/NSURLConnection.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/runtime/Runtime.h"

#include <mutex>

namespace AKMConnectionFactory {
const rt::Sel<NSURLConnection*(NSURLRequest*, NSObject*)> connectionWithRequestDelegate("connectionWithRequest:delegate:");
const rt::Sel<NSURLConnection*(NSURLRequest*, NSObject*, bool)> newConnectionWithRequestDelegateStartImmediately(
    "newConnectionWithRequest:delegate:startImmediately:");

rt::Protocol* protocol() {
    // The function-local static builds and registers the protocol exactly once, even when first
    // called from several threads at the same time.
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("AKMConnectionFactory");
        // The two flags mark the method as required and as an instance method.
        proto->addMethodDescription(connectionWithRequestDelegate, connectionWithRequestDelegate.types(), true, true);
        proto->addMethodDescription(newConnectionWithRequestDelegateStartImmediately,
                                    newConnectionWithRequestDelegateStartImmediately.types(), true, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AKMConnectionFactory

namespace {

struct Shared {
    std::mutex lock;
    rt::Ref<NSObject> factory;
};

Shared& shared() {
    // It is allocated once and never deleted, so the mutex and the factory stay usable while other
    // static objects are destroyed at exit.
    static Shared* const s = new Shared;
    return *s;
}

}  // namespace

TN_DEFINE_CLASS(AKMNSURLConnectionFactory) {
    b.adopt(AKMConnectionFactory::protocol());
    b.method<&AKMNSURLConnectionFactory::connectionWithRequestDelegate>(AKMConnectionFactory::connectionWithRequestDelegate);
    b.method<&AKMNSURLConnectionFactory::newConnectionWithRequestDelegateStartImmediately>(
        AKMConnectionFactory::newConnectionWithRequestDelegateStartImmediately);
}

rt::Ref<NSObject> AKMNSURLConnectionFactory::sharedFactory() {
    Shared& s = shared();
    std::lock_guard<std::mutex> guard(s.lock);
    // The lock makes callers that race on first use share one default factory instead of each
    // making their own.
    if (!s.factory) s.factory = alloc();
    return s.factory;
}

void AKMNSURLConnectionFactory::setSharedFactory(NSObject* factory) {
    rt::Ref<NSObject> previous;
    Shared& s = shared();
    std::lock_guard<std::mutex> guard(s.lock);
    previous = std::move(s.factory);
    // Nil leaves the slot empty, so the next sharedFactory call makes a new default.
    s.factory = rt::Ref<NSObject>(factory);
    // The old factory goes once the caller's pool drains, not under the lock.
    if (previous) rt::autorelease(std::move(previous));
}

rt::Ref<NSURLConnection> AKMNSURLConnectionFactory::newConnection(const NSURLRequest* request, NSObject* delegate,
                                                                  bool startImmediately) {
    // A reference is taken before the send and the lock is not held during it, so a
    // setSharedFactory running at the same time cannot free the factory in mid-call.
    rt::Ref<NSObject> factory = sharedFactory();
    return rt::Ref<NSURLConnection>(rt::send(factory, AKMConnectionFactory::newConnectionWithRequestDelegateStartImmediately,
                                             const_cast<NSURLRequest*>(request), delegate, startImmediately));
}

rt::Ref<NSURLConnection> AKMNSURLConnectionFactory::connectionWithRequestDelegate(NSURLRequest* request,
                                                                                  NSObject* delegate) {
    // The platform starts a connection made this way immediately.
    return NSURLConnection::connectionWithRequest(request, delegate);
}

rt::Ref<NSURLConnection> AKMNSURLConnectionFactory::newConnectionWithRequestDelegateStartImmediately(
    NSURLRequest* request, NSObject* delegate, bool startImmediately) {
    // With startImmediately false the caller must start the connection itself; AKURLConnection
    // does so only after storing it.
    return NSURLConnection::alloc()->initWithRequest(request, delegate, startImmediately);
}
