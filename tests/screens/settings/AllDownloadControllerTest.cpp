/*
 * Tests the download-all settings screen against the shared TransfersCenter and the mock VK
 * server. Each test stores the first few songs of the demo user's list as unsaved songs, opens the
 * screen on the navigation stack, and then drives it through the button, downloadAllSongs or the
 * transfer center's ticks. The fixture resets the transfer center and turns the idle timer back on
 * both before and after every test, so transfers and a disabled idle timer never carry from one
 * test to the next. It also records each analytics event as "name user_id", or "name -" when there
 * is no user attribute.
 */
#include "screens/settings/AllDownloadController.h"

#include "core/playback/TransfersCenter.h"
#include "core/store/CoreDataStack.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/uikit/HeadlessDriver.h"
#include "screens/settings/ExtrasPanels.h"
#include "screens/settings/SettingsTesting.h"

#include <gtest/gtest.h>

namespace {

using tn_test::runMainLoopUntil;

class AllDownloadControllerTest : public tn_test::SettingsScreenTest {
protected:
    // Resetting here as well as in the destructor means a test also starts clean when an earlier
    // fixture did not finish its teardown.
    AllDownloadControllerTest() {
        TransfersCenter::sharedInstance()->reset();
        UIApplication::sharedApplication()->setIdleTimerDisabled(false);
        ExtrasPanels::setEventListener([this](const std::string& name, const NSDictionary* attributes) {
            // A null attribute dictionary, or one without "user_id", is logged with "-" in place
            // of the user.
            NSObject* user = attributes ? attributes->objectForKey(NSString::with("user_id").get()) : nullptr;
            events.push_back(name + " " + (user ? user->description() : "-"));
        });
    }
    // The listener captures this, so it must be cleared here; otherwise a later event would push
    // into the vector of a destroyed fixture.
    ~AllDownloadControllerTest() override {
        TransfersCenter::sharedInstance()->reset();
        ExtrasPanels::setEventListener(nullptr);
        UIApplication::sharedApplication()->setIdleTimerDisabled(false);
    }

    // The first `count` songs of the user's VK list stored as the user's list, none saved.
    std::vector<rt::Ref<Song>> userList(size_t count) {
        // songs.at(i) throws if count exceeds the server's list, and the plain songs[i] below is
        // reached only after that check. The order value equals the index, and each URL points at
        // the mock server's /audio/<owner>/<aid>.mp3. The context is saved once, after all songs
        // are set.
        std::vector<rt::Ref<Song>> out;
        std::vector<mockvk::Song> songs = server.state().songs(demoUid());
        for (size_t i = 0; i < count; ++i) {
            rt::Ref<Song> song = storedSong(songs.at(i));
            song->setOrderValue(static_cast<int32_t>(i));
            song->setIsCachedValue(false);
            song->setUrl(NSString::with(server.baseUrl() + "/audio/" + songs[i].ownerId + "/" + songs[i].aid + ".mp3").get());
            out.push_back(song);
        }
        CoreDataStack::sharedInstance()->saveContextForCurrentThread();
        return out;
    }
    // Only sets flags and never clears them, so callers must pass counts that grow from call to
    // call, as the progress cases do (0, 1, 10, 20).
    static void markSaved(const std::vector<rt::Ref<Song>>& songs, size_t count) {
        for (size_t i = 0; i < count; ++i) songs[i]->setIsCachedValue(true);
        CoreDataStack::sharedInstance()->saveContextForCurrentThread();
    }
    rt::Ref<AllDownloadController> screen() {
        // Pushing without animation loads the view synchronously, which the check below relies on.
        rt::Ref<AllDownloadController> c = AllDownloadController::alloc();
        c->initWithNibNameBundle("AllDownloadController", nullptr);
        app->content->pushViewControllerAnimated(c.get(), false);
        EXPECT_TRUE(c->isViewLoaded());
        return c;
    }
    static std::vector<rt::Ref<SongTransfer>> transfers() {
        std::vector<rt::Ref<SongTransfer>> out;
        rt::Ref<NSArray> list = TransfersCenter::sharedInstance()->transfers();
        // Takes a snapshot of the center's list at call time, so later changes are not reflected
        // in it.
        for (NSObject* item : *list) out.emplace_back(rt::as<SongTransfer>(item));
        return out;
    }
    static bool observes(SongTransfer* transfer, NSObject* observer) {
        rt::Ref<NSArray> observers = transfer->observers();
        // Compares pointers, so only this exact controller object counts as an observer.
        for (NSObject* o : *observers)
            if (o == observer) return true;
        return false;
    }
    static bool idleTimerOff() { return UIApplication::sharedApplication()->isIdleTimerDisabled(); }

