/*
 * Plays one movie by building an HTML page that holds a video element and a script, loading that
 * page into a web view inside the player's view, and turning the script's text messages into
 * player state. initWithContentURL makes the views and installs a weakly held message handler.
 * load, reached through play or prepareToPlay, writes the page and arms a stall timer.
 * onPageMessage updates the duration, time, playability and playback state, and every end goes
 * through finish, which posts the finish notification once per loaded movie. setContentURL and
 * load reset the flags, and finished_ makes later ends do nothing.
 */
#include "platform/web/MPMoviePlayerController.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/foundation/Boxing.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURL.h"
#include "platform/graphics/UIColor.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UIView.h"
#include "platform/web/UIWebView.h"
#include "platform/web/detail/WebPage.h"

#include <cstdlib>

TN_DEFINE_CLASS(MPMoviePlayerController) {}

namespace {

// A movie that has not become playable in this time (program's clock) has failed.
constexpr double kStallTimeout = 30;
// The page's messages to the player.
constexpr const char* kMessageHandler = "tnMovie";

// Escapes the characters that could close or break a double-quoted HTML attribute, so a URL stays
// inside src; for example a&b"c becomes a&amp;b&quot;c.
std::string attributeText(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

// Maps the scaling mode to a CSS object-fit value; AspectFit and any value not listed fall to
// "contain", which shows the whole picture inside the view.
const char* objectFitOf(MPMovieScalingMode mode) {
    switch (mode) {
        case MPMovieScalingModeNone: return "none";
        case MPMovieScalingModeAspectFill: return "cover";
        case MPMovieScalingModeFill: return "fill";
        default: return "contain";
    }
}

// The page: the video element filling it, the Done button over it, and a script that tells the
// player what the video does.
std::string moviePage(const std::string& url, MPMovieScalingMode mode) {
    // The script sends each media event as one text message, "word rest", to the handler named by
    // kMessageHandler, and onPageMessage splits it at the first space. The pause listener skips
    // the pause that comes with reaching the end, so an ended movie reports only "ended".
    return std::string(
               "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
               "html,body{margin:0;width:100%;height:100%;background:#000;overflow:hidden}"
               "video{position:absolute;left:0;top:0;width:100%;height:100%;background:#000;object-fit:") +
           objectFitOf(mode) +
           "}"
           "#done{position:absolute;left:8px;top:8px;z-index:1;font:bold 14px sans-serif;color:#fff;"
           "background:rgba(40,40,40,.75);border:1px solid rgba(255,255,255,.4);border-radius:5px;padding:5px 10px}"
           "</style></head><body>"
           "<video id=\"movie\" preload=\"auto\" playsinline src=\"" +
           attributeText(url) +
           "\"></video><button id=\"done\">Готово</button><script>(function(){"
           "var v=document.getElementById('movie');"
           "function tell(m){window.webkit.messageHandlers.tnMovie.postMessage(m);}"
           "v.addEventListener('loadedmetadata',function(){tell('duration '+v.duration);});"
           "v.addEventListener('canplay',function(){tell('playable');});"
           "v.addEventListener('playing',function(){tell('playing');});"
           "v.addEventListener('pause',function(){if(!v.ended)tell('paused');});"
           "v.addEventListener('timeupdate',function(){tell('time '+v.currentTime);});"
           "v.addEventListener('ended',function(){tell('ended');});"
           "v.addEventListener('error',function(){tell('error '+(v.error?v.error.code:0));});"
           "document.getElementById('done').addEventListener('click',function(){tell('done');});"
           "})();</script></body></html>";
}

// Posts on the default center with the player as object; only finish passes user info.
void post(NSString* name, MPMoviePlayerController* player, NSDictionary* info = nullptr) {
    NSNotificationCenter::defaultCenter()->postNotificationNameObjectUserInfo(name, player, info);
}

}  // namespace

MPMoviePlayerController::MPMoviePlayerController() = default;
// The timer's block holds the player weakly, and invalidating it here stops it from firing at all
// once the player is gone.
MPMoviePlayerController::~MPMoviePlayerController() { disarmStallTimer(); }

MPMoviePlayerController* MPMoviePlayerController::initWithContentURL(NSURL* url) {
    contentURL_ = url;
    // 320x480 is only a starting size; the flexible masks let a superview resize it, and the web
    // view follows through its own masks.
    view_ = UIView::make(CGRectMake(0, 0, 320, 480));
    view_->setBackgroundColor(UIColor::blackColor());
    view_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    webView_ = UIView::make<UIWebView>(view_->bounds());
    webView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    webView_->setBackgroundColor(UIColor::blackColor());
    // Lets the page's script start the video without a tap and play it in place.
    webView_->setMediaPlaybackRequiresUserAction(false);
    webView_->setAllowsInlineMediaPlayback(true);
    view_->addSubview(webView_.get());
    // Without a page no handler is set; load later finds no page and fails on the next turn.
    if (web::detail::WebPage* page = webView_->page()) {
        page->liveInWindowForMedia();
        // The handler holds the player weakly, so the web view the player owns does not keep the
        // player alive; messages that arrive after the player is freed are dropped.
        rt::Weak<MPMoviePlayerController> weak(this);
        page->setScriptMessageHandler(kMessageHandler, [weak](const std::string& message) {
            if (rt::Ref<MPMoviePlayerController> self = weak.lock()) self->onPageMessage(message);
        });
    }
    return this;
}

void MPMoviePlayerController::setContentURL(NSURL* url) {
    if (loaded_) {
        stop();
        // The old movie is let go, so that nothing of it reaches the new playback.
        run("var v=document.getElementById('movie');v.removeAttribute('src');v.load();");
    }
    // Disarmed even when nothing was loaded, so no old timer can fail the new address. With
    // loaded_ cleared, the next play or prepareToPlay builds a fresh page, and onPageMessage
    // ignores messages until then.
    disarmStallTimer();
    contentURL_ = url;
    loaded_ = playable_ = finished_ = false;
}

void MPMoviePlayerController::setScalingMode(MPMovieScalingMode mode) {
    scaling_ = mode;
    // Before loading, the mode is only stored; moviePage reads scaling_ when it builds the page.
    if (loaded_) run(std::string("document.getElementById('movie').style.objectFit='") + objectFitOf(mode) + "'");
}

// Playback

void MPMoviePlayerController::load() {
    // Each load starts unplayable and unfinished, with duration and time at 0 until the page
    // reports them.
    loaded_ = true;
    playable_ = false;
    finished_ = false;
    duration_ = currentTime_ = 0;
    if (!webView_->hasPage()) {
        // Told on the next turn, so that observers added right after play hear it.
        rt::Weak<MPMoviePlayerController> weak(this);
        NSRunLoop::mainRunLoop()->performBlock([weak] {
            if (rt::Ref<MPMoviePlayerController> self = weak.lock())
                self->fail(MPMovieErrorNoPlayback, "Movies cannot play here: there is no display for their page.");
        });
        return;
    }
    // A null URL gives an empty src and a null base URL.
    std::string url = contentURL_ ? contentURL_->absoluteString()->utf8() : "";
    webView_->loadHTMLStringBaseURL(moviePage(url, scaling_), contentURL_.get());
    // The stall timer runs from loading the page until "playable" arrives or the playback
    // finishes.
    armStallTimer();
}

void MPMoviePlayerController::prepareToPlay() {
    // When already loaded this does nothing, so repeated calls do not reload the page.
    if (!loaded_) load();
}

void MPMoviePlayerController::play() {
    // Remembered so that a movie that is not yet playable starts when the page says "playable".
    wantsPlay_ = true;
    if (!loaded_) {
        load();
        return;
    }
    // After a finish, play rewinds the same page and plays it; clearing finished_ lets this
    // playback finish again.
    if (finished_) {
        // Again from the start.
        finished_ = false;
        run("var v=document.getElementById('movie');v.currentTime=0;v.play();");
        return;
    }
    // When not yet playable nothing runs now; the "playable" message starts it because wantsPlay_
    // is set.
    if (playable_) run("document.getElementById('movie').play()");
}

void MPMoviePlayerController::pause() {
    wantsPlay_ = false;
    // Only asks the page; the state becomes Paused when the page reports "paused", and only from
    // Playing.
    if (loaded_) run("document.getElementById('movie').pause()");
}

void MPMoviePlayerController::stop() {
    wantsPlay_ = false;
    // The state becomes Stopped at once and no finish is posted; the page's later "paused" message
    // leaves a Stopped state as it is.
    if (loaded_) run("var v=document.getElementById('movie');v.pause();v.currentTime=0;");
    currentTime_ = 0;
    setPlaybackState(MPMoviePlaybackStateStopped);
}

void MPMoviePlayerController::run(const std::string& script) {
    // Without a page the script is dropped.
    if (webView_->hasPage()) webView_->stringByEvaluatingJavaScriptFromString(script);
}

void MPMoviePlayerController::setPlaybackState(MPMoviePlaybackState state) {
    // Setting the same state posts nothing, so observers hear only real changes.
    if (state == state_) return;
    state_ = state;
    post(MPMoviePlayerPlaybackStateDidChangeNotification, this);
}

// What the page tells

void MPMoviePlayerController::onPageMessage(const std::string& message) {
    // A page whose movie was replaced may still have something on its way.
    if (!loaded_) return;
    // The strong reference keeps the player alive while observers of the notifications posted
    // below run, even if one of them releases it.
    rt::Ref<MPMoviePlayerController> self(this);
    // Splits at the first space: "duration 12.5" gives word "duration" and rest "12.5"; "playable"
    // has no space, so word is the whole message and rest is empty.
    auto word = message.substr(0, message.find(' '));
    std::string rest = message.size() > word.size() ? message.substr(word.size() + 1) : "";
    if (word == "duration") {
        // strtod gives 0 for text it cannot read.
        duration_ = std::strtod(rest.c_str(), nullptr);
    } else if (word == "time") {
        currentTime_ = std::strtod(rest.c_str(), nullptr);
    } else if (word == "playable") {
        // canplay can fire again; only the first one disarms the timer and may start playback.
        if (playable_) return;
        playable_ = true;
        disarmStallTimer();
        // Starts by itself when play was asked for or autoplay is on (the default), so
        // prepareToPlay alone starts the movie unless autoplay is off.
        if (wantsPlay_ || autoplay_) run("document.getElementById('movie').play()");
    } else if (word == "playing") {
        setPlaybackState(MPMoviePlaybackStatePlaying);
    } else if (word == "paused") {
        if (state_ == MPMoviePlaybackStatePlaying) setPlaybackState(MPMoviePlaybackStatePaused);
    } else if (word == "ended") {
        raiseMovieEnded();
    } else if (word == "error") {
        // Before the movie could play it could not be opened; later it broke off.
        if (playable_) fail(MPMovieErrorInterrupted, "The movie stopped: it could no longer be read.");
        else fail(MPMovieErrorCannotOpen, "The movie could not be opened (media error " + rest + ").");
    } else if (word == "done") {
        raiseDoneButton();
    }
}

// The end

void MPMoviePlayerController::finish(MPMovieFinishReason reason, rt::Ref<NSError> error) {
    // Once per loaded movie; load and setContentURL clear finished_.
    if (finished_) return;
    rt::Ref<MPMoviePlayerController> self(this);
    finished_ = true;
    wantsPlay_ = false;
    disarmStallTimer();
    // The state notification goes out before the finish notification, so finish observers already
    // see Stopped.
    setPlaybackState(MPMoviePlaybackStateStopped);
    // The error entry is there only for failures; an end or a Done carries just the reason.
    rt::Ref<NSDictionary> info =
        error ? NSDictionary::with({{MPMoviePlayerPlaybackDidFinishReasonUserInfoKey, NSInteger(reason)},
                                    {MPMoviePlayerPlaybackDidFinishErrorUserInfoKey, error}})
              : NSDictionary::with({{MPMoviePlayerPlaybackDidFinishReasonUserInfoKey, NSInteger(reason)}});
    post(MPMoviePlayerPlaybackDidFinishNotification, this, info.get());
    // A finish in full screen leaves it after posting; raiseDoneButton has already left it, so
    // this does nothing on that path.
    if (fullscreen_) setFullscreenAnimated(false, true);
}

void MPMoviePlayerController::fail(MPMovieErrorCode code, const std::string& description) {
    if (finished_) return;
    // A movie that failed is not fetched on.
    if (loaded_ && code == MPMovieErrorTimedOut) run("var v=document.getElementById('movie');v.removeAttribute('src');v.load();");
    // Every failure finishes with reason PlaybackError and an NSError in MPMoviePlayerErrorDomain
    // that carries the code and description.
    finish(MPMovieFinishReasonPlaybackError, NSError::errorWithDomain(MPMoviePlayerErrorDomain->utf8(), code, description));
}

bool MPMoviePlayerController::raiseMovieEnded() {
    if (finished_ || !loaded_) return false;
    // The time jumps to the duration, as a movie played to its end would show.
    currentTime_ = duration_;
    finish(MPMovieFinishReasonPlaybackEnded, nullptr);
    return true;
}

bool MPMoviePlayerController::raiseDoneButton() {
    if (finished_ || !loaded_) return false;
    rt::Ref<MPMoviePlayerController> self(this);
    // Pauses the video first, then leaves full screen before finishing, so the exit notifications
    // come before the finish.
    run("document.getElementById('movie').pause()");
    if (fullscreen_) setFullscreenAnimated(false, true);
    finish(MPMovieFinishReasonUserExited, nullptr);
    return true;
}

// Full screen

void MPMoviePlayerController::setFullscreenAnimated(bool fullscreen, bool) {
    if (fullscreen == fullscreen_) return;
    rt::Ref<MPMoviePlayerController> self(this);
    // The flag changes between Will and Did, so Will observers see the old value and Did observers
    // see the new one.
    post(fullscreen ? MPMoviePlayerWillEnterFullscreenNotification : MPMoviePlayerWillExitFullscreenNotification, this);
    fullscreen_ = fullscreen;
    post(fullscreen ? MPMoviePlayerDidEnterFullscreenNotification : MPMoviePlayerDidExitFullscreenNotification, this);
}

// The stall timer

void MPMoviePlayerController::armStallTimer() {
    // Replaces any earlier timer, so only one runs.
    disarmStallTimer();
    rt::Weak<MPMoviePlayerController> weak(this);
    stallTimer_ = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(kStallTimeout, false, [weak](NSTimer*) {
        rt::Ref<MPMoviePlayerController> self = weak.lock();
        // A firing after the movie became playable does nothing.
        if (!self || self->playable_) return;
        // Cleared before fail, so the disarm in finish finds no timer to invalidate.
        self->stallTimer_ = nullptr;
        self->fail(MPMovieErrorTimedOut, "The movie did not become playable in time.");
    });
}

void MPMoviePlayerController::disarmStallTimer() {
    if (stallTimer_) stallTimer_->invalidate();
    stallTimer_ = nullptr;
}
