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
    // The content controller may be presenting already (the settings, a sheet over them): the
    // platform refuses a second presentation with a warning only, and the sign-in would wait for
    // an answer for ever. The page goes over whatever is on top.
    while (UIViewController* above = presenter->presentedViewController()) {
        if (above->isBeingDismissed()) break;
        presenter = above;
    }
    presenter->presentViewControllerAnimatedCompletion(navigation.get(), true, nullptr);
    if (navigation->presentingViewController()) return;
    // Still refused: the attempt ends as a failure, reported like a page that could not show.
    if (authenticator) authenticator->controllerdidFinishedAccessTokenUser(false, nullptr, nullptr);
}
