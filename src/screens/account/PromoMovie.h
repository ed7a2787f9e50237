// The maker's promotional movie ("/tunorin.mp4" on the configured maker base), shown full screen
// in a movie screen presented modally by the sign-in and settings screens. Main thread only.
#pragma once

#include "platform/runtime/Runtime.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/web/MPMoviePlayerViewController.h"

#include <string>

class NSNotification;
class UIViewController;

namespace PromoMovie {

// The movie's address.
std::string address();
// Presents the movie screen on `presenter`, animated, and starts it; `observer` hears the
// movie's finish and its leaving full screen through `completeSelector` (a notification
// argument). Answers the movie screen.
rt::Ref<MPMoviePlayerViewController> present(UIViewController* presenter, NSObject* observer,
                                             const rt::Sel<void(NSNotification*)>& completeSelector);
// The end, once: stops observing the notification's player and dismisses the movie screen
// presented by `presenter`, animated, while that screen is still shown there.
void complete(UIViewController* presenter, NSObject* observer, NSNotification* notification);

}  // namespace PromoMovie