    std::vector<std::string> events;
};

TEST_F(AllDownloadControllerTest, ProgressAndButtonFollowTheStoredShare) {
    // With 20 songs each saved song is 5% of the list: 1 saved gives 5%, 10 give 50% and 20 give
    // 100%.
    std::vector<rt::Ref<Song>> songs = userList(20);
    rt::Ref<AllDownloadController> c = screen();
    // Opening the screen logs exactly one event, tagged with the demo user's id.
    EXPECT_EQ(events, (std::vector<std::string>{"AllDownload store opened " + demoUid()}));
    struct Case {
        size_t saved;
        bool updating;
        std::string label;
        AllDownloadController::ButtonType button;
        std::string title;
    };
    const Case cases[] = {
        {0, false, "Загружено   0%", AllDownloadController::ButtonTypeDownload, "СКАЧАТЬ"},
        {1, false, "Загружено   5%", AllDownloadController::ButtonTypeDownload, "СКАЧАТЬ"},
        {10, true, "Загружено  50%", AllDownloadController::ButtonTypeStop, "СТОП"},
        {20, false, "Загружено 100%", AllDownloadController::ButtonTypeInstalled, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        markSaved(songs, k.saved);
        // The updating flag is set before setupButton so that the button kind reflects it; the
        // 10-saved case becomes Stop rather than Download.
        c->setIsUpdating(k.updating);
        c->setupButton();
        c->setupProgress();
        EXPECT_EQ(c->loadingLabel()->text(), k.label);
        EXPECT_EQ(c->currentButtonType(), k.button);
        EXPECT_EQ(c->activityView()->isHidden(), !k.updating);
        EXPECT_DOUBLE_EQ(c->allDownloadImage()->alpha(), k.updating ? 0.1 : 1.0);
        // Once everything is stored the update button is gone and an installed button sits in the
        // panel in its place.
        if (k.button == AllDownloadController::ButtonTypeInstalled) {
            EXPECT_EQ(c->updateButton(), nullptr);
            ASSERT_TRUE(c->installedButton());
            EXPECT_EQ(c->installedButton()->superview(), c->panelView());
        } else {
            ASSERT_TRUE(c->updateButton());
            EXPECT_EQ(c->updateButton()->titleForState(UIControlStateNormal), k.title);
            // The button keeps the same frame whatever its title.
            EXPECT_EQ(c->updateButton()->frame(), CGRectMake(180, 54, 100, 24));
        }
    }
    // Everything stored: the run is over and the device may sleep.
    EXPECT_FALSE(c->isUpdating());
    EXPECT_FALSE(idleTimerOff());
    // The saved snapshot shows the final, fully stored state.
    saveScreen(c->view(), "AllDownloadController");
}

TEST_F(AllDownloadControllerTest, ARunDownloadsEverySongThreeAtATimeAndEnds) {
    // With four songs and at most three concurrent transfers, the fourth song stays queued after
    // the tap.
    std::vector<rt::Ref<Song>> songs = userList(4);
    rt::Ref<AllDownloadController> c = screen();
    ASSERT_TRUE(tn_test::tapControl(c->updateButton()));
    EXPECT_TRUE(c->isUpdating());
    EXPECT_TRUE(idleTimerOff());
    EXPECT_EQ(transfers().size(), 3u);
    EXPECT_EQ(c->currentButtonType(), AllDownloadController::ButtonTypeStop);
    for (const rt::Ref<SongTransfer>& t : transfers()) EXPECT_TRUE(observes(t.get(), c.get()));

    // The download manager's ticks start the queued transfers.
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            // updateTransfers is called on every poll because nothing else ticks the center in the
            // test. The run must end within 60 s.
            TransfersCenter::sharedInstance()->updateTransfers();
            return !c->isUpdating();
        },
        60.0));
    for (const rt::Ref<Song>& song : songs) EXPECT_EQ(song->stateForSong(), SongStateSaved);
    EXPECT_FALSE(idleTimerOff());
    EXPECT_EQ(c->currentButtonType(), AllDownloadController::ButtonTypeInstalled);
    EXPECT_EQ(c->loadingLabel()->text(), "Загружено 100%");
    // The fourth song's file was requested exactly once, so the queued song was neither skipped
    // nor fetched twice.
    EXPECT_EQ(server.requests().count("/audio/" + demoUid() + "/" + server.state().songs(demoUid())[3].aid + ".mp3"), 1u);
}

