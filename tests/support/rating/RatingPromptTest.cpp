/*
 * Drives the rating prompt through application notifications and a local HTTP server. It covers
 * when to prompt, counters that start afresh with a new version, the disabled mode, the alert's
 * buttons and what each answer records, the delegate's veto and failed-probe callback, and handing
 * the store page to the desktop opener. Each test gets a fresh server and prompt from the fixture,
 * with the maker base pointed at that server, which the prompt contacts before it shows an alert.
 * Tests post launch or foreground notifications, then spin the main loop until an alert, callback
 * or file appears, bounded by kNetworkWait.
 */
#include "support/rating/RatingPrompt.h"
#include "support/rating/RatingStore.h"

#include "localserver/RefusedPort.h"
#include "mockvk/Server.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/DesktopOpener.h"
#include "platform/uikit/UIApplication.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// One day in seconds, used to turn the tables' day counts into date offsets and to move the manual
// clock.
constexpr double kPromptDay = 86400;
// Upper bound handed to runMainLoopUntil while the prompt's request to the server is awaited.
constexpr double kNetworkWait = 30;

// The prompt's delegate: may veto, and hears a failed probe.
class PromptListener : public NSObject {
    TN_DECLARE_CLASS(PromptListener, NSObject)
public:
    // Counts every question, so a test can tell whether the prompt got as far as asking, and
    // answers with allow.
    bool shouldPrompt() {
        ++asked;
        return allow;
    }
    // Keeps each error reported for a failed request, in order of arrival.
    void couldNotConnect(NSError* error) { failures.emplace_back(error); }
    int asked = 0;
    bool allow = true;
    std::vector<rt::Ref<NSError>> failures;
};

class RatingPromptTest : public testing::Test {
protected:
    // Without TLS and without seeded content, the server only has to answer. The thresholds of 30
    // uses and 10 events set here are the ones the decision table crosses.
    void SetUp() override {
        mockvk::ServerOptions options;
        options.tls = false;
        options.seed = false;
        server = std::make_unique<mockvk::Server>(options);
        useMakerBase(server->baseUrl());
        prompt = RatingPrompt::alloc();
        prompt->init();
        prompt->setApplicationVersion("1.0");
        prompt->setApplicationName("Тунорин");
        prompt->setUsesUntilPrompt(30);
        prompt->setEventsUntilPrompt(10);
    }
    // Alerts still on screen are dismissed with index -1 so none carries into the next test, and
    // the open-URL handler that one test installs is removed. The prompt is released before the
    // server.
    void TearDown() override {
        for (const auto& alert : UIAlertView::shownAlerts()) alert->dismissWithClickedButtonIndexAnimated(-1, false);
        UIApplication::sharedApplication()->setOpenURLHandler(nullptr);
        prompt = nullptr;
        server.reset();
    }
    // Reads the whole current settings, changes only makerBase and writes them back, so the other
    // settings stay as they are.
    void useMakerBase(const std::string& base) {
        tn::Settings s = tn::Configuration::current();
        s.makerBase = base;
        tn::Configuration::set(s);
    }
    // A negative interval from now: 9.9 days is 855360 seconds before the clock's present.
    static rt::Ref<NSDate> daysAgo(double days) { return NSDate::dateWithTimeIntervalSinceNow(-days * kPromptDay); }
    static void post(NSString* name) {
        NSNotificationCenter::defaultCenter()->postNotificationNameObject(name, UIApplication::sharedApplication());
    }
    // Returns the most recently shown alert, or null when none is up.
    static UIAlertView* shownAlert() {
        auto alerts = UIAlertView::shownAlerts();
        return alerts.empty() ? nullptr : alerts.back().get();
    }
    // Gives the last address the application was asked to open, or an empty string.
    std::string lastOpened() const {
        const auto& opened = UIApplication::sharedApplication()->openedURLs();
        return opened.empty() ? "" : opened.back()->absoluteString()->utf8();
    }
    // Shows the alert the way a launch does once everything allows it.
    UIAlertView* promptNow() {
        // Debug forces the decision past counters, dates and answers. It is turned off again once
        // the alert appears, so later checks see the real rules; a timeout returns null.
        prompt->setDebug(true);
        post(UIApplicationDidFinishLaunchingNotification);
        if (!tn_test::runMainLoopUntil([] { return shownAlert() != nullptr; }, kNetworkWait)) return nullptr;
        prompt->setDebug(false);
        return shownAlert();
    }

