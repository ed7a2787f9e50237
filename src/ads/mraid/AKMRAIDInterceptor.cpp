/*
 * Registration state is a once-flag plus an atomic flag: the first class call registers the
 * protocol, and allow and disallow register or unregister only when the flag actually flips.
 * Implementation paths live in a never-destroyed struct under a mutex, each an optional override
 * of a built-in ad-server path. For each request, canInitWithRequest accepts only a "mraid.js"
 * request whose Referer is a stashed ad page. The instance's init then picks the script for the
 * page's view. startLoading downloads that script with this object as the connection's delegate,
 * buffers the body, and replays it to the URL-loading client as a JavaScript response, or fails
 * the client.
 */
#include "ads/mraid/AKMRAIDInterceptor.h"

#include "ads/channel/AKBannerWebViewDelegate.h"
#include "ads/net/AKAdURLStash.h"
#include "ads/net/AKMNSURLConnectionFactory.h"
#include "ads/request/AKAdType.h"
#include "ads/slot/AKAdSlot.h"
#include "ads/util/AKAdServer.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/url/NSURLConnection.h"
#include "platform/foundation/url/NSURLError.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/runtime/Runtime.h"
#include "platform/web/UIWebView.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace {

// What URL loading answers a protocol that has no script to serve.
constexpr NSInteger kNoScriptErrorCode = -1000;

// An empty optional means no override is in force, and the getter falls back to the built-in path.
struct Paths {
    std::mutex lock;
    std::optional<std::string> banner, interstitial, expanded;
};

// Allocated once and never freed, so calls made late in shutdown still find a live mutex.
Paths& paths() {
    static Paths* const p = new Paths;
    return *p;
}

// True exactly while the class is registered with URL loading, as far as allow and disallow are
// concerned.
std::atomic<bool> allowedFlag{false};
std::once_flag firstUse;

std::string builtIn(std::string_view path) {
    rt::Ref<NSURL> url = AKAdServer::secureURLWithPath(path);
    return url ? url->absoluteString()->utf8() : std::string();
}

// The override is copied under the lock, and the NSString is built after the lock is released.
rt::Ref<NSString> current(std::optional<std::string> Paths::*which, std::string_view fallback) {
    std::string value;
    {
        Paths& p = paths();
        std::lock_guard lock(p.lock);
        if (p.*which) value = *(p.*which);
    }
    if (value.empty()) value = builtIn(fallback);
    return NSString::with(value);
}

// A refused path returns before taking the lock, so the previous override, if any, stays in force.
void set(std::optional<std::string> Paths::*which, const NSString* path, const char* kind) {
    rt::Ref<NSURL> url = path ? NSURL::URLWithString(path) : nullptr;
    // Scripts served into ad pages come only from the ad server itself, over https.
    if (!AKAdServer::isSecureServerURL(url.get())) {
        tn::Log::warning("AdKit", std::string("refused the MRAID ") + kind + " script at " + (path ? path->utf8() : "(null)") +
                                      ": not https on the ad server");
        return;
    }
    Paths& p = paths();
    std::lock_guard lock(p.lock);
    // Stored as the URL's absolute string, the same form shouldRedirectForMRAID compares request
    // addresses against.
    p.*which = url->absoluteString()->utf8();
}

}  // namespace

// The two decision methods are registered as class methods, as URL loading calls them on the
// class; the four connection callbacks are instance methods.
TN_DEFINE_CLASS(AKMRAIDInterceptor) {
    b.classMethod<&AKMRAIDInterceptor::canInitWithRequest>(NSURLProtocolSel::canInitWithRequest);
    b.classMethod<&AKMRAIDInterceptor::canonicalRequestForRequest>(NSURLProtocolSel::canonicalRequestForRequest);
    b.method<&AKMRAIDInterceptor::connectionDidReceiveResponse>(NSURLConnectionDataDelegate::didReceiveResponse);
    b.method<&AKMRAIDInterceptor::connectionDidReceiveData>(NSURLConnectionDataDelegate::didReceiveData);
    b.method<&AKMRAIDInterceptor::connectionDidFinishLoading>(NSURLConnectionDataDelegate::connectionDidFinishLoading);
    b.method<&AKMRAIDInterceptor::connectionDidFailWithError>(NSURLConnectionDelegate::didFailWithError);
}

AKMRAIDInterceptor::~AKMRAIDInterceptor() {
    // Stops the script download if the instance goes away while it is still loading.
    if (connection_) connection_->cancel();
}

// Registration

void AKMRAIDInterceptor::initialize() {
    // Runs once per process: pages' resources with the script's name are routed through URL
    // loading, then the flag is set and the class registered.
    std::call_once(firstUse, [] {
        NSURLProtocol::routePageResourcesNamed(std::string(kScriptName));
        allowedFlag = true;
        NSURLProtocol::registerClass(staticClass());
    });
}

