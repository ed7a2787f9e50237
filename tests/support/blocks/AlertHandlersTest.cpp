/*
 * Checks BlockLib's alert and action-sheet categories together with DynamicDelegate. A screen
 * object set as the real delegate logs each protocol call. The tests then check the order in which
 * the screen, closures on the dynamic delegate and per-button handlers hear taps, system cancels
 * and dismissals, and how buttons are numbered and titled. Alerts are shown in a key window made
 * in SetUp. Taps are raised and then the main loop is run until the alert leaves the shown list.
 * The sheet test uses a manual clock instead.
 */
#include "support/blocks/AlertHandlers.h"

#include "platform/foundation/Foundation.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/Raises.h"
#include "platform/uikit/UIKit.h"
#include "support/RunLoopTesting.h"
#include "support/blocks/DynamicDelegate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace alert_handlers_test {

using Log = std::vector<std::string>;

// The alert answers this selector with its dynamic delegate, while "delegate" keeps answering the
// screen that was set.
const rt::Sel<NSObject*()> ddDelegateSel("dd_delegate");

// A screen that is its alert's and its sheet's delegate, as the program's screens are.
class BLTestAlertScreen : public NSObject {
    // Each callback pushes a line naming the call and the button index into the shared log, so one
    // vector records the whole order across the screen, closures and handlers.
    TN_DECLARE_CLASS(BLTestAlertScreen, NSObject)
public:
    void clicked(UIAlertView*, NSInteger i) { log->push_back("screen clicked " + std::to_string(i)); }
    void willDismiss(UIAlertView*, NSInteger i) { log->push_back("screen willDismiss " + std::to_string(i)); }
    void didDismiss(UIAlertView*, NSInteger i) { log->push_back("screen didDismiss " + std::to_string(i)); }
    void sheetClicked(UIActionSheet*, NSInteger i) { log->push_back("screen sheet clicked " + std::to_string(i)); }
    void sheetCancel(UIActionSheet*) { log->push_back("screen sheet cancel"); }
    // Each test points this at its own Log before showing anything.
    Log* log = nullptr;
};

// The main bundle's localization of a button's title, as the categories look it up.
std::string localized(const char* key) { return NSLocalizedString(std::string_view(key), "")->utf8(); }

// The match is by pointer identity among UIAlertView::shownAlerts().
bool isShown(UIAlertView* alert) {
    for (const auto& a : UIAlertView::shownAlerts())
        if (a.get() == alert) return true;
    return false;
}

// A failed ASSERT here returns only from this helper, and the calling test goes on. The tap is
// raised first, then the main loop runs until the alert is no longer shown, by which time the
// click, handler and dismiss calls have run.
void tapAndWait(UIAlertView* alert, NSInteger index) {
    ASSERT_TRUE(alert->raiseButtonTap(index));
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !isShown(alert); }));
}

class AlertHandlersTest : public testing::Test {
protected:
    // A key, visible window gives alerts and sheets somewhere to appear. TearDown hides it and
    // drops it.
    void SetUp() override {
        window = UIView::make<UIWindow>(UIScreen::mainScreen()->bounds());
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window->setHidden(true);
        window = nullptr;
    }
    // The pool is declared before the window, so members are destroyed in reverse order and the
    // window is released before the pool drains.
    rt::AutoreleasePool pool;
    rt::Ref<UIWindow> window;
};


// Each member function is registered under the protocol selector that alerts and sheets send, so
// those sends reach the screen's logging methods.
TN_DEFINE_CLASS(BLTestAlertScreen) {
    b.method<&BLTestAlertScreen::clicked>(UIAlertViewDelegate::alertViewClickedButtonAtIndex);
    b.method<&BLTestAlertScreen::willDismiss>(UIAlertViewDelegate::alertViewWillDismissWithButtonIndex);
    b.method<&BLTestAlertScreen::didDismiss>(UIAlertViewDelegate::alertViewDidDismissWithButtonIndex);
    b.method<&BLTestAlertScreen::sheetClicked>(UIActionSheetDelegate::actionSheetClickedButtonAtIndex);
    b.method<&BLTestAlertScreen::sheetCancel>(UIActionSheetDelegate::actionSheetCancel);
}