    // Declared first, so it is built before and destroyed after every other fixture member.
    tn::ScopedConfiguration sandbox;
    // Lets a test move time forward with advance, and the prompt's dates follow it.
    tn_test::ManualClock clock;
    std::unique_ptr<mockvk::Server> server;
    rt::Ref<RatingPrompt> prompt;
};

}  // namespace

// Registers the listener's two methods under the delegate's selectors; this is how the prompt
// finds and calls them.
TN_DEFINE_CLASS(PromptListener) {
    b.method<&PromptListener::shouldPrompt>(RatingPromptDelegate::RatingPromptShouldShouldPromptForRating);
    b.method<&PromptListener::couldNotConnect>(RatingPromptDelegate::RatingPromptCouldNotConnectToAppStore);
}

// The rows share one prompt, and each sets all seven inputs, so no row depends on an earlier one.
// A first use 9.9 days ago is too early, but 10.1 is enough. 30 uses or 10 events alone suffice,
// while 29 and 9 do not. A reminder 0.9 days ago blocks and 1.1 does not. A decline or a rating
// blocks, and debug prompts with nothing met.
TEST_F(RatingPromptTest, TheDecision) {
    struct Case {
        const char* name;
        std::optional<double> firstUsedDaysAgo;
        NSInteger uses, events;
        std::optional<double> remindedDaysAgo;
        bool declined, rated, debug;
        bool prompts;
    } cases[] = {
        {"no first use", std::nullopt, 100, 100, std::nullopt, false, false, false, false},
        {"too early", 9.9, 100, 100, std::nullopt, false, false, false, false},
        {"uses reached", 10.1, 30, 0, std::nullopt, false, false, false, true},
        {"events reached", 10.1, 0, 10, std::nullopt, false, false, false, true},
        {"neither reached", 10.1, 29, 9, std::nullopt, false, false, false, false},
        {"reminded lately", 20, 30, 0, 0.9, false, false, false, false},
        {"reminded long ago", 20, 30, 0, 1.1, false, false, false, true},
        {"declined", 20, 30, 10, std::nullopt, true, false, false, false},
        {"rated", 20, 30, 10, std::nullopt, false, true, false, false},
        {"debug", std::nullopt, 0, 0, 0.1, true, true, true, true},
    };
    for (const auto& c : cases) {
        prompt->setFirstUsed(c.firstUsedDaysAgo ? daysAgo(*c.firstUsedDaysAgo).get() : nullptr);
        prompt->setUsesCount(c.uses);
        prompt->setEventCount(c.events);
        prompt->setLastReminded(c.remindedDaysAgo ? daysAgo(*c.remindedDaysAgo).get() : nullptr);
        prompt->setDeclinedThisVersion(c.declined);
        prompt->setRatedThisVersion(c.rated);
        prompt->setDebug(c.debug);
        EXPECT_EQ(prompt->shouldPromptForRating(), c.prompts) << c.name;
    }
    // A decline of another version does not count for this one.
    NSUserDefaults::standardUserDefaults()->setObjectForKey(NSString::with("0.9").get(), RatingPromptDeclinedVersionKey);
    EXPECT_FALSE(prompt->declinedThisVersion());
}

// The stored last version and the prompt both say 0.9 while the counters are filled. The version
// then moves to 1.0 before the launch is posted.
TEST_F(RatingPromptTest, ANewVersionStartsItsCountersAfresh) {
    NSUserDefaults* d = NSUserDefaults::standardUserDefaults();
    d->setObjectForKey(NSString::with("0.9").get(), RatingPromptLastVersionUsedKey);
    prompt->setApplicationVersion("0.9");
    prompt->setUsesCount(5);
    prompt->setEventCount(7);
    prompt->setLastReminded(daysAgo(3).get());
    prompt->setDeclinedThisVersion(true);
    prompt->setFirstUsed(daysAgo(40).get());
    prompt->setApplicationVersion("1.0");

    // The launch sees a version that differs from the stored one. It stores 1.0, counts this
    // launch as use 1, clears events and the reminder, and restarts first use at now.
    post(UIApplicationDidFinishLaunchingNotification);
    EXPECT_EQ(d->stringForKey(RatingPromptLastVersionUsedKey)->utf8(), "1.0");
    EXPECT_EQ(prompt->usesCount(), 1);
    EXPECT_EQ(prompt->eventCount(), 0);
    EXPECT_EQ(prompt->lastReminded(), nullptr);
    EXPECT_NEAR(prompt->firstUsed()->timeIntervalSinceNow(), 0, 1);
    EXPECT_EQ(d->stringForKey(RatingPromptDeclinedVersionKey)->utf8(), "0.9") << "the old answer stays, unmatched";
    EXPECT_FALSE(prompt->declinedThisVersion());

    // A day later, a launch and a foreground each add a use (1 + 2 = 3), and one logged event
    // makes 1. First use stays one day back, well short of the days the decision needs, so no
    // alert appears.
    clock.advance(kPromptDay);
    post(UIApplicationDidFinishLaunchingNotification);
    post(UIApplicationWillEnterForegroundNotification);
    prompt->logEvent(true);
    EXPECT_EQ(prompt->usesCount(), 3);
    EXPECT_EQ(prompt->eventCount(), 1);
    EXPECT_NEAR(prompt->firstUsed()->timeIntervalSinceNow(), -kPromptDay, 1) << "the first use of the version stays";
    EXPECT_EQ(shownAlert(), nullptr) << "no prompt before the days have passed";
}

