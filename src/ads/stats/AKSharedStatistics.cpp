/*
 * Keeps one process-wide statistics object in a mutex-guarded slot and turns its session id, a
 * fresh sequence number, the "ptime" timing and the counters into request parameters. init must
 * run once on each new instance. It builds the store and timing manager and marks "preqs" and
 * "ptime" as not persisted. It then names both parts "shared", which loads what was kept, seeds
 * random(), draws the session id, sets "preqs" to -1 and zeroes the three scenario counters. Each
 * call to parameters() advances the sequence number.
 */
#include "ads/stats/AKSharedStatistics.h"

#include "ads/stats/AKStatisticsCore.h"
#include "ads/util/AKTiming.h"
#include "ads/util/AKTimingManager.h"
#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"

#include <cstdlib>

namespace {

// A function-local static exists on first use, whatever order other statics are initialized in.
std::mutex& sharedStatisticsLock() {
    static std::mutex m;
    return m;
}

rt::Ref<AKSharedStatistics>& sharedStatisticsSlot() {
    // The slot is allocated and never deleted, so it is not destroyed at process exit and stays
    // usable by late callers.
    static rt::Ref<AKSharedStatistics>* const slot = new rt::Ref<AKSharedStatistics>;
    return *slot;
}

}  // namespace

TN_DEFINE_CLASS(AKSharedStatistics) {}

AKSharedStatistics* AKSharedStatistics::sharedInstance() {
    std::lock_guard<std::mutex> guard(sharedStatisticsLock());
    rt::Ref<AKSharedStatistics>& slot = sharedStatisticsSlot();
    // Made under the lock, so concurrent first calls make only one instance. The raw pointer
    // returned stays valid only while the slot holds it.
    if (!slot) slot = alloc()->init();
    return slot.get();
}

void AKSharedStatistics::releaseSharedStatistics() {
    rt::Ref<AKSharedStatistics> gone;
    {
        std::lock_guard<std::mutex> guard(sharedStatisticsLock());
        // The instance is moved out under the lock, but it is released when `gone` leaves scope
        // after the guard, so whatever its destruction does runs outside the lock.
        gone = std::move(sharedStatisticsSlot());
    }
}

rt::Ref<NSArray> AKSharedStatistics::allTimingNames() { return NSArray::with({"ptime"}); }
rt::Ref<NSArray> AKSharedStatistics::allCounterNames() { return NSArray::with({"oar", "bas_on", "bas_off", "preqs"}); }
rt::Ref<NSArray> AKSharedStatistics::sessionTimingNames() { return NSArray::with({"ptime"}); }
rt::Ref<NSArray> AKSharedStatistics::sessionStatsNames() { return NSArray::with({"preqs"}); }

void AKSharedStatistics::seedRandomIfNecessary() {
    static std::once_flag once;
    // call_once seeds at most once per process, however many instances are made. The UUID's hash,
    // cut to unsigned, is the seed.
    std::call_once(once, [] {
        rt::Ref<NSString> uuid = NSUUID::UUID()->UUIDString();
        srandom(static_cast<unsigned>(uuid->hash()));
    });
}

rt::Ref<AKSharedStatistics> AKSharedStatistics::init() {
    makeParts();
    statistics_->setTransientStats(sessionStatsNames().get());
    statistics_->setIdentifier("shared"_ns);
    timingMgr_->setTransientTimings(sessionTimingNames().get());
    timingMgr_->setIdentifier("shared"_ns);
    seedRandomIfNecessary();
    sessionId_ = randomUInt64();
    seqNum_ = 0;
    // -1 means no load yet: the first incrementAdRequestCount adds 1 to it and gives 0.
    setAdRequestCount(-1);
    // Runs after the identifier has loaded kept values, so these three counters start at 0 in
    // every new instance whatever was stored.
    for (const char* counter : {"oar", "bas_off", "bas_on"}) resetParameterCount(NSString::with(counter).get());
    return rt::Ref<AKSharedStatistics>(this);
}

void AKSharedStatistics::synchronize() {
    statistics_->synchronize();
    timingMgr_->synchronize();
}

int AKSharedStatistics::adRequestCount() const {
    NSNumber* n = statistics_->numberForKey("preqs"_ns);
    // A missing or non-number value reads as 0.
    return n ? n->intValue() : 0;
}

void AKSharedStatistics::setAdRequestCount(int count) {
    statistics_->setNumberForKey(NSNumber::numberWithInt(count).get(), "preqs"_ns);
}

void AKSharedStatistics::incrementAdRequestCount() { incrementParameterCount("preqs"_ns); }

rt::Ref<NSString> AKSharedStatistics::sessionIdAsString() const {
    return NSString::stringWithFormat("%llu", static_cast<unsigned long long>(sessionId_));
}

uint64_t AKSharedStatistics::seqNum() const {
    std::lock_guard<std::mutex> guard(seqLock_);
    return seqNum_;
}

void AKSharedStatistics::setSeqNum(uint64_t n) {
    std::lock_guard<std::mutex> guard(seqLock_);
    seqNum_ = n;
}

rt::Ref<NSString> AKSharedStatistics::incrementAndReturnSequenceNumberAsString() {
    uint64_t n;
    {
        std::lock_guard<std::mutex> guard(seqLock_);
        // The increment happens under the lock, so after init's 0 the first number handed out is
        // 1. Formatting is done after the lock is released.
        n = ++seqNum_;
    }
    return NSString::stringWithFormat("%llu", static_cast<unsigned long long>(n));
}

rt::Ref<NSMutableDictionary> AKSharedStatistics::parameters() {
    rt::Ref<NSMutableDictionary> p = NSMutableDictionary::dictionary();
    p->setObjectForKey(sessionIdAsString().get(), "session_id"_ns);
    p->setObjectForKey(incrementAndReturnSequenceNumberAsString().get(), "seq_num"_ns);
    rt::Ref<NSArray> timingNames = allTimingNames();
    for (NSObject* name : *timingNames) {
        // Only timings that exist are reported: their elapsed milliseconds under their own name,
        // plus any key/value pairs they carry, which may overwrite earlier keys.
        AKTiming* timing = timingNamed(static_cast<NSString*>(name));
        if (!timing) continue;
        p->setObjectForKey(timing->elapsedMillisecondsString().get(), name);
        if (rt::Ref<NSDictionary> values = timing->keysAndValues()) p->addEntriesFromDictionary(values.get());
    }
    rt::Ref<NSArray> counterNames = allCounterNames();
    for (NSObject* name : *counterNames) {
        auto* key = static_cast<NSString*>(name);
        NSNumber* value = statistics_->numberForKey(key);
        // "preqs" is always reported, as 0 when absent and as -1 before the first load. Each other
        // counter is reported only when nonzero, so an "oar" of 0 is left out.
        if (key->equals("preqs")) p->setObjectForKey(value ? value : NSNumber::numberWithInt(0).get(), key);
        else if (value && value->intValue() != 0) p->setObjectForKey(value, key);
    }
    return p;
}