// The screen hears each call first, then the closure, then the button's handler.
TEST_F(AlertHandlersTest, TheScreenHearsATapBeforeTheClosureAndTheHandler) {
    Log log;
    auto screen = BLTestAlertScreen::alloc();
    screen->log = &log;
    rt::Ref<UIAlertView> alert = BlockLib::alertViewWithTitleMessage("Тунорин", "Удалить песню?");
    alert->setDelegate(screen.get());
    // The dynamic delegate is fetched after the screen is set. The two checks below show that
    // "delegate" still reads the screen while dd_delegate reads the dynamic delegate.
    DynamicDelegate* dynamic = DynamicDelegate::dynamicDelegateForProtocol(alert.get(), UIAlertViewDelegate::protocol());
    EXPECT_EQ(alert->delegate(), screen.get()) << "\"delegate\" reads the screen";
    EXPECT_EQ(rt::send(alert.get(), ddDelegateSel), dynamic) << "\"dd_delegate\" reads the stand-in";

    // The cancel button takes index 0, so the next added button is 1, as the EXPECT_EQ checks.
    BlockLib::setCancelButtonWithTitleHandler(alert.get(), "Нет", [&] { log.push_back("handler 0"); });
    NSInteger yes = BlockLib::addButtonWithTitleHandler(alert.get(), "Да", [&] { log.push_back("handler 1"); });
    EXPECT_EQ(yes, 1);
    // This closure is implemented directly on the dynamic delegate for
    // alertView:clickedButtonAtIndex:. The will- and did-dismiss closures go through the category
    // setters.
    dynamic->implementMethodWithBlock(UIAlertViewDelegate::alertViewClickedButtonAtIndex,
                                      rt::makeBlock<void(UIAlertView*, NSInteger)>([&](UIAlertView*, NSInteger i) {
                                          log.push_back("closure clicked " + std::to_string(i));
                                      }).get());
    BlockLib::setWillDismissBlock(alert.get(), [&](UIAlertView*, NSInteger i) { log.push_back("closure willDismiss " + std::to_string(i)); });
    BlockLib::setDidDismissBlock(alert.get(), [&](UIAlertView*, NSInteger i) { log.push_back("closure didDismiss " + std::to_string(i)); });
    alert->show();
    tapAndWait(alert.get(), yes);
    // For each of the three calls the screen comes before the closure. The button's handler runs
    // right after the click and before either dismiss call.
    EXPECT_EQ(log, (Log{"screen clicked 1", "closure clicked 1", "handler 1", "screen willDismiss 1",
                        "closure willDismiss 1", "screen didDismiss 1", "closure didDismiss 1"}));

    // A system cancel runs the cancel button's handler after the real delegate.
    log.clear();
    alert->show();
    // A system cancel sends no click to the screen or the closure. The cancel handler runs first,
    // then both dismiss calls carry index 0.
    alert->raiseCancel();
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !isShown(alert.get()); }));
    EXPECT_EQ(log, (Log{"handler 0", "screen willDismiss 0", "closure willDismiss 0", "screen didDismiss 0",
                        "closure didDismiss 0"}));

    // Nil clears the screen and keeps the stand-in as the actual delegate.
    alert->setDelegate(nullptr);
    // Setting null clears only the screen. dd_delegate still answers the same dynamic delegate.
    EXPECT_EQ(alert->delegate(), nullptr);
    EXPECT_EQ(rt::send(alert.get(), ddDelegateSel), dynamic);
}

