/*
 * Tests the song row cell, its star icon and the helpers beside them against a local VK server and
 * the shared transfers centre. The fixture first runs a songs sync, so each test starts with the
 * account's list loaded as songs. cellFor makes a cell and binds it to one song. A star tap goes
 * from starTapped through a list refresh to a transfer that the cell then observes. Progress is
 * fed straight into the cell's transfer callbacks using handmade request states, while a finished
 * download is driven through TransfersCenter and then checked in storage and in the star-flight
 * manager. The last tests cover file-size texts, the spinner's piece counter, an archived star
 * icon, and archives refusing views made in code.
 */
#include "ListsTesting.h"

#include "core/net/HttpRequestState.h"
#include "core/playback/SongTransfer.h"
#include "core/playback/TransfersCenter.h"
#include "core/storage/LocalStorage.h"
#include "core/vk/VKSongsSyncTask.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/uikit/UIKitTesting.h"
#include "platform/runtime/Runtime.h"
#include "screens/lists/SongCell.h"
#include "screens/lists/SongIconView.h"
#include "screens/lists/AlbumCell.h"
#include "screens/lists/StarsAnimationsManager.h"
#include "screens/lists/UITableViewControllerUtils.h"
#include "screens/lists/UITableViewWithDetails.h"

#include <gtest/gtest.h>

namespace {

class SongCellTest : public tn_test::ListsTest {
protected:
    // The sync must have finished with TaskFinishReasonDone before songs is filled. Later tests
    // index songs[0] to songs[2], so they rely on the list having at least three entries, which
    // the first test asserts.
    SongCellTest() {
        // The account's list from the local VK server, as a sync stores it.
        EXPECT_EQ(runTasks({VKSongsSyncTask::alloc()->init()}), TaskFinishReasonDone);
        // Draining the main queue lets any work the sync left there run before the common list is
        // read.
        drainMainQueue();
        rt::Ref<NSArray> mine = Song::findAllInCommonList();
        // The cast is dynamic, so an element that is not a Song would go into songs as a null Ref.
        for (NSObject* element : *mine) songs.emplace_back(dynamic_cast<Song*>(element));
    }

    // The cell comes from the factory and not from a table, so no reuse queue is involved. Tests
    // imitate reuse by calling setupWithSong again on the same cell.
    rt::Ref<SongCell> cellFor(Song* song) {
        rt::Ref<SongCell> cell = SongCell::songCell();
        cell->setupWithSong(song);
        return cell;
    }
    // Adds the bool result of each UID comparison, so the result is the number of transfers for
    // that song. A result above one means the song was queued twice.
    static int transfersOf(const NSString* uid) {
        int n = 0;
        rt::Ref<NSArray> transfers = TransfersCenter::sharedInstance()->transfers();
        for (NSObject* element : *transfers)
            n += static_cast<SongTransfer*>(element)->songUID()->isEqualToString(uid);
        return n;
    }
    // Compares pointers, not isEqual, so only the very object passed in counts as an observer.
    static bool observes(SongTransfer* transfer, NSObject* observer) {
        rt::Ref<NSArray> observers = transfer->observers();
        for (NSObject* element : *observers)
            if (element == observer) return true;
        return false;
    }
    // The state holds only the two byte counts, passed as floats so the cases below can give -1
    // for a reply without a length.
    static rt::Ref<HttpRequestState> progressState(float done, float total) {
        rt::Ref<HttpRequestState> state = HttpRequestState::alloc();
        state->setBytesToDownload(total);
        state->setBytesDownloaded(done);
        return state;
    }
    // Waits until the song's refresh has answered and its closure has run.
    void waitForDownloadMade(const NSString* uid, SongCell* cell) {
        ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return cell->percentLabel()->text() == "0%"; }, 30));
        EXPECT_TRUE(TransfersCenter::sharedInstance()->hasTransferForForSongWithUID(uid));
    }

    // Filled once by the constructor. Each Ref keeps its song alive for the whole test.
    std::vector<rt::Ref<Song>> songs;
};

}  // namespace

