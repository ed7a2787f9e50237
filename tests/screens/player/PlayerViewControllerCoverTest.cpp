// The player's cover side: the close gesture, the volume control, lyrics, the title and the sheet.
#include "screens/player/PlayerViewController.h"

#include "PlayerTesting.h"

#include "core/model/Lyrics.h"
#include "core/model/Song.h"
#include "core/playback/ApplicationAudioService.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "core/playback/TransfersCenter.h"
#include "core/storage/LocalStorage.h"
#include "screens/lists/SongCell.h"
#include "screens/settings/TellFriendsController.h"
#include "platform/media/AVSystemController.h"
#include "platform/media/MPNowPlayingInfoCenter.h"
#include "platform/media/MPVolumeView.h"
#include "platform/uikit/HeadlessDriver.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIPanGestureRecognizer.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIWindow.h"
#include "support/widgets/marquee/DAZaveviZoro.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class PlayerViewControllerCoverTest : public tn_test::PlayerScreenTest {
protected:
    void SetUp() override {
        PlayerScreenTest::SetUp();
        // The shared presentation service closes this test's screen.
        static const bool factory = [] {
            ApplicationAudioService::setPlayerViewControllerFactory([] {
                rt::Ref<PlayerViewController> p = PlayerViewController::alloc();
                p->init();
                return rt::Ref<UIViewController>(p.get());
            });
            return true;
        }();
        (void)factory;
        ApplicationAudioService::sharedInstance()->setPlayerViewController(player.get());
    }
    void TearDown() override {
        ApplicationAudioService::sharedInstance()->setPlayerViewController(nullptr);
        PlayerScreenTest::TearDown();
    }
    UIView* volumeFrame() { return player->view()->viewWithTag(PlayerViewController::kVolumeFrameTag); }
};

