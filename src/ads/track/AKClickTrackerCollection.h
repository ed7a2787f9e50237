// The shared owner of every ping in flight: each URL gets its own AKClickTracker, kept in the
// set until it has ended; the set is tidied on the run-loop turn after a tracker reports. Lives
// for the process; main thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

#include <vector>

class AKClickTracker;
class NSArray;
class NSError;
class NSURL;

class AKClickTrackerCollection : public NSObject {
    TN_DECLARE_CLASS(AKClickTrackerCollection, NSObject)
public:
    static AKClickTrackerCollection* sharedInstance();

    // Pings: nil is ignored; of an array, strings (as URLs) and URLs are pinged, other
    // elements skipped.
    void trackURL(const NSURL* url);
    void trackURLs(const NSArray* urls);
    // Lets go of the trackers that have ended.
    void cleanupTrackers();
    // The trackers in the set.
    const std::vector<rt::Ref<AKClickTracker>>& trackers() const noexcept { return trackers_; }

    // Runtime methods: the trackers' delegate.
    void trackerDidRedirect(AKClickTracker* tracker, NSURL* url);
    void trackerDidFailWithError(AKClickTracker* tracker, NSError* error);

    AKClickTrackerCollection() noexcept = default;
    ~AKClickTrackerCollection() override;

private:
    void scheduleCleanup();

    std::vector<rt::Ref<AKClickTracker>> trackers_;
};
