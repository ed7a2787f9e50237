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
    center->addObserverSelectorNameObject(observer, completeSelector, MPMoviePlayerPlaybackDidFinishNotification.get(), player);
    center->addObserverSelectorNameObject(observer, completeSelector, MPMoviePlayerWillExitFullscreenNotification.get(), player);
    player->setFullscreenAnimated(true, true);
    player->play();
    presenter->presentViewControllerAnimatedCompletion(movie.get(), true, nullptr);
    return movie;
}

void complete(UIViewController* presenter, NSObject* observer, NSNotification* notification) {
    NSNotificationCenter::defaultCenter()->removeObserverNameObject(
        observer, MPMoviePlayerPlaybackDidFinishNotification.get(), notification ? notification->object() : nullptr);
    presenter->dismissViewControllerAnimatedCompletion(true, nullptr);
}

}  // namespace PromoMovie
