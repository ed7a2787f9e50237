/*
 * Drives a TunorinAppDelegate through the AppDelegateTest fixture's launch, restart and advance
 * helpers. Each test then checks what that left behind: presented screens, stored Song and
 * SocialAccount rows, user-defaults flags, and the calls recorded by the fixture's screens,
 * player, analytics and rating-prompt collaborators. Rows built with addSong live only in the
 * current thread's context until save() commits it, and some tests depend on rows that were never
 * saved. Time moves only when advance is called, so delayed presentations are checked on both
 * sides of their deadline. The last tests cover SharedMetricsSession's scheme choice, the order in
 * which rating prompts get configured, and cookie clearing against a local HTTP server.
 */
#include "AppTesting.h"

#include "analytics/MetricsSession.h"
#include "app/SharedMetricsSession.h"
#include "core/model/SocialAccount.h"
#include "core/model/Song.h"
#include "core/playback/ApplicationAudioService.h"
#include "core/storage/LocalStorage.h"
#include "core/storage/TunorinSettings.h"
#include "core/vk/VKAPI.h"
#include "mockvk/Mp3Generator.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/url/NSHTTPCookieStorage.h"
#include "platform/foundation/url/NSURLConnection.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/runtime/Runtime.h"

#include "MediaFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using tn_test::AppDelegateTest;

// Reads a boolean from the standard user defaults; the tests use it only for the one-time repair
// flags.
bool flag(NSString* key) { return NSUserDefaults::standardUserDefaults()->boolForKey(key); }

// One row to create. A null owner leaves ownerID unset. favOnly and isTemp become true for "YES",
// false for any other non-null text, and stay unset for null; the repair tests later check that
// the repairs filled the unset ones.
struct SongRow {
    const char* uid;
    const char* owner;
    int order;
    bool cached;
    const char* favOnly;  // "YES", "NO" or nullptr for not set
    const char* isTemp;
};

// Creates the row in the current thread's context without saving it; callers call save() when the
// row must be stored. LogoutDropsUnsavedChangesAndTheAccount relies on a row that is never saved.
rt::Ref<Song> addSong(const SongRow& row) {
    rt::Ref<Song> song = Song::createOne();
    song->setUid(NSString::with(row.uid).get());
    if (row.owner) song->setOwnerID(NSString::with(row.owner).get());
    song->setOrderValue(row.order);
    song->setIsCachedValue(row.cached);
    if (row.favOnly) song->setFavOnlyValue(std::string(row.favOnly) == "YES");
    if (row.isTemp) song->setIsTempValue(std::string(row.isTemp) == "YES");
    return song;
}

// Creates the account with uid "100" and, unlike addSong, commits it at once.
void addAccount() {
    rt::Ref<SocialAccount> account = SocialAccount::createOne();
    account->setUid(NSString::with("100").get());
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
}

void save() { CoreDataStack::sharedInstance()->saveContextForCurrentThread(); }

// Returns null when no row has that uid, which is how the tests detect deletions.
rt::Ref<Song> find(const char* uid) { return Song::findOneWithUID(NSString::with(uid).get()); }

TEST_F(AppDelegateTest, LaunchBuildsTheInterfaceAroundTheTabContainer) {
    launch();
    UINavigationController* root = delegate->contentNavigationController();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->isNavigationBarHidden());
    ASSERT_EQ(root->viewControllers().size(), 1u);
    EXPECT_EQ(root->viewControllers()[0].get(), delegate->tabsViewController());
    EXPECT_TRUE(delegate->tabsViewController()->isKindOfClass(tn_test::FakeTabsScreen::staticClass()));
    ASSERT_NE(delegate->window(), nullptr);
    EXPECT_EQ(delegate->window()->rootViewController(), root);
    EXPECT_TRUE(delegate->window()->isKeyWindow());
    // Asking the application's registered delegate for its window through a message send must give
    // the same window as the direct accessor.
    EXPECT_EQ(rt::send(UIApplication::sharedApplication()->delegate(), UIApplicationDelegate::window),
              delegate->window());
    ApplicationAudioService* audio = ApplicationAudioService::sharedInstance();
    EXPECT_EQ(audio->topNavigationController(), root);
    // The window forwards its responder role to the player view controller;
    // RemoteControlReachesThePlayerThroughTheWindowUnderASignInScreen relies on this.
    EXPECT_EQ(delegate->window()->responder(), audio->playerViewController());
    EXPECT_TRUE(UIApplication::sharedApplication()->isReceivingRemoteControlEvents());
}

