/*
 * Checks the audio service that slides a player screen over a navigation controller. Each test
 * builds a window whose root is a navigation controller with a hidden bar. It also installs a
 * factory that makes FakePlayerScreen and sets up a fresh service on that controller. Animation
 * time comes from a manual clock: tests advance it by parts of kSlideDuration and then spin the
 * main loop briefly so completions run. The fake player logs each setup as a uid and autoplay
 * pair, and most expectations compare that log.
 */
#include "core/playback/ApplicationAudioService.h"

#include "core/model/SongModelServices.h"
#include "core/playback/FakeScreens.h"
#include "core/store/CoreStoreFixture.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using tn_test::FakePlayerScreen;
using Loaded = FakePlayerScreen::Loaded;

class ApplicationAudioServiceTest : public tn_test::CoreStoreFixture {
protected:
    void SetUp() override {
        CoreStoreFixture::SetUp();
        // Installed before the service is created below, so every player the service makes is a
        // FakePlayerScreen; player() relies on that when it downcasts.
        ApplicationAudioService::setPlayerViewControllerFactory([] {
            rt::Ref<FakePlayerScreen> screen = FakePlayerScreen::alloc();
            screen->init();
            return rt::Ref<UIViewController>(screen);
        });
        window_ = UIView::make<UIWindow>(UIScreen::mainScreen()->bounds());
        top_ = UINavigationController::alloc();
        top_->initWithRootViewController(UIViewController::alloc()->init());
        top_->setNavigationBarHidden(true);
        window_->setRootViewController(top_.get());
        window_->makeKeyAndVisible();
        // The fake delegate's tab container holds the favourites list that the empty-player tests
        // fill, so it is handed to the application before the service is set up.
        UIApplication::sharedApplication()->setDelegate(appDelegate_.get());
        service_ = ApplicationAudioService::alloc()->init();
        service_->setupWithNavigationController(top_.get());
    }
    // Undoes SetUp before the store fixture goes: the delegate and window root are cleared, the
    // service released, and the factory reset so later tests get no fake players.
    void TearDown() override {
        UIApplication::sharedApplication()->setDelegate(nullptr);
        window_->setRootViewController(nullptr);
        window_->setHidden(true);
        service_ = nullptr;
        ApplicationAudioService::setPlayerViewControllerFactory(nullptr);
        CoreStoreFixture::TearDown();
    }

    // The static_cast holds only because SetUp's factory makes every player a FakePlayerScreen.
    FakePlayerScreen* player() const { return static_cast<FakePlayerScreen*>(service_->playerViewController()); }
    UIView* playerView() const { return player()->view(); }
    // Songs carry only a uid, which is what the setup log and the now-playing checks compare.
    static rt::Ref<Song> song(const char* uid) {
        rt::Ref<Song> s = Song::createOne();
        s->setUid(str(uid).get());
        return s;
    }
    // Runs the slide to its end and the completions after it.
    void finishSlide() {
        clock_.advance(ApplicationAudioService::kSlideDuration);
        // A predicate that never holds makes the loop run for its full 0.02 s, so callbacks queued
        // when the animation ends get to run.
        tn_test::runMainLoopUntil([] { return false; }, 0.02);
    }

    // Drives animation time; tests move it by hand rather than waiting for real time.
    tn_test::ManualClock clock_;
    rt::Ref<UIWindow> window_;
    rt::Ref<UINavigationController> top_;
    // Built with the fixture, so its tab container and favourites list exist before SetUp gives it
    // to the application.
    rt::Ref<tn_test::FakeTabsAppDelegate> appDelegate_ = tn_test::FakeTabsAppDelegate::alloc();
    rt::Ref<ApplicationAudioService> service_;
};

TEST_F(ApplicationAudioServiceTest, MakesThePlayerScreenOnceWithItsViewLoaded) {
    ASSERT_NE(player(), nullptr);
    EXPECT_TRUE(player()->isViewLoaded());
    EXPECT_FALSE(service_->isAudioPlayerControllerVisible());
    EXPECT_FALSE(service_->isShuffle());
    EXPECT_EQ(service_->currentTrack(), nullptr);
    EXPECT_EQ(service_->topNavigationController(), top_.get());
}

