#include "UIKitTesting.h"

#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/NSNumber.h"
#include "platform/runtime/Runtime.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Hears every operation of the alert delegate's contract.
class AlertListener : public NSObject {
    TN_DECLARE_CLASS(AlertListener, NSObject)
public:
    void clicked(UIAlertView*, NSInteger i) { log.push_back("clicked " + std::to_string(i)); }
    void willDismiss(UIAlertView*, NSInteger i) { log.push_back("willDismiss " + std::to_string(i)); }
    void didDismiss(UIAlertView*, NSInteger i) { log.push_back("didDismiss " + std::to_string(i)); }
    void willPresent(UIAlertView*) { log.push_back("willPresent"); }
    void didPresent(UIAlertView*) { log.push_back("didPresent"); }
    void cancel(UIAlertView*) { log.push_back("cancel"); }
    bool shouldEnableFirstOther(UIAlertView*) {
        log.push_back("shouldEnableFirstOther");
        return enableFirstOther;
    }
    Log log;
    bool enableFirstOther = true;
};

// Hears only taps.
class TapListener : public NSObject {
    TN_DECLARE_CLASS(TapListener, NSObject)
public:
    void clicked(UIAlertView*, NSInteger i) { log.push_back("clicked " + std::to_string(i)); }
    void didDismiss(UIAlertView*, NSInteger i) { log.push_back("didDismiss " + std::to_string(i)); }
    Log log;
};

rt::Ref<UIAlertView> makeAlert(NSObject* delegate, const std::string& cancel, const std::vector<std::string>& others) {
    rt::Ref<UIAlertView> alert = UIAlertView::alloc();
    alert->initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles("Тунорин", "Сохранить песню?", delegate, cancel,
                                                                          others);
    return alert;
}

bool isShown(UIAlertView* alert) {
    auto list = UIAlertView::shownAlerts();
    return std::any_of(list.begin(), list.end(), [&](const auto& a) { return a.get() == alert; });
}

NSObject* standIn = nullptr;
NSObject* standInDelegate(NSObject*, rt::SEL) { return standIn; }

}  // namespace

TN_DEFINE_CLASS(AlertListener) {
    using namespace UIAlertViewDelegate;
    b.adopt(protocol());
    b.method<&AlertListener::clicked>(alertViewClickedButtonAtIndex);
    b.method<&AlertListener::willDismiss>(alertViewWillDismissWithButtonIndex);
    b.method<&AlertListener::didDismiss>(alertViewDidDismissWithButtonIndex);
    b.method<&AlertListener::willPresent>(willPresentAlertView);
    b.method<&AlertListener::didPresent>(didPresentAlertView);
    b.method<&AlertListener::cancel>(alertViewCancel);
    b.method<&AlertListener::shouldEnableFirstOther>(alertViewShouldEnableFirstOtherButton);
}
TN_DEFINE_CLASS(TapListener) {
    b.method<&TapListener::clicked>(UIAlertViewDelegate::alertViewClickedButtonAtIndex);
    b.method<&TapListener::didDismiss>(UIAlertViewDelegate::alertViewDidDismissWithButtonIndex);
}

TEST(UIAlertViewTest, ButtonsAreNumberedFromTheCancelButton) {
    auto alert = makeAlert(nullptr, "Нет", {"Да", "Позже"});
    EXPECT_EQ(alert->numberOfButtons(), 3);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(2), "Позже");
    EXPECT_EQ(alert->buttonTitleAtIndex(3), "");
    EXPECT_EQ(alert->addButtonWithTitle("Ещё"), 3);

    auto plain = makeAlert(nullptr, "", {"Ok"});
    EXPECT_EQ(plain->cancelButtonIndex(), -1);
    EXPECT_EQ(plain->firstOtherButtonIndex(), 0);

    // Key-value coding reaches the first other button's index.
    auto added = makeAlert(nullptr, "Отмена", {});
    added->addButtonWithTitle("Да");
    EXPECT_EQ(added->firstOtherButtonIndex(), -1);
    NSKeyValueCoding::setValueForKey(added.get(), NSNumber::numberWithInteger(1).get(), "firstOtherButton");
    EXPECT_EQ(added->firstOtherButtonIndex(), 1);
}