// The synchronised flag and an account row: both lead to the ready state a second later, anything
// else to the sign-in screen at once, without animation.
TEST_F(AppDelegateTest, LaunchDecisionTable) {
    // synchronized and account describe the stored state before launch; signIn is the expected
    // result. Only the case where both are true skips the sign-in screen.
    struct Case {
        bool synchronized;
        bool account;
        bool signIn;
    };
    for (const Case& c : {Case{false, false, true}, Case{true, false, true}, Case{false, true, true},
                          Case{true, true, false}}) {
        SCOPED_TRACE(std::to_string(c.synchronized) + " " + std::to_string(c.account));
        // Each pass starts with no saved account, so an account added by an earlier pass cannot
        // decide this pass.
        SocialAccount::deleteAll();
        save();
        if (c.account) addAccount();
        TunorinSettings::sharedInstance()->setSynchronized(c.synchronized);
        // The recorded screens pile up across passes, so each pass compares against its own
        // starting counts.
        size_t loginsBefore = screens->logins.size(), introsBefore = screens->intros.size();
        launch();
        UIViewController* presented = delegate->contentNavigationController()->presentedViewController();
        if (c.signIn) {
            ASSERT_EQ(screens->logins.size(), loginsBefore + 1);
            EXPECT_EQ(presented, screens->logins.back().get());
            EXPECT_EQ(screens->logins.back()->delegate.lock().get(), delegate.get());
            // Not animated: on screen before any time passes.
            EXPECT_EQ(screens->logins.back()->appearance(), UIViewController::Appearance::Appeared);
        } else {
            EXPECT_EQ(screens->logins.size(), loginsBefore);
            EXPECT_EQ(presented, nullptr);
            // Advancing 0.9 and then 0.1 seconds pins the intro's arrival to exactly one second
            // after launch.
            advance(0.9);
            EXPECT_EQ(screens->intros.size(), introsBefore);
            advance(0.1);
            ASSERT_EQ(screens->intros.size(), introsBefore + 1);
            // What gets presented is the wrapper around the intro, not the intro controller
            // itself.
            EXPECT_EQ(delegate->contentNavigationController()->presentedViewController(),
                      screens->introWrappers.back().get());
            EXPECT_TRUE(TunorinSettings::sharedInstance()->isIntroShowed());
        }
    }
}

TEST_F(AppDelegateTest, IntroIsShownOnceAndItsDoneButtonDismissesIt) {
    // A fresh delegate replaces the fixture's and is registered with the application, so message
    // sends to the application's delegate reach this one.
    delegate = TunorinAppDelegate::alloc()->init();
    UIApplication::sharedApplication()->setDelegate(delegate.get());
    launch();
    advance(1.0);  // the sign-in's arrival
    delegate->contentNavigationController()->dismissViewControllerAnimatedCompletion(false, nullptr);
    // Calling applicationReady directly schedules the intro one second later, just as the ready
    // state after launch does.
    delegate->applicationReady();
    advance(1.0);
    ASSERT_EQ(screens->intros.size(), 1u);
    EXPECT_EQ(delegate->introViewController(), screens->intros[0].get());
    // The intro's done button is simulated by sending the delegate protocol message with the intro
    // as sender.
    rt::send(delegate, IntroViewControllerDelegate::introViewControllerDidFinished,
             static_cast<UIViewController*>(screens->intros[0].get()));
    advance(1.0);
    EXPECT_EQ(delegate->contentNavigationController()->presentedViewController(), nullptr);
    EXPECT_EQ(delegate->introViewController(), nullptr);
    // A second ready call shows no new intro, because the first one marked the intro as shown.
    delegate->applicationReady();
    EXPECT_EQ(screens->intros.size(), 1u);
}

// Even with no rows to repair, launch sets all four flags, so none of the repairs runs again on
// later launches.
TEST_F(AppDelegateTest, OneTimeRepairsOnAnEmptyStoreSetTheirFlags) {
    launch();
    for (NSString* key : {VTfavOnlyWasSetupKey.get(), allSongsMarkedAsNotTempKey.get(),
                          songsWithoutOwnerIDDeletedOnceKey.get(), VTfavOrderChangedKey.get()})
        EXPECT_TRUE(flag(key)) << key->utf8();
}

