// The maker of every URL connection the ad library opens (the connection loader and the cached
// file take theirs from the shared factory). The factory is any object that answers the
// AKMConnectionFactory operations, so a host or a test can replace it as a whole before the
// first request (main thread; set without a lock).
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"
#include "platform/runtime/Selector.h"

class NSURLConnection;
class NSURLRequest;

namespace rt {
class Protocol;
}

namespace AKMConnectionFactory {
// A connection made and started for the request and delegate.
extern const rt::Sel<NSURLConnection*(NSURLRequest*, NSObject*)> connectionWithRequestDelegate;
// A connection for the request and delegate, started only when asked; nil when none is made.
extern const rt::Sel<NSURLConnection*(NSURLRequest*, NSObject*, bool)> newConnectionWithRequestDelegateStartImmediately;
rt::Protocol* protocol();
}  // namespace AKMConnectionFactory

class AKMNSURLConnectionFactory : public NSObject {
    TN_DECLARE_CLASS(AKMNSURLConnectionFactory, NSObject)
public:
    // The factory in use: an AKMNSURLConnectionFactory made on first use, or what was set.
    static rt::Ref<NSObject> sharedFactory();
    // Nil puts a default factory back on the next use.
    static void setSharedFactory(NSObject* factory);

    // Asking the shared factory
    static rt::Ref<NSURLConnection> newConnection(const NSURLRequest* request, NSObject* delegate, bool startImmediately);

    // The factory's operations
    rt::Ref<NSURLConnection> connectionWithRequestDelegate(NSURLRequest* request, NSObject* delegate);
    rt::Ref<NSURLConnection> newConnectionWithRequestDelegateStartImmediately(NSURLRequest* request, NSObject* delegate,
                                                                            bool startImmediately);

    AKMNSURLConnectionFactory() noexcept = default;
};