// The finger drags the screen down to `distance` points in steps of `step` seconds each, and
// lifts; the gesture closes the screen when it ends beyond 200 points or faster than 800 per second.
TEST_F(PlayerViewControllerCoverTest, DraggingTheScreenDownClosesItOrSpringsBack) {
    struct Case {
        const char* name;
        CGFloat distance;
        int steps;
        double stepSeconds;
        bool closes;
    };
    const std::vector<Case> cases = {
        {"200 points, slowly", 200, 20, 0.1, false},
        {"201 points, slowly", 201, 20, 0.1, true},
        {"a short fast flick", 60, 3, 0.01, true},
        {"upwards", -120, 12, 0.1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A close takes the screen's view out of the window; it comes back as a push brings it.
        if (!player->view()->superview()) window->addSubview(player->view());
        player->view()->setAlpha(1);
        player->containerView()->setOriginY(0);
        const CGPoint start = tn_test::centreInWindow(player->artistLabel());
        tn_test::Finger finger(window.get(), start);
        for (int i = 1; i <= c.steps; ++i) {
            advance(c.stepSeconds);
            finger.moveTo(CGPointMake(start.x, start.y + c.distance * i / c.steps));
        }
        // The drag's distance as the recognizer measures it, and the container following it.
        const CGFloat t = player->panGestureRecognizer()->translationInView(player->view()).y;
        if (c.distance > 0) {
            ASSERT_NEAR(t, c.distance, 0.5);
            EXPECT_EQ(player->containerView()->frame().origin.y, std::trunc(t));
        } else {
            EXPECT_EQ(player->containerView()->frame().origin.y, 0);
        }
        finger.lift();
        advance(0.3);
        if (c.closes) {
            EXPECT_EQ(player->view()->alpha(), 0);
        } else {
            EXPECT_EQ(player->view()->alpha(), 1);
            EXPECT_EQ(player->containerView()->frame().origin.y, 0);
            CGFloat white = -1, alpha = -1;
            player->view()->backgroundColor()->getWhiteAlpha(&white, &alpha);
            EXPECT_EQ(alpha, 1);
        }
    }
}

// Nothing unloads the screen's view; sent as the platform sends it, the hook lets go of the two
// tap areas' outlets, and the areas, which the view still holds, go on changing the modes.
TEST_F(PlayerViewControllerCoverTest, ViewDidUnloadLetsGoOfTheTapAreas) {
    rt::Weak<UIImageView> cycleArea = player->cycleModeTapSection();
    rt::Weak<UIImageView> shuffleArea = player->shuffleTapSection();
    ASSERT_TRUE(cycleArea.lock() && shuffleArea.lock());
    rt::send(player.get(), UIViewControllerSel::viewDidUnload);
    EXPECT_EQ(player->cycleModeTapSection(), nullptr);
    EXPECT_EQ(player->shuffleTapSection(), nullptr);
    EXPECT_TRUE(player->isViewLoaded());

    rt::Ref<UIImageView> cycle = cycleArea.lock(), shuffle = shuffleArea.lock();
    ASSERT_TRUE(cycle && shuffle);
    EXPECT_TRUE(cycle->isDescendantOfView(player->view()));
    const int mode = player->repeatMode();
    const bool shuffled = player->shuffle();
    ASSERT_TRUE(tn_test::tapView(cycle.get()));
    ASSERT_TRUE(tn_test::tapView(shuffle.get()));
    EXPECT_EQ(player->repeatMode(), (mode + 1) % 3);
    EXPECT_NE(player->shuffle(), shuffled);
}

TEST_F(PlayerViewControllerCoverTest, TheVolumeSliderStaysUntilAMomentAfterTheLastChange) {
    int changes = 0;
    rt::Ref<NSObject> observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        AVSystemController_SystemVolumeDidChangeNotification.get(), nullptr, nullptr,
        [&](NSNotification*) { ++changes; });
    advance(1);
    ASSERT_EQ(player->mpVolumeView()->alpha(), 0);
    AVSystemController* volume = AVSystemController::sharedAVSystemController();
    volume->raiseVolumeChange(0.3f);
    ASSERT_TRUE(until([&] { return changes == 1; }));
    advance(1.0);
    EXPECT_EQ(player->mpVolumeView()->alpha(), 1);
    EXPECT_TRUE(player->volumeButton()->isSelected());
    savePicture("player-volume");
    volume->raiseVolumeChange(0.6f);
    ASSERT_TRUE(until([&] { return changes == 2; }));
    advance(1.6);
    EXPECT_EQ(player->mpVolumeView()->alpha(), 1) << "the first change's timer no longer hides it";
    EXPECT_EQ(volumeFrame()->alpha(), 1);
    advance(0.5);
    EXPECT_EQ(player->mpVolumeView()->alpha(), 0);
    EXPECT_EQ(volumeFrame()->alpha(), 0);
    EXPECT_TRUE(player->volumeButton()->isSelected()) << "hiding leaves the button as it is";
    NSNotificationCenter::defaultCenter()->removeObserver(observer.get());

    // The button shows and hides it without a timer.
    player->volumeButtonTapped(player->volumeButton());
    advance(0.4);
    EXPECT_EQ(player->mpVolumeView()->alpha(), 1);
    advance(3);
    EXPECT_EQ(player->mpVolumeView()->alpha(), 1);
    player->volumeButtonTapped(player->volumeButton());
    advance(0.4);
    EXPECT_EQ(player->mpVolumeView()->alpha(), 0);
    EXPECT_FALSE(player->volumeButton()->isSelected());
}

TEST_F(PlayerViewControllerCoverTest, TheUprightVolumeSliderTakesItsBoundingBox) {
    CGRect f = player->mpVolumeView()->frame();
    EXPECT_NEAR(f.size.width, 23, 0.01);
    EXPECT_NEAR(f.size.height, 116, 0.01);
    EXPECT_NEAR(f.origin.y, 238, 0.01);
    EXPECT_NEAR(f.origin.x + f.size.width / 2, 303, 0.51);
}