// The alert comes from plain init and never had a delegate set. Setting the did-dismiss block
// alone must be enough for it to run with the tapped index.
TEST_F(AlertHandlersTest, ADismissClosureRunsOnAnAlertThatNeverHadADelegate) {
    rt::Ref<UIAlertView> alert = UIAlertView::alloc();
    alert->initWithFrame(CGRectZero);
    alert->addButtonWithTitle("OK");
    std::vector<NSInteger> dismissed;
    BlockLib::setDidDismissBlock(alert.get(), [&](UIAlertView* a, NSInteger i) {
        EXPECT_EQ(a, alert.get());
        dismissed.push_back(i);
    });
    // The getter answers the block just stored.
    EXPECT_NE(BlockLib::didDismissBlock(alert.get()), nullptr);
    alert->show();
    tapAndWait(alert.get(), 0);
    EXPECT_EQ(dismissed, std::vector<NSInteger>{0});
}

// Each case gives the cancel title and other titles and expects the resulting button list, indices
// and the index the handler receives. For example, "no titles" (empty cancel, no others) produces
// a single localized "Dismiss" at index 0 that is the cancel button, with firstOtherButtonIndex
// -1.
TEST_F(AlertHandlersTest, ShowAlertNumbersTheButtonsForTheHandler) {
    struct Case {
        const char* what;
        std::string cancel;
        std::vector<std::string> others;
        std::vector<std::string> titles;
        NSInteger cancelIndex, firstOther, tap;
    };
    const Case cases[] = {
        {"no titles", "", {}, {localized("Dismiss")}, 0, -1, 0},
        {"cancel and two others", "Cancel", {"A", "B"}, {"Cancel", "A", "B"}, 0, 1, 2},
        {"cancel and two others, cancel tapped", "Cancel", {"A", "B"}, {"Cancel", "A", "B"}, 0, 1, 0},
        {"no cancel, one other", "", {"A"}, {"A"}, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<NSInteger> got;
        UIAlertView* alert = BlockLib::showAlertViewWithTitleMessageCancelButtonTitleOtherButtonTitlesHandler(
            "Тунорин", "Текст", c.cancel, c.others, [&](UIAlertView*, NSInteger i) { got.push_back(i); });
        ASSERT_TRUE(isShown(alert));
        std::vector<std::string> titles;
        for (NSInteger i = 0; i < alert->numberOfButtons(); ++i) titles.push_back(alert->buttonTitleAtIndex(i));
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(alert->cancelButtonIndex(), c.cancelIndex);
        EXPECT_EQ(alert->firstOtherButtonIndex(), c.firstOther);
        // The "firstOtherButton" key-value read is checked only when the alert has another button.
        if (c.firstOther >= 0) {
            auto kvc = NSKeyValueCoding::valueForKey(alert, "firstOtherButton");
            EXPECT_EQ(static_cast<NSNumber*>(kvc.get())->integerValue(), c.firstOther);
        }
        tapAndWait(alert, c.tap);
        // The handler receives the tapped index exactly once, whichever button it was.
        EXPECT_EQ(got, std::vector<NSInteger>{c.tap}) << "once, after dismissal";
    }
}

// On an alert with no buttons, setting a cancel block adds a localized "Cancel" button at index 0
// and stores the block as that button's handler, so cancelBlock and handlerForButtonAtIndex(0)
// answer the same block.
TEST_F(AlertHandlersTest, ACancelBlockAddsACancelButtonToAnAlertOnly) {
    rt::Ref<UIAlertView> alert = BlockLib::alertViewWithTitle("Тунорин");
    int ran = 0;
    BlockLib::setCancelBlock(alert.get(), [&] { ++ran; });
    ASSERT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), localized("Cancel"));
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(BlockLib::cancelBlock(alert.get()), BlockLib::handlerForButtonAtIndex(alert.get(), 0));
    alert->show();
    tapAndWait(alert.get(), 0);
    EXPECT_EQ(ran, 1);

    // On a sheet the same call adds no button and stores the block under index -1. Setting null at
    // -1 removes it, and cancelBlock then answers null.
    rt::Ref<UIActionSheet> sheet = BlockLib::actionSheetWithTitle("Тунорин");
    BlockLib::setCancelBlock(sheet.get(), [&] { ++ran; });
    EXPECT_EQ(sheet->numberOfButtons(), 0) << "a sheet gets no button";
    EXPECT_NE(BlockLib::handlerForButtonAtIndex(sheet.get(), -1), nullptr) << "stored under -1";
    BlockLib::setHandlerForButtonAtIndex(sheet.get(), nullptr, -1);
    EXPECT_EQ(BlockLib::cancelBlock(sheet.get()), nullptr) << "nil removes";
}

