// What the program's start-up takes from the account screens: the sign-in and intro screens as
// its screen factory makes them, and the web sign-in registered with the VK client for the
// sign-in driver's hand-over. Main thread only.
#pragma once

#include "platform/uikit/UIViewController.h"

namespace AccountScreens {

// LoginViewController with its delegate (told loginViewControllerFinished:).
rt::Ref<UIViewController> makeLoginViewController(NSObject* delegate);
// IntroViewController with its delegate (told introViewControllerDidFinished:).
rt::Ref<UIViewController> makeIntroViewController(NSObject* delegate);
// Registers the web sign-in (DefaultLoginPresenter) with the VK client.
void registerWebSignIn();

}  // namespace AccountScreens
