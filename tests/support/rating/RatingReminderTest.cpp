/*
 * Tests RatingReminder through its static entry points: appLaunched, appEnteredForeground and
 * userDidSignificantEvent. Their counting runs on the reminder's counting queue and can lead to
 * work on the main queue, so each check calls settle() before reading state. The fixture pins the
 * bundle version and name and installs a network provider with a working default route. A
 * ManualClock moves NSDate, so day thresholds can be crossed exactly. Results are read back from
 * the user-defaults keys the reminder writes, from UIAlertView::shownAlerts() and from the URLs
 * the application opened.
 */
#include "support/rating/RatingReminder.h"

#include "NetworkFixtures.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Seconds in one day (24 × 60 × 60). Every threshold below is a multiple of it, for example 31 ×
// 86400 for "more than thirty days".
constexpr double kReminderDay = 86400;

// A network state that cannot be read.
class UnreadableNetwork : public NetworkStateProvider {
public:
    // An empty optional stands for a state read that fails. The "unreadable" case expects this to
    // count as not connected.
    std::optional<NetworkState> copyState() const override { return std::nullopt; }
};

NetworkState internetOver(NetworkLink link) {
    NetworkState s;
    s.links = {tn_test::loopbackLink(), link};
    s.addresses = {tn_test::address(1, "127.0.0.1", 8), tn_test::address(link.index, "10.0.0.5", 24)};
    s.routes = {tn_test::route("0.0.0.0", 0, link.index, "10.0.0.1"), tn_test::route("10.0.0.0", 24, link.index)};
    return s;
}

class RatingReminderTest : public testing::Test {
protected:
    // Starts every test on version 1.0, with an ethernet link that has a default route. The
    // reminder then sees a reachable network unless a test swaps the provider.
    void SetUp() override {
        setVersion("1.0");
        NetworkStateProvider::setDefaultProvider(NetworkStateProvider::fixed(internetOver(tn_test::ethernetLink())));
    }
    void TearDown() override {
        // Settling first lets queued counting and main-queue work finish, so any alert it raises
        // is in shownAlerts. Each alert is then dismissed with index -1, which means no button,
        // before the saved provider goes back.
        settle();
        for (const auto& alert : UIAlertView::shownAlerts()) alert->dismissWithClickedButtonIndexAnimated(-1, false);
        NetworkStateProvider::setDefaultProvider(previousProvider);
    }
    // Copies the current settings before changing them, so other fields such as appStoreId
    // survive. The bundle name is what the alert title in ThirtyDaysAndFourUses is checked
    // against.
    static void setVersion(const std::string& version) {
        tn::Settings s = tn::Configuration::current();
        s.bundleVersion = version;
        s.bundleName = "Тунорин";
        tn::Configuration::set(s);
    }
    // Waits for the counting queued so far, then lets the main queue run what it was given.
    static void settle() {
        // The main queue is serial. The marker posted next therefore runs only after the blocks
        // already queued there, and the loop exits once it has run.
        dispatch_sync(RatingReminder::countingQueue(), [] {});
        bool drained = false;
        dispatch_async(dispatch_get_main_queue(), [&] { drained = true; });
        tn_test::runMainLoopUntil([&] { return drained; });
    }
    static NSUserDefaults* defaults() { return NSUserDefaults::standardUserDefaults(); }
    static UIAlertView* shownAlert() {
        auto alerts = UIAlertView::shownAlerts();
        return alerts.empty() ? nullptr : alerts.back().get();
    }
    // Follows clock.advance, so a date written as now() can later be compared exactly with a newer
    // now().
    double now() const { return NSDate::date()->timeIntervalSince1970(); }

    tn::ScopedConfiguration sandbox;
    tn_test::ManualClock clock;
    // Initialised at construction, before SetUp installs the test provider. This lets TearDown
    // restore the one that was there before.
    std::shared_ptr<NetworkStateProvider> previousProvider = NetworkStateProvider::defaultProvider();
};

}  // namespace

