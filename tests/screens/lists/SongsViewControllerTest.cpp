/*
 * Tests the songs screen: its list refresh, its album rows, the download-all run, the album
 * screen's all/downloaded switch and its marks for the playing song. The fixture shows a fresh
 * SongsViewController for every test. On teardown it puts the song storage limit back, because one
 * test lowers it. Most tests first call syncAccount to load albums and songs from the local VK
 * server. Download-all is then watched through TransfersCenter, by counting unfinished transfers
 * and checking which screen observes them.
 */
#include "ListsTesting.h"

#include "core/model/Album.h"
#include "core/playback/ApplicationAudioService.h"
#include "core/playback/ScreenServices.h"
#include "core/playback/SongTransfer.h"
#include "core/playback/TransfersCenter.h"
#include "core/storage/LocalStorage.h"
#include "core/store/CoreDataStack.h"
#include "core/vk/VKAPI.h"
#include "core/vk/VKAPIService.h"
#include "core/vk/VKSongsSyncTask.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/HeadlessDriver.h"
#include "screens/common/PlayerViewControllerDataSource.h"
#include "screens/lists/AlbumCell.h"
#include "screens/lists/AlbumSongsViewController.h"
#include "screens/lists/SongCell.h"
#include "screens/lists/SongsViewController.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class SongsViewControllerTest : public tn_test::ListsTest {
protected:
    // init is called on the allocated object, and show puts the screen up before any test step
    // runs.
    SongsViewControllerTest() {
        screen = SongsViewController::alloc();
        screen->init();
        show(screen.get());
    }
    // LocalStorage is shared, so the limit is reset to kMaximumResourcesSize here. This stops the
    // 1000-byte limit set in FullStorageEndsTheRun from leaking into later tests.
    ~SongsViewControllerTest() override {
        LocalStorage::sharedInstance()->setInfoForResourcesTypeInfoType(LocalStorage::kMaximumResourcesSize,
                                                                       LocalResourceTypeSong, LocalResourceInfoMaximumSize);
    }

    // The account's albums and list from the local VK server, as the screen's refresh brings them.
    void syncAccount() {
        // The albums arrive through the callback, so the flag it sets is polled. The array passed
        // to the callback is not used.
        VKAPIService::albumsForUserIdWithCallback(demoUid(), [this](NSArray*) { albumsFetched = true; });
        ASSERT_TRUE(tn_test::runMainLoopUntil([this] { return albumsFetched; }, 30));
        // The songs sync runs as a task after the albums. settle then lets the screen take in
        // both.
        ASSERT_EQ(runTasks({VKSongsSyncTask::alloc()->init()}), TaskFinishReasonDone);
        settle();
    }
    // Transfers still to finish, and those of download-all.
    static int unfinishedTransfers() {
        int n = 0;
        rt::Ref<NSArray> transfers = TransfersCenter::sharedInstance()->transfers();
        // Adds the negated finished flag of each transfer, so finished transfers add zero.
        for (NSObject* element : *transfers) n += !static_cast<SongTransfer*>(element)->isFinished();
        return n;
    }
    // Same filter as unfinishedTransfers, but it keeps the transfers so their flags and observers
    // can be checked.
    static std::vector<rt::Ref<SongTransfer>> unfinished() {
        std::vector<rt::Ref<SongTransfer>> list;
        rt::Ref<NSArray> transfers = TransfersCenter::sharedInstance()->transfers();
        for (NSObject* element : *transfers)
            if (!static_cast<SongTransfer*>(element)->isFinished()) list.emplace_back(static_cast<SongTransfer*>(element));
        return list;
    }
    // Compares pointers, so only the very screen object counts.
    static bool observes(SongTransfer* transfer, NSObject* observer) {
        rt::Ref<NSArray> observers = transfer->observers();
        for (NSObject* element : *observers)
            if (element == observer) return true;
        return false;
    }

    rt::Ref<SongsViewController> screen;
    bool albumsFetched = false;
};

}  // namespace