TEST_F(PlayerViewControllerCoverTest, LyricsAreAskedForOnlyWhenASongHasThem) {
    const std::string path = "/method/audio.getLyrics.xml";
    std::string lyricsId = server.state().setLyrics("", "Первая строка\nВторая строка");

    // No artwork: the lyrics show on the default face.
    server.faults().add("/2.0/", localserver::Fault::status(500));
    // No lyrics identifier: the button hides and nothing is asked.
    rt::Ref<Song> plain = savedSong("9601", 3);
    ASSERT_TRUE(load(plain.get()));
    EXPECT_TRUE(player->lyricsShowButton()->isHidden());
    player->lyricsShowHideTapped();
    tn_test::runMainLoopUntil([] { return false; }, 0.2);
    EXPECT_EQ(server.requests().count(path), 0u);

    // An identifier without stored text: asked in advance, stored; showing it asks nothing more.
    rt::Ref<Song> withLyrics = savedSong("9602", 3);
    withLyrics->setLyrics_id(NSString::with(lyricsId).get());
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
    ASSERT_TRUE(load(withLyrics.get()));
    EXPECT_FALSE(player->lyricsShowButton()->isHidden());
    ASSERT_TRUE(until([&] {
        rt::Ref<Lyrics> l = player->audio()->lyrics();
        return l && l->text();
    }));
    EXPECT_EQ(server.requests().count(path), 1u);
    player->lyricsShowHideTapped();
    advance(0.6);
    EXPECT_EQ(player->lyricsShowButton()->tag(), 1);
    EXPECT_FALSE(player->lyricsTextView()->isHidden());
    EXPECT_EQ(player->lyricsTextView()->text(), "Первая строка\nВторая строка");
    EXPECT_EQ(player->songLabel()->text(), "Artist - Saved song");
    EXPECT_EQ(server.requests().count(path), 1u);
    savePicture("player-lyrics");
    player->lyricsShowHideTapped();
    advance(0.6);
    EXPECT_EQ(player->lyricsShowButton()->tag(), 0);
    EXPECT_TRUE(player->lyricsTextView()->isHidden());
}

// A title measured at 190 points or less stands still at its own width; a wider one keeps the
// whole bar.
TEST_F(PlayerViewControllerCoverTest, ShortTitlesStandStill) {
    rt::Ref<DAZaveviZoro> ruler = DAZaveviZoro::alloc();
    ruler->initWithFrame(CGRectMake(0, 0, 320, 44));
    rt::Ref<UIFont> font = UIFont::fontWithNameSize("Florencesans SC", 18);
    // The longest prefix that measures 190 or less, and the next one.
    const std::string text = "Ночной паром через залив до самого утра и обратно";
    std::string still, moving;
    for (size_t n = 1; n <= text.size(); ++n) {
        // Whole characters only: a cut never falls before a continuation byte.
        if (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) continue;
        std::string prefix = text.substr(0, n);
        if (ruler->labelSizeForTextForFont(prefix, font.get()).width <= 190) still = prefix;
        else if (moving.empty()) moving = prefix;
    }
    ASSERT_FALSE(still.empty());
    ASSERT_FALSE(moving.empty());
    struct Case {
        std::string title;
        bool standsStill;
    };
    int n = 0;
    for (const Case& c : {Case{still, true}, Case{moving, false}}) {
        SCOPED_TRACE(c.title);
        rt::Ref<Song> song = savedSong("97" + std::to_string(n++), 3, c.title);
        // The width the screen gives the title, before the bar lays it out between its buttons.
        player->setupWithAudio(song.get());
        rt::Ref<DAZaveviZoro> title(rt::as<DAZaveviZoro>(player->navItem()->titleView()));
        ASSERT_TRUE(title);
        const CGFloat measured = title->labelSizeForTextForFont(c.title, font.get()).width;
        if (c.standsStill) {
            EXPECT_EQ(title->frame().size.width, std::ceil(measured));
            EXPECT_FALSE(title->isScrolling());
        } else {
            // Left as made; the bar fits it between its buttons.
            EXPECT_NE(title->frame().size.width, std::ceil(measured));
        }
        EXPECT_EQ(title->marqueeStr(), c.title);
        ASSERT_TRUE(until([&] { return player->player() != nullptr; }));
    }
}

