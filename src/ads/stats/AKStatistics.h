// Counters, flags and timings by name, over a statistics store and a timing manager: the base
// of the process-wide statistics and of each slot's. Subclasses name their timings and
// counters and turn them into request parameters. Main thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

#include <cstdint>

class AKStatisticsCore;
class AKTiming;
class AKTimingManager;
class NSArray;
class NSMutableDictionary;
class NSString;

class AKStatistics : public NSObject {
    TN_DECLARE_CLASS(AKStatistics, NSObject)
public:
    // The request parameters of what was measured (nil here; each kind names its own timings
    // and counters with its class operations allTimingNames and allCounterNames).
    virtual rt::Ref<NSMutableDictionary> parameters();

    // Two draws of the C library's random(): the first the low 32 bits, the second the high.
    static uint64_t randomUInt64();

    // Timings by name
    AKTiming* timingNamed(const NSString* name) const;
    // Replaces any timing of the name with a new one, started now.
    void startTimingNamedWithExplicitEnd(const NSString* name, bool explicitEnd);
    void endTimingNamed(const NSString* name);
    void removeTimingNamed(const NSString* name);

    // Counters and flags
    void incrementParameterCount(const NSString* name);
    void resetParameterCount(const NSString* name);
    unsigned valueForParameter(const NSString* name) const;
    void setFlagWithParameterName(const NSString* name);
    void resetFlagWithParameterName(const NSString* name);

    AKStatisticsCore* statistics() const noexcept { return statistics_.get(); }
    AKTimingManager* timingMgr() const noexcept { return timingMgr_.get(); }

    AKStatistics() noexcept;
    ~AKStatistics() override;

protected:
    // Both parts made; the subclasses' initializers call it first.
    void makeParts();

    rt::Ref<AKStatisticsCore> statistics_;
    rt::Ref<AKTimingManager> timingMgr_;
};
