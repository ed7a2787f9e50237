// Serves rich-media ads their MRAID script: a URL protocol that catches a page's request for
// "mraid.js" (the last path component exactly, at any depth) when the page is one an ad view of
// this library loaded (its Referer is registered in the ad-URL stash), and answers it with the
// library's own implementation for that kind of view: a slot's banner or interstitial (the slot
// is then marked as an MRAID ad), or any other ad view (an expanded banner, a web app). The
// implementation is fetched through the platform's URL loading; a failed fetch fails the page's
// request. Implementation paths are taken only as https addresses on the ad server's host, so
// the scripts run in ad pages come from nowhere else.
//
// The class registers itself on first use and stays registered until `disallow`. Class
// operations may be called from any thread (the paths are under a lock, the allowed flag is
// atomic); requests are decided and served on the main thread.
#pragma once

#include "platform/web/NSURLProtocol.h"

#include <string>

class AKURLConnection;
class NSMutableData;
class NSString;
class NSURL;
class NSURLConnection;

class AKMRAIDInterceptor : public NSURLProtocol {
    TN_DECLARE_CLASS(AKMRAIDInterceptor, NSURLProtocol)
public:
    // The name of the script pages ask for.
    static constexpr std::string_view kScriptName = "mraid.js";

    // Registration
    static void allow();
    static void disallow();
    static bool isAllowed();

    // The implementations, by kind of view. A setter takes an https address on the ad server's
    // host and refuses (and logs) anything else, nil included; the getters answer the address
    // in force, the built-in one ("/mraid/v1/…" on the ad server over https) until one is set.
    static void setBannerImplementationPath(const NSString* path);
    static rt::Ref<NSString> bannerImplementationPath();
    static void setInterstitialImplementationPath(const NSString* path);
    static rt::Ref<NSString> interstitialImplementationPath();
    static void setExpandedBannerImplementationPath(const NSString* path);
    static rt::Ref<NSString> expandedBannerImplementationPath();
    static void resetToDefaultPaths();

    // Deciding
    // The "Referer" header as a URL; nil when missing or empty.
    static rt::Ref<NSURL> refererURLFromRequest(const NSURLRequest* request);
    // Not one of the implementations themselves, and its last path component is "mraid.js".
    static bool shouldRedirectForMRAID(const NSURLRequest* request);
    static bool canInitWithRequest(rt::Class* cls, NSURLRequest* request);
    static NSURLRequest* canonicalRequestForRequest(rt::Class* cls, NSURLRequest* request);

    // Serving
    NSURLProtocol* initWithRequestCachedResponseClient(NSURLRequest* request, NSCachedURLResponse* cachedResponse,
                                                       NSObject* client) override;
    void startLoading() override;
    void stopLoading() override;
    // The script this instance serves; nil when none was chosen.
    NSString* mraidLocationToLoad() const noexcept { return mraidLocationToLoad_.get(); }

    // Runtime methods: the script download's delegate.
    void connectionDidReceiveResponse(NSURLConnection* connection, NSURLResponse* response);
    void connectionDidReceiveData(NSURLConnection* connection, NSData* data);
    void connectionDidFinishLoading(NSURLConnection* connection);
    void connectionDidFailWithError(NSURLConnection* connection, NSError* error);

    AKMRAIDInterceptor() noexcept = default;
    ~AKMRAIDInterceptor() override;

private:
    static void initialize();
    void fail(NSError* error);

    rt::Ref<NSString> mraidLocationToLoad_;
    rt::Ref<NSURLConnection> connection_;
    rt::Ref<NSMutableData> data_;
    bool succeeded_ = false;
};
