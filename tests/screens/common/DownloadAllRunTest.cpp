// The download-all steps that the songs screen and the download-all screen share, driven through
// both screens on the lists' fixture: a run that hops from one screen to the other keeps the
// songs it has tried, and a new run tries them again.
#include "ListsTesting.h"

#include "core/playback/SongTransfer.h"
#include "core/playback/TransfersCenter.h"
#include "core/store/CoreDataStack.h"
#include "platform/foundation/NSArray.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "screens/common/DownloadAllRun.h"
#include "screens/lists/SongsViewController.h"
#include "screens/settings/AllDownloadController.h"
#include "screens/settings/ExtrasPanels.h"

#include <gtest/gtest.h>

namespace {

class DownloadAllRunTest : public tn_test::ListsTest {
protected:
    DownloadAllRunTest() {
        // The download-all screen tags an analytics event when it loads: nothing leaves the test.
        ExtrasPanels::setEventListener([](const std::string&, const NSDictionary*) {});
        // First a song whose address answers an error page (fetched, never stored), then songs of
        // the user's VK list served as real MP3 files.
        broken = addSong({.uid = "broken", .order = 0});
        std::vector<mockvk::Song> served = server.state().songs(demoUid());
        for (int i = 0; i < 4; ++i) {
            const mockvk::Song& s = served.at(static_cast<size_t>(i));
            rt::Ref<Song> song = addSong({.uid = s.aid, .order = i + 1, .owner = s.ownerId});
            song->setUrl(NSString::with(server.baseUrl() + "/audio/" + s.ownerId + "/" + s.aid + ".mp3").get());
            good.push_back(song);
        }
        CoreDataStack::sharedInstance()->saveContextForCurrentThread();
        songs = SongsViewController::alloc();
        songs->init();
        show(songs.get());
    }
    ~DownloadAllRunTest() override { ExtrasPanels::setEventListener(nullptr); }

    rt::Ref<AllDownloadController> pushDownloadAllScreen() {
        rt::Ref<AllDownloadController> screen = AllDownloadController::alloc();
        screen->initWithNibNameBundle("AllDownloadController", nullptr);
        push(screen.get());
        return screen;
    }
    static int unfinishedTransfers() {
        int n = 0;
        rt::Ref<NSArray> transfers = TransfersCenter::sharedInstance()->transfers();
        for (NSObject* item : *transfers) n += !rt::as<SongTransfer>(item)->isFinished();
        return n;
    }
    // Lets the download manager start and finish transfers until the run is over and nothing runs.
    static bool runUntilIdle(const std::function<bool()>& running) {
        return tn_test::runMainLoopUntil(
            [&] {
                TransfersCenter::sharedInstance()->updateTransfers();
                return !running() && unfinishedTransfers() == 0;
            },
            60.0);
    }
    size_t brokenRequests() { return server.requests().count("/songs/broken.mp3"); }

    rt::Ref<Song> broken;
    std::vector<rt::Ref<Song>> good;
    rt::Ref<SongsViewController> songs;
};

}  // namespace

TEST_F(DownloadAllRunTest, ARunTriesEachSongOnceWhicheverScreenHoldsIt) {
    // Started on the songs screen, taken over by the download-all screen before any transfer ran.
    songs->downloadAllSongs();
    ASSERT_TRUE(songs->isUpdating());
    ASSERT_EQ(unfinishedTransfers(), 3);
    rt::Ref<AllDownloadController> all = pushDownloadAllScreen();
    ASSERT_TRUE(all->isUpdating());
    ASSERT_TRUE(runUntilIdle([&] { return all->isUpdating(); }));
    // The error page was fetched once; every served song is stored; the run is over.
    EXPECT_EQ(brokenRequests(), 1u);
    for (const rt::Ref<Song>& song : good) EXPECT_EQ(song->stateForSong(), SongStateSaved);
    EXPECT_NE(broken->stateForSong(), SongStateSaved);
    EXPECT_FALSE(UIApplication::sharedApplication()->isIdleTimerDisabled());
    EXPECT_EQ(all->currentButtonType(), AllDownloadController::ButtonTypeDownload);
    EXPECT_FLOAT_EQ(all->progressForFavorites(), 0.8f);

    // A new run tries the song again, once, and goes on where the songs screen takes it over.
    // The last stored song is marked saved on the main queue after the run ended: let that land,
    // or the new run fetches the song once more.
    settle();
    // The broken song's answer waits until the hand-over has been seen: the download manager's
    // timer may start its transfer while the screens slide, and a run already over would leave
    // nothing to take.
    server.faults().add("/songs/broken.mp3", mockvk::Fault::stall(0), 1);
    all->downloadAllSongs();
    ASSERT_TRUE(all->isUpdating());
    ASSERT_EQ(unfinishedTransfers(), 1);
    appDelegate->contentNavigationController()->popViewControllerAnimated(true);
    advance(1.0);
    EXPECT_TRUE(songs->isUpdating());
    // A held answer goes on only for a request that has reached the server.
    ASSERT_TRUE(tn_test::runMainLoopUntil(
        [&] {
            TransfersCenter::sharedInstance()->updateTransfers();
            return brokenRequests() == 2;
        },
        60.0));
    server.faults().releaseStalls();
    ASSERT_TRUE(runUntilIdle([&] { return songs->isUpdating(); }));
    EXPECT_EQ(brokenRequests(), 2u);
    EXPECT_FALSE(UIApplication::sharedApplication()->isIdleTimerDisabled());
}

TEST_F(DownloadAllRunTest, OnlyTheDownloadAllScreensOwnTheirRuns) {
    struct Case {
        const char* name;
        rt::Ref<NSObject> object;
        bool owner;
    };
    rt::Ref<NSObject> plain = NSObject::alloc();
    rt::Ref<UIViewController> other = UIViewController::alloc();
    other->init();
    rt::Ref<AllDownloadController> all = AllDownloadController::alloc();
    all->initWithNibNameBundle("AllDownloadController", nullptr);
    const Case cases[] = {
        {"songs screen", songs, true},
        {"download-all screen", all, true},
        {"another screen", other, false},
        {"another object", plain, false},
        {"nil", nullptr, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(DownloadAllRun::isDownloadAllOwner(k.object.get()), k.owner);
    }
}
