// The movie player against the local VK server's movie (a second of H.264 made at build time),
// played by WebKit under Xvfb. WebKit plays on real time: the tests wait for the player's
// notifications, each wait bounded.
#include "WebTesting.h"

#include "mockvk/Server.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSNumber.h"
#include "platform/web/MPMoviePlayerViewController.h"

#include <string>
#include <vector>

namespace {

using tn_test::waitForWeb;
using Names = std::vector<std::string>;

// Every notification of the player, by name, in order; the finish notifications kept.
class PlayerLog {
public:
    // Observes six notification names, each for this player only and with no queue. Each entry is
    // the notification's name, except state changes, which are logged as "state " plus the
    // playbackState; finish notifications are also kept for their userInfo.
    explicit PlayerLog(MPMoviePlayerController* player) {
        for (NSString* name : {MPMoviePlayerPlaybackDidFinishNotification.get(), MPMoviePlayerWillExitFullscreenNotification.get(),
                               MPMoviePlayerDidExitFullscreenNotification.get(), MPMoviePlayerWillEnterFullscreenNotification.get(),
                               MPMoviePlayerDidEnterFullscreenNotification.get(),
                               MPMoviePlayerPlaybackStateDidChangeNotification.get()})
            observers_.push_back(NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
                name, player, nullptr, [this, player](NSNotification* n) {
                    std::string entry = n->name()->utf8();
                    if (entry == MPMoviePlayerPlaybackStateDidChangeNotification->utf8())
                        entry = "state " + std::to_string(player->playbackState());
                    names.push_back(entry);
                    if (n->name()->isEqual(MPMoviePlayerPlaybackDidFinishNotification)) finishes.emplace_back(n);
                }));
    }
    // The blocks capture this, so every observer is removed before the log goes away.
    ~PlayerLog() {
        for (const auto& o : observers_) NSNotificationCenter::defaultCenter()->removeObserver(o.get());
    }
    // Copies are deleted because the registered blocks point at the original object, so a copy
    // would never get entries.
    PlayerLog(const PlayerLog&) = delete;
    PlayerLog& operator=(const PlayerLog&) = delete;

    // Reads the reason number from the i-th finish, or -1 when the key is absent; at throws when
    // fewer than i + 1 finishes were logged.
    NSInteger reason(size_t i = 0) const {
        auto* n = static_cast<NSNumber*>(finishes.at(i)->userInfo()->objectForKey(MPMoviePlayerPlaybackDidFinishReasonUserInfoKey));
        return n ? n->integerValue() : -1;
    }
    // Null when the finish carried no error.
    NSError* error(size_t i = 0) const {
        return static_cast<NSError*>(finishes.at(i)->userInfo()->objectForKey(MPMoviePlayerPlaybackDidFinishErrorUserInfoKey));
    }

    Names names;
    std::vector<rt::Ref<NSNotification>> finishes;

private:
    // The tokens the center returned, which are needed to remove the observers.
    std::vector<rt::Ref<NSObject>> observers_;
};

class MPMoviePlayerControllerTest : public tn_test::WebViewTest {
protected:
    // The content URL is the server's base plus path, for example baseUrl() + "/tunorin.mp4".
    rt::Ref<MPMoviePlayerController> makePlayer(const std::string& path) {
        auto player = MPMoviePlayerController::alloc();
        player->initWithContentURL(NSURL::URLWithString(vk.baseUrl() + path).get());
        return player;
    }

    // One server per test, whose faults and request log the tests set and read.
    mockvk::Server vk;
};