// In each pass, the launch and event first record the current version. Then "declined" and a
// reminder date are set, and the version is bumped. A use must then reset the record with
// first-use date now and use count 1. An event must reset it with first-use date 0 and event count
// 1. Either way, "declined", "rated" and the reminder date are cleared.
TEST_F(RatingReminderTest, ANewVersionStartsByAUseOrByAnEvent) {
    for (bool byEvent : {false, true}) {
        RatingReminder::appLaunched(false);
        RatingReminder::userDidSignificantEvent(false);
        settle();
        defaults()->setBoolForKey(true, kRatingReminderDeclinedToRate);
        defaults()->setDoubleForKey(now(), kRatingReminderReminderRequestDate);
        setVersion(byEvent ? "3.0" : "2.0");
        clock.advance(kReminderDay);
        if (byEvent) RatingReminder::userDidSignificantEvent(false);
        else RatingReminder::appLaunched(false);
        settle();
        EXPECT_EQ(defaults()->stringForKey(kRatingReminderCurrentVersion)->utf8(), byEvent ? "3.0" : "2.0");
        EXPECT_EQ(defaults()->doubleForKey(kRatingReminderFirstUseDate), byEvent ? 0 : now()) << byEvent;
        EXPECT_EQ(defaults()->integerForKey(kRatingReminderUseCount), byEvent ? 0 : 1) << byEvent;
        EXPECT_EQ(defaults()->integerForKey(kRatingReminderSignificantEventCount), byEvent ? 1 : 0) << byEvent;
        EXPECT_FALSE(defaults()->boolForKey(kRatingReminderDeclinedToRate)) << byEvent;
        EXPECT_FALSE(defaults()->boolForKey(kRatingReminderRatedCurrentVersion)) << byEvent;
        EXPECT_EQ(defaults()->doubleForKey(kRatingReminderReminderRequestDate), 0) << byEvent;
    }
    // After an event started the version, the first use sets the date.
    RatingReminder::appLaunched(false);
    settle();
    EXPECT_EQ(defaults()->doubleForKey(kRatingReminderFirstUseDate), now());
    EXPECT_EQ(defaults()->integerForKey(kRatingReminderUseCount), 1);
}

// Three launches, then one more after 31 days, makes four uses over more than thirty days. The
// conditions are met, but appLaunched(false) must not prompt.
TEST_F(RatingReminderTest, ThirtyDaysAndFourUses) {
    for (int i = 0; i < 3; ++i) RatingReminder::appLaunched(false);
    settle();
    clock.advance(31 * kReminderDay);
    RatingReminder::appLaunched(false);  // the fourth use, not allowed to prompt
    settle();
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_TRUE(RatingReminder::sharedInstance()->ratingConditionsHaveBeenMet());

    // Thirty days not yet over for a fresh version: no alert even with the uses.
    setVersion("1.1");
    // The new version 1.1 restarts the record. Its first use is now, so five uses are not yet
    // enough without the days.
    for (int i = 0; i < 5; ++i) RatingReminder::appLaunched(true);
    settle();
    EXPECT_EQ(shownAlert(), nullptr);
    // 29.9 days is still under thirty: no alert. The following 0.2 days brings it to 30.1, which
    // crosses the threshold.
    clock.advance(29.9 * kReminderDay);
    RatingReminder::appEnteredForeground(true);
    settle();
    EXPECT_EQ(shownAlert(), nullptr);
    clock.advance(0.2 * kReminderDay);
    RatingReminder::appEnteredForeground(true);
    settle();
    UIAlertView* alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    // The title and button texts embed the bundle name set by setVersion.
    EXPECT_EQ(alert->title(), "Оцени Тунорин");
    EXPECT_EQ(alert->message(), "Вам понравилось слушать музыку через Тунорин? Тогда оцените его! Это очень быстро");
    ASSERT_EQ(alert->numberOfButtons(), 3);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Не, не надо");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "Оценить Тунорин");
    EXPECT_EQ(alert->buttonTitleAtIndex(2), "Оценить позже");
    EXPECT_EQ(RatingReminder::sharedInstance()->ratingAlert(), alert);
}

// Each case clears the three answer keys and shows the alert directly. Index 0 declines, 1 rates
// and opens one URL, 2 stores now as the reminder date, and -1 is a resign-active notification
// that answers nothing.
TEST_F(RatingReminderTest, TheThreeButtonsAndHiding) {
    tn::Settings s = tn::Configuration::current();
    s.appStoreId = "3000000000";
    tn::Configuration::set(s);
    RatingReminder* reminder = RatingReminder::sharedInstance();
    struct Case {
        NSInteger index;  // -1: hidden by the program
        bool declined, rated, reminded;
    } cases[] = {{0, true, false, false}, {1, false, true, false}, {2, false, false, true}, {-1, false, false, false}};
    for (const auto& c : cases) {
        defaults()->setBoolForKey(false, kRatingReminderDeclinedToRate);
        defaults()->setBoolForKey(false, kRatingReminderRatedCurrentVersion);
        defaults()->setDoubleForKey(0, kRatingReminderReminderRequestDate);
        // The count is taken before the alert, so a "rate" answer must add exactly one URL and the
        // others none.
        const size_t opened = UIApplication::sharedApplication()->openedURLs().size();
        reminder->showRatingAlert();
        UIAlertView* alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        if (c.index >= 0) {
            ASSERT_TRUE(alert->raiseButtonTap(c.index));
        } else {
            // Leaving the foreground takes the alert away without an answer.
            NSNotificationCenter::defaultCenter()->postNotificationNameObject(UIApplicationWillResignActiveNotification,
                                                                              UIApplication::sharedApplication());
            EXPECT_FALSE(alert->isVisible());
        }
        // The answer's effects are awaited on the main loop until the alert leaves shownAlerts,
        // and only then are the defaults read.
        ASSERT_TRUE(tn_test::runMainLoopUntil([] { return UIAlertView::shownAlerts().empty(); }));
        EXPECT_EQ(defaults()->boolForKey(kRatingReminderDeclinedToRate), c.declined) << c.index;
        EXPECT_EQ(defaults()->boolForKey(kRatingReminderRatedCurrentVersion), c.rated) << c.index;
        EXPECT_EQ(defaults()->doubleForKey(kRatingReminderReminderRequestDate), c.reminded ? now() : 0) << c.index;
        const auto& urls = UIApplication::sharedApplication()->openedURLs();
        ASSERT_EQ(urls.size(), opened + (c.rated ? 1 : 0)) << c.index;
        if (c.rated) {
            // The review URL carries the appStoreId set at the start of this test.
            EXPECT_EQ(urls.back()->absoluteString()->utf8(),
                      "https://store.tunorin.invalid/WebObjects/MZStore.woa/wa/"
                      "viewContentsUserReviews?type=Purple+Software&id=3000000000");
        }
    }

    // "Later" holds the next prompt back a day.
    for (int i = 0; i < 4; ++i) RatingReminder::appLaunched(false);
    settle();
    // First use is backdated 31 days after four uses, so only the reminder date (now) can block.
    // It blocks at first and stops blocking after one day.
    defaults()->setDoubleForKey(now() - 31 * kReminderDay, kRatingReminderFirstUseDate);
    defaults()->setDoubleForKey(now(), kRatingReminderReminderRequestDate);
    EXPECT_FALSE(reminder->ratingConditionsHaveBeenMet());
    clock.advance(kReminderDay);
    EXPECT_TRUE(reminder->ratingConditionsHaveBeenMet());
}