// A model-update notice posted from another thread must not change the list on that thread. After
// the worker joins, the count is still 0. Only running the main loop brings in the four added
// songs, the four table rows and the footer total.
TEST_F(SongsViewControllerTest, SyncPostedOnAWorkerRefreshesTheListOnMainOnly) {
    EXPECT_EQ(screen->songs()->count(), 0u);
    addSongs(4);
    std::thread worker([] {
        NSNotificationCenter::defaultCenter()->postNotificationNameObject(AllModelsUpdatedNotification.get(), nullptr);
    });
    worker.join();
    // The post has returned on the worker without touching the list.
    EXPECT_EQ(screen->songs()->count(), 0u);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return screen->songs()->count() == 4; }));
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 4);
    // The footer's first subview is taken to be its label. The expected text ends in the count 4.
    auto* footer = dynamic_cast<UILabel*>(screen->tableFooterView()->subviews().front().get());
    EXPECT_EQ(footer->text(), "Всего песен: 4");
}

// With 3 albums and 40 songs, the single section has 43 rows. Albums take rows 0 to 2, so the
// first song sits at row 3, which is the value of albums. Tapping that row plays songs[0] and
// marks row 3. Tapping row 0 pushes the first album's screen, with the screen as owner.
TEST_F(SongsViewControllerTest, AlbumRowsComeFirstAndOpenTheirAlbum) {
    syncAccount();
    const NSInteger albums = screen->numberOfAlbums();
    ASSERT_EQ(albums, 3);
    ASSERT_EQ(screen->songs()->count(), 40u);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 43);
    saveScreen("songs-with-albums");
    auto* first = dynamic_cast<AlbumCell*>(screen->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0).get()));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->albumLabel()->text(), static_cast<Album*>(screen->albumsArray()->objectAtIndex(0))->title()->utf8());
    // Rows alternate white (odd) and the grey strip (even).
    EXPECT_TRUE(first->backgroundView());
    auto* second = dynamic_cast<AlbumCell*>(screen->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(1, 0).get()));
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->backgroundView());

    // The first song row plays songs[0].
    const size_t setups = player()->setups.size();
    ASSERT_TRUE(tn_test::tapRow(screen->tableView(), NSIndexPath::indexPathForRowInSection(albums, 0).get()));
    // The player's slide-in is run past its length before the new setup is counted.
    advance(ApplicationAudioService::kSlideDuration + 0.05);
    ASSERT_EQ(player()->setups.size(), setups + 1);
    EXPECT_EQ(player()->setups.back().uid, static_cast<Song*>(screen->songs()->objectAtIndex(0))->uid()->utf8());
    // The played mark goes to the song's own row, below the albums.
    EXPECT_EQ(screen->indexPathForAudio(static_cast<Song*>(screen->songs()->objectAtIndex(0)))->row(), albums);
    // The player slides away again, so the album tap that follows reaches the list.
    ApplicationAudioService::sharedInstance()->popPlayerView();
    advance(ApplicationAudioService::kSlideDuration + 0.05);

    ASSERT_TRUE(tn_test::tapRow(screen->tableView(), NSIndexPath::indexPathForRowInSection(0, 0).get()));
    advance(1.0);
    auto* album = dynamic_cast<AlbumSongsViewController*>(appDelegate->contentNavigationController()->topViewController());
    ASSERT_TRUE(album);
    EXPECT_TRUE(album->isOwner());
    EXPECT_EQ(album->album(), screen->albumsArray()->objectAtIndex(0));
}

// Every song is cached, so there is nothing to fetch. Download-all must clear updating at once,
// give back the idle timer, start no transfer and report full progress of 1.0.
TEST_F(SongsViewControllerTest, DownloadAllWithNothingToDoClearsTheFlagAtOnce) {
    std::vector<rt::Ref<Song>> songs = addSongs(3);
    for (const rt::Ref<Song>& song : songs) song->setIsCachedValue(true);
    // The cached flags are saved before allSongsRefreshed reads the songs.
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
    screen->allSongsRefreshed();
    screen->downloadAllSongs();
    EXPECT_FALSE(screen->isUpdating());
    EXPECT_FALSE(UIApplication::sharedApplication()->isIdleTimerDisabled());
    EXPECT_EQ(unfinishedTransfers(), 0);
    EXPECT_FLOAT_EQ(screen->progressForFavorites(), 1.0f);
}

