/*
 * Keeps every AKClickTracker it starts in trackers_, acting as their delegate. A tracker's ending
 * report only schedules cleanupTrackers through a zero-delay perform, and that pass drops each
 * tracker whose hasTracked() is true. The shared instance is leaked and made immortal, so the set
 * lasts for the process.
 */
#include "ads/track/AKClickTrackerCollection.h"

#include "ads/net/AKCachedFile.h"
#include "ads/track/AKClickTracker.h"
#include "platform/dispatch/NSDelayedPerforming.h"
#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"

namespace {

const rt::Sel<void()> cleanupTrackersSel("cleanupTrackers");

}  // namespace

TN_DEFINE_CLASS(AKClickTrackerCollection) {
    b.adopt(AKClickTrackerDelegate::protocol());
    b.method<&AKClickTrackerCollection::trackerDidRedirect>(AKClickTrackerDelegate::trackerDidRedirect);
    b.method<&AKClickTrackerCollection::trackerDidFailWithError>(AKClickTrackerDelegate::trackerDidFailWithError);
    b.method<&AKClickTrackerCollection::cleanupTrackers>(cleanupTrackersSel);
}

AKClickTrackerCollection* AKClickTrackerCollection::sharedInstance() {
    static AKClickTrackerCollection* const shared = [] {
        AKClickTrackerCollection* c = alloc().leak();
        c->makeImmortal();
        return c;
    }();
    return shared;
}

AKClickTrackerCollection::~AKClickTrackerCollection() {
    for (const auto& tracker : trackers_) tracker->reset();
}

void AKClickTrackerCollection::trackURL(const NSURL* url) {
    if (!url) return;
    rt::Ref<AKClickTracker> tracker = AKClickTracker::alloc();
    tracker->setDelegate(this);
    // Stored before the ping starts, so a tracker that ends during trackURL is already in the set
    // and is collected by the scheduled pass.
    trackers_.push_back(tracker);
    tracker->trackURL(url);
}

void AKClickTrackerCollection::trackURLs(const NSArray* urls) {
    if (!urls) return;
    for (NSObject* element : *urls) {
        rt::Ref<NSURL> url;
        // A string NSURL cannot parse gives nil and is skipped, like any element that is neither a
        // string nor a URL.
        if (auto* text = rt::as<NSString>(element)) url = NSURL::URLWithString(text);
        else url = rt::Ref<NSURL>(rt::as<NSURL>(element));
        if (url) trackURL(url.get());
    }
}

void AKClickTrackerCollection::cleanupTrackers() {
    std::erase_if(trackers_, [](const rt::Ref<AKClickTracker>& t) { return t->hasTracked(); });
}

void AKClickTrackerCollection::trackerDidRedirect(AKClickTracker*, NSURL*) { scheduleCleanup(); }

void AKClickTrackerCollection::trackerDidFailWithError(AKClickTracker*, NSError*) { scheduleCleanup(); }

void AKClickTrackerCollection::scheduleCleanup() {
    // Zero delay defers the removal until after the reporting tracker's own delegate call has
    // returned. Several reports in one turn each schedule a pass, and extra passes only erase
    // trackers that have already ended.
    NSDelayedPerforming::performSelectorWithObjectAfterDelay(this, cleanupTrackersSel, nullptr, 0);
}
