/*
 * Downloads an ad through AKURLConnection, optionally with an activation overlay fetched in
 * parallel, and hands both to a weakly held delegate through optional selectors. Redirect and
 * cached responses pass their headers through processHTTPHeaders, which forwards tracking URLs,
 * orientation, refresh rate, size, the mediation flag and the overlay switch to the delegate. The
 * ad connection's finished body or HTTP failure goes to resourceCompletedLoad, and so does the
 * overlay. The overlay is fetched synchronously on a low-priority global queue and returned to the
 * main queue. resourceCompletedLoad waits until every expected part is done, resets the fetcher,
 * and then hands over the overlay followed by the ad, or reports the first error. A generation
 * number bumped by every fetch and reset lets overlay results from an earlier fetch be recognised
 * and dropped.
 */
#include "ads/net/AKAdFetcher.h"

#include "ads/net/AKURLConnection.h"
#include "ads/request/AKRequest.h"
#include "ads/request/AKRequestError.h"
#include "ads/util/AKMacros.h"
#include "ads/util/AKNetworkUtilities.h"
#include "ads/util/AKOrientation.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/url/NSURLConnection.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/graphics/UIGeometry.h"
#include "platform/runtime/Runtime.h"

namespace AKAdFetcherDelegate {
// Every method is optional: each call goes through sendIfResponds, so a delegate may implement any
// subset.
const rt::Sel<void(NSArray*)> addClickTrackingURLs("addClickTrackingURLs:");
const rt::Sel<void(NSArray*)> addTrackingURLs("addTrackingURLs:");
const rt::Sel<void(NSArray*)> addManualTrackingURLs("addManualTrackingURLs:");
const rt::Sel<void(int)> setRequestedOrientation("setRequestedOrientation:");
const rt::Sel<void(double)> setRefreshRate("setRefreshRate:");
const rt::Sel<void(CGSize)> setNewAdSize("setNewAdSize:");
const rt::Sel<void(bool)> setIsMediating("setIsMediating:");
const rt::Sel<bool()> isMediating("isMediating");
const rt::Sel<void(NSString*)> setAdDebugDialog("setAdDebugDialog:");
const rt::Sel<void(NSString*, NSURL*)> handleAdResponseWithBaseURL("handleAdResponse:withBaseURL:");
const rt::Sel<void(NSString*, NSURL*)> handleActivationOverlayResponseWithBaseURL(
    "handleActivationOverlayResponse:withBaseURL:");
const rt::Sel<void(NSError*)> didFailToReceiveAdWithError("didFailToReceiveAdWithError:");
const rt::Sel<void(bool)> didDisableScrollingAndActivationOverlay("didDisableScrollingAndActivationOverlay:");

// Built once: each method is added as optional and as an instance method, and the protocol is then
// registered with the runtime.
rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("AKAdFetcherDelegate");
        auto add = [&](const auto& sel) { proto->addMethodDescription(sel, sel.types(), false, true); };
        add(addClickTrackingURLs);
        add(addTrackingURLs);
        add(addManualTrackingURLs);
        add(setRequestedOrientation);
        add(setRefreshRate);
        add(setNewAdSize);
        add(setIsMediating);
        add(isMediating);
        add(setAdDebugDialog);
        add(handleAdResponseWithBaseURL);
        add(handleActivationOverlayResponseWithBaseURL);
        add(didFailToReceiveAdWithError);
        add(didDisableScrollingAndActivationOverlay);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
// Registers the protocol while the program starts, before any fetcher adopts or checks it.
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AKAdFetcherDelegate

namespace dd = AKAdFetcherDelegate;

TN_DEFINE_CLASS(AKAdFetcher) {
    // The fetcher is the ad connection's delegate; these map its callbacks onto the methods below.
    b.adopt(AKURLConnectionDelegate::protocol());
    b.method<&AKAdFetcher::shouldRedirectToURL>(AKURLConnectionDelegate::shouldRedirectToURL);
    b.method<&AKAdFetcher::loadDidReceiveRedirectResponse>(AKURLConnectionDelegate::loadDidReceiveRedirectResponse);
    b.method<&AKAdFetcher::loadShouldUseCachedResponse>(AKURLConnectionDelegate::loadShouldUseCachedResponse);
    b.method<&AKAdFetcher::loadDidReceiveCachedResponse>(AKURLConnectionDelegate::loadDidReceiveCachedResponse);
    b.method<&AKAdFetcher::loadDidFinishBaseURL>(AKURLConnectionDelegate::loadDidFinishBaseURL);
    b.method<&AKAdFetcher::loadDidFailHttpStatusCode>(AKURLConnectionDelegate::loadDidFailHttpStatusCode);
}

AKAdFetcher::AKAdFetcher() noexcept = default;

AKAdFetcher::~AKAdFetcher() {
    // Resetting bumps the generation and stops the connection, so an overlay result still in
    // flight finds a mismatch and is dropped.
    reset();
    delegate_ = nullptr;
}

rt::Ref<AKAdFetcher> AKAdFetcher::initWithDelegate(NSObject* delegate) {
    // One connection is created here and reused for every fetch.
    connection_ = AKURLConnection::alloc()->init();
    delegate_ = delegate;
    return rt::Ref<AKAdFetcher>(this);
}

// Held weakly: the fetcher never keeps its delegate alive, and each call is skipped once the
// delegate is gone.
NSObject* AKAdFetcher::delegate() const { return delegate_.lock().get(); }

void AKAdFetcher::setDelegate(NSObject* delegate) { delegate_ = delegate; }

void AKAdFetcher::fetchFromUsingActivationOverlayURLForRequest(const NSURL* adURL, const NSURL* overlayURL,
                                                               AKRequestPrivate* request) {
    // The flags and this fetch's number are set before either download starts: an answer served
    // at once (from the response cache, or a connection that cannot be made) must find the flags
    // set, and hands the fetch over and resets it inside the start, after which the overlay's
    // answer is a stale one.
    uint64_t generation = ++generation_;
    request_ = rt::Ref<AKRequestPrivate>(request);
    didAdLoadComplete_ = false;
    didActivationOverlayComplete_ = false;
    shouldLoadActivationOverlay_ = overlayURL != nullptr;
    connection_->startWithURLForDelegate(adURL, this);
    // The overlay carries the generation read before the ad started, so a fetch that ended inside
    // the start leaves this overlay stale.
    if (overlayURL) asyncFetchActivationURL(overlayURL, generation);
}

void AKAdFetcher::reset() {
    // Bumped before anything is cleared, so every overlay result already queued becomes stale.
    ++generation_;
    activationOverlayHTML_ = nullptr;
    activationOverlayBaseURL_ = nullptr;
    adResponse_ = nullptr;
    adBaseURL_ = nullptr;
    shouldLoadActivationOverlay_ = false;
    didAdLoadComplete_ = false;
    didActivationOverlayComplete_ = false;
    if (connection_) connection_->stop();
}

void AKAdFetcher::resourceCompletedLoad(NSError* error) {
    rt::Ref<AKAdFetcher> self(this);
    rt::Ref<NSObject> delegate = delegate_.lock();
    // An error from either part ends the whole fetch. The other part's later result is dropped, by
    // the stopped connection or by the generation check.
    if (error) {
        rt::Ref<NSError> keep(error);
        // Reset first, as for a hand-over: the slot may start its next fetch from its call.
        reset();
        rt::sendIfResponds(delegate, dd::didFailToReceiveAdWithError, keep.get());
        return;
    }
    // For example, with an overlay expected and the ad finishing first, this returns early; when
    // the overlay lands, both flags are set and the hand-over happens.
    if (!didAdLoadComplete_) return;
    if (shouldLoadActivationOverlay_ && !didActivationOverlayComplete_) return;
    bool withOverlay = shouldLoadActivationOverlay_;
    // Copied to locals because reset clears these fields before the delegate calls.
    rt::Ref<NSString> overlay = activationOverlayHTML_, body = adResponse_;
    rt::Ref<NSURL> overlayURL = activationOverlayBaseURL_, baseURL = adBaseURL_;
    // Done before the hand-over, so that the slot may start its next fetch from its calls.
    reset();
    // The overlay always reaches the delegate before the ad it belongs to.
    if (withOverlay) rt::sendIfResponds(delegate, dd::handleActivationOverlayResponseWithBaseURL, overlay.get(), overlayURL.get());
    rt::sendIfResponds(delegate, dd::handleAdResponseWithBaseURL, body.get(), baseURL.get());
}

void AKAdFetcher::asyncFetchActivationURL(const NSURL* url, uint64_t generation) {
    // The overlay's base URL is the address it was requested from, recorded before the download
    // starts.
    activationOverlayBaseURL_ = rt::Ref<NSURL>(const_cast<NSURL*>(url));
    rt::Ref<NSURLRequest> request =
        NSURLRequest::requestWithURL(url, NSURLRequestReloadIgnoringLocalCacheData, NSURLRequestDefaultTimeoutInterval);
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_LOW, 0),
                   [self = rt::Ref<AKAdFetcher>(this), request, generation]() mutable {
                       rt::Ref<NSURLResponse> response;
                       rt::Ref<NSError> error;
                       rt::Ref<NSData> data = NSURLConnection::sendSynchronousRequest(request.get(), &response, &error);
                       // The fetcher goes back to the main queue with the result, so that its last
                       // reference is never let go of here.
                       dispatch_async(dispatch_get_main_queue(), [self = std::move(self), response, data, error,
                                                                  generation] {
                           // A reset or a newer fetch has made this overlay stale: it must not fail
                           // or complete a fetch it does not belong to.
                           if (generation != self->generation_) return;
                           self->processActivationOverlayResponse(response.get(), data.get(), error.get());
                       });
                   });
}