TEST_F(MPMoviePlayerControllerTest, TheGeneratedMovieFinishesWhenItHasPlayedToItsEnd) {
    auto player = makePlayer("/tunorin.mp4");
    PlayerLog log(player.get());
    // Full screen is asked for before play, so both enter notifications come first in the log.
    player->setFullscreenAnimated(true, true);
    player->play();
    ASSERT_TRUE(waitForWeb([&] { return !log.finishes.empty(); })) << "the movie did not end";
    EXPECT_EQ(log.reason(), MPMovieFinishReasonPlaybackEnded);
    EXPECT_EQ(log.error(), nullptr);
    // Full screen is left only after the finish is posted; the state entries hold the
    // playbackState number at each change.
    EXPECT_EQ(log.names, (Names{"MPMoviePlayerWillEnterFullscreenNotification", "MPMoviePlayerDidEnterFullscreenNotification",
                                "state 1", "state 0", "MPMoviePlayerPlaybackDidFinishNotification",
                                "MPMoviePlayerWillExitFullscreenNotification", "MPMoviePlayerDidExitFullscreenNotification"}));
    EXPECT_NEAR(player->duration(), 1.0, 0.1) << "the page told the movie's length";
    EXPECT_FALSE(player->isFullscreen());
    EXPECT_GE(vk.requests().forPath("/tunorin.mp4").size(), 1u) << "WebKit fetched the movie itself";
    // The hook reports false because this playback has already finished.
    EXPECT_FALSE(player->raiseMovieEnded()) << "a playback finishes once";
}

TEST_F(MPMoviePlayerControllerTest, AMissingMovieFinishesWithAnError) {
    // name labels the case in failures; arrange puts the fault in place before the player is made.
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"404", [&] { vk.faults().add("/tunorin.mp4", localserver::Fault::status(404)); }},
        {"not a movie", [&] { vk.state().setMovie("<html>this is no movie</html>"); }},
    };
    // Each case uses its own player and log, and clears the faults at its end so the next case
    // starts with none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto player = makePlayer("/tunorin.mp4");
        PlayerLog log(player.get());
        player->play();
        ASSERT_TRUE(waitForWeb([&] { return !log.finishes.empty(); })) << "the player hung";
        EXPECT_EQ(log.reason(), MPMovieFinishReasonPlaybackError);
        ASSERT_NE(log.error(), nullptr);
        EXPECT_EQ(log.error()->domain()->utf8(), "MediaPlayerErrorDomain");
        EXPECT_EQ(log.error()->code(), MPMovieErrorCannotOpen);
        EXPECT_EQ(player->playbackState(), MPMoviePlaybackStateStopped);
        vk.faults().clear();
    }
}

TEST_F(MPMoviePlayerControllerTest, AMovieThatNeverBecomesPlayableTimesOutOnTheProgramsClock) {
    tn_test::ManualClock clock;
    vk.faults().add("/tunorin.mp4", localserver::Fault::stall(64));
    auto player = makePlayer("/tunorin.mp4");
    PlayerLog log(player.get());
    player->play();
    // Waiting until the server sees the request makes sure the load is under way before the
    // program's clock moves.
    ASSERT_TRUE(waitForWeb([&] { return !vk.requests().forPath("/tunorin.mp4").empty(); }));
    // With the movie stalled, 29 s on the manual clock is not yet the bound and 31 s is past it,
    // so the time-out lies between them.
    clock.advance(29);
    EXPECT_TRUE(log.finishes.empty());
    clock.advance(2);
    ASSERT_EQ(log.finishes.size(), 1u);
    EXPECT_EQ(log.reason(), MPMovieFinishReasonPlaybackError);
    EXPECT_EQ(log.error()->code(), MPMovieErrorTimedOut);
    vk.faults().releaseStalls();
}

TEST_F(MPMoviePlayerControllerTest, ANewAddressLetsTheOldMovieGoWithoutAFinish) {
    tn_test::ManualClock clock;
    vk.faults().add("/tunorin.mp4", localserver::Fault::stall(64));
    auto player = makePlayer("/tunorin.mp4");
    PlayerLog log(player.get());
    player->play();
    ASSERT_TRUE(waitForWeb([&] { return !vk.requests().forPath("/tunorin.mp4").empty(); }));
    // A query gives an address different from the stalled one.
    player->setContentURL(NSURL::URLWithString(vk.baseUrl() + "/tunorin.mp4?again").get());
    EXPECT_FALSE(player->isLoaded());
    // Faults are cleared and stalls released before the new load, so the second movie is served
    // normally.
    vk.faults().clear();
    vk.faults().releaseStalls();
    // 31 s passes the bound seen in the time-out test.
    clock.advance(31);
    EXPECT_TRUE(log.finishes.empty()) << "the stalled movie's time-out went with it";

    // play loads the new address; the log must then hold exactly one finish, with an ended reason.
    player->play();
    ASSERT_TRUE(waitForWeb([&] { return !log.finishes.empty(); }));
    EXPECT_EQ(log.reason(), MPMovieFinishReasonPlaybackEnded);
    EXPECT_EQ(log.finishes.size(), 1u);
}

