/*
 * Exercises AKTiming, a named start and end pair read against the clock that the fixture's
 * ManualClock drives, and AKTimingManager, which holds timings by category and saves them to user
 * defaults under a key formed from its identifier. Saved timings return through the dictionary
 * form, so odd start and end pairs are fed through that path to check how they read. A second
 * manager given the same identifier sees what the first one saved, and transient categories are
 * kept out of the save. A last test checks AKNumberUtilities' float text and MD5 digest.
 */
#include "ads/util/AKTiming.h"
#include "ads/util/AKTimingManager.h"

#include "ads/AdsTesting.h"
#include "ads/util/AKNumberUtilities.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIApplication.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Returns a timing that has not been started, so it reads 0 ms until start().
rt::Ref<AKTiming> timing(const char* category) { return AKTiming::alloc()->initWithCategory(NSString::with(category).get()); }

class AKTimingTest : public testing::Test {
protected:
    // A default configuration for the test's scope; no settings are changed.
    tn::ScopedConfiguration config_;
    tn_test::ManualClock clock_;
};

// A plain timing reads the time elapsed so far while it runs. An explicit-end timing reads 0 until
// end() and then stays fixed at end minus start.
TEST_F(AKTimingTest, RunningEndedAndIdleReadings) {
    rt::Ref<AKTiming> open = timing("ptime");
    rt::Ref<AKTiming> explicitEnd = timing("prl");
    explicitEnd->setExplicitEnd(true);
    EXPECT_EQ(open->elapsedMilliseconds(), 0u);
    open->start();
    explicitEnd->start();
    EXPECT_TRUE(open->isActive());
    clock_.advance(1.25);
    EXPECT_NEAR(open->elapsedMilliseconds(), 1250, 1);
    EXPECT_EQ(explicitEnd->elapsedMilliseconds(), 0u);
    explicitEnd->end();
    EXPECT_FALSE(explicitEnd->isActive());
    clock_.advance(2);
    // Frozen at end(): 1.25 s elapsed, and the later 2 s are not counted.
    EXPECT_NEAR(explicitEnd->elapsedMilliseconds(), 1250, 1);
    EXPECT_EQ(explicitEnd->elapsedMillisecondsString()->utf8(), std::to_string(explicitEnd->elapsedMilliseconds()));
    // The open timing never ended, so it counts both advances: 1.25 + 2 = 3.25 s.
    EXPECT_NEAR(open->elapsedMilliseconds(), 3250, 1);
    open->reset();
    EXPECT_EQ(open->elapsedMilliseconds(), 0u);

    // Ending a timing that was never started stamps nothing: both stamps stay 0 and it is not
    // active.
    rt::Ref<AKTiming> never = timing("ppcl");
    never->end();
    EXPECT_EQ(never->startSeconds(), 0);
    EXPECT_EQ(never->endSeconds(), 0);
    EXPECT_FALSE(never->isActive());
    // A timing needs a category, so a null one makes init fail.
    EXPECT_FALSE(AKTiming::alloc()->initWithCategory(nullptr));
}