void AKAdFetcher::processActivationOverlayResponse(NSURLResponse* response, NSData* data, NSError* error) {
    rt::Ref<NSError> failure;
    // No data at all counts as a network error and carries the underlying error's description.
    if (!data) {
        failure = AKRequestError::errorWithCodeCustomMessage(
            kAKErrorNetworkError, NSString::stringWithFormat("Unable to retrieve Activation Overlay: %@",
                                                             error ? error->localizedDescription().get() : nullptr)
                                      .get());
    } else {
        const NSHTTPURLResponse* http = rt::as<NSHTTPURLResponse>(response);
        // A non-HTTP response gives status 0, which fails like any status other than exactly 200;
        // for example, 204 and 304 both fail.
        long status = http ? static_cast<long>(http->statusCode()) : 0;
        if (status != 200) {
            failure = AKRequestError::errorWithCodeCustomMessage(
                kAKErrorServerError,
                NSString::stringWithFormat("Unable to retrieve Activation Overlay from server. Status code: %ld", status).get());
        } else {
            rt::Ref<NSString> html = NSString::stringWithData(data, NSUTF8StringEncoding);
            // A body that is empty, or not valid UTF-8, is reported as a server error with its
            // byte count.
            if (html && html->length() > 0) {
                activationOverlayHTML_ = html;
                didActivationOverlayComplete_ = true;
                resourceCompletedLoad(nullptr);
                return;
            }
            failure = AKRequestError::errorWithCodeCustomMessage(
                kAKErrorServerError,
                NSString::stringWithFormat("Unable to convert server response (size %lu) to Activation Overlay HTML from server",
                                           static_cast<unsigned long>(data->length()))
                    .get());
        }
    }
    // The overlay is marked done even on failure; the error path resets the fetch at once anyway.
    didActivationOverlayComplete_ = true;
    resourceCompletedLoad(failure.get());
}