void AKMRAIDInterceptor::allow() {
    initialize();
    // After the first initialize the flag is already true, so this registers again only following
    // a disallow; repeated calls register nothing.
    if (!allowedFlag.exchange(true)) NSURLProtocol::registerClass(staticClass());
}

void AKMRAIDInterceptor::disallow() {
    initialize();
    // Unregisters only on a true-to-false flip, so a second disallow does nothing.
    if (allowedFlag.exchange(false)) NSURLProtocol::unregisterClass(staticClass());
}

bool AKMRAIDInterceptor::isAllowed() {
    initialize();
    return allowedFlag;
}

// The implementations

void AKMRAIDInterceptor::setBannerImplementationPath(const NSString* path) { set(&Paths::banner, path, "banner"); }

rt::Ref<NSString> AKMRAIDInterceptor::bannerImplementationPath() { return current(&Paths::banner, AKAdServer::kMRAIDBannerPath); }

void AKMRAIDInterceptor::setInterstitialImplementationPath(const NSString* path) {
    set(&Paths::interstitial, path, "interstitial");
}

rt::Ref<NSString> AKMRAIDInterceptor::interstitialImplementationPath() {
    return current(&Paths::interstitial, AKAdServer::kMRAIDInterstitialPath);
}

void AKMRAIDInterceptor::setExpandedBannerImplementationPath(const NSString* path) {
    set(&Paths::expanded, path, "expanded banner");
}

rt::Ref<NSString> AKMRAIDInterceptor::expandedBannerImplementationPath() {
    return current(&Paths::expanded, AKAdServer::kMRAIDExpandedBannerPath);
}

// Afterwards each getter answers its built-in path again.
void AKMRAIDInterceptor::resetToDefaultPaths() {
    Paths& p = paths();
    std::lock_guard lock(p.lock);
    p.banner.reset();
    p.interstitial.reset();
    p.expanded.reset();
}

// Deciding

rt::Ref<NSURL> AKMRAIDInterceptor::refererURLFromRequest(const NSURLRequest* request) {
    rt::Ref<NSString> referer = request ? request->valueForHTTPHeaderField("referer"_ns) : nullptr;
    // A missing or empty Referer means the request cannot be tied to an ad page.
    if (!referer || referer->length() == 0) return nullptr;
    return NSURL::URLWithString(referer.get());
}

bool AKMRAIDInterceptor::shouldRedirectForMRAID(const NSURLRequest* request) {
    NSURL* url = request ? request->URL() : nullptr;
    if (!url) return false;
    rt::Ref<NSString> address = url->absoluteString();
    // Requests for the implementations' own addresses are never caught, so the interceptor's
    // download of a script named mraid.js is not taken as a page's request.
    for (const rt::Ref<NSString>& own : {bannerImplementationPath(), interstitialImplementationPath(), expandedBannerImplementationPath()})
        if (address->isEqualToString(own.get())) return false;
    rt::Ref<NSString> last = url->lastPathComponent();
    // For example, a path ending in "/ads/mraid.js" matches, and "mraid.jsx" or "mraid.js/" as the
    // last component does not.
    return last && last->utf8() == kScriptName;
}

bool AKMRAIDInterceptor::canInitWithRequest(rt::Class*, NSURLRequest* request) {
    if (!isAllowed() || !shouldRedirectForMRAID(request)) return false;
    rt::Ref<NSURL> referer = refererURLFromRequest(request);
    // The Referer must be a page the stash maps to an ad view; a mraid.js request from any other
    // page loads normally.
    return referer && AKAdURLStash::viewForURL(referer.get());
}

// Requests are used as given, with no canonical form.
NSURLRequest* AKMRAIDInterceptor::canonicalRequestForRequest(rt::Class*, NSURLRequest* request) { return request; }

// Serving

NSURLProtocol* AKMRAIDInterceptor::initWithRequestCachedResponseClient(NSURLRequest* request, NSCachedURLResponse* cachedResponse,
                                                                      NSObject* client) {
    // The base init runs first. When no view is found, mraidLocationToLoad_ stays nil and
    // startLoading fails the request.
    NSURLProtocol::initWithRequestCachedResponseClient(request, cachedResponse, client);
    rt::Ref<NSURL> referer = refererURLFromRequest(request);
    rt::Ref<NSObject> view = referer ? AKAdURLStash::viewForURL(referer.get()) : nullptr;
    if (!view) return this;
    auto* webView = rt::as<UIWebView>(view);
    auto* bannerDelegate = webView ? rt::as<AKBannerWebViewDelegate>(webView->delegate()) : nullptr;
    // A web view that is not driven by a banner delegate, or a stashed object that is not a web
    // view, gets the expanded-banner script.
    if (!bannerDelegate) {
        mraidLocationToLoad_ = expandedBannerImplementationPath();
        return this;
    }
    rt::Ref<AKAdSlot> slot(bannerDelegate->objectPrivate());
    // With the slot gone, the banner script is chosen and no slot is marked as MRAID.
    bool interstitial = slot && slot->adType() && slot->adType()->isInterstitial();
    mraidLocationToLoad_ = interstitial ? interstitialImplementationPath() : bannerImplementationPath();
    if (slot) slot->setIsMRAID(true);
    return this;
}