// The flag table: nullopt and 0 are not connected, and Reachable alone is. ConnectionRequired
// makes a flag set not connected unless TransientConnection is also present. TransientConnection
// without Reachable counts as connected, and IsWWAN does not change the answer.
TEST_F(RatingReminderTest, ConnectedOnlyByTheInternetsFlags) {
    using F = std::optional<SCNetworkReachabilityFlags>;
    struct FlagCase {
        F flags;
        bool connected;
    } flagCases[] = {
        {std::nullopt, false},
        {0, false},
        {kSCNetworkReachabilityFlagsReachable, true},
        {kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsConnectionRequired, false},
        {kSCNetworkReachabilityFlagsConnectionRequired, false},
        {kSCNetworkReachabilityFlagsTransientConnection, true},
        {kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsTransientConnection |
             kSCNetworkReachabilityFlagsConnectionRequired,
         true},
        {kSCNetworkReachabilityFlagsIsWWAN | kSCNetworkReachabilityFlagsReachable, true},
    };
    // 99 marks the nullopt case in failure messages, since it has no flag value to print.
    for (const auto& c : flagCases) EXPECT_EQ(RatingReminder::connectedWithFlags(c.flags), c.connected) << (c.flags ? *c.flags : 99);

    // The same through the network layer, with states of the test's making.
    struct StateCase {
        const char* name;
        std::shared_ptr<NetworkStateProvider> provider;
        bool connected;
    } states[] = {
        {"ethernet", NetworkStateProvider::fixed(internetOver(tn_test::ethernetLink())), true},
        {"modem", NetworkStateProvider::fixed(internetOver(tn_test::wwanLink())), true},
        {"cable out", NetworkStateProvider::fixed(internetOver(tn_test::ethernetLink(IFF_UP | IFF_BROADCAST))), false},
        {"no default route", NetworkStateProvider::fixed(NetworkState{{tn_test::loopbackLink()}, {}, {}}), false},
        {"unreadable", std::make_shared<UnreadableNetwork>(), false},
    };
    for (const auto& c : states) {
        // Each case replaces the default provider. TearDown puts back the one saved at
        // construction.
        NetworkStateProvider::setDefaultProvider(c.provider);
        EXPECT_EQ(RatingReminder::sharedInstance()->connectedToNetwork(), c.connected) << c.name;
    }
}

// The first launch records the version, so no reset can clear counts mid-run. Eight threads × 25
// rounds give 200 events and 200 foreground entries, and each foreground entry must add one use.
TEST_F(RatingReminderTest, CountsFromManyThreadsAreNeverLost) {
    RatingReminder::appLaunched(false);
    settle();
    const NSInteger usesBefore = defaults()->integerForKey(kRatingReminderUseCount);
    const NSInteger eventsBefore = defaults()->integerForKey(kRatingReminderSignificantEventCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 25; ++i) {
                RatingReminder::userDidSignificantEvent(false);
                RatingReminder::appEnteredForeground(false);
            }
        });
    }
    // Joining, then settling, makes sure every increment queued on the counting queue has run
    // before the totals are read.
    for (auto& thread : threads) thread.join();
    settle();
    EXPECT_EQ(defaults()->integerForKey(kRatingReminderUseCount), usesBefore + 200);
    EXPECT_EQ(defaults()->integerForKey(kRatingReminderSignificantEventCount), eventsBefore + 200);
}
