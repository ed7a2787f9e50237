// The screens' side of the sign-in driver's hand-over: DefaultLoginController inside a
// navigation controller, presented modally and animated on the sign-in screen when that is the
// driver's delegate, else on the application's content navigation controller; in both cases over
// the topmost screen already presented there. A page that cannot be shown is reported to the
// driver as a failed web sign-in. The program registers one with
// vk::VKServices::setWebSignInPresenter. Main thread only.
#pragma once

#include "core/vk/VKServices.h"

class DefaultLoginPresenter : public vk::WebSignInPresenter {
public:
    void presentDefaultLogin(VKAuthenticator* authenticator, NSObject* delegate, const std::string& email,
                             const std::string& password) override;
};