TEST_F(PlayerViewControllerCoverTest, TheSheetOffersWhatSuitsTheSong) {
    struct Case {
        bool saved;
        NSInteger tag;
        std::vector<std::string> titles;
        NSInteger destructive;
    };
    const std::vector<Case> cases = {
        {true, 1, {"Удалить из избранного", "Добавить в VK", "Отмена"}, 0},
        {false, 2, {"Добавить в Избранное", "Добавить в VK", "Отмена"}, -1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        rt::Ref<Song> song = c.saved ? savedSong("98" + std::to_string(n++), 3) : streamedSong(6);
        ASSERT_TRUE(load(song.get()));
        // The list's row of the song, as the list answers it.
        rt::Ref<SongCell> cell = SongCell::songCell();
        cell->setupWithSong(song.get());
        list->cell = cell;
        player->openActionSheet();
        std::vector<rt::Ref<UIActionSheet>> shown = UIActionSheet::shownActionSheets();
        ASSERT_EQ(shown.size(), 1u);
        UIActionSheet* sheet = shown[0].get();
        EXPECT_EQ(sheet->tag(), c.tag);
        ASSERT_EQ(sheet->numberOfButtons(), 3);
        for (NSInteger i = 0; i < 3; ++i) EXPECT_EQ(sheet->buttonTitleAtIndex(i), c.titles[static_cast<size_t>(i)]);
        EXPECT_EQ(sheet->cancelButtonIndex(), 2);
        EXPECT_EQ(sheet->destructiveButtonIndex(), c.destructive);
        ASSERT_TRUE(sheet->raiseButtonTap(0));
        advance(0.5);
        TransfersCenter* transfers = TransfersCenter::sharedInstance();
        if (c.saved) {
            EXPECT_FALSE(song->isCachedValue());
            EXPECT_FALSE(transfers->hasTransferForForSongWithUID(song->uid().get()));
        } else {
            // The row's download starts once the song's address is refreshed, as a touch on its
            // icon starts it.
            EXPECT_TRUE(until([&] { return transfers->hasTransferForForSongWithUID(song->uid().get()); }));
            transfers->abortAllTransfers();
        }
    }

    // The second button shares the song to the VK wall.
    player->openActionSheet();
    std::vector<rt::Ref<UIActionSheet>> shown = UIActionSheet::shownActionSheets();
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_TRUE(shown[0]->raiseButtonTap(1));
    advance(1.0);
    auto* share = rt::as<TellFriendsController>(player->presentedViewController());
    ASSERT_TRUE(share);
    EXPECT_EQ(share->song(), player->audio());
    savePicture("player-share");
    player->dismissViewControllerAnimatedCompletion(false, nullptr);
}

TEST_F(PlayerViewControllerCoverTest, FoundArtworkTurnsTheCover) {
    rt::Ref<Song> song = streamedSong(4);
    ASSERT_TRUE(load(song.get()));
    ASSERT_TRUE(until([&] { return player->currentSongHasArtwork(); }));
    advance(0.6);
    EXPECT_EQ(player->artworkImageViewContainer()->superview(), player->coverImageViewContainer());
    EXPECT_EQ(player->defaultImageViewContainer()->superview(), nullptr);
    EXPECT_TRUE(player->artworkImageView()->image());
    EXPECT_TRUE(player->artworkReflectionImageView()->image());
    EXPECT_EQ(player->backAmbilightView()->alpha(), 0.6);
    EXPECT_EQ(player->blackCoverView()->alpha(), 0.5);
    rt::Ref<NSDictionary> info = MPNowPlayingInfoCenter::defaultCenter()->nowPlayingInfo();
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->objectForKey(MPMediaItemPropertyArtwork.get()));
    savePicture("player-artwork");

    // The next song turns it back to the default face.
    rt::Ref<Song> next = savedSong("9901", 3);
    server.faults().add("/2.0/", localserver::Fault::status(500), 1);
    ASSERT_TRUE(load(next.get()));
    advance(0.6);
    EXPECT_EQ(player->defaultImageViewContainer()->superview(), player->coverImageViewContainer());
}

// The artwork of a song the player has left arrives after the next song is loaded: it is dropped.
TEST_F(PlayerViewControllerCoverTest, ArtworkOfASongLeftBehindIsDropped) {
    rt::Ref<Song> first = streamedSong(5);
    rt::Ref<Song> second = savedSong("9902", 3);
    server.faults().add("/2.0/", localserver::Fault::stall(0), 1);
    ASSERT_TRUE(load(first.get()));
    ASSERT_TRUE(until([&] { return server.requests().count("/2.0/") == 1; }));
    // The second song finds no artwork.
    server.faults().add("/2.0/", localserver::Fault::status(500), 1);
    ASSERT_TRUE(load(second.get()));
    ASSERT_TRUE(until([&] { return server.requests().count("/2.0/") == 2; }));
    server.faults().releaseStalls();
    const std::string firstUID = first->uid()->utf8();
    ASSERT_TRUE(until([&] { return LocalStorage::sharedInstance()->hasSavedArtworkForSongWithUID(firstUID); }));
    drainMainQueue();
    advance(0.6);
    EXPECT_FALSE(player->currentSongHasArtwork());
    EXPECT_EQ(player->artworkImageView()->image(), nullptr);
    EXPECT_EQ(player->defaultImageViewContainer()->superview(), player->coverImageViewContainer());
}

}  // namespace