// Debug would force a prompt, yet while disabled the launch and foreground still count two uses
// and the event counts once, and no alert appears.
TEST_F(RatingPromptTest, DisabledStillCountsAndNeverProbes) {
    prompt->setDisabled(true);
    prompt->setDebug(true);
    post(UIApplicationDidFinishLaunchingNotification);
    post(UIApplicationWillEnterForegroundNotification);
    prompt->logEvent(false);
    EXPECT_EQ(prompt->usesCount(), 2);
    EXPECT_EQ(prompt->eventCount(), 1);

    // Enabled again, the next use probes once and prompts: the disabled ones sent nothing.
    prompt->setDisabled(false);
    // Re-enabled, a single foreground brings the alert. The server saw exactly one request to '/',
    // so the disabled uses sent none, and this foreground is the third use.
    post(UIApplicationWillEnterForegroundNotification);
    ASSERT_TRUE(tn_test::runMainLoopUntil([] { return shownAlert() != nullptr; }, kNetworkWait));
    EXPECT_EQ(server->requests().count("/"), 1u);
    EXPECT_EQ(prompt->usesCount(), 3);
}

TEST_F(RatingPromptTest, TheAlertAndItsAnswers) {
    // An identifier above the signed 32-bit range checks that it is written unsigned in the store
    // address.
    prompt->setAppStoreID(3000000000u);
    // Any answer of the maker's site counts, an error status too.
    server->faults().add("/", localserver::Fault::status(404));
    // Button 0 declines, 1 rates and opens the store page, 2 sets the reminder, and a dismissal
    // with -1 records nothing.
    struct Case {
        NSInteger index;
        bool declined, rated, reminded;
    } cases[] = {{0, true, false, false}, {1, false, true, false}, {2, false, false, true}, {-1, false, false, false}};
    const std::string page =
        "https://store.tunorin.invalid/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=3000000000";
    for (const auto& c : cases) {
        // The answers are cleared before each round, so each row checks only what its own button
        // recorded.
        prompt->setDeclinedThisVersion(false);
        prompt->setRatedThisVersion(false);
        prompt->setLastReminded(nullptr);
        const size_t opened = UIApplication::sharedApplication()->openedURLs().size();
        UIAlertView* alert = promptNow();
        ASSERT_NE(alert, nullptr) << c.index;
        EXPECT_EQ(alert->title(), "Rate Тунорин");
        EXPECT_EQ(alert->message(), "If you enjoy using Тунорин, would you mind taking a moment to rate it? It won't take "
                                    "more than a minute. Thanks for your support!");
        ASSERT_EQ(alert->numberOfButtons(), 3);
        EXPECT_EQ(alert->cancelButtonIndex(), 0);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "No, Thanks");
        EXPECT_EQ(alert->buttonTitleAtIndex(1), "Rate It Now");
        EXPECT_EQ(alert->buttonTitleAtIndex(2), "Remind Me Later");
        if (c.index >= 0) {
            ASSERT_TRUE(alert->raiseButtonTap(c.index));
        } else {
            alert->dismissWithClickedButtonIndexAnimated(-1, false);
        }
        ASSERT_TRUE(tn_test::runMainLoopUntil([] { return UIAlertView::shownAlerts().empty(); }));
        EXPECT_EQ(prompt->declinedThisVersion(), c.declined) << c.index;
        EXPECT_EQ(prompt->ratedThisVersion(), c.rated) << c.index;
        EXPECT_EQ(prompt->lastReminded() != nullptr, c.reminded) << c.index;
        // Only rating opens an address, so the count rises by one just for that row.
        EXPECT_EQ(UIApplication::sharedApplication()->openedURLs().size(), opened + (c.rated ? 1 : 0)) << c.index;
        if (c.rated) {
            EXPECT_EQ(lastOpened(), page) << "the store's page as https, the identifier unsigned";
        }
    }
}

