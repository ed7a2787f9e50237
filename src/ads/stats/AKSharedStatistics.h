// The process's own statistics, reported with every ad request: the session id drawn once per
// instance, a sequence number per report, the process time since the first load ("ptime"),
// the ad request count ("preqs", -1 before the first load) and the counters of the request
// scenarios ("oar", "bas_on", "bas_off", which start at 0 in each process). Kept in the user
// defaults under the identifier "shared"; "ptime" and "preqs" belong to the process alone.
//
// Main thread, except the sequence number, which is taken under a lock (pings built elsewhere
// and requests get distinct numbers).
#pragma once

#include "ads/stats/AKStatistics.h"

#include <mutex>

class AKSharedStatistics : public AKStatistics {
    TN_DECLARE_CLASS(AKSharedStatistics, AKStatistics)
public:
    // The shared instance, made on first use; releaseSharedStatistics lets it go, and the next
    // use makes a new one (with a new session id).
    static AKSharedStatistics* sharedInstance();
    static void releaseSharedStatistics();

    static rt::Ref<NSArray> allTimingNames();
    static rt::Ref<NSArray> allCounterNames();
    static rt::Ref<NSArray> sessionTimingNames();
    static rt::Ref<NSArray> sessionStatsNames();
    // Seeds random() once per process from a new UUID.
    static void seedRandomIfNecessary();

    rt::Ref<AKSharedStatistics> init();
    rt::Ref<NSMutableDictionary> parameters() override;
    void synchronize();

    // The request count ("preqs")
    int adRequestCount() const;
    void setAdRequestCount(int count);
    void incrementAdRequestCount();

    // Session and sequence
    uint64_t sessionId() const noexcept { return sessionId_; }
    rt::Ref<NSString> sessionIdAsString() const;
    uint64_t seqNum() const;
    void setSeqNum(uint64_t n);
    // The next sequence number as text ("1" first).
    rt::Ref<NSString> incrementAndReturnSequenceNumberAsString();

    AKSharedStatistics() noexcept = default;

private:
    uint64_t sessionId_{0};
    uint64_t seqNum_{0};
    mutable std::mutex seqLock_;
};