TEST_F(AlertHandlersTest, ButtonsWithoutTitlesAreRefused) {
    rt::Ref<UIAlertView> alert = BlockLib::alertViewWithTitle("Тунорин");
    // An empty title raises NSInternalInconsistencyException for both kinds, each with its own
    // reason text.
    EXPECT_EQ(tn_test::raisedReason(rt::NSInternalInconsistencyException,
                                    [&] { BlockLib::addButtonWithTitleHandler(alert.get(), "", nullptr); }),
              "A button without a title cannot be added to the alert view.");
    rt::Ref<UIActionSheet> sheet = BlockLib::actionSheetWithTitle("Тунорин");
    EXPECT_EQ(tn_test::raisedReason(rt::NSInternalInconsistencyException,
                                    [&] { BlockLib::addButtonWithTitleHandler(sheet.get(), "", nullptr); }),
              "A button without a title cannot be added to an action sheet.");
}

// A sheet's tap goes to the screen, then the button's handler; a system cancel runs the cancel
// handler after the screen. On a phone an empty cancel title becomes "Cancel".
TEST_F(AlertHandlersTest, ASheetTellsTheScreenThenRunsTheHandler) {
    // The test never runs the main loop. Instead it advances the manual clock 0.3 s after each
    // show and each tap or cancel, and then expects the calls to have been made.
    tn_test::ManualClock clock;
    Log log;
    auto screen = BLTestAlertScreen::alloc();
    screen->log = &log;
    rt::Ref<UIActionSheet> sheet = BlockLib::actionSheetWithTitle("Песня");
    sheet->setDelegate(screen.get());
    NSInteger remove = BlockLib::setDestructiveButtonWithTitleHandler(sheet.get(), "Удалить", [&] { log.push_back("handler remove"); });
    NSInteger save = BlockLib::addButtonWithTitleHandler(sheet.get(), "Сохранить", [&] { log.push_back("handler save"); });
    // The empty title is replaced by the localized "Cancel", as the check on
    // buttonTitleAtIndex(cancel) shows.
    NSInteger cancel = BlockLib::setCancelButtonWithTitleHandler(sheet.get(), "", [&] { log.push_back("handler cancel"); });
    EXPECT_EQ(sheet->destructiveButtonIndex(), remove);
    EXPECT_EQ(sheet->cancelButtonIndex(), cancel);
    EXPECT_EQ(sheet->buttonTitleAtIndex(cancel), localized("Cancel"));
    std::vector<NSInteger> dismissed;
    BlockLib::setDidDismissBlock(sheet.get(), [&](UIActionSheet*, NSInteger i) { dismissed.push_back(i); });

    sheet->showInView(window.get());
    clock.advance(0.3);
    ASSERT_TRUE(sheet->raiseButtonTap(save));
    clock.advance(0.3);
    // The save button's index is 1 in the screen's line. The screen hears the click before the
    // handler runs, and did-dismiss receives the same index.
    EXPECT_EQ(log, (Log{"screen sheet clicked 1", "handler save"}));
    EXPECT_EQ(dismissed, std::vector<NSInteger>{save});

    log.clear();
    sheet->showInView(window.get());
    clock.advance(0.3);
    // A system cancel goes to the screen's actionSheetCancel, then to the cancel handler, and
    // did-dismiss receives the cancel button's index.
    sheet->raiseCancel();
    clock.advance(0.3);
    EXPECT_EQ(log, (Log{"screen sheet cancel", "handler cancel"}));
    EXPECT_EQ(dismissed, (std::vector<NSInteger>{save, cancel}));
}

}  // namespace alert_handlers_test