// The answer is read from the alert's own buttons: an empty decline label gives an alert without
// a cancel button, whose rate and remind buttons come first.
TEST_F(RatingPromptTest, TheAnswerFollowsTheAlertsOwnButtons) {
    // Each row sets the labels, finds the tapped button by its title rather than its position, and
    // checks what was recorded. An empty cancel label leaves no cancel button, and no remind label
    // drops that button, giving 1 or 2 buttons here.
    struct Case {
        const char* cancel;
        std::optional<std::string> remind;
        NSInteger buttons;
        const char* tapped;
        bool declined, rated, reminded;
    } cases[] = {
        {"", "Remind Me Later", 2, "Rate It Now", false, true, false},
        {"", "Remind Me Later", 2, "Remind Me Later", false, false, true},
        {"", std::nullopt, 1, "Rate It Now", false, true, false},
        {"No, Thanks", std::nullopt, 2, "Rate It Now", false, true, false},
        {"No, Thanks", std::nullopt, 2, "No, Thanks", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cancel) + " / " + c.remind.value_or("no remind") + ": " + c.tapped);
        prompt->setDeclinedThisVersion(false);
        prompt->setRatedThisVersion(false);
        prompt->setLastReminded(nullptr);
        prompt->setCancelButtonLabel(c.cancel);
        prompt->setRemindButtonLabel(c.remind);
        const size_t opened = UIApplication::sharedApplication()->openedURLs().size();
        UIAlertView* alert = promptNow();
        ASSERT_NE(alert, nullptr);
        ASSERT_EQ(alert->numberOfButtons(), c.buttons);
        // A non-empty cancel label puts the cancel button at index 0; without one the index is -1.
        EXPECT_EQ(alert->cancelButtonIndex(), *c.cancel ? 0 : -1);
        NSInteger index = -1;
        for (NSInteger i = 0; i < alert->numberOfButtons(); ++i) {
            if (alert->buttonTitleAtIndex(i) == c.tapped) index = i;
        }
        ASSERT_GE(index, 0);
        ASSERT_TRUE(alert->raiseButtonTap(index));
        ASSERT_TRUE(tn_test::runMainLoopUntil([] { return UIAlertView::shownAlerts().empty(); }));
        EXPECT_EQ(prompt->declinedThisVersion(), c.declined);
        EXPECT_EQ(prompt->ratedThisVersion(), c.rated);
        EXPECT_EQ(prompt->lastReminded() != nullptr, c.reminded);
        EXPECT_EQ(UIApplication::sharedApplication()->openedURLs().size(), opened + (c.rated ? 1 : 0));
    }
}

// Texts set before launch replace the defaults. With no remind label only the cancel and rate
// buttons remain, in that order.
TEST_F(RatingPromptTest, StartUpTextsAndAShortAlert) {
    prompt->setMessageTitle("Оцените \"Тунорин\"!");
    prompt->setMessage("Вам нравится?");
    prompt->setCancelButtonLabel("Нет, спасибо");
    prompt->setRemindButtonLabel(std::nullopt);
    prompt->setRateButtonLabel("Оценю сейчас");
    UIAlertView* alert = promptNow();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Оцените \"Тунорин\"!");
    EXPECT_EQ(alert->message(), "Вам нравится?");
    ASSERT_EQ(alert->numberOfButtons(), 2) << "no remind label, no remind button";
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Нет, спасибо");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "Оценю сейчас");
}

// The first launch points at a port that refuses connections. The delegate hears the failure with
// a non-null error, is never asked to veto, and nothing is shown or recorded.
TEST_F(RatingPromptTest, AFailedProbeShowsNothingAndTellsTheDelegate) {
    rt::Ref<PromptListener> listener = PromptListener::alloc();
    prompt->setDelegate(listener.get());
    localserver::RefusedPort refused;
    useMakerBase(refused.url());
    prompt->setDebug(true);
    post(UIApplicationDidFinishLaunchingNotification);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !listener->failures.empty(); }, kNetworkWait));
    EXPECT_NE(listener->failures[0], nullptr);
    EXPECT_EQ(listener->asked, 0);
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_FALSE(prompt->declinedThisVersion());
    EXPECT_FALSE(prompt->ratedThisVersion());

    // Reachable, the delegate may still veto.
    useMakerBase(server->baseUrl());
    listener->allow = false;
    post(UIApplicationWillEnterForegroundNotification);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return listener->asked == 1; }, kNetworkWait));
    EXPECT_EQ(shownAlert(), nullptr);
}

