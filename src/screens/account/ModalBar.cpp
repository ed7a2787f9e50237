/*
 * Fills in a modal page's navigation item: the top bar image on its navigation controller's bar,
 * the localized title, and a done-style right button wired to the caller's target and action.
 */
#include "screens/account/ModalBar.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"

namespace ModalBar {

void setUp(UIViewController* controller, const std::string& title, NSObject* target, rt::SEL action) {
    if (UINavigationController* navigation = controller->navigationController()) {
        // Without a navigation controller the bar image is skipped, and a missing image leaves the
        // bar's own background.
        if (rt::Ref<UIImage> bar = UIImage::imageNamed("top_bar.png"))
            navigation->navigationBar()->setBackgroundImageForBarMetrics(bar.get(), UIBarMetricsDefault);
    }
    controller->navigationItem()->setTitle(NSLocalizedString(title, "")->utf8());
    rt::Ref<UIBarButtonItem> done = UIBarButtonItem::alloc();
    done->initWithTitleStyleTargetAction(NSLocalizedString("Готово", "")->utf8(), UIBarButtonItemStyleDone, target, action);
    done->setAccessibilityLabel("doneButton");
    controller->navigationItem()->setRightBarButtonItem(done.get());
}

}  // namespace ModalBar