// Favourites are the cached rows, numbered by ascending order: b (2) gets 0, a (5) gets 1, c (9)
// gets 2. "plain" has order 3 but is not cached, so it takes no number. The orphan and the
// temporary search row are deleted rather than numbered.
TEST_F(AppDelegateTest, OneTimeRepairsFixOlderRowsOnce) {
    addSong({"orphan", nullptr, 0, true, nullptr, nullptr});   // downloaded without an owner: deleted
    addSong({"search", "1", 1, false, nullptr, "YES"});         // a search result left behind: deleted
    addSong({"a", "1", 5, true, nullptr, "NO"});                // favourites numbered by list order
    addSong({"b", "1", 2, true, "YES", nullptr});
    addSong({"c", "1", 9, true, "NO", nullptr});
    addSong({"plain", "1", 3, false, nullptr, nullptr});
    save();
    launch();
    // The checks read the state after restart(), so they see what the repairs left behind.
    restart();
    EXPECT_EQ(find("orphan"), nullptr);
    EXPECT_EQ(find("search"), nullptr);
    EXPECT_EQ(find("b")->favOrderValue(), 0);
    EXPECT_EQ(find("a")->favOrderValue(), 1);
    EXPECT_EQ(find("c")->favOrderValue(), 2);
    EXPECT_TRUE(find("b")->favOnlyValue());
    for (const char* uid : {"a", "c", "plain"}) {
        ASSERT_NE(find(uid)->favOnly(), nullptr) << uid;
        EXPECT_FALSE(find(uid)->favOnlyValue()) << uid;
    }
    for (const char* uid : {"a", "b", "c", "plain"}) {
        ASSERT_NE(find(uid)->isTemp(), nullptr) << uid;
        EXPECT_FALSE(find(uid)->isTempValue()) << uid;
    }

    // A second launch repairs nothing again.
    addSong({"orphan2", nullptr, 0, true, nullptr, nullptr});
    // Had the favourites numbering run again, this value of 7 would be reset to 1.
    find("a")->setFavOrderValue(7);
    save();
    launch();
    EXPECT_NE(find("orphan2"), nullptr);
    EXPECT_EQ(find("a")->favOrderValue(), 7);
}

