// One tracking ping: calls a URL the ad server handed over (an impression, a click, a manual
// impression) or an ad asked for, following its http redirects, with background time asked of
// the application until it is done. A redirect to another scheme (a store or application link)
// ends the ping as a success and opens nothing. It ends once: tracker:didRedirect: with the
// last http URL reached, or tracker:didFailWithError: (also when the background time runs out).
// Main thread; the delegate is not retained.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"
#include "platform/runtime/Selector.h"
#include "platform/uikit/UIKitTypes.h"

class AKCachedFile;
class AKClickTracker;
class NSError;
class NSURL;

namespace rt {
class Protocol;
}

// The delegate's operations, both optional.
namespace AKClickTrackerDelegate {
extern const rt::Sel<void(AKClickTracker*, NSURL*)> trackerDidRedirect;         // "tracker:didRedirect:"
extern const rt::Sel<void(AKClickTracker*, NSError*)> trackerDidFailWithError;  // "tracker:didFailWithError:"
rt::Protocol* protocol();
}  // namespace AKClickTrackerDelegate

class AKClickTracker : public NSObject {
    TN_DECLARE_CLASS(AKClickTracker, NSObject)
public:
    // The last http URL the ping reached.
    NSURL* trackingURL() const;

    // Pinging (nil does nothing); a ping in flight is dropped first.
    void trackURL(const NSURL* url);
    // Stops and forgets the ping, and hands the background time back.
    void reset();

    NSObject* delegate() const { return delegate_.lock().get(); }
    void setDelegate(NSObject* delegate) { delegate_ = delegate; }
    // The ping ended, successfully or not.
    bool hasTracked() const noexcept { return hasTracked_; }

    // Runtime methods: the download's delegate.
    NSError* cachedFileShouldRedirectToURL(AKCachedFile* file, NSURL* url);
    void cachedFileDownloadDidEnd(AKCachedFile* file);
    void cachedFileDownloadDidFail(AKCachedFile* file, NSError* error);

    AKClickTracker() noexcept = default;
    ~AKClickTracker() override;

private:
    void beginBackgroundTask();
    void endBackgroundTask();
    // The application's background time ran out.
    void expire();

    rt::Weak<NSObject> delegate_;
    rt::Ref<AKCachedFile> file_;
    // The download's destination turns to a redirect's target before the redirect is decided:
    // the last http address is kept here.
    rt::Ref<NSURL> lastHttpURL_;
    bool hasTracked_ = false;
    UIBackgroundTaskIdentifier backgroundTask_ = 0;
};
