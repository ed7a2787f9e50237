// The screens that the song lists open and these areas build: registered with the lists' maker
// table while the library loads.
#include "screens/common/ScreenMakers.h"
#include "platform/web/UIWebView.h"
#include "screens/account/DefaultLoginController.h"
#include "screens/settings/SettingsViewController.h"

namespace {

struct SettingsScreenRegistrar {
    SettingsScreenRegistrar() {
        ScreenMakers::setSettingsScreenMaker([] {
            rt::Ref<SettingsViewController> settings = SettingsViewController::alloc();
            settings->init();
            return rt::Ref<UIViewController>(settings);
        });
        ScreenMakers::setDefaultLoginScreenMaker([](const std::string& email, const std::string& password) {
            rt::Ref<DefaultLoginController> login = DefaultLoginController::alloc();
            login->init();
            login->setEmail(email);
            login->setPass(password);
            return rt::Ref<UIViewController>(login);
        });
    }
};

[[maybe_unused]] const SettingsScreenRegistrar registrar;

}  // namespace
