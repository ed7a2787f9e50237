#include "screens/account/DefaultLoginPresenter.h"

#include "core/playback/ScreenServices.h"
#include "core/vk/VKAuthenticator.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "screens/account/DefaultLoginController.h"
#include "screens/account/LoginViewController.h"

void DefaultLoginPresenter::presentDefaultLogin(VKAuthenticator* authenticator, NSObject* delegate,
                                                const std::string& email, const std::string& password) {
    rt::Ref<DefaultLoginController> controller = DefaultLoginController::alloc();
    controller->init();
    controller->setEmail(email);
    controller->setPass(password);
    controller->setAuthentificator(authenticator);
    rt::Ref<UINavigationController> navigation = UINavigationController::alloc();
    navigation->initWithRootViewController(controller.get());

    UIViewController* presenter = rt::as<LoginViewController>(delegate);
    if (!presenter) {
        NSObject* app = UIApplication::sharedApplication()->delegate();
        if (app && app->respondsToSelector(TunorinAppDelegateProtocol::contentNavigationController))
            presenter = rt::send(app, TunorinAppDelegateProtocol::contentNavigationController);
    }
    if (!presenter) {
        // Nowhere to show the page: the attempt ends as a failure instead of waiting for ever.
        if (authenticator) authenticator->controllerdidFinishedAccessTokenUser(false, nullptr, nullptr);
        return;
    }
    presenter->presentViewControllerAnimatedCompletion(navigation.get(), true, nullptr);
}