// Clearing the owner flag before the store is damaged shows that a rebuild postpones that repair
// by one launch. The orphan survives the first launch after the rebuild and is deleted on the
// second.
TEST_F(AppDelegateTest, AfterAStoreRebuildFavouritesAreNumberedAgainAndTheOwnerRepairWaits) {
    launch();
    NSUserDefaults::standardUserDefaults()->setBoolForKey(false, songsWithoutOwnerIDDeletedOnceKey.get());
    // The store file is damaged: the next start makes it anew.
    CoreDataStack::setSharedInstance(nullptr);
    // A file filled with 8192 filler bytes is not a readable store, so the restart marks the
    // database for recreation.
    std::ofstream(storePath(), std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
    std::ofstream(storePath() + "-wal") << "stale log";
    std::ofstream(storePath() + "-shm") << "stale index";
    restart();
    ASSERT_TRUE(CoreDataStack::sharedInstance()->isNeedToRecreateDatabase());
    addSong({"orphan", nullptr, 0, true, nullptr, nullptr});
    save();

    launch();
    // The launch that rebuilds the store clears the recreation mark.
    EXPECT_FALSE(CoreDataStack::sharedInstance()->isNeedToRecreateDatabase());
    EXPECT_TRUE(flag(VTfavOrderChangedKey.get()));  // removed, then set again at the end of the launch
    EXPECT_FALSE(flag(songsWithoutOwnerIDDeletedOnceKey.get()));
    EXPECT_NE(find("orphan"), nullptr);

    launch();
    EXPECT_TRUE(flag(songsWithoutOwnerIDDeletedOnceKey.get()));
    EXPECT_EQ(find("orphan"), nullptr);
}

// Logout discards the context's unsaved work, deletes the account for good, clears the
// synchronized flag, resets the player with no song, and presents the sign-in screen animated.
TEST_F(AppDelegateTest, LogoutDropsUnsavedChangesAndTheAccount) {
    addAccount();
    addSong({"kept", "1", 0, false, nullptr, nullptr});
    save();
    TunorinSettings::sharedInstance()->setSynchronized(true);
    TunorinSettings::sharedInstance()->markIntroAsShowed();
    launch();
    advance(1.0);
    // Showing the player with a song makes logout's player reset visible as exactly one extra
    // setup.
    ApplicationAudioService::sharedInstance()->pushPlayerViewWithAudio(find("kept").get());
    size_t setups = player()->setups.size();
    addSong({"unsaved", "1", 1, false, nullptr, nullptr});
    find("kept")->setTitle(NSString::with("changed").get());

    rt::send(delegate, TunorinAppDelegateProtocol::logout);
    EXPECT_EQ(find("unsaved"), nullptr);
    // The title change was never saved, so dropping unsaved changes brings back the stored nil
    // title.
    EXPECT_EQ(find("kept")->title(), nullptr);
    EXPECT_EQ(SocialAccount::findAll(), nullptr);
    restart();
    EXPECT_EQ(SocialAccount::findAll(), nullptr);
    EXPECT_NE(find("kept"), nullptr);
    EXPECT_FALSE(TunorinSettings::sharedInstance()->isSynchronized());
    ASSERT_EQ(player()->setups.size(), setups + 1);
    // A setup with no song is recorded as "<nil>".
    EXPECT_EQ(player()->setups.back().uid, "<nil>");
    ASSERT_FALSE(screens->logins.empty());
    EXPECT_EQ(delegate->contentNavigationController()->presentedViewController(), screens->logins.back().get());
    EXPECT_EQ(screens->logins.back()->appearance(), UIViewController::Appearance::Appearing);  // animated
    // The test ends with the player popped and the pending animations run out.
    ApplicationAudioService::sharedInstance()->popPlayerView();
    advance(1.0);
}

TEST_F(AppDelegateTest, FinishedSignInMarksTheAccountPostsAndShowsTheIntro) {
    launch();
    ASSERT_EQ(screens->logins.size(), 1u);
    std::vector<std::string> posted;
    std::vector<rt::Ref<NSObject>> observers;
    for (NSString* name : {AllModelsUpdatedNotification.get(), UserLoggedInNotification.get()})
        observers.push_back(NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
            name, nullptr, nullptr, [&](NSNotification* n) { posted.push_back(n->name()->utf8()); }));
    rt::send(delegate, LoginViewControllerDelegate::loginViewControllerFinished,
             static_cast<UIViewController*>(screens->logins[0].get()));
    // The block captures posted by reference, so the observers are removed right after the call,
    // before the vector can go out of scope.
    for (auto& o : observers) NSNotificationCenter::defaultCenter()->removeObserver(o.get());
    EXPECT_TRUE(TunorinSettings::sharedInstance()->isSynchronized());
    EXPECT_EQ(posted, (std::vector<std::string>{"AllModelsUpdatedNotification", "UserLoggedInNotification"}));
    EXPECT_TRUE(screens->intros.empty());  // after the dismissal
    advance(1.0);
    ASSERT_EQ(screens->intros.size(), 1u);
    EXPECT_EQ(delegate->contentNavigationController()->presentedViewController(), screens->introWrappers[0].get());
}

// The sign-in screen is presented modally over everything. The event still reaches the player
// because the window's responder is the player view controller.
TEST_F(AppDelegateTest, RemoteControlReachesThePlayerThroughTheWindowUnderASignInScreen) {
    launch();
    ASSERT_NE(delegate->contentNavigationController()->presentedViewController(), nullptr);
    size_t before = player()->remoteEvents.size();
    EXPECT_TRUE(UIApplication::sharedApplication()->raiseRemoteControlEvent(UIEventSubtypeRemoteControlTogglePlayPause));
    ASSERT_EQ(player()->remoteEvents.size(), before + 1);
    EXPECT_EQ(player()->remoteEvents.back(), UIEventSubtypeRemoteControlTogglePlayPause);
}

