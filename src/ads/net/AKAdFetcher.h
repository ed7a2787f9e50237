// Downloads one ad for a slot: the ad body from the ad URL the builder script made and, for a
// swipeable banner, the activation-overlay page from a second URL at the same time. The ad
// server's "X-Adkit-" response headers (on redirects too) become calls on the slot, its
// delegate; once both downloads are in, the overlay and then the ad are handed over, and any
// failure of either ends the fetch at once with one ad error.
//
// Main thread; the overlay is downloaded on a low-priority queue and handed back to the main
// queue, and the download keeps the fetcher alive. Each fetch has its own number: an overlay
// that comes back after the fetch was reset or replaced is dropped. The delegate (the slot) is
// not retained.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"
#include "platform/runtime/Selector.h"

#include <cstdint>

class AKRequestPrivate;
class AKURLConnection;
class NSArray;
class NSData;
class NSDictionary;
class NSError;
class NSString;
class NSURL;
class NSURLResponse;

namespace rt {
class Protocol;
}

// What the fetcher tells its slot, all optional.
namespace AKAdFetcherDelegate {
extern const rt::Sel<void(NSArray*)> addClickTrackingURLs;
extern const rt::Sel<void(NSArray*)> addTrackingURLs;
extern const rt::Sel<void(NSArray*)> addManualTrackingURLs;
extern const rt::Sel<void(int)> setRequestedOrientation;
extern const rt::Sel<void(double)> setRefreshRate;
extern const rt::Sel<void(CGSize)> setNewAdSize;
extern const rt::Sel<void(bool)> setIsMediating;
extern const rt::Sel<bool()> isMediating;
extern const rt::Sel<void(NSString*)> setAdDebugDialog;
extern const rt::Sel<void(NSString*, NSURL*)> handleAdResponseWithBaseURL;
extern const rt::Sel<void(NSString*, NSURL*)> handleActivationOverlayResponseWithBaseURL;
extern const rt::Sel<void(NSError*)> didFailToReceiveAdWithError;
extern const rt::Sel<void(bool)> didDisableScrollingAndActivationOverlay;
rt::Protocol* protocol();
}  // namespace AKAdFetcherDelegate

class AKAdFetcher : public NSObject {
    TN_DECLARE_CLASS(AKAdFetcher, NSObject)
public:
    rt::Ref<AKAdFetcher> initWithDelegate(NSObject* delegate);

    // Fetching
    // Starts the ad download and, with an overlay URL, the overlay's.
    void fetchFromUsingActivationOverlayURLForRequest(const NSURL* adURL, const NSURL* overlayURL,
                                                      AKRequestPrivate* request);
    // Drops what arrived and stops the download; an overlay still on its way is dropped too.
    void reset();

    // The header table's width-"x"-height parser ("320x50"); the zero size when unreadable.
    static CGSize parseSizeFromResponseHeader(const NSString* text);
    // Applies the X-Adkit- headers to the delegate, in the table's order; nothing for nil.
    void processHTTPHeaders(const NSDictionary* headers);

    // Fields
    bool shouldLoadActivationOverlay() const noexcept { return shouldLoadActivationOverlay_; }
    bool didAdLoadComplete() const noexcept { return didAdLoadComplete_; }
    bool didActivationOverlayComplete() const noexcept { return didActivationOverlayComplete_; }
    NSString* activationOverlayHTML() const noexcept { return activationOverlayHTML_.get(); }
    NSURL* activationOverlayBaseURL() const noexcept { return activationOverlayBaseURL_.get(); }
    NSString* adResponse() const noexcept { return adResponse_.get(); }
    NSURL* adBaseURL() const noexcept { return adBaseURL_.get(); }
    AKRequestPrivate* request() const noexcept { return request_.get(); }
    AKURLConnection* connection() const noexcept { return connection_.get(); }
    NSObject* delegate() const;
    void setDelegate(NSObject* delegate);

    AKAdFetcher() noexcept;
    ~AKAdFetcher() override;

    // Runtime methods: the connection's delegate calls.
    NSError* shouldRedirectToURL(NSURL* url);
    void loadDidReceiveRedirectResponse(NSURLResponse* response);
    bool loadShouldUseCachedResponse(NSURLResponse* response);
    void loadDidReceiveCachedResponse(NSURLResponse* response);
    void loadDidFinishBaseURL(NSString* body, NSURL* baseURL);
    void loadDidFailHttpStatusCode(NSError* error, int status);

private:
    // The join point of the two downloads.
    void resourceCompletedLoad(NSError* error);
    // Downloads the overlay for the fetch of that number; its answer is dropped once that fetch is over.
    void asyncFetchActivationURL(const NSURL* url, uint64_t generation);
    void processActivationOverlayResponse(NSURLResponse* response, NSData* data, NSError* error);

    rt::Ref<AKURLConnection> connection_;
    bool shouldLoadActivationOverlay_{false};
    bool didAdLoadComplete_{false};
    bool didActivationOverlayComplete_{false};
    rt::Ref<NSString> activationOverlayHTML_;
    rt::Ref<NSURL> activationOverlayBaseURL_;
    rt::Ref<NSString> adResponse_;
    rt::Ref<NSURL> adBaseURL_;
    rt::Ref<AKRequestPrivate> request_;
    rt::Weak<NSObject> delegate_;
    // Grows with every fetch and reset.
    uint64_t generation_{0};
};
