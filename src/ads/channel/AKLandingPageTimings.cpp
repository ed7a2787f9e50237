/*
 * Starts the "plpl" timing at the first load start. At the first load finish it ends "plpl" and
 * starts "plpd". Each step first checks whether its timing already exists, so later loads for the
 * same slot change nothing.
 */
#include "ads/channel/AKLandingPageTimings.h"

#include "ads/slot/AKAdSlot.h"
#include "ads/stats/AKSlotStatistics.h"
#include "platform/foundation/NSString.h"

namespace AKLandingPageTimings {

void pageDidStartLoad(AKAdSlot* slot) {
    AKSlotStatistics* stats = slot ? slot->slotStats() : nullptr;
    if (stats && !stats->timingNamed("plpl"_ns)) stats->startTimingNamedWithExplicitEnd("plpl"_ns, true);
}

void pageDidFinishLoad(AKAdSlot* slot) {
    AKSlotStatistics* stats = slot ? slot->slotStats() : nullptr;
    if (!stats || stats->timingNamed("plpd"_ns)) return;
    stats->endTimingNamed("plpl"_ns);
    stats->startTimingNamedWithExplicitEnd("plpd"_ns, true);
}

}  // namespace AKLandingPageTimings