TEST_F(AppDelegateTest, VisibleSongCellIsACellOfTheCurrentSongList) {
    launch();
    // Tab 2 holds the song list pushed below; the cases switch the selected tab and the cells each
    // list reports.
    auto* tabs = static_cast<tn_test::FakeTabsScreen*>(delegate->tabsViewController());
    rt::Ref<tn_test::FakeSongListScreen> list = tn_test::FakeSongListScreen::alloc();
    list->init();
    tabs->tabs[2]->pushViewControllerAnimated(list.get(), false);
    rt::Ref<UIView> cell = UIView::make(), other = UIView::make();
    struct Case {
        size_t tab;
        std::vector<rt::Ref<NSObject>> search, table;
        bool playerShown, visible;
    };
    // When the search list has cells, only those count. With no search cells the table's cells
    // count. Another selected tab or a shown player makes every cell invisible.
    const Case cases[] = {
        {2, {}, {cell}, false, true},
        {2, {other}, {cell}, false, false},  // the search results are what is shown
        {2, {cell}, {}, false, true},
        {2, {}, {other}, false, false},
        {0, {}, {cell}, false, false},  // another screen on top
        {2, {}, {cell}, true, false},   // the player covers everything
    };
    for (const Case& c : cases) {
        tabs->selected = c.tab;
        list->searchCells = c.search;
        list->tableCells = c.table;
        if (c.playerShown) ApplicationAudioService::sharedInstance()->pushPlayerView();
        EXPECT_EQ(rt::send(delegate, TunorinAppDelegateProtocol::isVisibleSongCell, cell.get()), c.visible);
        if (c.playerShown) ApplicationAudioService::sharedInstance()->popPlayerView();
        // Half a second between cases lets the player's push and pop animations finish before the
        // next case.
        advance(0.5);
    }
    rt::send(delegate, TunorinAppDelegateProtocol::animateFavoritesIcon);
    // animateFavoritesIcon pulses the tabs screen's favourites icon exactly once.
    EXPECT_EQ(tabs->favoriteIconPulses, 1);
}

// Leftover song files become favourites-only songs: tagged digits-only names take their title
// from the tags, other names are their own title; rows that exist are left alone.
TEST_F(AppDelegateTest, CreateFavOnlySongsWithArrayNameTable) {
    // Song files live in the Songs folder under the documents path, named by uid with an .mp3
    // extension.
    std::string songs = LocalStorage::sharedInstance()->documentsPath() + "/Songs/";
    auto write = [&](const std::string& name, const std::string& artist, const std::string& title, double seconds) {
        mockvk::ToneSpec spec;
        spec.artist = artist;
        spec.title = title;
        spec.seconds = seconds;
        std::ofstream(songs + name + ".mp3", std::ios::binary) << mockvk::Mp3Generator::generate(spec);
    };
    // The digits-only name "123" takes both artist and title from its tags, and its 2.0 seconds of
    // audio become a duration of 2. "my song" takes only the artist from its tags and keeps its
    // own name as title.
    write("123", "Кино", "Группа крови", 2.0);
    write("my song", "Аквариум", "Город", 1.0);
    // A file that is not audio still becomes a row, with the default artist and title and a
    // duration of 0.
    std::ofstream(songs + "456.mp3", std::ios::binary) << "not audio";
    write("777", "Existing", "Existing", 1.0);
    // A row already exists for "777", so its title "kept" must survive; the new rows' indexes 0, 1
    // and 2 follow the created songs only.
    addSong({"777", "1", 0, false, nullptr, nullptr})->setTitle(NSString::with("kept").get());
    save();

    // "../x" names a path outside the Songs folder and has no file, so no row may be created for
    // it.
    TunorinAppDelegate::alloc()->init()->createFavOnlySongsWithArray({"123", "my song", "456", "777", "../x"});
    struct Expected {
        const char* uid;
        const char* artist;
        const char* title;
        int duration, index;
    };
    for (const Expected& e : {Expected{"123", "Кино", "Группа крови", 2, 0}, Expected{"my song", "Аквариум", "my song", 1, 1},
                              Expected{"456", "Unknown artist", "Unknown song", 0, 2}}) {
        SCOPED_TRACE(e.uid);
        rt::Ref<Song> s = find(e.uid);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->artist()->utf8(), e.artist);
        EXPECT_EQ(s->title()->utf8(), e.title);
        EXPECT_EQ(s->durationValue(), e.duration);
        EXPECT_EQ(s->favOrderValue(), e.index);
        EXPECT_EQ(s->orderValue(), e.index);
        EXPECT_TRUE(s->isCachedValue());
        EXPECT_FALSE(s->isTempValue());
        EXPECT_TRUE(s->favOnlyValue());
        EXPECT_EQ(s->url()->utf8(), "");
    }
    EXPECT_EQ(find("777")->title()->utf8(), "kept");
    EXPECT_EQ(find("../x"), nullptr);
    // The method leaves its rows unsaved, and the caller is expected to save them.
    EXPECT_TRUE(CoreDataStack::sharedInstance()->contextForCurrentThread()->hasChanges());  // the caller saves

    // The files are removed so that later tests see the Songs folder as it was.
    for (const char* name : {"123", "my song", "456", "777"}) std::filesystem::remove(songs + name + ".mp3");
}

