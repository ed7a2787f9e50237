/*
 * Builds the movie's address from the configured maker base, presents a full-screen player screen
 * on a caller's screen, and tears it down when told. present registers the observer for two
 * notifications of the one player; complete, called from that observer's selector, removes both
 * registrations and dismisses the movie only while it is still presented and not already leaving,
 * so the pair of notifications yields a single dismissal.
 */
#include "screens/account/PromoMovie.h"

#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURL.h"
#include "platform/uikit/UIViewController.h"
#include "platform/web/MPMoviePlayerController.h"
#include "platform/web/MPMoviePlayerViewController.h"

namespace PromoMovie {

std::string address() { return tn::Configuration::current().makerBase + "/tunorin.mp4"; }

rt::Ref<MPMoviePlayerViewController> present(UIViewController* presenter, NSObject* observer,
                                             const rt::Sel<void(NSNotification*)>& completeSelector) {
    rt::Ref<NSURL> url = NSURL::URLWithString(address());
    rt::Ref<MPMoviePlayerViewController> movie = MPMoviePlayerViewController::alloc();
    movie->initWithContentURL(url.get());
    MPMoviePlayerController* player = movie->moviePlayer();
    NSNotificationCenter* center = NSNotificationCenter::defaultCenter();
    // Both registrations are filtered to this player, so the observer hears no other movie's
    // finish or exit.
    center->addObserverSelectorNameObject(observer, completeSelector, MPMoviePlayerPlaybackDidFinishNotification.get(), player);
    center->addObserverSelectorNameObject(observer, completeSelector, MPMoviePlayerWillExitFullscreenNotification.get(), player);
    player->setFullscreenAnimated(true, true);
    player->play();
    presenter->presentViewControllerAnimatedCompletion(movie.get(), true, nullptr);
    return movie;
}

void complete(UIViewController* presenter, NSObject* observer, NSNotification* notification) {
    NSObject* player = notification ? notification->object() : nullptr;
    // The movie ends once: its finish and its leaving full screen both come here, and a second
    // dismissal, finding the movie gone, would close the presenter itself (the sign-in or the
    // settings screen).
    NSNotificationCenter* center = NSNotificationCenter::defaultCenter();
    center->removeObserverNameObject(observer, MPMoviePlayerPlaybackDidFinishNotification.get(), player);
    center->removeObserverNameObject(observer, MPMoviePlayerWillExitFullscreenNotification.get(), player);
    auto* movie = rt::as<MPMoviePlayerViewController>(presenter->presentedViewController());
    // A notification without an object removes the observer for those names from every player; a
    // shown player that differs from the notification's means the notification belongs to an
    // earlier movie, so the current one stays up.
    if (!movie || movie->isBeingDismissed() || (player && movie->moviePlayer() != player)) return;
    presenter->dismissViewControllerAnimatedCompletion(true, nullptr);
}

}  // namespace PromoMovie
