/*
 * Builds the sign-in and intro screens, each initialised with the given delegate and returned as a
 * plain view controller, and hands the VK client a new DefaultLoginPresenter for web sign-in; each
 * call makes a new object.
 */
#include "screens/account/AccountScreens.h"

#include "core/vk/VKServices.h"
#include "screens/account/DefaultLoginPresenter.h"
#include "screens/account/IntroViewController.h"
#include "screens/account/LoginViewController.h"

namespace AccountScreens {

rt::Ref<UIViewController> makeLoginViewController(NSObject* delegate) {
    rt::Ref<LoginViewController> login = LoginViewController::alloc();
    login->initWithDelegate(delegate);
    return login;
}

rt::Ref<UIViewController> makeIntroViewController(NSObject* delegate) {
    rt::Ref<IntroViewController> intro = IntroViewController::alloc();
    intro->initWithDelegate(delegate);
    return intro;
}

void registerWebSignIn() { vk::VKServices::setWebSignInPresenter(std::make_shared<DefaultLoginPresenter>()); }

}  // namespace AccountScreens