// Checks what the interface file gives the cell: the reuse identifier, the five outlets, the
// labels filled from the song, the icon starting in state 0 with the cell as its delegate, and a
// speaker image that shows only once the cell is marked played.
TEST_F(SongCellTest, InterfaceFileGivesTheOutletsAndTheReuseIdentifier) {
    ASSERT_GE(songs.size(), 3u);
    rt::Ref<SongCell> cell = cellFor(songs[0].get());
    EXPECT_EQ(cell->reuseIdentifier(), "SongCellIdentifier");
    ASSERT_TRUE(cell->cellIconView() && cell->titleLabel() && cell->artistLabel() && cell->percentLabel() &&
                cell->speakerImageView());
    EXPECT_EQ(cell->titleLabel()->text(), songs[0]->title()->utf8());
    EXPECT_EQ(cell->artistLabel()->text(), songs[0]->artist()->utf8());
    EXPECT_EQ(cell->cellIconView()->state(), 0);
    EXPECT_EQ(cell->cellIconView()->delegate(), cell.get());
    // What the player asks of the cell of the playing song.
    EXPECT_EQ(rt::send(cell.get(), ListCellSel::cellIconView), cell->cellIconView());
    // An uncached song with no transfer reports Default. The saved-song test below pairs state 3
    // with Downloaded.
    EXPECT_EQ(cell->accessibilityLabel(), "Default");
    EXPECT_TRUE(cell->speakerImageView()->isHidden());
    cell->setIsPlayed(true);
    EXPECT_FALSE(cell->speakerImageView()->isHidden());
}

TEST_F(SongCellTest, ProgressShowsRoundedPercent) {
    rt::Ref<SongCell> cell = cellFor(songs[0].get());
    // Worked cases: 456 of 1000 is 45.6 %, so the text shows 46% while the star keeps the exact
    // 0.456. 4 of 1000 (0.4 %) shows 0% and 5 of 1000 (0.5 %) shows 1%, so the text rounds half
    // up. 1200 of 1000 is held at 100% and a full star.
    struct Case {
        float done, total;
        const char* text;
        float star;
    };
    // A reply without a length (-1) or an empty one shows no figure and an empty star; more than
    // the length announced shows a full one.
    for (Case c : {Case{456, 1000, "46%", 0.456f}, Case{1000, 1000, "100%", 1}, Case{0, 1000, "0%", 0},
                   Case{4, 1000, "0%", 0.004f}, Case{5, 1000, "1%", 0.005f}, Case{52428, -1, "", 0}, Case{0, 0, "", 0},
                   Case{1200, 1000, "100%", 1}}) {
        // Each failure message names the done and total figures of the case that failed.
        SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
        // The transfer argument is null, so the cell has only the state's figures to work from.
        cell->transferDidChangedState(nullptr, progressState(c.done, c.total).get());
        EXPECT_EQ(cell->percentLabel()->text(), c.text);
        EXPECT_FLOAT_EQ(cell->cellIconView()->progress(), c.star);
    }
    // A cell set up for a song whose download is under way takes the transfer's share the same way.
    TransfersCenter::sharedInstance()->createTransferForSongWithUIDRemoteURL(songs[1]->uid().get(),
                                                                           songs[1]->remoteURL().get());
    // The transfer exists before the cell is bound to songs[1], so setupWithSong finds it and
    // takes its progress share.
    rt::Ref<SongTransfer> transfer = TransfersCenter::sharedInstance()->transferForSongWithUID(songs[1]->uid().get());
    ASSERT_TRUE(transfer);
    // Shares outside 0 to 1 are held at the ends for the star: -52428 shows 0 and 1.2 shows 1,
    // while 0.25 is passed through unchanged.
    for (auto [share, star] : {std::pair{-52428.0f, 0.0f}, std::pair{0.25f, 0.25f}, std::pair{1.2f, 1.0f}}) {
        transfer->setProgress(share);
        // The cell is bound again on each pass, so the star is read from the share that was just
        // set.
        cell->setupWithSong(songs[1].get());
        EXPECT_FLOAT_EQ(cell->cellIconView()->progress(), star) << share;
    }
}

// The transfer for songs[0] exists before the cell is bound, so binding makes the cell observe it
// and show state 1. Binding again to songs[1], which has no transfer, must drop that observation
// and return to state 0. Otherwise the old song's progress would paint the reused row.
TEST_F(SongCellTest, ReusedCellHearsNothingOfItsOldSong) {
    TransfersCenter* center = TransfersCenter::sharedInstance();
    center->createTransferForSongWithUIDRemoteURL(songs[0]->uid().get(), songs[0]->remoteURL().get());
    rt::Ref<SongTransfer> first = center->transferForSongWithUID(songs[0]->uid().get());
    ASSERT_TRUE(first);
    rt::Ref<SongCell> cell = cellFor(songs[0].get());
    EXPECT_TRUE(observes(first.get(), cell.get()));
    EXPECT_EQ(cell->cellIconView()->state(), 1);

    cell->setupWithSong(songs[1].get());
    EXPECT_FALSE(observes(first.get(), cell.get()));
    EXPECT_EQ(cell->cellIconView()->state(), 0);
    EXPECT_EQ(cell->songUID()->utf8(), songs[1]->uid()->utf8());
}

