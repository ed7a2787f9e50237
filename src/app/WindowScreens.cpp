/*
 * Makes the program's screens and chooses, once, between the windowed and console presentations.
 * WindowScreenFactory allocates each concrete screen and runs its initializer, handing the
 * delegate to the sign-in and intro screens and the root to the light-content navigation
 * controller. ChoosingScreenFactory forwards every make call to one of two factories it owns,
 * picked by asking its hasWindow function at the first call and reusing that answer afterwards.
 */
#include "app/WindowScreens.h"

#include "screens/account/IntroViewController.h"
#include "screens/account/LoginViewController.h"
#include "screens/lists/FavoritesViewController.h"
#include "screens/lists/FriendsViewController.h"
#include "screens/lists/SongsViewController.h"
#include "screens/player/PlayerViewController.h"
#include "screens/settings/SettingsViewController.h"
#include "screens/settings/StoreViewController.h"
#include "screens/tabs/ContentNavigationController.h"
#include "screens/tabs/LightContentNVC.h"
#include "screens/tabs/TunorinTabsViewController.h"

namespace app {

// Naming each class's staticClass links those screens into the program. The tab container and the
// settings maker find them by name at run time, and nothing else here references them.
WindowScreenFactory::WindowScreenFactory() {
    // Settings opens from the lists by the maker its area registers; naming the class keeps that
    // area in the program.
    for (rt::Class* screen : {SongsViewController::staticClass(), FavoritesViewController::staticClass(),
                              FriendsViewController::staticClass(), StoreViewController::staticClass(),
                              SettingsViewController::staticClass()})
        (void)screen;
}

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
    rt::Ref<LoginViewController> login = LoginViewController::alloc();
    login->initWithDelegate(delegate);
    return login;
}

rt::Ref<UIViewController> WindowScreenFactory::makeIntroViewController(NSObject* delegate) {
    rt::Ref<IntroViewController> intro = IntroViewController::alloc();
    intro->initWithDelegate(delegate);
    return intro;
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
    // Asked once and cached: an empty hasWindow function counts as no window, so every screen then
    // comes from the console factory.
    if (!decided_) decided_ = hasWindow_ && hasWindow_();
    return *decided_;
}

// The chosen factory is dereferenced without a check, so both factories must be set when this is
// built.
ScreenFactory& ChoosingScreenFactory::chosen() { return isWindowed() ? *windowed_ : *console_; }

}  // namespace app
