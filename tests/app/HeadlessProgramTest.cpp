// The program's headless run, end to end, against the bundled local VK server in this process:
// the delegate launches with the console screens, signs the demo account in, synchronises,
// searches, downloads a song and plays it on the null sink, then terminates with the store saved.
#include "app/HeadlessProgram.h"

#include "HeadlessTesting.h"

#include "core/model/SocialAccount.h"
#include "core/model/Song.h"
#include "core/storage/LocalStorage.h"
#include "core/storage/TunorinSettings.h"
#include "core/store/CoreDataStack.h"
#include "analytics/MetricsDatabase.h"
#include "analytics/MetricsSession.h"
#include "mockcollector/Collector.h"
#include "mockvk/Server.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSArray.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIAlertView.h"
#include "support/RunLoopTesting.h"
#include "support/rating/RatingPrompt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>

namespace {

using HeadlessProgramTest = tn_test::HeadlessProgramFixture;

TEST_F(HeadlessProgramTest, SignsInSynchronisesSearchesDownloadsAndPlays) {
    app::HeadlessProgram program(options());
    ASSERT_NE(program.localServer(), nullptr);
    // A stack of the test's own, let go at its end.
    std::string store = sandbox_.sandboxRoot() + "/Documents/" + CoreDataStack::StoreFileName;
    CoreDataStack::setSharedInstance(CoreDataStack::alloc()->initWithStorePath(store).get());
    std::string demoUid = program.localServer()->state().account().uid;

    rt::Ref<TunorinAppDelegate> delegate = program.makeDelegate();
    UIApplication* application = UIApplication::sharedApplication();
    application->setDelegate(delegate.get());
    // The start-up configured the rating prompt through its seam before launch, and the prompt
    // counts the launch (no prompt on the first day of a version).
    RatingPrompt* rating = RatingPrompt::sharedInstance();
    EXPECT_EQ(rating->usesUntilPrompt(), 30u);
    EXPECT_FLOAT_EQ(rating->daysUntilPrompt(), 10);
    EXPECT_EQ(rating->appStoreID(), 0u) << "no store lists this build";
    EXPECT_EQ(rating->messageTitle(), "Оцените \"Тунорин\"!");
    EXPECT_EQ(rating->cancelButtonLabel(), "Нет, спасибо");
    EXPECT_EQ(rating->remindButtonLabel(), std::optional<std::string>("Оценю позже"));
    EXPECT_EQ(rating->rateButtonLabel(), "Оценю сейчас");
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(UIApplicationDidFinishLaunchingNotification,
                                                                      application);
    EXPECT_EQ(rating->usesCount(), 1);
    EXPECT_TRUE(UIAlertView::shownAlerts().empty());
    ASSERT_TRUE(delegate->applicationDidFinishLaunchingWithOptions(application, nullptr));
    program.launched(delegate.get());

    ASSERT_TRUE(runUntil([&] { return program.tour().isFinished() || program.signInFailed(); }));
    for (const std::string& line : lines()) std::printf("| %s\n", line.c_str());
    EXPECT_FALSE(program.signInFailed());
    EXPECT_TRUE(program.tour().completed());

    // Each step, in order.
    expectInOrder({"sign-in: signing in as demo@tunorin.local", "sign-in: signed in as VK user " + demoUid,
                   "sync: 40 songs in the library", "library: 40 songs, 3 albums, 0 favourites",
                   "search: \"Night Ferry\"", "search: 18 songs found", "download: saved ",
                   "player: playing Night Ferry", "player: Night Ferry", "tour: done"});
    EXPECT_GE(find("intro: shown once"), 0);
    EXPECT_NE(lines()[static_cast<size_t>(find("player: playing"))].find("from the saved file"), std::string::npos);

    // What the run left: the account, the synchronised flag, the downloaded favourite and its file.
    EXPECT_TRUE(TunorinSettings::sharedInstance()->isSynchronized());
    EXPECT_EQ(TunorinSettings::sharedInstance()->userId(), demoUid);
    rt::Ref<NSArray> accounts = SocialAccount::findAll();
    ASSERT_NE(accounts, nullptr);
    EXPECT_EQ(accounts->count(), 1u);
    rt::Ref<NSArray> favourites = Song::findAllFavoritesSongs();
    ASSERT_NE(favourites, nullptr);
    ASSERT_EQ(favourites->count(), 1u);
    Song* favourite = static_cast<Song*>(favourites->objectAtIndex(0));
    EXPECT_TRUE(LocalStorage::sharedInstance()->hasSavedSongWithUID(favourite->uid()->utf8()));
    EXPECT_FALSE(favourite->isTempValue());
    const auto requests = program.localServer()->requests().all();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                            [](const auto& r) { return r.path.find("/method/audio.search") == 0; }));

    // The analytics session started at launch and its records reached the local collector over
    // TLS, under the local key; the console shows them arriving.
    mockcollector::Collector* collector = program.localCollector();
    ASSERT_NE(collector, nullptr);
    ASSERT_TRUE(collector->waitForUploads(1, std::chrono::seconds(30)));
    mockcollector::Upload first = collector->uploads()[0];
    EXPECT_TRUE(first.tls);
    EXPECT_EQ(first.applicationKey, app::HeadlessProgram::kLocalAnalyticsKey);
    ASSERT_EQ(first.lines.size(), 2u);
    EXPECT_TRUE(first.lines[0].validJson && first.lines[1].validJson);
    EXPECT_EQ(first.lines[1].text.rfind("{\"dt\":\"s\",", 0), 0u) << first.lines[1].text;
    EXPECT_GE(find("tunorin: analytics upload arrived at the local collector (2 records)"), 0);

    // Terminating deletes the search results and saves; the favourite stays. It waits for the
    // analytics session, whose close line is then stored for the next launch.
    std::string favouriteUID = favourite->uid()->utf8();
    delegate->applicationWillTerminate(application);
    MetricsSession* analytics = MetricsSession::sharedMetricsSession();
    std::optional<std::string> closeLine;
    dispatch_sync(analytics->queue(), [&] { closeLine = analytics->db()->dequeueCloseEventBlobString(); });
    ASSERT_TRUE(closeLine);
    EXPECT_EQ(closeLine->rfind("{\"dt\":\"c\",", 0), 0u) << *closeLine;
    CoreDataStack::setSharedInstance(nullptr);
    CoreDataStack::setSharedInstance(CoreDataStack::alloc()->initWithStorePath(store).get());
    EXPECT_EQ(Song::findAllTempSongs(), nullptr);
    EXPECT_NE(Song::findOneWithUID(NSString::with(favouriteUID).get()), nullptr);

    application->setDelegate(nullptr);
    delegate->window()->setRootViewController(nullptr);
    delegate->window()->setHidden(true);
    CoreDataStack::setSharedInstance(nullptr);
}

}  // namespace
