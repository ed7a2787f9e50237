// The ad library's one-shot HTTP loader: a GET (or a POST with a body) that follows redirects
// while its delegate may veto each, collects the body as text, and keeps a process-wide
// in-memory cache of responses (25 entries) that may be served again until they expire. An ad
// request's entry is keyed by its host, path and "slotname", so two requests for the same slot
// share it whatever their other parameters.
//
// Whether a response may be cached is the delegate's answer for that response: only the
// responses it accepts are stored, and its answer for the last response decides whether the
// next start looks in the cache first. Every load ends in exactly one of loadDidFinish:baseURL:
// (a 2xx body, or a cache entry) and loadDidFail:httpStatusCode: (a network error, a vetoed
// redirect, a connection that could not be made, or a final status outside 2xx, which is
// neither delivered nor cached). The loader is idle again before either is sent, so the
// delegate may start a new load, or stop, from inside any of its calls.
//
// Main run loop: the connection reports on the run loop of the thread that starts it. The
// delegate is not retained; a running load keeps the loader alive.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"
#include "platform/runtime/Selector.h"

#include <string_view>

class AKCachedURLResponse;
class NSCache;
class NSData;
class NSError;
class NSMutableData;
class NSMutableURLRequest;
class NSString;
class NSURL;
class NSURLConnection;
class NSURLRequest;
class NSURLResponse;

namespace rt {
class Protocol;
}

// The delegate's operations, all optional.
namespace AKURLConnectionDelegate {
// An error refuses the redirect to the URL; nil follows it.
extern const rt::Sel<NSError*(NSURL*)> shouldRedirectToURL;
extern const rt::Sel<void(NSURLResponse*)> loadDidReceiveRedirectResponse;
// YES: the response may be cached (and a live cache entry for the URL is served instead).
extern const rt::Sel<bool(NSURLResponse*)> loadShouldUseCachedResponse;
extern const rt::Sel<void(NSURLResponse*)> loadDidReceiveCachedResponse;
extern const rt::Sel<void(NSString*, NSURL*)> loadDidFinishBaseURL;
// The error (nil when there is none) and the HTTP status, -1 without an HTTP response.
extern const rt::Sel<void(NSError*, int)> loadDidFailHttpStatusCode;
rt::Protocol* protocol();
}  // namespace AKURLConnectionDelegate

class AKURLConnection : public NSObject {
    TN_DECLARE_CLASS(AKURLConnection, NSObject)
public:
    rt::Ref<AKURLConnection> init();

    // Loading (ignored while a load is in progress)
    void startWithURLForDelegate(const NSURL* url, NSObject* delegate);
    // A POST when both a body and a content type are given.
    void startWithURLWithDataAndTypeForDelegate(const NSURL* url, const NSData* body, const NSString* contentType,
                                                NSObject* delegate);
    // Drops the load: no further delegate calls for it.
    void stop();

    // The request a load sends: "User-Agent" when one is known; POST with "Content-Length" and
    // "Content-Type" when both body and type are given.
    static rt::Ref<NSMutableURLRequest> requestForURLWithDataAndType(const NSURL* url, const NSData* body,
                                                                     const NSString* contentType);

    // The response cache (any thread)
    // MD5 of host, path and "slotname" when the query has one, else of the whole URL.
    static rt::Ref<NSString> cacheKeyForURL(const NSURL* url);
    // The live entry for the URL; an expired one is removed.
    static rt::Ref<AKCachedURLResponse> cachedResponseForURL(const NSURL* url);
    static NSCache* memoryCache();
    static void clearCache();
    // Caches/AdKit; nothing in the library uses it.
    static rt::Ref<NSString> defaultCachePath();
    // The connection maker (AKMNSURLConnectionFactory::sharedFactory).
    static rt::Ref<NSObject> connectionFactory();

    // State
    NSURL* sourceURL() const noexcept { return sourceURL_.get(); }
    NSURL* destinationURL() const noexcept { return destinationURL_.get(); }
    bool allowCache() const noexcept { return allowCache_; }
    void setAllowCache(bool allow) noexcept { allowCache_ = allow; }
    NSObject* delegate() const;
    void setDelegate(NSObject* delegate);
    bool isInProgress() const noexcept { return isInProgress_; }

    AKURLConnection() noexcept;
    ~AKURLConnection() override;

    // Runtime methods: the platform connection's delegate calls.
    NSURLRequest* connectionWillSendRequestRedirectResponse(NSURLConnection* connection, NSURLRequest* request,
                                                            NSURLResponse* redirectResponse);
    void connectionDidReceiveResponse(NSURLConnection* connection, NSURLResponse* response);
    void connectionDidReceiveData(NSURLConnection* connection, NSData* data);
    void connectionDidFinishLoading(NSURLConnection* connection);
    void connectionDidFailWithError(NSURLConnection* connection, NSError* error);

private:
    // Stores the response and body when their headers give a future expiry; answers whether
    // it did.
    bool tryToStoreResponseAndData();
    // Hands a cache entry over: cached response, then the body with its final URL.
    void deliverCachedResponse(AKCachedURLResponse* entry, NSObject* delegate);
    void fail(NSError* error, int status);
    bool isCurrent(const NSURLConnection* connection) const noexcept { return connection && connection == connection_.get(); }

    rt::Ref<NSURLConnection> connection_;
    rt::Ref<NSURLResponse> response_;
    rt::Ref<NSMutableData> receivedData_;
    rt::Ref<NSURL> sourceURL_;
    rt::Ref<NSURL> destinationURL_;
    bool allowCache_{false};
    rt::Weak<NSObject> delegate_;
    bool isInProgress_{false};
};