// Right after the push the view sits one full view height down. Halfway through it has risen, and
// at the end it fills the application frame. The song is loaded once with autoplay true.
TEST_F(ApplicationAudioServiceTest, PushSlidesThePlayerUpFromBelowAndPlaysTheSong) {
    rt::Ref<Song> a = song("1");
    service_->pushPlayerViewWithAudio(a.get());
    EXPECT_TRUE(service_->isAudioPlayerControllerVisible());
    EXPECT_EQ(player()->setups, (std::vector<Loaded>{{"1", true}}));
    EXPECT_EQ(playerView()->superview(), top_->view());
    EXPECT_DOUBLE_EQ(playerView()->presentationFrame().origin.y, top_->view()->height());
    EXPECT_DOUBLE_EQ(playerView()->alpha(), 1);
    EXPECT_DOUBLE_EQ(player()->containerView()->frame().origin.y, 0);
    clock_.advance(ApplicationAudioService::kSlideDuration / 2);
    EXPECT_LT(playerView()->presentationFrame().origin.y, top_->view()->height());
    finishSlide();
    EXPECT_EQ(playerView()->presentationFrame(), UIScreen::mainScreen()->applicationFrame());
    EXPECT_TRUE(service_->isAudioPlayingNowSongWithUID(str("1").get()));
    EXPECT_FALSE(service_->isAudioPlayingNowSongWithUID(str("2").get()));
}

// While the player shows, a second push, with a song or without one, adds nothing to the setup log
// and keeps song 1 playing.
TEST_F(ApplicationAudioServiceTest, PushWhileVisibleIsIgnored) {
    rt::Ref<Song> a = song("1"), b = song("2");
    service_->pushPlayerViewWithAudio(a.get());
    finishSlide();
    service_->pushPlayerViewWithAudio(b.get());
    service_->pushPlayerView();
    EXPECT_EQ(player()->setups, (std::vector<Loaded>{{"1", true}}));
    EXPECT_TRUE(service_->isAudioPlayingNowSongWithUID(str("1").get()));
}