TEST(UIAlertViewTest, DelegateHearsShowAndTapInThePlatformOrder) {
    auto listener = AlertListener::alloc();
    auto alert = makeAlert(listener.get(), "Нет", {"Да", "Позже"});
    EXPECT_EQ(alert->delegate(), listener.get());
    alert->show();
    EXPECT_TRUE(alert->isVisible());
    EXPECT_TRUE(isShown(alert.get()));
    EXPECT_EQ(listener->log, (Log{"willPresent", "shouldEnableFirstOther"}));
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return listener->log.size() == 3; }));
    EXPECT_EQ(listener->log.back(), "didPresent");

    listener->log.clear();
    EXPECT_TRUE(alert->raiseButtonTap(2));
    EXPECT_EQ(listener->log, (Log{"clicked 2", "willDismiss 2"}));
    EXPECT_FALSE(alert->isVisible());
    EXPECT_FALSE(alert->raiseButtonTap(0)) << "one tap per showing";
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !isShown(alert.get()); }));
    EXPECT_EQ(listener->log, (Log{"clicked 2", "willDismiss 2", "didDismiss 2"}));
}

TEST(UIAlertViewTest, DisabledFirstOtherButtonCannotBeTapped) {
    auto listener = AlertListener::alloc();
    listener->enableFirstOther = false;
    auto alert = makeAlert(listener.get(), "Нет", {"Да"});
    alert->show();
    EXPECT_FALSE(alert->isFirstOtherButtonEnabled());
    EXPECT_FALSE(alert->raiseButtonTap(1));
    EXPECT_FALSE(alert->raiseButtonTap(5));
    EXPECT_TRUE(alert->raiseButtonTap(0));
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !isShown(alert.get()); }));
}

TEST(UIAlertViewTest, SystemCancelAsksTheDelegateOrTapsTheCancelButton) {
    auto listener = AlertListener::alloc();
    auto alert = makeAlert(listener.get(), "Нет", {"Да"});
    alert->show();
    listener->log.clear();
    alert->raiseCancel();
    EXPECT_EQ(listener->log, (Log{"cancel", "willDismiss 0", "didDismiss 0"}));
    EXPECT_FALSE(isShown(alert.get()));

    auto taps = TapListener::alloc();
    auto other = makeAlert(taps.get(), "Нет", {"Да"});
    other->show();
    other->raiseCancel();
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !isShown(other.get()); }));
    EXPECT_EQ(taps->log, (Log{"clicked 0", "didDismiss 0"}));
}

TEST(UIAlertViewTest, DelegateIsWeakAndItsCallsGoToTheStoredOne) {
    auto alert = makeAlert(nullptr, "Ok", {});
    {
        rt::AutoreleasePool pool;  // what the delegate accessor hands out lives until here
        auto listener = AlertListener::alloc();
        alert->setDelegate(listener.get());
        EXPECT_EQ(alert->delegate(), listener.get());
    }
    EXPECT_EQ(alert->delegate(), nullptr) << "the alert does not keep its delegate";

    // A class made at run time answers "delegate" with a stand-in, as load-time wiring does: the
    // "delegate" message reads the stand-in, and the calls still go to the delegate the setter
    // stored.
    auto listener = AlertListener::alloc();
    auto stored = AlertListener::alloc();
    standIn = listener.get();
    rt::Class* wired = rt::Class::allocateClassPair(UIAlertView::staticClass(), "UIAlertViewWiredForTest");
    ASSERT_TRUE(wired);
    const rt::Sel<NSObject*()> delegateSel("delegate");
    wired->addMethod(delegateSel, reinterpret_cast<rt::IMP>(&standInDelegate), delegateSel.types());
    rt::Class::registerClassPair(wired);
    {
        auto wiredAlert = makeAlert(stored.get(), "Ok", {});
        rt::setClass(wiredAlert.get(), wired);
        EXPECT_EQ(wiredAlert->delegate(), listener.get());
        wiredAlert->show();
        wiredAlert->dismissWithClickedButtonIndexAnimated(0, false);
        EXPECT_EQ(stored->log, (Log{"willPresent", "willDismiss 0", "didDismiss 0"}));
        EXPECT_TRUE(listener->log.empty());
    }
    rt::Class::disposeClassPair(wired);
    standIn = nullptr;

    EXPECT_TRUE(AlertListener::staticClass()->conformsTo(UIAlertViewDelegate::protocol()));
    EXPECT_TRUE(UIAlertView::staticClass()->property("delegate").has_value());
}
