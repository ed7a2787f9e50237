/*
 * Same load step as the root navigation controller, using its shared version check.
 */
#include "screens/tabs/LightContentNVC.h"

#include "platform/runtime/ClassBuilder.h"
#include "screens/tabs/ContentNavigationController.h"

TN_DEFINE_CLASS(LightContentNVC) {}

void LightContentNVC::viewDidLoad() {
    UINavigationController::viewDidLoad();
    if (content_navigation::systemSevenOrLater()) setNeedsStatusBarAppearanceUpdate();
}