// Two taps before any reply each start a refresh, so the counter reads 2 and the server sees two
// more audio.get requests. Even so, only one transfer results, and the cell is among its observers
// exactly once.
TEST_F(SongCellTest, DoubleTapMakesOneDownload) {
    rt::Ref<SongCell> cell = cellFor(songs[0].get());
    rt::Ref<NSString> uid = songs[0]->uid();
    // This is the baseline, because the fixture's sync has already made audio.get requests.
    const size_t refreshes = server.requests().count("/method/audio.get.xml");
    cell->starTapped();
    EXPECT_EQ(cell->cellIconView()->state(), 1);
    // The second tap comes before the first refresh has answered: the song has no download yet.
    EXPECT_EQ(Song::stateForSongWithUID(uid.get()), SongStateNone);
    cell->starTapped();
    // refreshesStarted is the fixture's counter, and both taps are counted before either reply is
    // handled.
    EXPECT_EQ(refreshesStarted, 2);
    ASSERT_TRUE(waitForRefreshes());
    EXPECT_EQ(server.requests().count("/method/audio.get.xml"), refreshes + 2);
    waitForDownloadMade(uid.get(), cell.get());
    EXPECT_EQ(transfersOf(uid.get()), 1);
    rt::Ref<SongTransfer> transfer = TransfersCenter::sharedInstance()->transferForSongWithUID(uid.get());
    int seen = 0;
    rt::Ref<NSArray> observers = transfer->observers();
    // Counting instead of calling observes() catches the cell being registered twice.
    for (NSObject* element : *observers) seen += element == cell.get();
    EXPECT_EQ(seen, 1);
}

// The cell is bound to songs[1] straight after the tap. When the refresh for songs[0] returns and
// creates its transfer, the closure must find the cell's UID changed. It then shows no 0% text and
// does not make the cell observe the new transfer.
TEST_F(SongCellTest, ClosureForACellReusedMeanwhileShowsNothingThere) {
    rt::Ref<SongCell> cell = cellFor(songs[0].get());
    rt::Ref<NSString> uid = songs[0]->uid();
    cell->starTapped();
    cell->setupWithSong(songs[1].get());
    ASSERT_TRUE(tn_test::runMainLoopUntil(
        [&] { return TransfersCenter::sharedInstance()->hasTransferForForSongWithUID(uid.get()); }, 30));
    // Once the transfer appears, draining the queue lets any queued closure work run before the
    // checks.
    drainMainQueue();
    EXPECT_EQ(cell->percentLabel()->text(), "");
    EXPECT_FALSE(observes(TransfersCenter::sharedInstance()->transferForSongWithUID(uid.get()).get(), cell.get()));
}

// A second tap on a downloading song aborts it. The icon returns to state 0, the percent text
// clears, and the song's state goes back to none.
TEST_F(SongCellTest, TapOnADownloadAbortsIt) {
    rt::Ref<SongCell> cell = cellFor(songs[0].get());
    rt::Ref<NSString> uid = songs[0]->uid();
    cell->starTapped();
    waitForDownloadMade(uid.get(), cell.get());
    EXPECT_EQ(Song::stateForSongWithUID(uid.get()), SongStateDownloading);
    cell->starTapped();
    EXPECT_EQ(cell->cellIconView()->state(), 0);
    EXPECT_EQ(cell->percentLabel()->text(), "");
    EXPECT_EQ(Song::stateForSongWithUID(uid.get()), SongStateNone);
}

// A cached song binds in state 3 with the Downloaded label. A tap then makes no request, creates
// no transfer and leaves the state unchanged.
TEST_F(SongCellTest, SavedSongIgnoresTaps) {
    songs[0]->setIsCachedValue(true);
    rt::Ref<SongCell> cell = cellFor(songs[0].get());
    EXPECT_EQ(cell->cellIconView()->state(), 3);
    EXPECT_EQ(cell->accessibilityLabel(), "Downloaded");
    // This is the baseline count, so a request caused by the tap would show as an increase.
    const size_t requests = server.requests().count("/method/audio.get.xml");
    cell->starTapped();
    drainMainQueue();
    EXPECT_EQ(cell->cellIconView()->state(), 3);
    EXPECT_FALSE(TransfersCenter::sharedInstance()->hasTransferForForSongWithUID(songs[0]->uid().get()));
    EXPECT_EQ(server.requests().count("/method/audio.get.xml"), requests);
}

