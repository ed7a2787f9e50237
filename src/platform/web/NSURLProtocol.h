// URL protocols: classes a library registers to answer requests itself, in place of the
// network. On this platform they serve the parts web pages ask for (scripts, images, frames),
// through the web views' resource hook (WebResourceHooks.h): pages route the parts whose last
// path component a library names (routePageResourcesNamed, "mraid.js" for the ad library) to
// the registry here; every other part loads as WebKit loads it. A routed request carries its
// page (the main document's address) as its Referer, so that a protocol can tell which view
// asked.
//
// For each routed request the registered classes are asked, the latest registered first, with
// the class method canInitWithRequest:; the first that says YES makes an instance for the
// canonical request (canonicalRequestForRequest:) and is sent startLoading, and it reports to
// its client: a response, data, then the end of loading or a failure. stopLoading follows once
// the load has ended. A request no class takes is fetched unchanged by the platform's URL
// loading (NSURLConnection): a 2xx answer goes to the page, anything else fails the page's
// request, as it would fail a script.
//
// Class operations and the registry may be used from any thread; the classes are asked, and
// instances run and report, on the main thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"
#include "platform/runtime/Selector.h"

#include <functional>
#include <string>

class NSCachedURLResponse;
class NSData;
class NSError;
class NSURLProtocol;
class NSURLRequest;
class NSURLResponse;

namespace rt {
class Class;
class Protocol;
}  // namespace rt

// How a response may be cached (nothing is cached here; the value is passed on).
enum NSURLCacheStoragePolicy : NSUInteger {
    NSURLCacheStorageAllowed = 0,
    NSURLCacheStorageAllowedInMemoryOnly = 1,
    NSURLCacheStorageNotAllowed = 2,
};

// What a protocol instance tells its client, through the runtime.
namespace NSURLProtocolClient {
// "URLProtocol:didReceiveResponse:cacheStoragePolicy:"
extern const rt::Sel<void(NSURLProtocol*, NSURLResponse*, NSUInteger)> URLProtocolDidReceiveResponseCacheStoragePolicy;
extern const rt::Sel<void(NSURLProtocol*, NSData*)> URLProtocolDidLoadData;       // "URLProtocol:didLoadData:"
extern const rt::Sel<void(NSURLProtocol*)> URLProtocolDidFinishLoading;           // "URLProtocolDidFinishLoading:"
extern const rt::Sel<void(NSURLProtocol*, NSError*)> URLProtocolDidFailWithError;  // "URLProtocol:didFailWithError:"
rt::Protocol* protocol();
}  // namespace NSURLProtocolClient

// The class methods the registry sends to a protocol class.
namespace NSURLProtocolSel {
extern const rt::Sel<bool(NSURLRequest*)> canInitWithRequest;                       // "canInitWithRequest:"
extern const rt::Sel<NSURLRequest*(NSURLRequest*)> canonicalRequestForRequest;     // "canonicalRequestForRequest:"
}  // namespace NSURLProtocolSel

class NSURLProtocol : public NSObject {
    TN_DECLARE_CLASS(NSURLProtocol, NSObject)
public:
    // The registry. A class must be NSURLProtocol or a subclass (NO otherwise); registering a
    // class twice keeps one entry, moved to the front.
    static bool registerClass(rt::Class* protocolClass);
    static void unregisterClass(rt::Class* protocolClass);
    // Whether the class is registered now.
    static bool isRegistered(rt::Class* protocolClass);
    // Pages route their parts of this last path component to the registry from now on, for the
    // life of the process (a name given twice is routed once).
    static void routePageResourcesNamed(const std::string& lastPathComponent);

    // The class methods' defaults: NO, and the request unchanged.
    static bool canInitWithRequest(rt::Class* cls, NSURLRequest* request);
    static NSURLRequest* canonicalRequestForRequest(rt::Class* cls, NSURLRequest* request);

    // Making: keeps the request and the cached response, and the client (retained until the
    // load has ended).
    virtual NSURLProtocol* initWithRequestCachedResponseClient(NSURLRequest* request, NSCachedURLResponse* cachedResponse,
                                                               NSObject* client);

    // Loading, for subclasses (nothing here)
    virtual void startLoading();
    virtual void stopLoading();

    NSURLRequest* request() const noexcept { return request_.get(); }
    NSCachedURLResponse* cachedResponse() const noexcept { return cachedResponse_.get(); }
    NSObject* client() const noexcept { return client_.get(); }

    // Runs a request through the registry as a routed page part would go (main thread): the
    // protocol that takes it, else URL loading. `finished` gets the body and MIME type, or
    // nothing for a failure. The resource hook's path, and a way for tests to use it directly.
    struct Answer {
        bool ok = false;
        std::string MIMEType;
        rt::Ref<NSData> data;
    };
    static void loadRequest(NSURLRequest* request, std::function<void(Answer)> finished);

    NSURLProtocol() noexcept;
    ~NSURLProtocol() override;

private:
    friend class NSURLProtocolLoad;
    // The client has heard the end: the registry's client drops its link.
    void releaseClient() { client_ = nullptr; }

    rt::Ref<NSURLRequest> request_;
    rt::Ref<NSCachedURLResponse> cachedResponse_;
    rt::Ref<NSObject> client_;
};
