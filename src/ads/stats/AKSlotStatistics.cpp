/*
 * Records one slot's click, navigation and mediated-adapter events into the store and timings, and
 * reports them through parameters(). parameters() removes every named timing and zeroes every
 * named counter after reading it, so each report holds only what happened since the previous one.
 * A click restarts "pcl" and ends "ppcl". The click's date is kept on "pcl" only for ad-kit hosts
 * with a query, and is turned into a duration when the click backgrounded the application. Adapter
 * timings fill two arrays that are read back as comma-joined texts.
 */
#include "ads/stats/AKSlotStatistics.h"

#include "ads/stats/AKStatisticsCore.h"
#include "ads/util/AKAdServer.h"
#include "ads/util/AKNetworkUtilities.h"
#include "ads/util/AKTiming.h"
#include "ads/util/AKTimingManager.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/Runtime.h"

#include <cmath>

namespace {

rt::Ref<NSString> joined(NSArray* texts) {
    // Nil for a missing or empty array, never an empty string.
    if (!texts || texts->count() == 0) return nullptr;
    return texts->componentsJoinedByString(","_ns);
}

}  // namespace

TN_DEFINE_CLASS(AKSlotStatistics) {}

rt::Ref<NSArray> AKSlotStatistics::allTimingNames() { return NSArray::with({"prl", "pcl", "ppcl", "plpl", "plpd", "prnl"}); }

rt::Ref<NSArray> AKSlotStatistics::allCounterNames() { return NSArray::with({"pcbo", "pclb", "plpnc", "plpsnc", "pcc"}); }

rt::Ref<AKSlotStatistics> AKSlotStatistics::init() {
    makeParts();
    return rt::Ref<AKSlotStatistics>(this);
}

void AKSlotStatistics::setIdentifier(const NSString* identifier) {
    // The identifier is copied, so later changes to a mutable string passed in do not reach it.
    // The store and the timing manager then get the same value.
    identifier_ = identifier ? rt::static_ref_cast<NSString>(identifier->copy()) : nullptr;
    statistics_->setIdentifier(identifier_.get());
    timingMgr_->setIdentifier(identifier_.get());
}

void AKSlotStatistics::setBreakOutToSafari() { setFlagWithParameterName("pcbo"_ns); }
void AKSlotStatistics::setClickBackgroundedApp() { setFlagWithParameterName("pclb"_ns); }
void AKSlotStatistics::incrementPageNavigationCount() { incrementParameterCount("plpnc"_ns); }
void AKSlotStatistics::incrementSSLPageNavigationCount() { incrementParameterCount("plpsnc"_ns); }
void AKSlotStatistics::incrementClickCount() { incrementParameterCount("pcc"_ns); }
// These two flags are not in allCounterNames, so parameters() neither reports nor clears them.
void AKSlotStatistics::setAppOpenInterstitialTimeOut() { setFlagWithParameterName("aoi_timedout"_ns); }
void AKSlotStatistics::setAppOpenInterstitialNoFill() { setFlagWithParameterName("aoi_nofill"_ns); }

