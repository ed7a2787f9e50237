/*
 * startWithURLWithDataAndTypeForDelegate either serves a live entry from the shared cache at once,
 * or builds a request. For a request, it takes an unstarted connection from the shared factory
 * with this loader as its delegate, stores the connection, and only then starts it. Each platform
 * callback first checks isCurrent, so calls from a cancelled or replaced connection do nothing. A
 * response with a 2xx status (or one that is not HTTP) resets the buffer, and the data is appended
 * to it. On finish the response is stored in the cache when allowed, and the body is delivered
 * with its final URL. Each path that ends a load calls stop() before the delegate hears of it. A
 * local reference to self keeps the loader alive through delegate calls that may release it.
 */
#include "ads/net/AKURLConnection.h"

#include "ads/net/AKCachedURLResponse.h"
#include "ads/net/AKMNSURLConnectionFactory.h"
#include "ads/util/AKNetworkUtilities.h"
#include "ads/util/AKNumberUtilities.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/url/NSURLConnection.h"
#include "platform/foundation/url/NSURLError.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/runtime/Runtime.h"

namespace AKURLConnectionDelegate {
const rt::Sel<NSError*(NSURL*)> shouldRedirectToURL("shouldRedirectToURL:");
const rt::Sel<void(NSURLResponse*)> loadDidReceiveRedirectResponse("loadDidReceiveRedirectResponse:");
const rt::Sel<bool(NSURLResponse*)> loadShouldUseCachedResponse("loadShouldUseCachedResponse:");
const rt::Sel<void(NSURLResponse*)> loadDidReceiveCachedResponse("loadDidReceiveCachedResponse:");
const rt::Sel<void(NSString*, NSURL*)> loadDidFinishBaseURL("loadDidFinish:baseURL:");
const rt::Sel<void(NSError*, int)> loadDidFailHttpStatusCode("loadDidFail:httpStatusCode:");

rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("AKURLConnectionDelegate");
        // The false flag makes each operation optional; callers reach them only through
        // sendIfResponds.
        proto->addMethodDescription(shouldRedirectToURL, shouldRedirectToURL.types(), false, true);
        proto->addMethodDescription(loadDidReceiveRedirectResponse, loadDidReceiveRedirectResponse.types(), false, true);
        proto->addMethodDescription(loadShouldUseCachedResponse, loadShouldUseCachedResponse.types(), false, true);
        proto->addMethodDescription(loadDidReceiveCachedResponse, loadDidReceiveCachedResponse.types(), false, true);
        proto->addMethodDescription(loadDidFinishBaseURL, loadDidFinishBaseURL.types(), false, true);
        proto->addMethodDescription(loadDidFailHttpStatusCode, loadDidFailHttpStatusCode.types(), false, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AKURLConnectionDelegate

namespace {

// NSCache treats the count limit as a bound it may evict before reaching, so an entry can vanish
// before it expires.
constexpr NSUInteger kCacheCountLimit = 25;

int statusOf(const NSURLResponse* response) {
    const NSHTTPURLResponse* http = rt::as<NSHTTPURLResponse>(response);
    // -1 stands for "no HTTP response", the same value the failure call passes when there is no
    // status.
    return http ? static_cast<int>(http->statusCode()) : -1;
}

}  // namespace

TN_DEFINE_CLASS(AKURLConnection) {
    b.adopt(NSURLConnectionDataDelegate::protocol());
    b.method<&AKURLConnection::connectionWillSendRequestRedirectResponse>(
        NSURLConnectionDataDelegate::willSendRequestRedirectResponse);
    b.method<&AKURLConnection::connectionDidReceiveResponse>(NSURLConnectionDataDelegate::didReceiveResponse);
    b.method<&AKURLConnection::connectionDidReceiveData>(NSURLConnectionDataDelegate::didReceiveData);
    b.method<&AKURLConnection::connectionDidFinishLoading>(NSURLConnectionDataDelegate::connectionDidFinishLoading);
    b.method<&AKURLConnection::connectionDidFailWithError>(NSURLConnectionDelegate::didFailWithError);
}

AKURLConnection::AKURLConnection() noexcept = default;

// A loader that is destroyed cancels any connection it still holds and drops its state.
AKURLConnection::~AKURLConnection() { stop(); }

// A loader fresh from init does not look in the cache on its first start unless setAllowCache is
// called.
rt::Ref<AKURLConnection> AKURLConnection::init() {
    allowCache_ = false;
    return rt::Ref<AKURLConnection>(this);
}

// The delegate is held weakly, so this answers nil once the delegate is gone.
NSObject* AKURLConnection::delegate() const { return delegate_.lock().get(); }

void AKURLConnection::setDelegate(NSObject* delegate) { delegate_ = delegate; }

NSCache* AKURLConnection::memoryCache() {
    static NSCache* const cache = [] {
        // The cache is leaked on purpose and made immortal, so one instance serves every loader
        // and is never freed, even during teardown at exit.
        NSCache* c = NSCache::alloc().leak();
        c->setCountLimit(kCacheCountLimit);
        c->makeImmortal();
        return c;
    }();
    return cache;
}

void AKURLConnection::clearCache() { memoryCache()->removeAllObjects(); }

rt::Ref<NSString> AKURLConnection::defaultCachePath() {
    rt::Ref<NSArray> caches = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true);
    // With no Caches directory found, the answer is nil.
    if (!caches || caches->count() == 0) return nullptr;
    return static_cast<NSString*>(caches->objectAtIndex(0))->stringByAppendingPathComponent("AdKit"_ns);
}

rt::Ref<NSObject> AKURLConnection::connectionFactory() { return AKMNSURLConnectionFactory::sharedFactory(); }

rt::Ref<NSString> AKURLConnection::cacheKeyForURL(const NSURL* url) {
    if (!url) return nullptr;
    rt::Ref<NSString> slot = AKNetworkUtilities::parameterValueForKeyFromURL("slotname"_ns, url);
    // For example, host "h", path "/p" and slotname "s" give the MD5 of "h/ps". The other query
    // parameters, such as cache busters, are left out, so such requests share one entry.
    rt::Ref<NSString> text = slot ? NSString::stringWithFormat("%@%@%@", url->host().get(), url->path().get(), slot.get())
                                  : url->absoluteString();
    return AKNumberUtilities::md5OfString(text.get());
}

rt::Ref<AKCachedURLResponse> AKURLConnection::cachedResponseForURL(const NSURL* url) {
    rt::Ref<NSString> key = cacheKeyForURL(url);
    if (!key) return nullptr;
    rt::Ref<AKCachedURLResponse> entry(rt::as<AKCachedURLResponse>(memoryCache()->objectForKey(key.get())));
    if (!entry) return nullptr;
    // An entry with no expiry date counts as expired, just like one whose date is past.
    if (entry->expireDate() && entry->expireDate()->timeIntervalSinceNow() > 0) return entry;
    // Removing the expired entry frees its place toward the count limit.
    memoryCache()->removeObjectForKey(key.get());
    return nullptr;
}

rt::Ref<NSMutableURLRequest> AKURLConnection::requestForURLWithDataAndType(const NSURL* url, const NSData* body,
                                                                           const NSString* contentType) {
    rt::Ref<NSMutableURLRequest> request = NSMutableURLRequest::requestWithURL(url);
    rt::Ref<NSString> agent = AKNetworkUtilities::userAgentString();
    // An empty agent string leaves the platform's default header in place.
    if (agent && agent->length() > 0) request->setValueForHTTPHeaderField(agent.get(), "User-Agent"_ns);
    // A body without a content type, or a type without a body, still gives a plain GET with no
    // body.
    if (body && contentType) {
        request->setHTTPMethod("POST");
        request->setHTTPBody(body);
        request->setValueForHTTPHeaderField(NSString::stringWithFormat("%d", static_cast<int>(body->length())).get(),
                                            "Content-Length"_ns);
        request->setValueForHTTPHeaderField(contentType, "Content-Type"_ns);
    }
    return request;
}

void AKURLConnection::startWithURLForDelegate(const NSURL* url, NSObject* delegate) {
    startWithURLWithDataAndTypeForDelegate(url, nullptr, nullptr, delegate);
}

void AKURLConnection::startWithURLWithDataAndTypeForDelegate(const NSURL* url, const NSData* body,
                                                             const NSString* contentType, NSObject* delegate) {
    // A start made while a load runs is dropped without any delegate call; it is not queued.
    if (isInProgress_) return;
    rt::Ref<AKURLConnection> self(this);
    // The delegate is only weakly held, so it is retained here until a synchronous cache delivery
    // returns.
    rt::Ref<NSObject> keepDelegate(delegate);
    delegate_ = delegate;
    sourceURL_ = rt::Ref<NSURL>(const_cast<NSURL*>(url));
    // The destination starts out as the source and is replaced by each accepted redirect.
    destinationURL_ = sourceURL_;
    // allowCache_ holds either the delegate's answer for the previous load's response or the value
    // from setAllowCache.
    if (allowCache_) {
        if (rt::Ref<AKCachedURLResponse> entry = cachedResponseForURL(url)) {
            // The cached entry is delivered synchronously from inside start, and isInProgress_
            // stays false, so the delegate may start again from its callbacks.
            deliverCachedResponse(entry.get(), delegate);
            return;
        }
    }
    rt::Ref<NSMutableURLRequest> request = requestForURLWithDataAndType(url, body, contentType);
    // The connection is made unstarted so that connection_ is set before it begins; otherwise
    // isCurrent would reject its first callbacks.
    rt::Ref<NSURLConnection> connection = AKMNSURLConnectionFactory::newConnection(request.get(), this, false);
    if (!connection) {
        // A connection that could not be made is reported with no error and status -1, and the
        // loader never becomes busy.
        rt::sendIfResponds(delegate, AKURLConnectionDelegate::loadDidFailHttpStatusCode, static_cast<NSError*>(nullptr), -1);
        return;
    }
    receivedData_ = NSMutableData::data();
    connection_ = connection;
    isInProgress_ = true;
    connection->start();
}

void AKURLConnection::stop() {
    sourceURL_ = nullptr;
    destinationURL_ = nullptr;
    // connection_ is cleared before cancel, so from then on no callback from that connection
    // passes isCurrent.
    if (rt::Ref<NSURLConnection> connection = std::move(connection_)) connection->cancel();
    response_ = nullptr;
    receivedData_ = nullptr;
    isInProgress_ = false;
}

void AKURLConnection::deliverCachedResponse(AKCachedURLResponse* entry, NSObject* delegate) {
    // The body is decoded as UTF-8 and may be nil when the stored data is not valid UTF-8.
    rt::Ref<NSString> body = NSString::stringWithData(entry->data(), NSUTF8StringEncoding);
    rt::sendIfResponds(delegate, AKURLConnectionDelegate::loadDidReceiveCachedResponse, entry->response());
    // The base URL is the final URL recorded when the entry was stored, not the URL asked for now.
    rt::sendIfResponds(delegate, AKURLConnectionDelegate::loadDidFinishBaseURL, body.get(), entry->destinationURL());
}

void AKURLConnection::fail(NSError* error, int status) {
    rt::Ref<NSObject> delegate = delegate_.lock();
    // The delegate and the error are retained so they are still alive after stop() releases the
    // connection and the response.
    rt::Ref<NSError> keep(error);
    // Idle before the delegate hears of it, so that it may start again from its call.
    stop();
    rt::sendIfResponds(delegate, AKURLConnectionDelegate::loadDidFailHttpStatusCode, keep.get(), status);
}

NSURLRequest* AKURLConnection::connectionWillSendRequestRedirectResponse(NSURLConnection* connection,
                                                                        NSURLRequest* request,
                                                                        NSURLResponse* redirectResponse) {
    // A callback from a connection that is no longer current is answered with no request.
    if (!isCurrent(connection)) return nullptr;
    // A call with no redirect response is the platform's check of the first request, and it passes
    // through unchanged.
    if (!redirectResponse) return request;
    rt::Ref<AKURLConnection> self(this);
    rt::Ref<NSObject> delegate = delegate_.lock();
    rt::Ref<NSError> veto(rt::sendIfResponds(delegate, AKURLConnectionDelegate::shouldRedirectToURL, request->URL()));
    if (veto) {
        // A refused redirect ends the load: nothing of it reaches the delegate afterwards.
        fail(veto.get(), -1);
        return nullptr;
    }
    // This is checked again because the delegate may have stopped the load or started a new one
    // during shouldRedirectToURL.
    if (!isCurrent(connection)) return nullptr;
    // The destination moves to the new URL only once the redirect has been accepted.
    destinationURL_ = rt::Ref<NSURL>(request->URL());
    rt::sendIfResponds(delegate, AKURLConnectionDelegate::loadDidReceiveRedirectResponse, redirectResponse);
    // loadDidReceiveRedirectResponse may also have stopped or restarted the loader, and then the
    // redirect is not followed.
    return isCurrent(connection) ? request : nullptr;
}

void AKURLConnection::connectionDidReceiveResponse(NSURLConnection* connection, NSURLResponse* response) {
    if (!isCurrent(connection)) return;
    rt::Ref<AKURLConnection> self(this);
    response_ = rt::Ref<NSURLResponse>(response);
    // The buffer is emptied on every response, so only data after the last response counts toward
    // the body.
    receivedData_->setLength(0);
    int status = statusOf(response);
    // A response that is not HTTP (-1) passes, and so does any 2xx status; 304, 404 or 500, for
    // example, fail here.
    if (status != -1 && (status < 200 || status > 299)) {
        // An error page is no ad: it is reported as a failure with its status and never kept.
        rt::Ref<NSError> error = NSError::errorWithDomain(
            NSURLErrorDomain, NSURLErrorBadServerResponse,
            NSDictionary::with({{NSLocalizedDescriptionKey, NSHTTPURLResponse::localizedStringForStatusCode(status)}}).get());
        fail(error.get(), status);
        return;
    }
    rt::Ref<NSObject> delegate = delegate_.lock();
    // Whether this response may be kept is decided for this response alone.
    allowCache_ = rt::sendIfResponds(delegate, AKURLConnectionDelegate::loadShouldUseCachedResponse, response);
    // A delegate that stopped or restarted the loader during its call ends this callback here.
    if (!isCurrent(connection) || !allowCache_) return;
    // The lookup uses the source URL, so a live entry stored under an earlier load's key replaces
    // this network load: the connection is cancelled, then the entry is delivered.
    if (rt::Ref<AKCachedURLResponse> entry = cachedResponseForURL(sourceURL_.get())) {
        stop();
        deliverCachedResponse(entry.get(), delegate.get());
    }
}

void AKURLConnection::connectionDidReceiveData(NSURLConnection* connection, NSData* data) {
    // Data from a connection that is not current is dropped.
    if (isCurrent(connection)) receivedData_->appendData(data);
}

void AKURLConnection::connectionDidFinishLoading(NSURLConnection* connection) {
    if (!isCurrent(connection)) return;
    rt::Ref<AKURLConnection> self(this);
    // Storing must come before stop(), because stop() clears both the response and the buffer.
    if (allowCache_) tryToStoreResponseAndData();
    rt::Ref<NSString> body = NSString::stringWithData(receivedData_.get(), NSUTF8StringEncoding);
    // The body, the final URL and the delegate are copied before stop() clears the fields they
    // come from.
    rt::Ref<NSURL> base = destinationURL_;
    rt::Ref<NSObject> delegate = delegate_.lock();
    stop();
    rt::sendIfResponds(delegate, AKURLConnectionDelegate::loadDidFinishBaseURL, body.get(), base.get());
}

void AKURLConnection::connectionDidFailWithError(NSURLConnection* connection, NSError* error) {
    if (!isCurrent(connection)) return;
    rt::Ref<AKURLConnection> self(this);
    // The status is that of the last response received, or -1 when there was none or it was not
    // HTTP.
    fail(error, statusOf(response_.get()));
}

bool AKURLConnection::tryToStoreResponseAndData() {
    rt::Ref<NSDate> expiry =
        AKNetworkUtilities::expirationDateFromHeaders(AKNetworkUtilities::headersFromResponse(response_.get()).get());
    // An entry without a future expiry could never be served: storing it would only push live
    // entries out of the cache.
    if (!expiry || expiry->timeIntervalSinceNow() <= 0) return false;
    rt::Ref<AKCachedURLResponse> entry = AKCachedURLResponse::alloc();
    entry->initWithResponseData(response_.get(), receivedData_.get());
    entry->setExpireDate(expiry.get());
    entry->setDestinationURL(destinationURL_.get());
    // The entry is keyed by the source URL, not the destination, so a later start for the same
    // source (or the same host, path and slot) finds it, and the destination is kept as the base
    // URL.
    memoryCache()->setObjectForKey(entry.get(), cacheKeyForURL(sourceURL_.get()).get());
    return true;
}