// Download-all keeps three transfers unfinished, each marked as part of the run and observed by
// the screen. Aborting one stops the screen observing it and starts a replacement, so three are
// unfinished again. The action sheet then offers only stop and cancel, and stop ends everything.
TEST_F(SongsViewControllerTest, DownloadAllKeepsThreeInFlightAndAnAbortStartsOneMore) {
    syncAccount();
    screen->downloadAllSongs();
    EXPECT_TRUE(screen->isUpdating());
    EXPECT_TRUE(UIApplication::sharedApplication()->isIdleTimerDisabled());
    std::vector<rt::Ref<SongTransfer>> running = unfinished();
    ASSERT_EQ(running.size(), 3u);
    for (const rt::Ref<SongTransfer>& transfer : running) {
        EXPECT_TRUE(transfer->isAllDownloading());
        EXPECT_TRUE(observes(transfer.get(), screen.get()));
    }
    // The abort goes through the centre rather than the screen, so the screen learns of it only
    // through its observer role.
    TransfersCenter::sharedInstance()->abortTransferForSongWithUID(running[0]->songUID());
    settle();
    EXPECT_EQ(unfinishedTransfers(), 3);
    EXPECT_FALSE(observes(running[0].get(), screen.get()));

    // The sheet offers only the stop while the run goes on.
    screen->openActionSheet();
    advance(0.5);
    ASSERT_FALSE(UIActionSheet::shownActionSheets().empty());
    rt::Ref<UIActionSheet> sheet = UIActionSheet::shownActionSheets().back();
    EXPECT_EQ(sheet->numberOfButtons(), 2);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Остановить все скачивания");
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "Отмена");
    saveScreen("songs-download-all-sheet");
    // Button 0 is the stop. It clears updating and the idle-timer lock, and leaves no unfinished
    // transfer.
    ASSERT_TRUE(sheet->raiseButtonTap(0));
    advance(0.5);
    EXPECT_FALSE(screen->isUpdating());
    EXPECT_FALSE(UIApplication::sharedApplication()->isIdleTimerDisabled());
    EXPECT_EQ(unfinishedTransfers(), 0);
}

// Lowers the storage limit to 1000 so that no song fits. The run must then end by itself, store no
// file, and create no transfer beyond the three it started with. The destructor restores the
// limit.
TEST_F(SongsViewControllerTest, FullStorageEndsTheRun) {
    syncAccount();
    LocalStorage::sharedInstance()->setInfoForResourcesTypeInfoType(1000, LocalResourceTypeSong,
                                                                   LocalResourceInfoMaximumSize);
    screen->downloadAllSongs();
    ASSERT_TRUE(screen->isUpdating());
    TransfersCenter::sharedInstance()->updateTransfers();
    // The run ends on its own, so the wait is for the updating flag to fall, up to the limit of
    // 30.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !screen->isUpdating(); }, 30));
    settle();
    // No song was stored and the run made no download beyond its first three.
    EXPECT_TRUE(LocalStorage::sharedInstance()->allSongsFilesUIDs().empty());
    EXPECT_LE(TransfersCenter::sharedInstance()->transfers()->count(), 3u);
}

