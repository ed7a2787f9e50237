// The screens of the windowed program, and the choice between them and the console
// presentation. WindowScreenFactory makes the drawn screens: the tab container (whose tabs make
// the list and extras screens), the root navigation controllers, the sign-in, intro and player
// screens. ChoosingScreenFactory asks, at its first screen, whether
// the run has a window, and from then on makes every screen with the windowed factory or the
// console one.
//
// Main thread (the start-up makes its screens there).
#pragma once

#include "app/AppServices.h"

#include <functional>
#include <memory>
#include <optional>

namespace app {

class WindowScreenFactory : public ScreenFactory {
public:
    // The tab container finds its tabs' screens by their class names: they are linked in here.
    WindowScreenFactory();

    rt::Ref<UIViewController> makeTabsViewController() override;
    rt::Ref<UINavigationController> makeContentNavigationController() override;
    rt::Ref<UINavigationController> makeLightContentNVC(UIViewController* root) override;
    rt::Ref<UIViewController> makeLoginViewController(NSObject* delegate) override;
    rt::Ref<UIViewController> makeIntroViewController(NSObject* delegate) override;
    rt::Ref<UIViewController> makePlayerViewController() override;
};

class ChoosingScreenFactory : public ScreenFactory {
public:
    ChoosingScreenFactory(std::shared_ptr<ScreenFactory> windowed, std::shared_ptr<ScreenFactory> console,
                          std::function<bool()> hasWindow);

    rt::Ref<UIViewController> makeTabsViewController() override { return chosen().makeTabsViewController(); }
    rt::Ref<UINavigationController> makeContentNavigationController() override {
        return chosen().makeContentNavigationController();
    }
    rt::Ref<UINavigationController> makeLightContentNVC(UIViewController* root) override {
        return chosen().makeLightContentNVC(root);
    }
    rt::Ref<UIViewController> makeLoginViewController(NSObject* delegate) override {
        return chosen().makeLoginViewController(delegate);
    }
    rt::Ref<UIViewController> makeIntroViewController(NSObject* delegate) override {
        return chosen().makeIntroViewController(delegate);
    }
    rt::Ref<UIViewController> makePlayerViewController() override { return chosen().makePlayerViewController(); }

    // Whether the screens are the windowed ones (decided at the first screen made).
    bool isWindowed();

private:
    ScreenFactory& chosen();

    std::shared_ptr<ScreenFactory> windowed_, console_;
    std::function<bool()> hasWindow_;
    std::optional<bool> decided_;
};

}  // namespace app