// The favourites list's order when the player is empty: what is loaded and who feeds the player.
TEST_F(ApplicationAudioServiceTest, EmptyPlayerTakesTheFirstFavouriteOnlyFromTwoSongsOn) {
    // With zero or one favourite nothing is loaded and no data source is set. With two or three,
    // the first one, uid 7, is loaded without autoplay and the favourites list feeds the player.
    struct Case {
        std::vector<const char*> favourites;
        std::vector<Loaded> setups;
        bool dataSource;
    };
    const Case cases[] = {
        {{}, {}, false},
        {{"7"}, {}, false},
        {{"7", "8"}, {{"7", false}}, true},
        {{"7", "8", "9"}, {{"7", false}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.favourites.size());
        // A new service per case gives a new player, so each case's setup log starts empty;
        // otherwise the third and fourth cases would see two entries.
        service_ = ApplicationAudioService::alloc()->init();
        service_->setupWithNavigationController(top_.get());
        // The list is replaced rather than appended to, so each case sees only its own favourites.
        appDelegate_->tabs->favorites->order = NSMutableArray::array();
        for (const char* uid : c.favourites) appDelegate_->tabs->favorites->order->addObject(song(uid).get());
        service_->pushPlayerView();
        EXPECT_TRUE(service_->isAudioPlayerControllerVisible());
        EXPECT_EQ(playerView()->superview(), top_->view());
        EXPECT_EQ(player()->setups, c.setups);
        EXPECT_FALSE(player()->playing);
        EXPECT_EQ(player()->dataSource(), c.dataSource ? appDelegate_->tabs->favorites.get() : nullptr);
        // Each case is popped and its slide run out before the next case builds its service on the
        // same navigation controller.
        service_->popPlayerView();
        finishSlide();
    }
}

// Once a song has been pushed, a later plain push keeps that song. It sets no data source even
// with two favourites present.
TEST_F(ApplicationAudioServiceTest, PlayerWithASongIgnoresTheFavourites) {
    for (const char* uid : {"7", "8"}) appDelegate_->tabs->favorites->order->addObject(song(uid).get());
    service_->pushPlayerViewWithAudio(song("1").get());
    service_->popPlayerView();
    finishSlide();
    service_->pushPlayerView();
    EXPECT_EQ(player()->setups, (std::vector<Loaded>{{"1", true}}));
    EXPECT_EQ(player()->dataSource(), nullptr);
}

// Pop sets its end values at once: alpha 0 and the container one view height down. The view stays
// attached until the slide ends, and playback and the loaded song outlive the removal.
TEST_F(ApplicationAudioServiceTest, PopFadesAndSlidesAwayAndKeepsPlaying) {
    service_->pushPlayerViewWithAudio(song("1").get());
    finishSlide();
    service_->popPlayerView();
    EXPECT_FALSE(service_->isAudioPlayerControllerVisible());
    EXPECT_DOUBLE_EQ(playerView()->alpha(), 0);
    EXPECT_DOUBLE_EQ(player()->containerView()->frame().origin.y, top_->view()->height());
    EXPECT_EQ(playerView()->superview(), top_->view());  // until the fade is over
    finishSlide();
    EXPECT_EQ(playerView()->superview(), nullptr);
    EXPECT_TRUE(player()->playing);
    EXPECT_EQ(player()->setups.size(), 1u);
    EXPECT_TRUE(service_->isAudioPlayingNowSongWithUID(str("1").get()));
}

// A push halfway through the slide-away wins. After two more full durations, which covers the rest
// of the pop and the new push, the player is attached, opaque and fills the application frame.
TEST_F(ApplicationAudioServiceTest, PushDuringTheSlideAwayKeepsThePlayerOnScreen) {
    service_->pushPlayerViewWithAudio(song("1").get());
    finishSlide();
    service_->popPlayerView();
    clock_.advance(ApplicationAudioService::kSlideDuration / 2);
    service_->pushPlayerView();
    finishSlide();
    finishSlide();
    EXPECT_TRUE(service_->isAudioPlayerControllerVisible());
    EXPECT_EQ(playerView()->superview(), top_->view());
    EXPECT_DOUBLE_EQ(playerView()->presentationAlpha(), 1);
    EXPECT_EQ(playerView()->presentationFrame(), UIScreen::mainScreen()->applicationFrame());
}

// stopPlaying only stops the fake, and the service still reports song 1 as loaded. resetPlayer is
// expected to log two nil setups with autoplay true, and it leaves the view where it is.
TEST_F(ApplicationAudioServiceTest, StopAndResetStopTheSongButKeepItLoadedAndThePlayerWhereItIs) {
    service_->pushPlayerViewWithAudio(song("1").get());
    finishSlide();
    service_->stopPlaying();
    EXPECT_FALSE(player()->playing);
    EXPECT_TRUE(service_->isAudioPlayerControllerVisible());
    EXPECT_TRUE(service_->isAudioPlayingNowSongWithUID(str("1").get()));
    service_->resetPlayer();
    EXPECT_EQ(player()->setups, (std::vector<Loaded>{{"1", true}, {"<nil>", true}, {"<nil>", true}}));
    EXPECT_EQ(playerView()->superview(), top_->view());
}

TEST_F(ApplicationAudioServiceTest, DataSourceGoesToThePlayerScreen) {
    rt::Ref<UIViewController> list = UIViewController::alloc();
    list->init();
    service_->setPlayerViewControllerDataSource(list.get());
    EXPECT_EQ(player()->dataSource(), list.get());
}

// The nowPlaying handle is taken before the push. After the notification, a worker thread reading
// it gets the same answers as the main thread: uid 1 true, uid 2 false.
TEST_F(ApplicationAudioServiceTest, SongModelHearsTheLoadedSongOnEveryThread) {
    std::shared_ptr<model::NowPlaying> nowPlaying = service_->nowPlaying();
    rt::Ref<Song> a = song("1");
    service_->pushPlayerViewWithAudio(a.get());
    // The player screen announces what it loaded.
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(APTrackStartedNotification.get(), a.get());
    EXPECT_TRUE(nowPlaying->isAudioPlayingNowSongWithUID(str("1").get()));
    // Both start opposite to the expected results, so a worker that never assigned them fails both
    // checks.
    bool onWorker = false, otherOnWorker = true;
    std::thread worker([&] {
        onWorker = nowPlaying->isAudioPlayingNowSongWithUID(str("1").get());
        otherOnWorker = nowPlaying->isAudioPlayingNowSongWithUID(str("2").get());
    });
    worker.join();
    EXPECT_TRUE(onWorker);
    EXPECT_FALSE(otherOnWorker);
}

// A push from another thread must throw NSInternalInconsistencyException and leave the player
// hidden; raised stays empty if nothing is thrown.
TEST_F(ApplicationAudioServiceTest, CallsOffTheMainThreadAreRefused) {
    std::string raised;
    std::thread worker([&] {
        try {
            service_->pushPlayerView();
        } catch (const rt::Exception& e) {
            raised = e.name();
        }
    });
    worker.join();
    EXPECT_EQ(raised, rt::NSInternalInconsistencyException);
    EXPECT_FALSE(service_->isAudioPlayerControllerVisible());
}

// Uses no fixture. Getting the shared service leaves a now-playing source in the song model, and
// the test clears it at the end so other tests do not inherit it.
TEST(ApplicationAudioServiceSingletonTest, OneServiceNeverReleasedAndKnownToTheSongModel) {
    ApplicationAudioService* service = ApplicationAudioService::sharedInstance();
    EXPECT_EQ(service, ApplicationAudioService::sharedInstance());
    EXPECT_TRUE(service->isImmortal());
    EXPECT_NE(model::SongModelServices::nowPlaying(), nullptr);
    model::SongModelServices::setNowPlaying(nullptr);
}

}  // namespace