// The album screen starts a run while the server's audio files are stalled, so its transfers stay
// unfinished. Popping back to the songs screen must move every one of them to that screen as
// observer and leave the album screen out. After stopping everything and releasing the stalls, a
// fresh viewWillAppear shows the flag cleared.
TEST_F(SongsViewControllerTest, ShownScreenTakesOverTheAlbumScreensRun) {
    syncAccount();
    rt::Ref<AlbumSongsViewController> album = AlbumSongsViewController::alloc();
    album->initWithAlbum(static_cast<Album*>(screen->albumsArray()->objectAtIndex(0)));
    push(album.get());
    ASSERT_GT(album->songs()->count(), 0u);
    // The songs' files wait on the server, so the run's transfers are still running at the
    // take-over however the machine is loaded.
    server.faults().add("/audio/*", mockvk::Fault::stall(0));
    album->downloadAllSongs();
    ASSERT_TRUE(album->isUpdating());
    std::vector<rt::Ref<SongTransfer>> running = unfinished();
    ASSERT_FALSE(running.empty());
    appDelegate->contentNavigationController()->popViewControllerAnimated(true);
    advance(1.0);
    EXPECT_TRUE(screen->isUpdating());
    for (const rt::Ref<SongTransfer>& transfer : running) {
        EXPECT_TRUE(observes(transfer.get(), screen.get()));
        EXPECT_FALSE(observes(transfer.get(), album.get()));
    }
    // With nothing running, showing the screen clears the flag.
    screen->stopAllDownloads();
    // The stalls are released only after the stop, so nothing finishes while the run is being
    // taken down.
    server.faults().releaseStalls();
    screen->viewWillAppear(false);
    EXPECT_FALSE(screen->isUpdating());
}

// Of four own songs, one is cached. A cached song with another owner ("555") is left out, so
// progress is 1 / 4 = 0.25.
TEST_F(SongsViewControllerTest, ProgressCountsOnlyTheUsersSavedSongs) {
    std::vector<rt::Ref<Song>> mine = addSongs(4);
    mine[1]->setIsCachedValue(true);
    addSong({.uid = "f1", .cached = true, .owner = "555"});
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
    EXPECT_FLOAT_EQ(screen->progressForFavorites(), 0.25f);
}

// After the sync no album song is cached, so the downloaded half shows none of them. It dims the
// other title to alpha 0.37 and swaps in its selected image. Tapping the selected half again
// changes nothing, and the all half brings back the full count.
TEST_F(SongsViewControllerTest, AlbumSwitchShowsAllOrOnlyDownloadedSongs) {
    syncAccount();
    rt::Ref<AlbumSongsViewController> album = AlbumSongsViewController::alloc();
    album->initWithAlbum(static_cast<Album*>(screen->albumsArray()->objectAtIndex(1)));
    push(album.get());
    const NSUInteger all = album->songs()->count();
    ASSERT_GT(all, 0u);
    EXPECT_FALSE(album->playOnlyDownloaded());
    // The table starts under the switch and reaches the view's bottom.
    UIView* segment = album->allButton()->superview();
    EXPECT_EQ(album->tableView()->frame().origin.y, segment->frame().origin.y + segment->frame().size.height);
    EXPECT_EQ(CGRectGetMaxY(album->tableView()->frame()), album->view()->bounds().size.height);

    // playOnlyDownloaded is false before this tap, so the change can be seen.
    ASSERT_TRUE(tn_test::tapControl(album->downloadedButton()));
    EXPECT_TRUE(album->playOnlyDownloaded());
    EXPECT_EQ(album->songs()->count(), 0u);
    EXPECT_FLOAT_EQ(album->allButtonTitle()->alpha(), 0.37f);
    EXPECT_FLOAT_EQ(album->downloadedButtonTitle()->alpha(), 1.0f);
    EXPECT_EQ(album->downloadedButton()->imageForState(UIControlStateNormal), UIImage::imageNamed("show_only_favs_selected").get());
    auto* footer = dynamic_cast<UILabel*>(album->tableFooterView()->subviews().front().get());
    EXPECT_EQ(footer->text(), "Всего песен: 0");
    saveScreen("album-downloaded-only");
    // The selected half again: nothing changes.
    ASSERT_TRUE(tn_test::tapControl(album->downloadedButton()));
    EXPECT_TRUE(album->playOnlyDownloaded());

    ASSERT_TRUE(tn_test::tapControl(album->allButton()));
    EXPECT_FALSE(album->playOnlyDownloaded());
    EXPECT_EQ(album->songs()->count(), all);
    EXPECT_EQ(album->allButton()->imageForState(UIControlStateNormal), UIImage::imageNamed("show_all_songs_selected").get());
}

