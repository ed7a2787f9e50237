// A player of one movie by its address, played by WebKit's own media playback: the player's view
// holds a web view whose page is only a video element filling it (black around the picture,
// with a Done button over it), and the page's media events become the player's state and
// notifications (object: the player).
//
// The playback ends once, with "MPMoviePlayerPlaybackDidFinishNotification", whose user info
// says why under "MPMoviePlayerPlaybackDidFinishReasonUserInfoKey": the movie played to its end
// (0), it failed (1; "error" holds an NSError of "MediaPlayerErrorDomain": a missing movie, one
// that cannot be read, one that has not become playable within 30 s on the program's clock, or a
// page that cannot run without a display) or the user left with Done (2). The user's Done first
// leaves full screen; an end or a failure in full screen leaves it after the finish. Leaving
// posts "MPMoviePlayerWillExitFullscreenNotification" then
// "MPMoviePlayerDidExitFullscreenNotification"; entering the Enter pair. Each change of the
// playback state posts "MPMoviePlayerPlaybackStateDidChangeNotification".
//
// Main thread. The page plays on real time: the movie's events arrive as WebKit sends them.
#pragma once

#include "platform/foundation/NSString.h"
#include "platform/runtime/NSObject.h"

#include <string>

class NSError;
class NSTimer;
class NSURL;
class UIView;
class UIWebView;

inline constinit rt::StringConstant MPMoviePlayerPlaybackDidFinishNotification{"MPMoviePlayerPlaybackDidFinishNotification"};
inline constinit rt::StringConstant MPMoviePlayerPlaybackDidFinishReasonUserInfoKey{"MPMoviePlayerPlaybackDidFinishReasonUserInfoKey"};
inline constinit rt::StringConstant MPMoviePlayerPlaybackStateDidChangeNotification{"MPMoviePlayerPlaybackStateDidChangeNotification"};
inline constinit rt::StringConstant MPMoviePlayerWillEnterFullscreenNotification{"MPMoviePlayerWillEnterFullscreenNotification"};
inline constinit rt::StringConstant MPMoviePlayerDidEnterFullscreenNotification{"MPMoviePlayerDidEnterFullscreenNotification"};
inline constinit rt::StringConstant MPMoviePlayerWillExitFullscreenNotification{"MPMoviePlayerWillExitFullscreenNotification"};
inline constinit rt::StringConstant MPMoviePlayerDidExitFullscreenNotification{"MPMoviePlayerDidExitFullscreenNotification"};
// The finish notification's error, and the errors' domain.
inline constinit rt::StringConstant MPMoviePlayerPlaybackDidFinishErrorUserInfoKey{"error"};
inline constinit rt::StringConstant MPMoviePlayerErrorDomain{"MediaPlayerErrorDomain"};

enum MPMovieFinishReason : NSInteger {
    MPMovieFinishReasonPlaybackEnded = 0,
    MPMovieFinishReasonPlaybackError = 1,
    MPMovieFinishReasonUserExited = 2,
};

enum MPMoviePlaybackState : NSInteger {
    MPMoviePlaybackStateStopped = 0,
    MPMoviePlaybackStatePlaying = 1,
    MPMoviePlaybackStatePaused = 2,
    MPMoviePlaybackStateInterrupted = 3,
};

// How the picture fills the view.
enum MPMovieScalingMode : NSInteger {
    MPMovieScalingModeNone = 0,
    MPMovieScalingModeAspectFit = 1,
    MPMovieScalingModeAspectFill = 2,
    MPMovieScalingModeFill = 3,
};

// The errors of a failed playback (MPMoviePlayerErrorDomain).
enum MPMovieErrorCode : NSInteger {
    // The movie could not be fetched or read: missing, refused, not a movie.
    MPMovieErrorCannotOpen = 1,
    // It broke off while playing.
    MPMovieErrorInterrupted = 2,
    // It did not become playable in time.
    MPMovieErrorTimedOut = 3,
    // No page can run here (no display).
    MPMovieErrorNoPlayback = 4,
};

class MPMoviePlayerController : public NSObject {
    TN_DECLARE_CLASS(MPMoviePlayerController, NSObject)
public:
    // Making: the player and its view; nothing loads before play or prepareToPlay.
    MPMoviePlayerController* initWithContentURL(NSURL* url);

    NSURL* contentURL() const noexcept { return contentURL_.get(); }
    // Setting another address stops what plays.
    void setContentURL(NSURL* url);
    // The view that shows the movie (black, resizing with its superview's content).
    UIView* view() const noexcept { return view_.get(); }

    // Playback. Preparing loads the movie; playing loads it if needed and starts it (again
    // after an end); stopping goes back to the start without a finish.
    void prepareToPlay();
    void play();
    void pause();
    void stop();
    MPMoviePlaybackState playbackState() const noexcept { return state_; }
    // Seconds, as the page reports them (0 until known).
    double duration() const noexcept { return duration_; }
    double currentPlaybackTime() const noexcept { return currentTime_; }
    // Whether the movie starts as soon as it can once prepared (YES).
    bool shouldAutoplay() const noexcept { return autoplay_; }
    void setShouldAutoplay(bool autoplay) { autoplay_ = autoplay; }
    MPMovieScalingMode scalingMode() const noexcept { return scaling_; }
    void setScalingMode(MPMovieScalingMode mode);

    // Full screen: the player's own flag and its notifications (the view fills the screen of
    // the controller that shows it).
    bool isFullscreen() const noexcept { return fullscreen_; }
    void setFullscreen(bool fullscreen) { setFullscreenAnimated(fullscreen, false); }
    void setFullscreenAnimated(bool fullscreen, bool animated);

    // Hooks for the desktop bridge and tests: the user's Done, and the movie's end as if it had
    // played to it (false when the playback had already finished).
    bool raiseDoneButton();
    bool raiseMovieEnded();

    // Whether the movie has been asked for (by play or prepareToPlay since the address was set).
    bool isLoaded() const noexcept { return loaded_; }
    // The web view that plays the movie (the view's only subview).
    UIWebView* webView() const noexcept { return webView_.get(); }

    MPMoviePlayerController();
    ~MPMoviePlayerController() override;

private:
    void load();
    void onPageMessage(const std::string& message);
    void setPlaybackState(MPMoviePlaybackState state);
    void finish(MPMovieFinishReason reason, rt::Ref<NSError> error);
    void fail(MPMovieErrorCode code, const std::string& description);
    void run(const std::string& script);
    void armStallTimer();
    void disarmStallTimer();

    rt::Ref<NSURL> contentURL_;
    rt::Ref<UIView> view_;
    rt::Ref<UIWebView> webView_;
    MPMoviePlaybackState state_ = MPMoviePlaybackStateStopped;
    MPMovieScalingMode scaling_ = MPMovieScalingModeAspectFit;
    double duration_ = 0, currentTime_ = 0;
    bool autoplay_ = true;
    bool fullscreen_ = false;
    // The page with the movie has been loaded; the movie has become playable; it should play.
    bool loaded_ = false, playable_ = false, wantsPlay_ = false;
    // This playback's finish has been posted.
    bool finished_ = false;
    rt::Ref<NSTimer> stallTimer_;
};
