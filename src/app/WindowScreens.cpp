#include "app/WindowScreens.h"

#include "screens/player/PlayerViewController.h"
#include "screens/tabs/ContentNavigationController.h"
#include "screens/tabs/LightContentNVC.h"
#include "screens/tabs/TunorinTabsViewController.h"

namespace app {

WindowScreenFactory::WindowScreenFactory(std::shared_ptr<ScreenFactory> standIns) : standIns_(std::move(standIns)) {}

rt::Ref<UIViewController> WindowScreenFactory::makeTabsViewController() {
    rt::Ref<TunorinTabsViewController> tabs = TunorinTabsViewController::alloc();
    tabs->init();
    return tabs;
}

rt::Ref<UINavigationController> WindowScreenFactory::makeContentNavigationController() {
    rt::Ref<ContentNavigationController> nav = ContentNavigationController::alloc();
    nav->init();
    return nav;
}

rt::Ref<UINavigationController> WindowScreenFactory::makeLightContentNVC(UIViewController* root) {
    rt::Ref<LightContentNVC> nav = LightContentNVC::alloc();
    nav->initWithRootViewController(root);
    return nav;
}

rt::Ref<UIViewController> WindowScreenFactory::makeLoginViewController(NSObject* delegate) {
    return standIns_->makeLoginViewController(delegate);
}

rt::Ref<UIViewController> WindowScreenFactory::makeIntroViewController(NSObject* delegate) {
    return standIns_->makeIntroViewController(delegate);
}

rt::Ref<UIViewController> WindowScreenFactory::makePlayerViewController() {
    rt::Ref<PlayerViewController> player = PlayerViewController::alloc();
    player->init();
    return player;
}

ChoosingScreenFactory::ChoosingScreenFactory(std::shared_ptr<ScreenFactory> windowed,
                                             std::shared_ptr<ScreenFactory> console, std::function<bool()> hasWindow)
    : windowed_(std::move(windowed)), console_(std::move(console)), hasWindow_(std::move(hasWindow)) {}

bool ChoosingScreenFactory::isWindowed() {
    if (!decided_) decided_ = hasWindow_ && hasWindow_();
    return *decided_;
}

ScreenFactory& ChoosingScreenFactory::chosen() { return isWindowed() ? *windowed_ : *console_; }

}  // namespace app
