/*
 * Builds the settings screen's modal container and presents it: the screen from ScreenMakers is
 * wrapped in a fresh navigation controller, and its bar is restyled before it is presented.
 */
#include "screens/lists/ListScreens.h"

#include "core/playback/ScreenServices.h"
#include "core/storage/TunorinSettings.h"
#include "platform/foundation/NSBundle.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "screens/common/ScreenMakers.h"

void ListScreens::presentSettingsScreen() {
    rt::Ref<UIViewController> settings = ScreenMakers::makeSettingsScreen();
    // Without a registered settings screen, nothing is built or presented.
    if (!settings) return;
    rt::Ref<UINavigationController> navigation = UINavigationController::alloc();
    navigation->initWithRootViewController(settings.get());
    UINavigationBar* bar = navigation->navigationBar();
    bar->setBackgroundColor(UIColor::clearColor());
    bar->setBarStyle(UIBarStyleBlack);
    settings->navigationItem()->setTitleView(
        TunorinSettings::titleWithText(NSLocalizedString("Settings", "")->uppercaseString()->utf8()).get());
    bar->setBackgroundImageForBarMetrics(UIImage::imageNamed("navBarBg").get(), UIBarMetricsDefault);
    bar->setClipsToBounds(false);
    NSObject* delegate = UIApplication::sharedApplication()->delegate();
    // The content navigation controller comes from the application delegate only if the delegate
    // answers the selector; otherwise this is null and the navigation controller built above is
    // dropped unshown.
    UINavigationController* content = rt::sendIfResponds(delegate, TunorinAppDelegateProtocol::contentNavigationController);
    if (content) content->presentViewControllerAnimatedCompletion(navigation.get(), true, nullptr);
}