TEST_F(AllDownloadControllerTest, StopAbortsEveryTransferAndLetsTheDeviceSleep) {
    // The fifth song's transfer exists before the run; downloadAllSongs then starts three more,
    // which makes four in total.
    std::vector<rt::Ref<Song>> songs = userList(5);
    // A transfer the user started elsewhere.
    TransfersCenter::sharedInstance()->createTransferForSongWithUIDRemoteURL(songs[4]->uid().get(), songs[4]->remoteURL().get());
    rt::Ref<AllDownloadController> c = screen();
    c->downloadAllSongs();
    ASSERT_EQ(transfers().size(), 4u);
    ASSERT_TRUE(tn_test::tapControl(c->updateButton()));
    EXPECT_FALSE(c->isUpdating());
    EXPECT_FALSE(idleTimerOff());
    // Stop aborts the outside transfer as well as the run's own three.
    for (const rt::Ref<SongTransfer>& t : transfers()) EXPECT_TRUE(t->isAbortedByUser());
    EXPECT_EQ(c->currentButtonType(), AllDownloadController::ButtonTypeDownload);
}

TEST_F(AllDownloadControllerTest, ASecondScreenTakesTheRunOver) {
    userList(4);
    rt::Ref<AllDownloadController> first = screen();
    first->downloadAllSongs();
    // Popping without animation leaves the first controller alive through its Ref, so the test can
    // check that it no longer observes the transfers.
    app->content->popViewControllerAnimated(false);
    rt::Ref<AllDownloadController> second = screen();
    EXPECT_TRUE(second->isUpdating());
    EXPECT_EQ(second->currentButtonType(), AllDownloadController::ButtonTypeStop);
    // Every transfer of the ongoing run now reports to the new screen only.
    for (const rt::Ref<SongTransfer>& t : transfers()) {
        EXPECT_TRUE(observes(t.get(), second.get()));
        EXPECT_FALSE(observes(t.get(), first.get()));
    }
}

TEST_F(AllDownloadControllerTest, ARunThatCanStartNothingEndsAtOnce) {
    // Both songs are taken by outside transfers, so downloadAllSongs has nothing to start.
    std::vector<rt::Ref<Song>> songs = userList(2);
    // Both songs already have transfers that are not download-all's.
    for (const rt::Ref<Song>& s : songs)
        TransfersCenter::sharedInstance()->createTransferForSongWithUIDRemoteURL(s->uid().get(), s->remoteURL().get());
    rt::Ref<AllDownloadController> c = screen();
    EXPECT_FALSE(c->isUpdating());
    c->downloadAllSongs();
    EXPECT_FALSE(c->isUpdating());
    EXPECT_FALSE(idleTimerOff());
    EXPECT_EQ(c->currentButtonType(), AllDownloadController::ButtonTypeDownload);
    // No new transfers were added beside the two outside ones.
    EXPECT_EQ(transfers().size(), 2u);
}

}  // namespace
