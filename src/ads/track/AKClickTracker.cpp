/*
 * Runs one tracking ping as the delegate of an AKCachedFile. trackURL drops any earlier ping, asks
 * the application for background time and starts the download, and the file's callbacks then end
 * the ping. Ending is guarded by hasTracked_ and by checking that the reporting file is the
 * current file_, so repeated callbacks and callbacks from a dropped download are ignored. reset is
 * the path that detaches the file and hands the background time back; the destructor and expire
 * both go through it.
 */
#include "ads/track/AKClickTracker.h"

#include "ads/net/AKCachedFile.h"
#include "ads/request/AKRequestError.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/url/NSURLError.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"

namespace AKClickTrackerDelegate {
const rt::Sel<void(AKClickTracker*, NSURL*)> trackerDidRedirect("tracker:didRedirect:");
const rt::Sel<void(AKClickTracker*, NSError*)> trackerDidFailWithError("tracker:didFailWithError:");

// Built and registered with the runtime only on the first call; both methods are added as
// optional, so a delegate may implement either, both or neither.
rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("AKClickTrackerDelegate");
        proto->addMethodDescription(trackerDidRedirect, trackerDidRedirect.types(), false, true);
        proto->addMethodDescription(trackerDidFailWithError, trackerDidFailWithError.types(), false, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AKClickTrackerDelegate

TN_DEFINE_CLASS(AKClickTracker) {
    b.adopt(AKCachedFileDelegate::protocol());
    b.method<&AKClickTracker::cachedFileShouldRedirectToURL>(AKCachedFileDelegate::cachedFileShouldRedirectToURL);
    b.method<&AKClickTracker::cachedFileDownloadDidEnd>(AKCachedFileDelegate::cachedFileDownloadDidEnd);
    b.method<&AKClickTracker::cachedFileDownloadDidFail>(AKCachedFileDelegate::cachedFileDownloadDidFail);
}

AKClickTracker::~AKClickTracker() { reset(); }

NSURL* AKClickTracker::trackingURL() const { return lastHttpURL_.get(); }

void AKClickTracker::trackURL(const NSURL* url) {
    if (!url) return;
    // A strong reference keeps the tracker alive until the method returns, whatever the calls
    // below release.
    rt::Ref<AKClickTracker> self(this);
    // Dropping the earlier ping first also ends its background task, so beginBackgroundTask never
    // overwrites an identifier still in use.
    reset();
    beginBackgroundTask();
    // The starting address is what trackerDidRedirect reports when no http redirect follows.
    lastHttpURL_ = rt::static_ref_cast<NSURL>(url->copy());
    file_ = AKCachedFile::alloc()->initWithDelegateURL(this, url);
    file_->validate();
}

void AKClickTracker::reset() {
    hasTracked_ = false;
    lastHttpURL_ = nullptr;
    // The file is moved out of file_ before it is told anything, so any callback it makes while
    // invalidating fails the file == file_ check.
    if (rt::Ref<AKCachedFile> file = std::move(file_)) {
        file->setDelegate(nullptr);
        file->invalidate();
    }
    endBackgroundTask();
}

NSError* AKClickTracker::cachedFileShouldRedirectToURL(AKCachedFile* file, NSURL* url) {
    rt::Ref<NSString> scheme = url ? url->scheme() : nullptr;
    if (scheme && scheme->lowercaseString()->hasPrefix("http"_ns)) {
        lastHttpURL_ = rt::Ref<NSURL>(url);
        return nullptr;
    }
    // A store or application link: the ping has done its work, and nothing is opened from it.
    cachedFileDownloadDidEnd(file);
    return rt::autorelease(NSError::errorWithDomain(AKRequestError::kDomain, 0, "The ping ends at a link to another program."));
}

void AKClickTracker::cachedFileDownloadDidEnd(AKCachedFile* file) {
    // A second report, or one from a file that reset has already dropped, changes nothing.
    if (hasTracked_ || file != file_.get()) return;
    rt::Ref<AKClickTracker> self(this);
    hasTracked_ = true;
    rt::Ref<NSURL> reached(trackingURL());
    rt::sendIfResponds(delegate_.lock(), AKClickTrackerDelegate::trackerDidRedirect, this, reached.get());
    endBackgroundTask();
}

void AKClickTracker::cachedFileDownloadDidFail(AKCachedFile* file, NSError* error) {
    if (hasTracked_ || file != file_.get()) return;
    rt::Ref<AKClickTracker> self(this);
    hasTracked_ = true;
    rt::sendIfResponds(delegate_.lock(), AKClickTrackerDelegate::trackerDidFailWithError, this, error);
    endBackgroundTask();
}

void AKClickTracker::beginBackgroundTask() {
    rt::Weak<AKClickTracker> weak(this);
    // The handler holds the tracker weakly, so the pending task does not keep it alive; if the
    // tracker is gone, nothing runs.
    backgroundTask_ = UIApplication::sharedApplication()->beginBackgroundTaskWithExpirationHandler([weak] {
        if (rt::Ref<AKClickTracker> tracker = weak.lock()) tracker->expire();
    });
}

void AKClickTracker::endBackgroundTask() {
    // Repeated calls are harmless: the identifier is cleared after the first.
    if (backgroundTask_ == UIBackgroundTaskInvalid) return;
    UIApplication::sharedApplication()->endBackgroundTask(backgroundTask_);
    backgroundTask_ = UIBackgroundTaskInvalid;
}

void AKClickTracker::expire() {
    rt::Ref<AKClickTracker> self(this);
    // Read before reset, which empties file_; the error then carries the address that was being
    // pinged.
    rt::Ref<NSURL> url(file_ ? file_->sourceURL() : nullptr);
    reset();
    // A ping stopped for want of time has ended: it is told as a failure, so that its owner
    // lets it go (it used to stay in the owner's set for good).
    hasTracked_ = true;
    rt::Ref<NSError> error = NSURLErrorMake(NSURLErrorCancelled, "The background time ran out.", url.get());
    rt::sendIfResponds(delegate_.lock(), AKClickTrackerDelegate::trackerDidFailWithError, this, error.get());
}