TEST_F(AppDelegateTest, DeleteFavOnlySongsRemovesOnlyFilesWithoutARow) {
    LocalStorage* storage = LocalStorage::sharedInstance();
    std::string songs = storage->documentsPath() + "/Songs/";
    // The counters are read first, so the test works whatever the folder already held.
    const uint64_t count = storage->songsCount();
    const uint64_t total = storage->totalSongsSize();
    for (const char* name : {"1", "2"})
        storage->saveSongWithPathData(std::string(name) + ".mp3", NSData::dataWithBytes(std::string("x") + name + "yz").get());
    std::ofstream(storage->documentsPath() + "/3.mp3") << "outside";
    ASSERT_EQ(storage->songsCount(), count + 2);
    addSong({"2", "1", 0, true, nullptr, nullptr});
    save();
    // Only "1" is deleted: "2" has a row, "../3" points outside the Songs folder, and "9" has no
    // file.
    TunorinAppDelegate::alloc()->init()->deleteFavOnlySongsWithArray({"1", "2", "../3", "9"});
    EXPECT_FALSE(std::filesystem::exists(songs + "1.mp3"));
    EXPECT_TRUE(std::filesystem::exists(songs + "2.mp3"));
    EXPECT_TRUE(std::filesystem::exists(storage->documentsPath() + "/3.mp3"));
    // The storage's counters follow what was removed.
    EXPECT_EQ(storage->songsCount(), count + 1);
    EXPECT_EQ(storage->totalSongsSize(), total + 4);
    // Cleanup through the storage keeps its counters in step with the folder for later tests.
    storage->deleteSongWithUID("2");
    std::filesystem::remove(storage->documentsPath() + "/3.mp3");
}

TEST_F(AppDelegateTest, AnalyticsFollowTheLifecycleAndARefusedKeyStopsNothing) {
    // The analytics double refuses the key, and the launch must still reach the sign-in screen.
    analytics->refuseKey = true;
    addSong({"search", "1", 0, false, nullptr, "YES"});
    save();
    launch();
    EXPECT_NE(delegate->contentNavigationController()->presentedViewController(), nullptr);
    UIApplication* application = UIApplication::sharedApplication();
    delegate->applicationDidEnterBackground(application);
    delegate->applicationWillEnterForeground(application);
    addSong({"search2", "1", 0, false, nullptr, "YES"});
    delegate->applicationWillTerminate(application);
    // Each move to the background closes the session and uploads. Returning resumes and uploads.
    // Termination closes, uploads and then waits 5.
    EXPECT_EQ(analytics->calls,
              (std::vector<std::string>{"start " + tn::Configuration::current().analyticsAppKey, "close", "upload",
                                        "resume", "upload", "close", "upload", "wait 5"}));
    restart();
    // Neither the saved temporary row from before launch nor the one added before termination is
    // left after the restart.
    EXPECT_EQ(Song::findAllTempSongs(), nullptr);
}

TEST_F(AppDelegateTest, TheShippedKeyIsRefusedByTheAnalyticsLibraryAndTheLaunchGoesOn) {
    // The real shared session is installed, so the launch meets the library's answer to the
    // shipped key.
    app::AppServices::setAnalyticsSession(std::make_shared<app::SharedMetricsSession>());
    tn::LogCapture log;
    launch();
    EXPECT_NE(delegate->contentNavigationController()->presentedViewController(), nullptr);
    EXPECT_NE(log.text().find("analytics start failed: Invalid Metrics App Key"), std::string::npos);
    EXPECT_NE(log.text().find("README.md"), std::string::npos);
    EXPECT_FALSE(MetricsSession::sharedMetricsSession()->hasInitialized());
}

TEST(SharedMetricsSessionTest, UploadsGoOverHTTPSUnlessTheHostSaysHTTP) {
    struct Case {
        const char* host;
        bool https;
    };
    for (const Case& c : {Case{"analytics.tunorin.invalid", true}, Case{"127.0.0.1:8443", true},
                          Case{"https://collector.example.org", true}, Case{"http://127.0.0.1:8080", false}}) {
        EXPECT_EQ(app::SharedMetricsSession::usesHTTPS(c.host), c.https) << c.host;
    }
}