// Replaces the desktop opener with a script that records its argument count and arguments, then
// checks that each store address arrives as exactly one argument.
TEST_F(RatingPromptTest, TheStoreAddressReachesTheDesktopOpenerAsOneArgument) {
    // A recording opener in place of the desktop's.
    const std::string folder = sandbox.sandboxRoot() + "/tmp";
    const std::string script = folder + "/opener", args = folder + "/opener.args";
    // The script writes to a .part file and renames it, so the args file appears only once
    // complete and the polling never reads half of it.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" << args << ".part\"\nmv \"" << args
                          << ".part\" \"" << args << "\"\n";
    // Owner read, write and execute, so the configured opener can be run.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    tn::Settings s = tn::Configuration::current();
    s.urlOpener = script;
    tn::Configuration::set(s);
    int handed = 0;
    // Every address the application opens is counted here and passed on to the desktop opener.
    UIApplication::sharedApplication()->setOpenURLHandler([&](NSURL* url) {
        ++handed;
        return ui::DesktopOpener::open(url);
    });
    // Removes the old record first so the wait sees only this call's output; a timeout gives an
    // empty list.
    auto opened = [&](const char* ratings) -> std::vector<std::string> {
        std::filesystem::remove(args);
        prompt->setRatingsURL(NSURL::URLWithString(ratings).get());
        prompt->openRatingsPageInAppStore();
        if (!tn_test::runMainLoopUntil([&] { return std::filesystem::exists(args); }, kNetworkWait)) return {};
        std::ifstream in(args);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };
    // The itms-apps scheme is rewritten to https. The shell syntax in the query stays inside one
    // argument, as the recorded count of 1 shows.
    EXPECT_EQ(opened("itms-apps://store.tunorin.invalid/app?id=1&x=$(touch%20pwned);echo%20'y'"),
              (std::vector<std::string>{"1", "https://store.tunorin.invalid/app?id=1&x=$(touch%20pwned);echo%20'y'"}));
    EXPECT_EQ(opened("https://vk.com/tunorin?a=%60id%60&b=x;y"),
              (std::vector<std::string>{"1", "https://vk.com/tunorin?a=%60id%60&b=x;y"}));
    // No marker file appeared, so no part of either address was run as a command.
    EXPECT_FALSE(std::filesystem::exists(folder + "/pwned"));
    EXPECT_EQ(handed, 2);

    // Files and schemes nobody handles never reach the opener.
    for (const char* other : {"file:///etc/passwd", "tunorin://song/1"}) {
        prompt->setRatingsURL(NSURL::URLWithString(other).get());
        prompt->openRatingsPageInAppStore();
    }
    // The count stays at 2, so neither address reached the handler.
    EXPECT_EQ(handed, 2);
}

// Only plain decimal digits from 0 to 4294967295 give an identifier. Empty text, zero, signs,
// spaces, letters and anything past 32 bits all give 0.
TEST(RatingStoreTest, IdentifiersAndAddresses) {
    tn::ScopedConfiguration sandbox;
    struct Case {
        const char* text;
        uint32_t id;
    } ids[] = {{"", 0}, {"0", 0}, {"123", 123}, {"4294967295", 4294967295u}, {"4294967296", 0}, {"12a", 0},
               {"-5", 0}, {" 5", 0}, {"99999999999", 0}};
    for (const auto& c : ids) EXPECT_EQ(RatingStore::appStoreIDFromText(c.text), c.id) << c.text;
    // 2147483648 lies above the signed 32-bit range and is still written as unsigned digits.
    EXPECT_EQ(RatingStore::ratingsURLForIdentifier(2147483648u)->absoluteString()->utf8(),
              "itms-apps://store.tunorin.invalid/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&"
              "id=2147483648");
    // The scheme match ignores case: ITMS-APPS becomes https with host, path and query kept, while
    // http passes unchanged.
    EXPECT_EQ(RatingStore::openableURL(NSURL::URLWithString("ITMS-APPS://h/p?q=1").get())->absoluteString()->utf8(),
              "https://h/p?q=1");
    EXPECT_EQ(RatingStore::openableURL(NSURL::URLWithString("http://h/p").get())->absoluteString()->utf8(), "http://h/p");
}