// The new song's UID is songs[2]'s with a 9 appended, so it cannot clash with a listed song. The
// tap turns the temporary song into a favourites-only one at once, with no wait for a refresh.
TEST_F(SongCellTest, TemporarySongTappedBecomesFavouritesOnly) {
    rt::Ref<Song> found = addSong({.uid = songs[2]->uid()->utf8() + "9", .temp = true});
    rt::Ref<SongCell> cell = cellFor(found.get());
    cell->starTapped();
    EXPECT_FALSE(found->isTempValue());
    EXPECT_TRUE(found->favOnlyValue());
}

// The cell is placed in the window so the star's flight has a point on screen to start from. The
// test drives the whole download: tap, refresh, transfer, updateTransfers, then the saved state.
// The flight is then found in the manager under the UID, leaves once kDuration has passed, and
// pulses the tab once.
TEST_F(SongCellTest, SavedDownloadOnScreenFliesOneStar) {
    rt::Ref<SongCell> cell = cellFor(songs[0].get());
    cell->setFrame(CGRectMake(0, 120, 320, 55));
    appDelegate->window()->addSubview(cell.get());
    rt::Ref<NSString> uid = songs[0]->uid();
    cell->starTapped();
    waitForDownloadMade(uid.get(), cell.get());
    // updateTransfers is called so that the transfer created by the tap goes ahead. The wait below
    // lasts until the song reads as saved.
    TransfersCenter::sharedInstance()->updateTransfers();
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return Song::stateForSongWithUID(uid.get()) == SongStateSaved; }, 30));
    drainMainQueue();
    EXPECT_EQ(cell->cellIconView()->state(), 3);
    EXPECT_EQ(cell->percentLabel()->text(), "");
    EXPECT_TRUE(LocalStorage::sharedInstance()->hasSavedSongWithUID(uid->utf8()));
    NSMutableDictionary* flights = StarsAnimationsManager::sharedInstance()->animations();
    ASSERT_TRUE(flights->objectForKey(uid.get()));
    saveScreen("song-cell-star-flight");
    // The extra 0.1 past the flight's duration lets its end run before the checks.
    advance(StarAnimationView::kDuration + 0.1);
    EXPECT_FALSE(flights->objectForKey(uid.get()));
    EXPECT_EQ(appDelegate->pulses, 1);
    // Removed so the cell does not stay in the shared window.
    cell->removeFromSuperview();
}

// Two finishes that must not count as a saved download: a completed reply whose body is an HTML
// page, and an incomplete reply with no data. Neither may start a star flight for the song.
TEST_F(SongCellTest, FinishedBodyThatIsTextOrNotCompleteFliesNoStar) {
    rt::Ref<SongCell> cell = cellFor(songs[1].get());
    rt::Ref<HttpRequestState> state = HttpRequestState::alloc();
    state->setIsCompleted(true);
    const char page[] = "<html>error</html>";
    // sizeof page - 1 leaves out the array's closing zero, so the data holds only the 18 page
    // characters.
    rt::Ref<NSData> text = NSData::dataWithBytes(page, sizeof page - 1);
    cell->transferDidFinishLoadingWithDataAndHttpState(nullptr, text.get(), state.get());
    state->setIsCompleted(false);
    cell->transferDidFinishLoadingWithDataAndHttpState(nullptr, nullptr, state.get());
    EXPECT_FALSE(StarsAnimationsManager::sharedInstance()->animations()->objectForKey(songs[1]->uid().get()));
}

// Each unit starts at 1023 of the one below it. 1022 stays in bytes and 1023 is already 0.0 kB.
// Likewise 1022 MB stays in MB and 1023 MB shows 1.0 GB. Zero is shown bare, with no unit.
TEST(UtilsTest, FileSizeTexts) {
    struct Case {
        uint64_t size;
        const char* text;
    };
    for (Case c : {Case{0, "0"}, Case{1, "1 bytes"}, Case{1022, "1022 bytes"}, Case{1023, "0.0 kB"},
                   Case{5000, "4.0 kB"}, Case{3000000, "2.9 MB"}, Case{1022ull * 1024 * 1024, "1022.0 MB"},
                   Case{1023ull * 1024 * 1024, "1.0 GB"},
                   Case{5ull * 1024 * 1024 * 1024, "5.0 GB"}}) {
        EXPECT_EQ(Utils::stringFromFileSize(c.size), c.text) << c.size;
    }
}