TEST_F(AppDelegateTest, BecomingActiveTurnsTheIdleTimerBackOn) {
    UIApplication* application = UIApplication::sharedApplication();
    // The idle timer is disabled first so that becoming active has something to turn back on.
    application->setIdleTimerDisabled(true);
    TunorinAppDelegate::alloc()->init()->applicationDidBecomeActive(application);
    EXPECT_FALSE(application->isIdleTimerDisabled());
}

}  // namespace

namespace {

// The rating prompt's settings, with the texts of the string table (none ships, so the keys
// themselves).
const std::vector<std::string> kRatingPromptSettings = {
    "appStoreID ", "uses 30", "days 10", "title Оцените \"Тунорин\"!",
    "message Вам нравится слушать песни ВКонтакте вместе с нашим приложением? Оцените его и расскажите другим!",
    "cancel Нет, спасибо", "remind Оценю позже", "rate Оценю сейчас"};

// The prompt registered before the class's first use is configured at that use, once.
TEST_F(AppDelegateTest, FirstUseConfiguresTheRatingPromptOnce) {
    // Creating the delegate is the class's first use and configures the registered prompt; the
    // explicit initialize afterwards must add no calls.
    TunorinAppDelegate::alloc()->init();
    TunorinAppDelegate::initialize();
    EXPECT_EQ(tn_test::ratingPrompt->calls, kRatingPromptSettings);
}

// A prompt registered only after the class's first use gets the settings at its registration,
// and no prompt gets them twice.
TEST_F(AppDelegateTest, APromptRegisteredAfterTheFirstUseIsConfiguredAtItsRegistration) {
    TunorinAppDelegate::alloc()->init();
    auto later = std::make_shared<tn_test::FakeRatingPrompt>();
    // Registering after the first use configures the prompt at once.
    app::AppServices::setRatingPrompt(later);
    EXPECT_EQ(later->calls, kRatingPromptSettings);
    // Clearing and registering the same prompt again, then restoring the fixture's prompt and
    // calling initialize, must not configure either prompt a second time.
    app::AppServices::setRatingPrompt(nullptr);
    app::AppServices::setRatingPrompt(later);
    app::AppServices::setRatingPrompt(tn_test::ratingPrompt);
    TunorinAppDelegate::initialize();
    EXPECT_EQ(later->calls, kRatingPromptSettings);
    EXPECT_EQ(tn_test::ratingPrompt->calls, kRatingPromptSettings);
}

// Cookies a sign-in left do not outlive a launch or a sign-out.
TEST_F(AppDelegateTest, LaunchAndSignOutDeleteTheCookies) {
    tn_test::LocalHttpServer site;
    // Every visit to this path sets the same two cookies, so a count of 2 means the storage was
    // empty before the visit.
    site.server().Get("/set-cookie", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "remixsid=abc; Path=/");
        res.set_header("Set-Cookie", "remixlang=0; Path=/");
        res.set_content("ok", "text/plain");
    });
    // One request per connection: no idle connection holds the server's stop back.
    site.server().set_keep_alive_max_count(1);
    site.start();
    NSHTTPCookieStorage* cookies = NSHTTPCookieStorage::sharedHTTPCookieStorage();
    // Returns how many cookies the shared storage holds after one synchronous request; the
    // response and error are ignored.
    auto visit = [&] {
        rt::Ref<NSURLResponse> response;
        rt::Ref<NSError> error;
        NSURLConnection::sendSynchronousRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(site.url("/set-cookie")).get()).get(),
                                                &response, &error);
        return cookies->cookies()->count();
    };
    addAccount();
    // A stored account plus the synchronized and intro-shown flags make the launch take the ready
    // path rather than the sign-in path.
    TunorinSettings::sharedInstance()->setSynchronized(true);
    TunorinSettings::sharedInstance()->markIntroAsShowed();
    ASSERT_EQ(visit(), 2u);
    launch();
    EXPECT_EQ(cookies->cookies()->count(), 0u);
    // Advancing a second lets the ready-state delay pass before the next visit.
    advance(1.0);

    ASSERT_EQ(visit(), 2u);
    rt::send(delegate, TunorinAppDelegateProtocol::logout);
    EXPECT_EQ(cookies->cookies()->count(), 0u);
    advance(1.0);
}

}  // namespace