bool AKSlotStatistics::isAdKitAdUrl(const NSURL* url) {
    rt::Ref<NSString> host = url ? url->host() : nullptr;
    if (!host) return false;
    std::vector<std::string> suffixes;
    rt::Ref<NSString> domains = NSUserDefaults::standardUserDefaults()->stringForKey("as_domains"_ns);
    // "as_domains" is a comma-separated list; each entry's description is a host suffix. When the
    // setting is missing or empty, the ad server's host is the only suffix.
    if (domains && domains->length() > 0) {
        rt::Ref<NSArray> list = domains->componentsSeparatedByString(","_ns);
        for (NSObject* d : *list) suffixes.push_back(d->description());
    } else {
        suffixes.push_back(AKAdServer::host());
    }
    std::string h = host->utf8();
    // A byte-wise suffix match on the UTF-8 host, skipping empty suffixes. For example, host
    // "a.b.example.com" matches suffix "example.com".
    for (const std::string& suffix : suffixes)
        if (!suffix.empty() && h.size() >= suffix.size() && h.compare(h.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    return false;
}

rt::Ref<NSURL> AKSlotStatistics::updateStatsAndReturnSpamClickURL(NSURL* url) {
    // Nil URLs, in-ad command URLs and "about:blank" pass through without counting as clicks.
    if (!url || AKNetworkUtilities::isCommandURL(url) || url->absoluteString()->equals("about:blank"))
        return rt::Ref<NSURL>(url);
    incrementClickCount();
    // Restarting "pcl" drops the previous click's timing, so only the latest click's ticket and
    // date remain.
    startTimingNamedWithExplicitEnd("pcl"_ns, true);
    endTimingNamed("ppcl"_ns);
    AKTiming* click = timingNamed("pcl"_ns);
    if (rt::Ref<NSString> ticket = AKNetworkUtilities::getImpressionTicketFromUrlPath(url->path().get()))
        click->setValueForKey(ticket.get(), "pit"_ns);
    rt::Ref<NSString> query = url->query();
    // The date is stored only when the URL has a non-empty query and an ad-kit host, and
    // parameters() uses it only when the click backgrounded the application.
    if (query && query->length() > 0 && isAdKitAdUrl(url)) click->setValueForKey(NSDate::date().get(), "date"_ns);
    return rt::Ref<NSURL>(url);
}

void AKSlotStatistics::startTimingAdapter() { startTimingNamedWithExplicitEnd("adapter"_ns, true); }

void AKSlotStatistics::endTimingAdapterWithExitCode(int code) {
    endTimingNamed("adapter"_ns);
    AKTiming* adapter = timingNamed("adapter"_ns);
    // Without an "adapter" timing the duration is reported as "0". Both arrays get one entry per
    // call, so the nth duration goes with the nth exit code.
    rt::Ref<NSString> duration = adapter ? adapter->elapsedMillisecondsString() : NSString::with("0");
    statistics_->appendValueArrayForKey(duration.get(), "adapter_duration"_ns);
    // Formatted as unsigned, so an exit code of -1 appears as "4294967295".
    statistics_->appendValueArrayForKey(NSString::stringWithFormat("%u", static_cast<unsigned>(code)).get(),
                                        "adapter_exit"_ns);
}

void AKSlotStatistics::resetTimingAdapters() {
    statistics_->removeObjectForKey("adapter_duration"_ns);
    statistics_->removeObjectForKey("adapter_exit"_ns);
}

rt::Ref<NSString> AKSlotStatistics::adapterExitCodesParameter() const {
    return joined(statistics_->arrayForKey("adapter_exit"_ns));
}

rt::Ref<NSString> AKSlotStatistics::adapterDurationsParameter() const {
    return joined(statistics_->arrayForKey("adapter_duration"_ns));
}

rt::Ref<NSMutableDictionary> AKSlotStatistics::parameters() {
    rt::Ref<NSMutableDictionary> p = NSMutableDictionary::dictionary();
    // Without a click, "ppcl" is discarded before the loop and so is never reported.
    if (!timingNamed("pcl"_ns)) removeTimingNamed("ppcl"_ns);
    // The time since a click that sent the application away: counted from the click's date.
    long long sinceClick = 0;
    AKTiming* click = timingNamed("pcl"_ns);
    // When the click backgrounded the application, the time since the click's date replaces the
    // timing's own value. A date 2.5 s ago gives 2500.
    if (statistics_->objectForKey("pclb"_ns) && click) {
        if (NSDate* date = rt::as<NSDate>(click->valueForKey("date"_ns)))
            sinceClick = static_cast<long long>(std::fabs(date->timeIntervalSinceNow()) * 1000.0);
    }
    // The raw date is taken off the timing before its key/value pairs are merged, so it never
    // becomes a parameter.
    if (click) click->removeValueForKey("date"_ns);
    rt::Ref<NSArray> timingNames = allTimingNames();
    for (NSObject* name : *timingNames) {
        auto* key = static_cast<NSString*>(name);
        AKTiming* timing = timingNamed(key);
        if (!timing) continue;
        // A zero elapsed time is left out, but the timing is still removed below.
        if (timing->elapsedMilliseconds() != 0) p->setObjectForKey(timing->elapsedMillisecondsString().get(), key);
        if (rt::Ref<NSDictionary> values = timing->keysAndValues()) p->addEntriesFromDictionary(values.get());
        removeTimingNamed(key);
    }
    // Overwrites the "pcl" elapsed time set in the loop.
    if (sinceClick != 0) p->setObjectForKey(NSNumber::numberWithLongLong(sinceClick).get(), "pcl"_ns);
    rt::Ref<NSArray> counterNames = allCounterNames();
    for (NSObject* name : *counterNames) {
        auto* key = static_cast<NSString*>(name);
        NSNumber* value = statistics_->numberForKey(key);
        if (value && value->intValue() != 0) p->setObjectForKey(value, key);
        // Every counter is reset after being read, including those left out because they were 0.
        resetParameterCount(key);
    }
    return p;
}
