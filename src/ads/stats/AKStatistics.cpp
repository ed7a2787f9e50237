/*
 * Provides the base of the statistics kinds: a store and a timing manager made by makeParts, with
 * named counters, flags and timings mapped onto them. A counter is a number in the store, a flag
 * is the number 1 and resetting a flag removes it. Each name holds one timing at a time.
 */
#include "ads/stats/AKStatistics.h"

#include "ads/stats/AKStatisticsCore.h"
#include "ads/util/AKTiming.h"
#include "ads/util/AKTimingManager.h"
#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"

#include <cstdlib>

TN_DEFINE_CLASS(AKStatistics) {}

AKStatistics::AKStatistics() noexcept = default;
AKStatistics::~AKStatistics() = default;

void AKStatistics::makeParts() {
    statistics_ = AKStatisticsCore::alloc()->init();
    timingMgr_ = AKTimingManager::alloc()->init();
}

rt::Ref<NSMutableDictionary> AKStatistics::parameters() { return nullptr; }

uint64_t AKStatistics::randomUInt64() {
    uint64_t low = static_cast<uint32_t>(random());
    uint64_t high = static_cast<uint32_t>(random());
    // random() returns values below 2^31, so bits 31 and 63 are always 0. Draws 0x12345678 then
    // 0x1 give 0x112345678.
    return low | (high << 32);
}

AKTiming* AKStatistics::timingNamed(const NSString* name) const { return timingMgr_->timingForCategory(name); }

void AKStatistics::startTimingNamedWithExplicitEnd(const NSString* name, bool explicitEnd) {
    // Removing first means a restart replaces the old timing instead of keeping it. If the manager
    // gives no timing, nothing is started.
    timingMgr_->removeTimingForCategory(name);
    rt::Ref<AKTiming> timing = timingMgr_->addTimingWithCategory(name);
    if (!timing) return;
    timing->setExplicitEnd(explicitEnd);
    timing->start();
}

void AKStatistics::endTimingNamed(const NSString* name) {
    if (AKTiming* timing = timingNamed(name)) timing->end();
}

void AKStatistics::removeTimingNamed(const NSString* name) { timingMgr_->removeTimingForCategory(name); }

// A missing counter starts from 0, so the first increment stores 1.
void AKStatistics::incrementParameterCount(const NSString* name) { statistics_->addValueNumberForKey(1, name); }

void AKStatistics::resetParameterCount(const NSString* name) {
    statistics_->setNumberForKey(NSNumber::numberWithInt(0).get(), name);
}

unsigned AKStatistics::valueForParameter(const NSString* name) const {
    NSNumber* n = statistics_->numberForKey(name);
    // A missing or non-number value reads as 0.
    return n ? n->unsignedIntValue() : 0;
}

void AKStatistics::setFlagWithParameterName(const NSString* name) {
    statistics_->setNumberForKey(NSNumber::numberWithInt(1).get(), name);
}

void AKStatistics::resetFlagWithParameterName(const NSString* name) { statistics_->removeObjectForKey(name); }