TEST_F(AKTimingTest, TimingsRestoredAfterTheClockRestarted) {
    // Starts and ends are given as offsets from the current counter reading, so each case is fixed
    // against the live clock.
    double now = AKTiming::counter();
    struct Case {
        const char* name;
        double start, end;
        bool explicitEnd;
        unsigned expected;
    } cases[] = {
        // The end was stamped before the start: it reads as still running.
        {"EndBeforeStart", now - 4, now - 10, false, 4000},
        {"EndBeforeStartExplicit", now - 4, now - 10, true, 0},
        // A start ahead of the clock, as after a reboot: nothing known has passed.
        {"StartAheadOfClock", now + 100, 0, false, 0},
        {"LongerThanAnInt", 1, 1 + 3'000'000, false, 3'000'000'000u},
    };
    // Each case is rebuilt from the dictionary form, the path saved timings take, and then read.
    for (const Case& c : cases) {
        auto form = NSDictionary::with({{"category", "pcl"}, {"start", c.start}, {"end", c.end}});
        rt::Ref<AKTiming> t = AKTiming::alloc()->initWithDictionaryRepresentation(form.get());
        ASSERT_TRUE(t) << c.name;
        t->setExplicitEnd(c.explicitEnd);
        // Differences of clock readings carry rounding in the last digit.
        EXPECT_NEAR(t->elapsedMilliseconds(), c.expected, 1.0) << c.name;
        EXPECT_EQ(t->elapsedMillisecondsString()->utf8(), std::to_string(t->elapsedMilliseconds())) << c.name;
    }
    // A dictionary without a "category" cannot make a timing.
    EXPECT_FALSE(AKTiming::alloc()->initWithDictionaryRepresentation(NSDictionary::with({{"start", 1.0}}).get()));
}

// Values attached to a timing are copied with it, and a later removal on the original does not
// reach the copy.
TEST_F(AKTimingTest, ValuesDictionaryFormAndCopy) {
    rt::Ref<AKTiming> t = timing("pcl");
    t->start();
    clock_.advance(0.5);
    t->end();
    t->setValueForKey(NSString::with("a/b").get(), "pit"_ns);
    // A null value is ignored rather than stored, so only "pit" is in the dictionary.
    t->setValueForKey(nullptr, "ignored"_ns);
    EXPECT_EQ(tn_test::renderAdValue(t->keysAndValues().get()), R"({"pit":"a/b"})");
    rt::Ref<AKTiming> copy = rt::static_ref_cast<AKTiming>(t->copy());
    EXPECT_TRUE(copy->category()->equals("pcl"));
    EXPECT_EQ(copy->startSeconds(), t->startSeconds());
    EXPECT_NEAR(copy->elapsedMilliseconds(), 500, 1);
    EXPECT_TRUE(rt::as<NSString>(copy->valueForKey("pit"_ns))->equals("a/b"));
    t->removeValueForKey("pit"_ns);
    EXPECT_EQ(tn_test::renderAdValue(t->keysAndValues().get()), "{}");
    EXPECT_TRUE(copy->valueForKey("pit"_ns));
    EXPECT_NE(t->description().find("AKTiming ("), std::string::npos);
}

// Returns the category keys saved under a defaults key, or an empty list when nothing is saved
// there.
std::vector<std::string> keptCategories(const char* key) {
    rt::Ref<NSDictionary> kept = NSUserDefaults::standardUserDefaults()->dictionaryForKey(NSString::with(key).get());
    std::vector<std::string> names;
    if (kept)
        for (auto [k, v] : *kept) names.push_back(k->description());
    return names;
}

// A manager without an identifier has no defaults key, so synchronize() writes nothing under the
// "adkit_timing_" prefix.
TEST_F(AKTimingTest, ManagerKeepsTimingsUnderItsIdentifier) {
    {
        rt::Ref<AKTimingManager> anonymous = AKTimingManager::alloc()->init();
        anonymous->addTimingWithCategory("prl"_ns)->start();
        anonymous->synchronize();
        EXPECT_FALSE(anonymous->userDefaultsKey());
    }
    rt::Ref<NSArray> keys = NSUserDefaults::standardUserDefaults()->dictionaryRepresentation()->allKeys();
    for (NSObject* key : *keys)
        EXPECT_FALSE(key->description().starts_with("adkit_timing_")) << key->description();

    rt::Ref<AKTimingManager> manager = AKTimingManager::alloc()->init();
    // Transient categories are set before the identifier so they apply to the save and the load
    // that it triggers.
    manager->setTransientTimings(NSArray::with({"ptime"}).get());
    manager->setIdentifier("slot-1"_ns);
    EXPECT_TRUE(manager->userDefaultsKey()->equals("adkit_timing_slot-1"));
    manager->addTimingWithCategory("ptime"_ns)->start();
    manager->addTimingWithCategory("prl"_ns)->start();
    clock_.advance(0.75);
    manager->timingForCategory("prl"_ns)->end();
    manager->synchronize();
    // "ptime" is transient and left out, so "prl" is the only saved category.
    EXPECT_EQ(keptCategories("adkit_timing_slot-1"), (std::vector<std::string>{"prl"}));

    // A later process: the kept timing comes back, a kept transient entry removes the live one,
    // and an entry that is no timing is skipped.
    rt::Ref<NSMutableDictionary> kept =
        NSUserDefaults::standardUserDefaults()->dictionaryForKey("adkit_timing_slot-1"_ns)->mutableDictionaryCopy();
    kept->setObjectForKey(NSDictionary::with({{"category", "ptime"}, {"start", 1.0}, {"end", 2.0}}).get(), "ptime"_ns);
    kept->setObjectForKey(NSString::with("garbage").get(), "pcl"_ns);
    NSUserDefaults::standardUserDefaults()->setObjectForKey(kept.get(), "adkit_timing_slot-1"_ns);
    rt::Ref<AKTimingManager> later = AKTimingManager::alloc()->init();
    later->setTransientTimings(NSArray::with({"ptime"}).get());
    later->addTimingWithCategory("ptime"_ns)->start();
    // Setting the identifier loads the saved timings. A saved entry for a transient category
    // removes the live timing of that name, and the non-dictionary "pcl" entry makes no timing.
    later->setIdentifier("slot-1"_ns);
    EXPECT_FALSE(later->timingForCategory("ptime"_ns));
    EXPECT_FALSE(later->timingForCategory("pcl"_ns));
    ASSERT_TRUE(later->timingForCategory("prl"_ns));
    // The restored "prl" keeps its saved stamps and still reads the 0.75 s measured by the earlier
    // manager.
    EXPECT_NEAR(later->timingForCategory("prl"_ns)->elapsedMilliseconds(), 750, 1);
    EXPECT_EQ(later->categories()->count(), 1u);

    later->addTimingWithCategory("pcl"_ns);
    later->addTimingWithCategory("ppcl"_ns);
    // A null timing is not added, so three timings remain.
    later->addTiming(nullptr);
    EXPECT_EQ(later->timings()->count(), 3u);
    later->removeTimingsForCategories(NSArray::with({"pcl", "prl"}).get());
    later->removeTiming(later->timingForCategory("ppcl"_ns));
    EXPECT_EQ(later->timings()->count(), 0u);
}

// Starting a timing does not save it. The terminate notification makes the manager write its
// timings.
TEST_F(AKTimingTest, ManagerSavesWhenTheApplicationTerminates) {
    rt::Ref<AKTimingManager> manager = AKTimingManager::alloc()->init();
    manager->setIdentifier("slot-2"_ns);
    manager->addTimingWithCategory("plpl"_ns)->start();
    EXPECT_TRUE(keptCategories("adkit_timing_slot-2").empty());
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(UIApplicationWillTerminateNotification, nullptr);
    EXPECT_EQ(keptCategories("adkit_timing_slot-2"), (std::vector<std::string>{"plpl"}));
    manager->removeAllTimings();
    manager = nullptr;
    // After all timings are removed and the manager is released, nothing stays saved under its
    // key.
    EXPECT_TRUE(keptCategories("adkit_timing_slot-2").empty()) << "a manager saves as it goes";
}

// stringWithFloat gives the shortest text: whole values have no decimal point, and fractions keep
// only the digits they need.
TEST(AKNumberUtilitiesTest, ShortestFloatTextAndDigest) {
    struct Case {
        float value;
        const char* text;
    } cases[] = {{1.5f, "1.5"}, {2.0f, "2"}, {0.125f, "0.125"}, {10.0f, "10"}, {320.5f, "320.5"}, {0.0f, "0"}, {-3.25f, "-3.25"}};
    for (const Case& c : cases) EXPECT_EQ(AKNumberUtilities::stringWithFloat(c.value)->utf8(), c.text) << c.value;
    // RFC 1321's test suite.
    EXPECT_EQ(AKNumberUtilities::md5OfString(NSString::string().get())->utf8(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(AKNumberUtilities::md5OfString("abc"_ns)->utf8(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(AKNumberUtilities::md5OfString("message digest"_ns)->utf8(), "f96b697d7cb7938d525a2f31aaf161d0");
    // A null string gives no digest; the empty string gives the digest checked above.
    EXPECT_FALSE(AKNumberUtilities::md5OfString(nullptr));
}

}  // namespace