CGSize AKAdFetcher::parseSizeFromResponseHeader(const NSString* text) {
    // Example: "320x50" becomes "320,50", then "{320,50}", which CGSizeFromString reads as 320 by
    // 50. Nil gives a zero size.
    if (!text) return CGSizeZero;
    rt::Ref<NSString> pair = text->stringByReplacingOccurrencesOfString("x"_ns, ","_ns);
    return CGSizeFromString(NSString::stringWithFormat("{%@}", pair.get()).get());
}

void AKAdFetcher::processHTTPHeaders(const NSDictionary* headers) {
    if (!headers) return;
    rt::Ref<AKAdFetcher> self(this);
    rt::Ref<NSObject> delegate = delegate_.lock();
    auto header = [&](const char* name) { return AKNetworkUtilities::headerValueForName(headers, name); };

    const std::pair<const char*, const rt::Sel<void(NSArray*)>*> lists[] = {
        {"X-Adkit-Tracking-Urls", &dd::addTrackingURLs},
        {"X-Adkit-Manual-Tracking-Urls", &dd::addManualTrackingURLs},
        {"X-Adkit-Click-Tracking-Urls", &dd::addClickTrackingURLs},
    };
    // Each tracking header that yields a URL list goes to its own selector; an absent header or an
    // empty list sends nothing.
    for (const auto& [name, sel] : lists)
        if (rt::Ref<NSString> value = header(name))
            if (rt::Ref<NSArray> urls = AKNetworkUtilities::createArrayOfURLsfromHeader(value.get()))
                rt::sendIfResponds(delegate, *sel, urls.get());

    // An orientation string that maps to 0, including a missing header, is not forwarded.
    if (int orientation = AKOrientation::orientationFromString(header("X-Adkit-Orientation").get()))
        rt::sendIfResponds(delegate, dd::setRequestedOrientation, orientation);

    rt::Ref<NSString> timeout = header("X-Adkit-Interstitial-Timeout");
    // Stored process-wide in user defaults, not per delegate, so it applies to every later reader
    // of that key.
    if (timeout && timeout->length() > 0)
        NSUserDefaults::standardUserDefaults()->setFloatForKey(timeout->floatValue(), "applicationTimeout"_ns);

    rt::Ref<NSString> refresh = header("X-Adkit-Refresh-Rate");
    // Negative rates are ignored; text with no number, for example "abc", reads as 0, which passes
    // and is forwarded as 0.
    if (refresh && refresh->length() > 0 && refresh->doubleValue() >= 0)
        rt::sendIfResponds(delegate, dd::setRefreshRate, refresh->doubleValue());

    rt::Ref<NSString> mediation = header("X-Adkit-Mediation");
    // Only the exact text "true" turns mediation on; any other value, or no header, sends NO.
    if (mediation && mediation->equals("true")) {
        rt::Ref<NSString> type = header("Content-Type");
        // A prefix match, so "application/json; charset=utf-8" also counts as JSON.
        if (type && type->hasPrefix("application/json"_ns)) {
            rt::sendIfResponds(delegate, dd::setIsMediating, true);
        } else {
            // A mediation answer that is no JSON cannot be read as one, nor shown as an ad.
            rt::Ref<AKRequestError> error = AKRequestError::errorWithCodeRequest(kAKErrorServerError, request_.get());
            // Resetting stops the ad download before the failure is reported, so its body never
            // reaches resourceCompletedLoad.
            reset();
            rt::sendIfResponds(delegate, dd::didFailToReceiveAdWithError, error.get());
        }
    } else {
        rt::sendIfResponds(delegate, dd::setIsMediating, false);
    }

    // Sent even when the header is absent, so the delegate then receives nil.
    rt::sendIfResponds(delegate, dd::setAdDebugDialog, header("X-Adkit-Debug-Dialog").get());

    if (rt::Ref<NSString> size = header("X-Adkit-Ad-Size"))
        rt::sendIfResponds(delegate, dd::setNewAdSize, parseSizeFromResponseHeader(size.get()));

    rt::Ref<NSString> disable = header("X-Adkit-Disable-Activation-And-Scroll");
    if (disable && disable->equals("1")) {
        rt::sendIfResponds(delegate, dd::didDisableScrollingAndActivationOverlay, true);
        // The overlay is no longer waited for: once the ad finishes, the hand-over goes ahead
        // without it.
        shouldLoadActivationOverlay_ = false;
    } else {
        rt::sendIfResponds(delegate, dd::didDisableScrollingAndActivationOverlay, false);
    }
}

