// The player presentation service: the one door through which the program shows, hides and
// stops the one full-screen player screen. It makes the screen once and keeps it for the life
// of the process, slides it up over the application's top navigation controller when a song is
// to be played or the player is asked for, slides it away again, and tells whether a song is
// the one loaded in the player. The start-up hands it the top navigation controller and makes
// its player screen the window's remote-control responder; the song lists make themselves the
// player's data source and push the player with the chosen song.
//
// Main thread only: every operation checks it, and a push, a pop and a reset never interleave
// because they all run there (there is no lock for the player screen's calls back into the
// service to run into). The player screen is the screens' PlayerViewController, made through
// the factory the program registers before first use (ScreenServices.h lists what is asked of
// it). One service for the process (`sharedInstance`), never released; tests make their own.
#pragma once

#include "platform/runtime/Runtime.h"

#include <functional>
#include <memory>

class NSString;
class Song;
class UINavigationController;
class UIViewController;

namespace model {
class NowPlaying;
}

class ApplicationAudioService : public NSObject {
    TN_DECLARE_CLASS(ApplicationAudioService, NSObject)
public:
    // The slides' length in seconds.
    static constexpr double kSlideDuration = 0.25;

    // The service of the process, made on first use (on the main thread); it registers itself
    // with the song model as the player that may hold a song.
    static ApplicationAudioService* sharedInstance();

    // How the player screen is made: the screens' PlayerViewController with plain
    // initialisation. Registered by the program before the service is first used.
    using PlayerViewControllerFactory = std::function<rt::Ref<UIViewController>()>;
    static void setPlayerViewControllerFactory(PlayerViewControllerFactory factory);

    // Makes the player screen and loads its view at once; not shuffling, no track, hidden.
    rt::Ref<ApplicationAudioService> init();

    // Wiring
    void setupWithNavigationController(UINavigationController* controller);
    void setPlayerViewControllerDataSource(NSObject* dataSource);

    // Showing and hiding. A push while the player is visible is ignored (the song is not
    // loaded either). With a song, the player loads and plays it; without one and with an
    // empty player, the favourites list gives its first song (not played) when it holds two
    // or more. The player keeps its song and keeps playing while hidden.
    void pushPlayerViewWithAudio(Song* song);
    void pushPlayerView();
    void popPlayerView();

    // Stopping: the player screen stops and drops its audio player and keeps its song; the
    // player stays where it is (shown or hidden).
    void stopPlaying();
    // Sign-out.
    void resetPlayer();

    // Queries
    // The player screen's current song has this identifier (playing or paused).
    bool isAudioPlayingNowSongWithUID(const NSString* uid);
    bool isAudioPlayerControllerVisible() const noexcept { return isVisible_; }

    // Fields
    UIViewController* playerViewController() const noexcept { return playerViewController_.get(); }
    void setPlayerViewController(UIViewController* controller);
    // The top navigation controller (not retained).
    UINavigationController* topNavigationController() const;
    void setTopNavigationController(UINavigationController* controller);
    Song* currentTrack() const noexcept { return currentTrack_.get(); }
    void setCurrentTrack(Song* song);
    bool isShuffle() const noexcept { return isShuffle_; }
    void setIsShuffle(bool shuffle) noexcept { isShuffle_ = shuffle; }

    // The song model's view of this player, answering on any thread: on the main thread it
    // asks the player screen; elsewhere it answers from the identifier of the song the player
    // screen last announced with "APTrackStartedNotification".
    std::shared_ptr<model::NowPlaying> nowPlaying();
    // The identifier of the song the player screen announced last, shared with that view.
    struct Announced;

    ApplicationAudioService() = default;
    ~ApplicationAudioService() override;

private:
    // The first song of the favourites list's order when it holds two or more, the list
    // becoming the player's data source; nothing otherwise.
    void loadFirstFavoriteSong();
    void noteTrackStarted(NSObject* song);

    rt::Weak<UINavigationController> topNavigationController_;
    rt::Ref<Song> currentTrack_;
    bool isVisible_ = false;
    bool isShuffle_ = false;
    rt::Ref<UIViewController> playerViewController_;

    std::shared_ptr<Announced> announced_;
    rt::Ref<NSObject> trackObserver_;
};