TEST_F(MPMoviePlayerControllerTest, DoneLeavesFullScreenThenFinishesAsTheUsersExit) {
    auto player = makePlayer("/tunorin.mp4");
    PlayerLog log(player.get());
    // Autoplay is off, so the test waits for the media element before pressing Done.
    player->setShouldAutoplay(false);
    player->setFullscreen(true);
    player->prepareToPlay();
    // The Done button of the page, as a click would press it.
    ASSERT_TRUE(waitForWeb([&] {
        // readyState comes back as a string; "0" and an empty answer compare below "1", while the
        // single digits 1 to 4 do not.
        return player->webView()->stringByEvaluatingJavaScriptFromString("document.getElementById('movie').readyState") >= "1";
    }));
    // Cleared so only what Done causes is compared.
    log.names.clear();
    player->webView()->stringByEvaluatingJavaScriptFromString("document.getElementById('done').click()");
    ASSERT_TRUE(waitForWeb([&] { return !log.finishes.empty(); }));
    EXPECT_EQ(log.names, (Names{"MPMoviePlayerWillExitFullscreenNotification", "MPMoviePlayerDidExitFullscreenNotification",
                                "MPMoviePlayerPlaybackDidFinishNotification"}));
    EXPECT_EQ(log.reason(), MPMovieFinishReasonUserExited);
    // Done has already been handled, so the hook finds nothing to do.
    EXPECT_FALSE(player->raiseDoneButton());

    // Playing again starts a new playback, which the hook can end at once.
    player->play();
    // The hook ends the new playback at once, adding a second finish.
    EXPECT_TRUE(player->raiseMovieEnded());
    ASSERT_EQ(log.finishes.size(), 2u);
    EXPECT_EQ(log.reason(1), MPMovieFinishReasonPlaybackEnded);
}

TEST_F(MPMoviePlayerControllerTest, TheMovieScreenShowsThePlayerAndStartsItWhenItAppears) {
    tn_test::ManualClock clock;
    auto window = UIView::make<UIWindow>(UIScreen::mainScreen()->bounds());
    auto root = UIViewController::alloc();
    root->init();
    window->setRootViewController(root.get());
    // The movie screen is presented from this window's root controller.
    window->makeKeyAndVisible();

    auto screen = MPMoviePlayerViewController::alloc();
    screen->initWithContentURL(NSURL::URLWithString(vk.baseUrl() + "/tunorin.mp4").get());
    // A plain pointer; screen is held for the whole test.
    MPMoviePlayerController* player = screen->moviePlayer();
    PlayerLog log(player);
    root->presentModalViewControllerAnimated(screen.get(), true);
    EXPECT_FALSE(player->isLoaded()) << "not before it has appeared";
    // One second on the manual clock lets the animated presentation finish, and the screen's
    // appearance loads the player.
    clock.advance(1);
    ASSERT_EQ(root->presentedViewController(), screen.get());
    EXPECT_TRUE(player->isLoaded());
    // The player's view fills the screen's view, and its web view fills the player's view.
    EXPECT_EQ(player->view()->superview(), screen->view());
    EXPECT_EQ(player->view()->frame(), screen->view()->bounds());
    EXPECT_EQ(player->webView()->frame(), player->view()->bounds());

    ASSERT_TRUE(waitForWeb([&] { return !log.finishes.empty(); }));
    EXPECT_EQ(log.reason(), MPMovieFinishReasonPlaybackEnded);
    // The screen is dismissed and the window hidden before the test ends.
    root->dismissModalViewControllerAnimated(false);
    window->setRootViewController(nullptr);
    window->setHidden(true);
}

}  // namespace