// Redirects are never refused.
NSError* AKAdFetcher::shouldRedirectToURL(NSURL*) { return nullptr; }

void AKAdFetcher::loadDidReceiveRedirectResponse(NSURLResponse* response) {
    processHTTPHeaders(AKNetworkUtilities::headersFromResponse(response).get());
}

bool AKAdFetcher::loadShouldUseCachedResponse(NSURLResponse* response) {
    processHTTPHeaders(AKNetworkUtilities::headersFromResponse(response).get());
    // The headers are applied first, so the delegate is asked isMediating only after it has been
    // sent setIsMediating for this very response.
    return rt::sendIfResponds(delegate_.lock(), dd::isMediating);
}

void AKAdFetcher::loadDidReceiveCachedResponse(NSURLResponse* response) {
    processHTTPHeaders(AKNetworkUtilities::headersFromResponse(response).get());
}

void AKAdFetcher::loadDidFinishBaseURL(NSString* body, NSURL* baseURL) {
    // A copy of the body is kept, so later changes to the connection's string cannot alter it.
    adResponse_ = body ? rt::static_ref_cast<NSString>(body->copy()) : nullptr;
    adBaseURL_ = rt::Ref<NSURL>(baseURL);
    didAdLoadComplete_ = true;
    resourceCompletedLoad(nullptr);
}

void AKAdFetcher::loadDidFailHttpStatusCode(NSError*, int status) {
    rt::Ref<AKRequestError> error;
    // Worked mapping: 400 is an invalid request, for example a wrong ad unit ID; 401 and up, for
    // example 503, is a server error; anything below 400 is a network error.
    if (status == 400) {
        AKMacros::pubLog("Server rejected ad parameters.  Typically this is because the ad unit ID is incorrect."_ns);
        error = AKRequestError::errorWithCodeRequestHttpStatusCode(kAKErrorInvalidRequest, request_.get(), status);
    } else if (status > 400) {
        error = AKRequestError::errorWithCodeRequestHttpStatusCode(kAKErrorServerError, request_.get(), status);
    } else {
        error = AKRequestError::errorWithCodeRequestHttpStatusCode(kAKErrorNetworkError, request_.get(), status);
    }
    // Marked complete for consistency; an error takes the failure path in resourceCompletedLoad
    // without checking this flag.
    didAdLoadComplete_ = true;
    resourceCompletedLoad(error.get());
}
