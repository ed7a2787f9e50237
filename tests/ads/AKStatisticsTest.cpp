/*
 * Exercises the ad statistics layer: a process-wide shared statistics object, per-slot statistics
 * that turn timings and counters into report parameters, and the key-value store beneath them that
 * saves to user defaults. Every timing reads the fixture's manual clock, so advancing it by 1.5 s
 * gives a reading of about 1500 ms. The fixture releases the shared object before and after each
 * test, so no session, counter or sequence number carries over from one test to the next. For
 * slots, parameters() both reports and clears, while valueForParameter and statistics() read
 * without reporting.
 */
#include "ads/stats/AKSharedStatistics.h"
#include "ads/stats/AKSlotStatistics.h"
#include "ads/stats/AKStatisticsCore.h"

#include "ads/AdsTesting.h"
#include "ads/util/AKTiming.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSUserDefaults.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <string>

using tn_test::renderAdValue;

namespace {

class AKStatisticsTest : public testing::Test {
protected:
    // Releasing on both sides means sharedInstance() inside a test always builds a new object,
    // with a new session id and a request count of -1.
    void SetUp() override { AKSharedStatistics::releaseSharedStatistics(); }
    void TearDown() override { AKSharedStatistics::releaseSharedStatistics(); }

    // The ad server base is set for the whole test; the click URLs below use hosts under this
    // domain.
    tn::ScopedConfiguration config_{[](tn::Settings& s) { s.adServerBase = "https://ads.example.test"; }};
    // Timings read this clock, so each advance() gives an exact, repeatable elapsed time.
    tn_test::ManualClock clock_;
};

// A fresh instance holds -1 requests, so one increment gives 0. That is why "preqs" reads 0, while
// "seq_num" is reported as the string "1".
TEST_F(AKStatisticsTest, SharedParametersOfTheFirstRequest) {
    AKSharedStatistics* shared = AKSharedStatistics::sharedInstance();
    shared->incrementAdRequestCount();
    rt::Ref<NSMutableDictionary> p = shared->parameters();
    EXPECT_EQ(renderAdValue(p->objectForKey("seq_num"_ns)), "\"1\"");
    EXPECT_EQ(renderAdValue(p->objectForKey("preqs"_ns)), "0");
    std::string session = static_cast<NSString*>(p->objectForKey("session_id"_ns))->utf8();
    // With the top bit clear the id is below 2^63, so its decimal form has at most 19 digits.
    EXPECT_LE(session.size(), 19u);
    EXPECT_EQ(session, std::to_string(shared->sessionId()));
    // Both 31-bit draws leave the top bit of their half clear.
    EXPECT_EQ(shared->sessionId() & 0x8000000080000000ull, 0u);
    // Counters never incremented and timings never started are left out of the report rather than
    // reported as 0.
    for (const char* counter : {"oar", "bas_on", "bas_off", "ptime"}) EXPECT_FALSE(p->objectForKey(NSString::with(counter).get())) << counter;

    // The first report read 1, this call returns 2, and the next report reads 3, so each
    // parameters() call also takes the next number.
    EXPECT_EQ(shared->incrementAndReturnSequenceNumberAsString()->utf8(), "2");
    shared->incrementParameterCount("oar"_ns);
    // With false for explicit end, "ptime" reads as running, so it is reported after 1.5 s without
    // ever being ended.
    shared->startTimingNamedWithExplicitEnd("ptime"_ns, false);
    // A value set on a timing is reported as a parameter of its own next to the timing's duration,
    // here "extra" = "v".
    shared->timingNamed("ptime"_ns)->setValueForKey(NSString::with("v").get(), "extra"_ns);
    clock_.advance(1.5);
    p = shared->parameters();
    EXPECT_EQ(renderAdValue(p->objectForKey("seq_num"_ns)), "\"3\"");
    EXPECT_EQ(renderAdValue(p->objectForKey("oar"_ns)), "1");
    EXPECT_EQ(renderAdValue(p->objectForKey("extra"_ns)), "\"v\"");
    // The shared "ptime" comes back as a string, whereas the slot's "pcl" is an NSNumber, so each
    // read casts to the type that key carries.
    EXPECT_NEAR(static_cast<NSString*>(p->objectForKey("ptime"_ns))->doubleValue(), 1500, 1);
    // "ptime" stays for the process, and the counters are not reset by reporting.
    EXPECT_TRUE(shared->timingNamed("ptime"_ns));
    EXPECT_EQ(renderAdValue(shared->parameters()->objectForKey("oar"_ns)), "1");

    // Releasing discards the instance. The next one draws a new session id, starts its request
    // count again at -1 and its scenario counters at 0.
    uint64_t firstSession = shared->sessionId();
    AKSharedStatistics::releaseSharedStatistics();
    AKSharedStatistics* next = AKSharedStatistics::sharedInstance();
    EXPECT_NE(next->sessionId(), firstSession);
    EXPECT_EQ(next->adRequestCount(), -1);
    EXPECT_EQ(renderAdValue(next->parameters()->objectForKey("preqs"_ns)), "-1");
    EXPECT_EQ(next->valueForParameter("oar"_ns), 0u) << "each process starts its scenario counters from 0";
}

// Builds a slot statistics object with an identifier, which its store needs before it can save.
// The default "unit-1" is checked at the end of the last statistics test.
rt::Ref<AKSlotStatistics> slotStats(const char* identifier = "unit-1") {
    rt::Ref<AKSlotStatistics> stats = AKSlotStatistics::alloc()->init();
    stats->setIdentifier(NSString::with(identifier).get());
    return stats;
}

// A click on an ad URL counts "pcc", starts "pcl" and ends the running "ppcl". "ppcl" reads 300
// rather than 2300, which shows the click stopped it.
TEST_F(AKStatisticsTest, ClickThatSentTheApplicationAway) {
    rt::Ref<AKSlotStatistics> stats = slotStats();
    stats->startTimingNamedWithExplicitEnd("ppcl"_ns, true);
    clock_.advance(0.3);
    rt::Ref<NSURL> click = NSURL::URLWithString("https://ads.example.test/aclk/ticket/part/more?sa=L&adurl=x");
    // A click URL is returned unchanged; the call only records statistics.
    EXPECT_EQ(stats->updateStatsAndReturnSpamClickURL(click.get()), click);
    // With this flag set, "pcl" keeps running while the app is away. It reads 2000 ms here with no
    // explicit end, and "pclb" is reported as 1.
    stats->setClickBackgroundedApp();
    clock_.advance(2.0);
    rt::Ref<NSMutableDictionary> p = stats->parameters();
    EXPECT_NEAR(static_cast<NSNumber*>(p->objectForKey("pcl"_ns))->doubleValue(), 2000, 1);
    EXPECT_EQ(renderAdValue(p->objectForKey("pclb"_ns)), "1");
    EXPECT_EQ(renderAdValue(p->objectForKey("pcc"_ns)), "1");
    // "pit" is taken from the click path "/aclk/ticket/part/more": the two segments after "aclk",
    // with "more" and the query dropped.
    EXPECT_EQ(renderAdValue(p->objectForKey("pit"_ns)), "\"ticket/part\"");
    EXPECT_NEAR(static_cast<NSString*>(p->objectForKey("ppcl"_ns))->doubleValue(), 300, 1);
    EXPECT_FALSE(p->objectForKey("date"_ns));

    // Nothing happened since: the next report holds no timings and no counters.
    EXPECT_EQ(renderAdValue(stats->parameters().get()), "{}");
}

TEST_F(AKStatisticsTest, WhatCountsAsAClick) {
    rt::Ref<AKSlotStatistics> stats = slotStats();
    // Neither a blank page nor the internal message scheme counts as a click. Both come back
    // unchanged and leave the report empty.
    for (const char* notAClick : {"about:blank", "akmsg://ad/click?u=1"}) {
        rt::Ref<NSURL> u = NSURL::URLWithString(notAClick);
        EXPECT_EQ(stats->updateStatsAndReturnSpamClickURL(u.get()), u);
    }
    EXPECT_EQ(renderAdValue(stats->parameters().get()), "{}");

    // A click elsewhere is counted and timed but carries no date: a background trip does not
    // replace its timing.
    stats->updateStatsAndReturnSpamClickURL(NSURL::URLWithString("https://other.test/landing?x=1").get());
    stats->setClickBackgroundedApp();
    clock_.advance(1);
    // This "pcl" is ended by hand. Its 1000 ms comes from the clock advance, and no "pit" is set
    // because the host is not an ad host.
    stats->endTimingNamed("pcl"_ns);
    rt::Ref<NSMutableDictionary> p = stats->parameters();
    EXPECT_EQ(renderAdValue(p->objectForKey("pcc"_ns)), "1");
    EXPECT_NEAR(static_cast<NSString*>(p->objectForKey("pcl"_ns))->doubleValue(), 1000, 1);
    EXPECT_FALSE(p->objectForKey("pit"_ns));
}

// Once "as_domains" is set in user defaults, its comma-separated list decides the ad hosts.
// Subdomains of a listed host match under either http or https, and ads.example.test, which is not
// listed, is refused.
TEST_F(AKStatisticsTest, ClickDomainsFromTheScriptConstants) {
    EXPECT_TRUE(AKSlotStatistics::isAdKitAdUrl(NSURL::URLWithString("https://click.ads.example.test/c?x=1").get()));
    EXPECT_FALSE(AKSlotStatistics::isAdKitAdUrl(NSURL::URLWithString("https://example.test/").get()));
    NSUserDefaults::standardUserDefaults()->setObjectForKey(NSString::with("clicks.test,track.example.org").get(),
                                                            "as_domains"_ns);
    EXPECT_TRUE(AKSlotStatistics::isAdKitAdUrl(NSURL::URLWithString("https://a.track.example.org/?q").get()));
    EXPECT_TRUE(AKSlotStatistics::isAdKitAdUrl(NSURL::URLWithString("http://clicks.test/x").get()));
    EXPECT_FALSE(AKSlotStatistics::isAdKitAdUrl(NSURL::URLWithString("https://ads.example.test/x").get()));
}

// Mixes timings, counters and flags to show which of them one report carries and which it clears.
TEST_F(AKStatisticsTest, TimingsAndCountersLeaveWithTheReport) {
    rt::Ref<AKSlotStatistics> stats = slotStats();
    stats->startTimingNamedWithExplicitEnd("prl"_ns, true);
    stats->startTimingNamedWithExplicitEnd("prnl"_ns, true);
    clock_.advance(0.2);
    stats->endTimingNamed("prnl"_ns);
    stats->incrementPageNavigationCount();
    stats->incrementPageNavigationCount();
    stats->incrementSSLPageNavigationCount();
    stats->setBreakOutToSafari();
    stats->setAppOpenInterstitialTimeOut();
    rt::Ref<NSMutableDictionary> p = stats->parameters();
    // "prl" is still running with an explicit end: it reads 0, is not reported, and goes.
    EXPECT_FALSE(p->objectForKey("prl"_ns));
    // An explicit-end timing still running at report time is dropped from the slot, not just left
    // out of the report.
    EXPECT_FALSE(stats->timingNamed("prl"_ns));
    EXPECT_NEAR(static_cast<NSString*>(p->objectForKey("prnl"_ns))->doubleValue(), 200, 1);
    EXPECT_EQ(renderAdValue(p->objectForKey("plpnc"_ns)), "2");
    EXPECT_EQ(renderAdValue(p->objectForKey("plpsnc"_ns)), "1");
    EXPECT_EQ(renderAdValue(p->objectForKey("pcbo"_ns)), "1");
    // "aoi_timedout" is set to 1 but is not a report parameter; the read just after this shows it
    // is still stored.
    EXPECT_FALSE(p->objectForKey("aoi_timedout"_ns));
    EXPECT_EQ(stats->valueForParameter("aoi_timedout"_ns), 1u);
    // The reported navigation counter is reset to 0 after the report.
    EXPECT_EQ(stats->valueForParameter("plpnc"_ns), 0u);
    // "ppcl" without a click timing is dropped unreported.
    stats->startTimingNamedWithExplicitEnd("ppcl"_ns, true);
    clock_.advance(1);
    stats->endTimingNamed("ppcl"_ns);
    EXPECT_EQ(renderAdValue(stats->parameters().get()), "{}");
}

// Three adapter runs with codes 3, 1 and 0 last 0.25 × (code + 1) s: 1.0, 0.5 and 0.25 s.
// Durations and codes are kept in run order, so index 0 reads 1000 ms and index 2 reads 250 ms.
TEST_F(AKStatisticsTest, MediatedNetworksDurationsAndExitCodes) {
    rt::Ref<AKSlotStatistics> stats = slotStats();
    EXPECT_FALSE(stats->adapterExitCodesParameter());
    for (int code : {3, 1, 0}) {
        stats->startTimingAdapter();
        clock_.advance(0.25 * (code + 1));
        stats->endTimingAdapterWithExitCode(code);
    }
    EXPECT_EQ(stats->adapterExitCodesParameter()->utf8(), "3,1,0");
    rt::Ref<NSArray> durations = stats->statistics()->arrayForKey("adapter_duration"_ns);
    ASSERT_EQ(durations->count(), 3u);
    EXPECT_NEAR(static_cast<NSString*>(durations->objectAtIndex(0))->doubleValue(), 1000, 1);
    EXPECT_NEAR(static_cast<NSString*>(durations->objectAtIndex(2))->doubleValue(), 250, 1);
    // A reset clears both lists, and both getters return null instead of empty values.
    stats->resetTimingAdapters();
    EXPECT_FALSE(stats->adapterExitCodesParameter());
    EXPECT_FALSE(stats->adapterDurationsParameter());
}

// Covers the store on its own: typed setters and getters, running totals, array appends, and
// saving to and loading from user defaults.
TEST_F(AKStatisticsTest, StoreKindsCountersAndPersistence) {
    rt::Ref<AKStatisticsCore> store = AKStatisticsCore::alloc()->init();
    // addValueNumberForKey returns the new total: 5, then 5 + (-2) = 3.
    EXPECT_EQ(store->addValueNumberForKey(5, "n"_ns), 5);
    EXPECT_EQ(store->addValueNumberForKey(-2, "n"_ns), 3);
    store->setNumberForKey(nullptr, "n"_ns);
    store->setObjectForKeyMatchingClass(NSNumber::numberWithInt(9).get(), "s"_ns, NSString::staticClass());
    EXPECT_FALSE(store->objectForKey("s"_ns)) << "a value of another class leaves the store as it was";
    store->setStringForKey(NSString::with("t").get(), "s"_ns);
    // A typed getter returns null when the stored value is of another class, here a string read as
    // a number.
    EXPECT_FALSE(store->numberForKey("s"_ns));
    store->appendValueArrayForKey(NSString::with("a").get(), "list"_ns);
    store->appendValueArrayForKey(NSString::with("b").get(), "list"_ns);
    // Appending to a key that holds a non-array leaves that key as it was, and a null value is
    // never appended.
    store->appendValueArrayForKey(NSString::with("c").get(), "s"_ns);
    store->appendValueArrayForKey(nullptr, "list"_ns);
    EXPECT_EQ(renderAdValue(store->arrayForKey("list"_ns)), R"(["a","b"])");
    EXPECT_EQ(renderAdValue(store->objectForKey("s"_ns)), "\"t\"");

    // Keys named as transient are left out of what synchronize() writes.
    store->setTransientStats(NSArray::with({"n"}).get());
    store->setIdentifier("first"_ns);
    // The defaults key is fixed by the first identifier, so it stays "adkit_stats_first".
    store->setIdentifier("second"_ns);
    store->synchronize();
    NSUserDefaults* defaults = NSUserDefaults::standardUserDefaults();
    EXPECT_FALSE(defaults->objectForKey("adkit_stats_second"_ns)) << "the key is formed once";
    EXPECT_EQ(renderAdValue(defaults->objectForKey("adkit_stats_first"_ns).get()), R"({"s":"t","list":["a","b"]})");

    // A second store reads the saved values when given the same identifier. Values set before that
    // stay unless the saved form holds the key.
    rt::Ref<AKStatisticsCore> later = AKStatisticsCore::alloc()->init();
    later->setNumberForKey(NSNumber::numberWithInt(7).get(), "n"_ns);
    later->setTransientStats(NSArray::with({"list"}).get());
    later->setIdentifier("first"_ns);
    EXPECT_EQ(renderAdValue(later->objectForKey("s"_ns)), "\"t\"");
    // "list" is in the saved form, but this store marks it transient, so it is not loaded.
    EXPECT_FALSE(later->objectForKey("list"_ns));
    // "n" was never saved, so the 7 set before loading survives.
    EXPECT_EQ(renderAdValue(later->objectForKey("n"_ns)), "7");

    later->setDateForKey(NSDate::dateWithTimeIntervalSinceReferenceDate(60).get(), "when"_ns);
    later->setDictionaryForKey(NSDictionary::with({{"k", 1}}).get(), "map"_ns);
    EXPECT_EQ(later->dateForKey("when"_ns)->timeIntervalSinceReferenceDate(), 60);
    EXPECT_EQ(renderAdValue(later->dictionaryForKey("map"_ns)), R"({"k":1})");
    // Asking for a dictionary under a key that holds a date gives null.
    EXPECT_FALSE(later->dictionaryForKey("when"_ns));
    later->removeAllObjects();
    EXPECT_FALSE(later->objectForKey("s"_ns));
}

// The shared object saves scenario counters under "adkit_stats_shared" but keeps the request count
// only in memory.
TEST_F(AKStatisticsTest, SharedStatisticsKeepWhatOutlivesTheProcess) {
    AKSharedStatistics* shared = AKSharedStatistics::sharedInstance();
    shared->incrementParameterCount("bas_on"_ns);
    shared->incrementAdRequestCount();
    // setSeqNum(41) sets the sequence, so the next increment returns "42" and seqNum() then reads
    // 42.
    shared->setSeqNum(41);
    EXPECT_EQ(shared->incrementAndReturnSequenceNumberAsString()->utf8(), "42");
    EXPECT_EQ(shared->seqNum(), 42u);
    shared->synchronize();
    rt::Ref<NSDictionary> kept = NSUserDefaults::standardUserDefaults()->dictionaryForKey("adkit_stats_shared"_ns);
    ASSERT_TRUE(kept);
    EXPECT_EQ(renderAdValue(kept->objectForKey("bas_on"_ns)), "1");
    EXPECT_FALSE(kept->objectForKey("preqs"_ns)) << "the request count belongs to the process";

    rt::Ref<AKSlotStatistics> slot = slotStats();
    slot->setAppOpenInterstitialNoFill();
    EXPECT_EQ(slot->valueForParameter("aoi_nofill"_ns), 1u);
    // Resetting a flag removes its key from the store rather than storing 0.
    slot->resetFlagWithParameterName("aoi_nofill"_ns);
    EXPECT_FALSE(slot->statistics()->objectForKey("aoi_nofill"_ns));
    EXPECT_TRUE(slot->identifier()->equals("unit-1"));
}

}  // namespace