// Pull-to-refresh locks the search bar, syncs 40 songs and 3 albums, and the sync's end unlocks
// the bar. A second refresh with the albums request stalled shows the kSearchBarLock timer: the
// bar is still locked 0.1 before it runs out and unlocked 0.1 after. While the search display is
// active, a refresh starts no sync and leaves the bar usable.
TEST_F(SongsViewControllerTest, RefreshSyncsAlbumsAndSongsAndFreesTheSearchBar) {
    EXPECT_EQ(screen->songs()->count(), 0u);
    screen->dropViewDidBeginRefreshing(nullptr);
    EXPECT_FALSE(screen->searchBar()->isUserInteractionEnabled());
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return screen->songs()->count() == 40; }, 30));
    EXPECT_EQ(screen->numberOfAlbums(), 3);
    // The sync queue's end gives the bar back before the 3 s have passed.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return screen->searchBar()->isUserInteractionEnabled(); }, 30));

    // A refresh whose albums never answer: the bar comes back after 3 s all the same.
    server.faults().add("/method/audio.getAlbums.xml", mockvk::Fault::stall(0), 1);
    screen->refresh();
    EXPECT_FALSE(screen->searchBar()->isUserInteractionEnabled());
    advance(SongsViewController::kSearchBarLock - 0.1);
    EXPECT_FALSE(screen->searchBar()->isUserInteractionEnabled());
    advance(0.2);
    EXPECT_TRUE(screen->searchBar()->isUserInteractionEnabled());
    // Once the albums answer, the sync runs and ends. It can start and end within one turn of
    // the main loop, so the wait is for its song request and its end, not for it to be seen running.
    const size_t songRequests = server.requests().count("/method/audio.get.xml");
    // The fault list is emptied before the held request is released, so no request that follows
    // stalls again.
    server.faults().clear();
    server.faults().releaseStalls();
    ASSERT_TRUE(tn_test::runMainLoopUntil(
        [&] { return server.requests().count("/method/audio.get.xml") > songRequests && !screen->isSyncing(); }, 30));

    // While the search display is active no sync starts and the bar keeps taking touches.
    const size_t syncs = server.requests().count("/method/audio.getAlbums.xml");
    screen->searchController()->setActive(true);
    screen->refresh();
    EXPECT_TRUE(screen->searchBar()->isUserInteractionEnabled());
    advance(SongsViewController::kSearchBarLock + 0.1);
    EXPECT_EQ(server.requests().count("/method/audio.getAlbums.xml"), syncs);
}

// After a row is tapped, the player holds that song. The started notice marks the cell in row 2 as
// played, and the data source returns that cell for the song. The finished notice then unmarks it.
TEST_F(SongsViewControllerTest, PlayerNoticesMarkAndUnmarkTheSongsRow) {
    addSongs(3);
    screen->allSongsRefreshed();
    ASSERT_TRUE(tn_test::tapRow(screen->tableView(), NSIndexPath::indexPathForRowInSection(2, 0).get()));
    advance(ApplicationAudioService::kSlideDuration + 0.05);
    rt::Ref<Song> playing(player()->audio());
    ASSERT_TRUE(playing);
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(APTrackStartedNotification.get(), playing.get());
    auto cellAt = [&](NSInteger row) {
        return static_cast<SongCell*>(screen->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0).get()));
    };
    EXPECT_TRUE(cellAt(2)->isPlayed());
    EXPECT_FALSE(cellAt(1)->isPlayed());
    // The data source method is called by selector, the same way the player asks for it.
    EXPECT_EQ(rt::send(screen.get(), PlayerViewControllerDataSource::songCellForAudio, playing.get()), cellAt(2));
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(APTrackFinishedNotification.get(), playing.get());
    EXPECT_FALSE(cellAt(2)->isPlayed());
}
