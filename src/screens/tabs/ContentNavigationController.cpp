/*
 * Loads its view through the base class, then refreshes the status-bar appearance on newer
 * systems.
 */
#include "screens/tabs/ContentNavigationController.h"

#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UIDevice.h"

TN_DEFINE_CLASS(ContentNavigationController) {}

namespace content_navigation {

bool systemSevenOrLater() {
    rt::Ref<NSString> mine = NSString::with(UIDevice::currentDevice()->systemVersion());
    // Numeric search compares digit runs as numbers, so "10.2" counts as later than "7.0". An
    // equal version also counts.
    return mine->compare(NSString::with("7.0").get(), NSNumericSearch) != NSOrderedAscending;
}

}  // namespace content_navigation

void ContentNavigationController::viewDidLoad() {
    UINavigationController::viewDidLoad();
    if (content_navigation::systemSevenOrLater()) setNeedsStatusBarAppearanceUpdate();
}