// Puts a bare icon in the window and samples the pixel in the star's middle for each state. It
// should be gold for state 3 and for state 1 at full progress, and pale for state 0, for state 1
// with no progress, and for state 2.
TEST_F(SongCellTest, StarIconDrawsEachState) {
    rt::Ref<SongIconView> icon = UIView::make<SongIconView>(CGRectMake(0, 0, 50, 55));
    icon->setFrame(CGRectMake(20, 100, 50, 55));
    appDelegate->window()->addSubview(icon.get());
    // The star's middle (its inner pentagon), below the centre of the 55-point row.
    const CGFloat x = 20 + 25, y = 100 + 27.5 + 2;
    struct Case {
        int32_t state;
        float progress;
        bool gold;
    };
    for (Case c : {Case{0, 0, false}, Case{3, 0, true}, Case{1, 1.0f, true}, Case{1, 0.0f, false}, Case{2, 0, false}}) {
        icon->setState(c.state);
        icon->setProgress(c.progress);
        // saveScreen returns the captured image, and the pixel check reads from it. Each state is
        // saved under its own name.
        rt::Ref<UIImage> shot = saveScreen("star-icon-state-" + std::to_string(c.state));
        tn_test::RGBA middle = tn_test::pixelAt(shot.get(), x, y);
        // Gold is strong red and green with little blue; the empty and error stars leave it pale.
        EXPECT_EQ(middle.r > 200 && middle.g > 140 && middle.b < 120, c.gold)
            << c.state << " " << c.progress << " " << middle;
    }
    // Removed so the icon does not stay in the shared window.
    icon->removeFromSuperview();
}

TEST(CustomActivityViewTest, PieceCounterWrapsAfterTwelve) {
    tn_test::ManualClock clock;
    rt::Ref<CustomActivityView> spinner = UIView::make<CustomActivityView>(CGRectMake(0, 0, 20, 20));
    EXPECT_EQ(spinner->currentPiece(), 0);
    spinner->startAnimating();
    for (int step = 1; step <= 13; ++step) {
        clock.advance(0.1);
        EXPECT_EQ(spinner->currentPiece(), step % 12) << step;
    }
    spinner->stopAnimating();
    clock.advance(0.5);
    EXPECT_EQ(spinner->currentPiece(), 1);
}

// Archives an icon set up with a red background, tag 9, state 3 and progress 0.5, then loads it
// back. The frame and tag survive, but the background comes back clear. State, progress and
// delegate come back at their starting values. Each of the five images matches the size of its
// named asset, and both progressImage and fullImage match star_full.
TEST(SongIconViewTest, FromAnInterfaceFileTheStarIsSetUp) {
    rt::Ref<SongIconView> archived = UIView::make<SongIconView>(CGRectMake(0, 0, 50, 55));
    archived->setBackgroundColor(UIColor::redColor());
    archived->setTag(9);
    archived->setState(3);
    archived->setProgress(0.5f);
    rt::Ref<NSArray> objects = tn_test::loadArchivedInterfaceFile({archived});
    ASSERT_TRUE(objects);
    auto* icon = rt::as<SongIconView>(objects->objectAtIndex(0));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->frame(), CGRectMake(0, 0, 50, 55));
    EXPECT_EQ(icon->tag(), 9);
    ASSERT_TRUE(icon->backgroundColor());
    EXPECT_EQ(icon->backgroundColor()->CGColor()->alpha(), 0) << "clear, whatever the file says";
    struct Case {
        UIImage* image;
        const char* name;
    } cases[] = {{icon->waitingImage(), "star_error"}, {icon->maskImage(), "star_downloading"},
                 {icon->emptyImage(), "star_empty"},   {icon->fullImage(), "star_full"},
                 {icon->progressImage(), "star_full"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(c.image) << c.name;
        EXPECT_EQ(c.image->size(), UIImage::imageNamed(c.name)->size()) << c.name;
    }
    EXPECT_EQ(icon->state(), 0);
    EXPECT_EQ(icon->progress(), 0);
    EXPECT_FALSE(icon->delegate());
}

// The lists' cells and overlays are made by their interface files' builders or in code: an
// archive holding one is refused.
TEST(ListViewsCodingTest, ViewsMadeInCodeOnlyAreRefusedByArchives) {
    // The helper expects archiving to refuse each class in this list.
    tn_test::expectRefusedByArchives({SongCell::staticClass(), AlbumCell::staticClass(),
                                      RoundedViewWithText::staticClass(), StarAnimationView::staticClass()});
}