void AKMRAIDInterceptor::startLoading() {
    rt::Ref<NSURL> url = mraidLocationToLoad_ ? NSURL::URLWithString(mraidLocationToLoad_.get()) : nullptr;
    if (!url) {
        // Fails when no script was chosen or its address does not parse as a URL.
        fail(NSError::errorWithDomain(NSCocoaErrorDomain, kNoScriptErrorCode).get());
        return;
    }
    // The buffer and status flag are reset for this download before the connection starts.
    data_ = NSMutableData::data();
    succeeded_ = false;
    connection_ = AKMNSURLConnectionFactory::newConnection(NSURLRequest::requestWithURL(url.get()).get(), this, true);
    // A factory that yields no connection fails the page's request at once.
    if (!connection_) fail(NSURLErrorMake(NSURLErrorCannotConnectToHost, "The script could not be fetched.", url.get()).get());
}

void AKMRAIDInterceptor::stopLoading() {
    // Moved out first, so connection_ is already nil when cancel runs, and any callback from the
    // cancelled connection fails the identity checks below.
    if (rt::Ref<NSURLConnection> connection = std::move(connection_)) connection->cancel();
}

void AKMRAIDInterceptor::connectionDidReceiveResponse(NSURLConnection* connection, NSURLResponse* response) {
    // Callbacks from any connection other than the current one are ignored.
    if (connection != connection_.get()) return;
    auto* http = rt::as<NSHTTPURLResponse>(response);
    // A non-HTTP response counts as success; an HTTP one only for 200 to 299, so 404 marks the
    // download failed. Each response restarts the buffer.
    succeeded_ = !http || (http->statusCode() >= 200 && http->statusCode() < 300);
    data_ = NSMutableData::data();
}

void AKMRAIDInterceptor::connectionDidReceiveData(NSURLConnection* connection, NSData* data) {
    if (connection == connection_.get() && data) data_->appendData(data);
}

void AKMRAIDInterceptor::connectionDidFinishLoading(NSURLConnection* connection) {
    if (connection != connection_.get()) return;
    // Keeps the instance alive while the client is called, since the client may release it.
    rt::Ref<AKMRAIDInterceptor> self(this);
    connection_ = nullptr;
    rt::Ref<NSURL> url = NSURL::URLWithString(mraidLocationToLoad_.get());
    if (!succeeded_) {
        // A script that could not be had fails the page's request: an empty script would pass
        // for the real one.
        fail(NSURLErrorMake(NSURLErrorBadServerResponse, "The script's server refused it.", url.get()).get());
        return;
    }
    // The response is labelled JavaScript with the body's byte length, and uses the
    // implementation's URL rather than the page's request URL.
    rt::Ref<NSURLResponse> response = NSURLResponse::alloc()->initWithURL(url.get(), "application/javascript"_ns,
                                                                          static_cast<long long>(data_->length()), nullptr);
    rt::Ref<NSObject> client(this->client());
    // Response, data, then finish: the order a URL protocol's client expects.
    rt::send(client.get(), NSURLProtocolClient::URLProtocolDidReceiveResponseCacheStoragePolicy, this, response.get(),
             NSUInteger(NSURLCacheStorageAllowed));
    rt::send(client.get(), NSURLProtocolClient::URLProtocolDidLoadData, this, static_cast<NSData*>(data_.get()));
    rt::send(client.get(), NSURLProtocolClient::URLProtocolDidFinishLoading, this);
}

void AKMRAIDInterceptor::connectionDidFailWithError(NSURLConnection* connection, NSError* error) {
    if (connection != connection_.get()) return;
    connection_ = nullptr;
    fail(error);
}

void AKMRAIDInterceptor::fail(NSError* error) {
    // Held so the client's failure handling cannot free this instance mid-call.
    rt::Ref<AKMRAIDInterceptor> self(this);
    rt::Ref<NSObject> client(this->client());
    rt::send(client.get(), NSURLProtocolClient::URLProtocolDidFailWithError, this, error);
}
