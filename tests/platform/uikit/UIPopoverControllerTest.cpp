/*
 * Tests a popover controller and a store product sheet against one listener that logs, in order,
 * each delegate call it hears. The listener's members reach the controllers only through the
 * selectors bound to them when the class is defined. The popover test checks three things: an
 * outside tap asks the delegate only while the popover is shown, the delegate's answer decides
 * whether it stays, and a dismissal in code skips the delegate. The store test pumps the main run
 * loop with settle() so that a completion block posted for a later turn has run before it is
 * checked.
 */
#include "UIKitTesting.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

class SheetModelListener : public NSObject {
    TN_DECLARE_CLASS(SheetModelListener, NSObject)
public:
    bool shouldDismiss(UIPopoverController*) {
        log.push_back("shouldDismiss");
        // allowDismiss is read on every call, so a test can flip it between taps to make the
        // popover stay or go.
        return allowDismiss;
    }
    void didDismiss(UIPopoverController*) { log.push_back("didDismiss"); }
    void productFinished(SKStoreProductViewController*) { log.push_back("productFinished"); }
    Log log;
    bool allowDismiss = true;
};

}  // namespace

// Maps each member to a delegate selector; a member left unbound here would never be called and
// would never reach the log.
TN_DEFINE_CLASS(SheetModelListener) {
    b.method<&SheetModelListener::shouldDismiss>(UIPopoverControllerDelegate::popoverControllerShouldDismissPopover);
    b.method<&SheetModelListener::didDismiss>(UIPopoverControllerDelegate::popoverControllerDidDismissPopover);
    b.method<&SheetModelListener::productFinished>(SKStoreProductViewControllerDelegate::productViewControllerDidFinish);
}

namespace {

void settle() {
    // Runs the main run loop turn by turn until a turn reports false, so work queued for later
    // turns has run by the time settle returns.
    while (NSRunLoop::mainRunLoop()->runOnce(0.001)) {
    }
}

TEST(UIPopoverControllerTest, AnOutsideTapAsksTheDelegateBeforeDismissing) {
    auto content = UIViewController::alloc();
    content->init();
    rt::Ref<UIPopoverController> popover = UIPopoverController::alloc();
    popover->initWithContentViewController(content.get());
    auto listener = SheetModelListener::alloc();
    popover->setDelegate(listener.get());
    EXPECT_EQ(popover->contentViewController(), content.get());
    EXPECT_EQ(popover->delegate(), listener.get());

    // Before presenting, an outside tap must not reach the delegate at all.
    popover->raiseOutsideTap();
    EXPECT_TRUE(listener->log.empty()) << "nothing is shown yet";
    auto anchor = UIView::make(CGRectMake(0, 0, 44, 44));
    popover->presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(anchor->bounds(), anchor.get(),
                                                                         UIPopoverArrowDirectionAny, true);
    // The refused tap logs one shouldDismiss and the popover stays; the allowed tap logs
    // shouldDismiss then didDismiss, which gives the three entries checked below.
    listener->allowDismiss = false;
    popover->raiseOutsideTap();
    EXPECT_TRUE(popover->isPopoverVisible()) << "the delegate kept it";
    listener->allowDismiss = true;
    popover->raiseOutsideTap();
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(listener->log, (Log{"shouldDismiss", "shouldDismiss", "didDismiss"}));

    popover->presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(anchor->bounds(), anchor.get(),
                                                                         UIPopoverArrowDirectionUp, false);
    popover->dismissPopoverAnimated(true);
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(listener->log.size(), 3u) << "a dismissal in code tells the delegate nothing";
}

TEST(SKStoreProductViewControllerTest, LoadingFailsOnTheNextTurnAndDoneTellsTheDelegate) {
    rt::Ref<SKStoreProductViewController> sheet = SKStoreProductViewController::alloc();
    sheet->init();
    auto listener = SheetModelListener::alloc();
    sheet->setDelegate(listener.get());
    std::vector<std::pair<bool, NSInteger>> answers;
    sheet->loadProductWithParametersCompletionBlock(
        NSDictionary::with({{SKStoreProductParameterITunesItemIdentifier, 284882215}}).get(),
        [&](bool result, NSError* error) { answers.emplace_back(result, error ? error->code() : -1); });
    EXPECT_TRUE(answers.empty()) << "answered later, as a store answers";
    // The answer only arrives after the run loop has turned.
    settle();
    EXPECT_EQ(answers, (std::vector<std::pair<bool, NSInteger>>{{false, SKErrorStoreProductNotAvailable}}));
    sheet->raiseFinish();
    EXPECT_EQ(listener->log, Log{"productFinished"});
}

}  // namespace
