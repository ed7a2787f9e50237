/*
 * Wraps one movie player in a view controller: initWithContentURL makes the player, loadView lays
 * the player's view over a black view, and viewDidAppear starts the movie.
 */
#include "platform/web/MPMoviePlayerViewController.h"

#include "platform/graphics/UIColor.h"
#include "platform/runtime/ClassBuilder.h"

TN_DEFINE_CLASS(MPMoviePlayerViewController) {}

MPMoviePlayerViewController::MPMoviePlayerViewController() = default;
MPMoviePlayerViewController::~MPMoviePlayerViewController() = default;

MPMoviePlayerViewController* MPMoviePlayerViewController::initWithContentURL(NSURL* url) {
    init();
    player_ = MPMoviePlayerController::alloc();
    player_->initWithContentURL(url);
    return this;
}

void MPMoviePlayerViewController::loadView() {
    UIViewController::loadView();
    view()->setBackgroundColor(UIColor::blackColor());
    if (!player_) return;
    UIView* movie = player_->view();
    movie->setFrame(view()->bounds());
    view()->addSubview(movie);
}

void MPMoviePlayerViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // Plays only when autoplay is on and nothing has loaded the movie yet, so a movie that was
    // already started or prepared is not restarted each time the view appears.
    if (player_ && player_->shouldAutoplay() && !player_->isLoaded()) player_->play();
}
