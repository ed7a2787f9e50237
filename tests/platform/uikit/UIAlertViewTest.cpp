/*
 * Tests alert views: how buttons are numbered, the order of delegate calls over show, tap and
 * cancel, a first other button the delegate disables, the weak delegate, and the layout and
 * drawing on a key window. AlertListener answers every delegate call and logs it. TapListener
 * answers only clicked and didDismiss, which shows what a system cancel does when alertViewCancel
 * is missing. After a button tap, didDismiss and removal from shownAlerts come on a later turn of
 * the main run loop, so those tests wait with runMainLoopUntil. A system cancel handled by the
 * delegate, and a dismissal without animation, finish at once.
 */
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
    // Asked during show, right after willPresent. Returning false disables the first other button,
    // so taps on it choose nothing.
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

// Title and message are fixed; an empty cancel string means the alert gets no cancel button.
rt::Ref<UIAlertView> makeAlert(NSObject* delegate, const std::string& cancel, const std::vector<std::string>& others) {
    rt::Ref<UIAlertView> alert = UIAlertView::alloc();
    alert->initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles("Тунорин", "Сохранить песню?", delegate, cancel,
                                                                          others);
    return alert;
}

// Matches by pointer against a copy of the current shown list.
bool isShown(UIAlertView* alert) {
    auto list = UIAlertView::shownAlerts();
    return std::any_of(list.begin(), list.end(), [&](const auto& a) { return a.get() == alert; });
}

// A global, because a plain function used as a method cannot capture. It is set before the wired
// class is used and cleared after.
NSObject* standIn = nullptr;
// Has the shape of a method implementation (receiver, selector) and ignores both, returning
// whatever standIn holds.
NSObject* standInDelegate(NSObject*, rt::SEL) { return standIn; }

}  // namespace

TN_DEFINE_CLASS(AlertListener) {
    using namespace UIAlertViewDelegate;
    // Adopting the protocol is what makes the conformsTo check at the end of the weak-delegate
    // test hold.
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
    // The cancel button takes index 0 and the others follow, so "Позже" is 2. Index 3 is past the
    // end and gives an empty title.
    auto alert = makeAlert(nullptr, "Нет", {"Да", "Позже"});
    EXPECT_EQ(alert->numberOfButtons(), 3);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(2), "Позже");
    EXPECT_EQ(alert->buttonTitleAtIndex(3), "");
    // Appended after the three existing buttons, so it gets index 3.
    EXPECT_EQ(alert->addButtonWithTitle("Ещё"), 3);

    auto plain = makeAlert(nullptr, "", {"Ok"});
    EXPECT_EQ(plain->cancelButtonIndex(), -1);
    EXPECT_EQ(plain->firstOtherButtonIndex(), 0);

    // Key-value coding reaches the first other button's index.
    auto added = makeAlert(nullptr, "Отмена", {});
    // A button added after creation does not count as a first other button, so the index stays -1
    // until it is set through key-value coding.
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
    // willPresent and the enable question arrive during show. didPresent comes on a later turn of
    // the main loop as the third entry.
    EXPECT_EQ(listener->log, (Log{"willPresent", "shouldEnableFirstOther"}));
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return listener->log.size() == 3; }));
    EXPECT_EQ(listener->log.back(), "didPresent");

    listener->log.clear();
    // raiseButtonTap returns true when the tap is accepted; clicked and willDismiss arrive before
    // it returns.
    EXPECT_TRUE(alert->raiseButtonTap(2));
    EXPECT_EQ(listener->log, (Log{"clicked 2", "willDismiss 2"}));
    EXPECT_FALSE(alert->isVisible());
    // After a tap the alert is no longer visible, so a second tap is refused.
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
    // Index 1 is disabled and index 5 does not exist, so both are refused; the cancel button at 0
    // still works.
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
    // With alertViewCancel implemented there is no clicked entry. willDismiss and didDismiss carry
    // the cancel index 0, and all three arrive before raiseCancel returns.
    alert->raiseCancel();
    EXPECT_EQ(listener->log, (Log{"cancel", "willDismiss 0", "didDismiss 0"}));
    EXPECT_FALSE(isShown(alert.get()));

    auto taps = TapListener::alloc();
    auto other = makeAlert(taps.get(), "Нет", {"Да"});
    other->show();
    // Without alertViewCancel, the cancel taps the cancel button: clicked 0 comes first, and
    // didDismiss follows on a later turn.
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
    // The pool's end released the listener; the alert's delegate now reads null, so it held the
    // listener only weakly.
    EXPECT_EQ(alert->delegate(), nullptr) << "the alert does not keep its delegate";

    // A class made at run time answers "delegate" with a stand-in, as load-time wiring does: the
    // "delegate" message reads the stand-in, and the calls still go to the delegate the setter
    // stored.
    auto listener = AlertListener::alloc();
    auto stored = AlertListener::alloc();
    standIn = listener.get();
    // A subclass of UIAlertView made at run time whose "delegate" method returns standIn instead
    // of the stored delegate.
    rt::Class* wired = rt::Class::allocateClassPair(UIAlertView::staticClass(), "UIAlertViewWiredForTest");
    ASSERT_TRUE(wired);
    const rt::Sel<NSObject*()> delegateSel("delegate");
    // The function is cast to a method implementation and given the selector's own type encoding,
    // so the method's signature matches.
    wired->addMethod(delegateSel, reinterpret_cast<rt::IMP>(&standInDelegate), delegateSel.types());
    rt::Class::registerClassPair(wired);
    {
        auto wiredAlert = makeAlert(stored.get(), "Ok", {});
        // Switches an existing alert to the run-time subclass, so its "delegate" message now
        // answers standIn.
        rt::setClass(wiredAlert.get(), wired);
        EXPECT_EQ(wiredAlert->delegate(), listener.get());
        wiredAlert->show();
        wiredAlert->dismissWithClickedButtonIndexAnimated(0, false);
        // The calls went to stored, so the alert reached the delegate the setter stored without
        // sending itself the "delegate" message.
        EXPECT_EQ(stored->log, (Log{"willPresent", "willDismiss 0", "didDismiss 0"}));
        EXPECT_TRUE(listener->log.empty());
    }
    // The class is disposed only after the inner scope has released the test's reference to the
    // wired alert.
    rt::Class::disposeClassPair(wired);
    standIn = nullptr;

    EXPECT_TRUE(AlertListener::staticClass()->conformsTo(UIAlertViewDelegate::protocol()));
    EXPECT_TRUE(UIAlertView::staticClass()->property("delegate").has_value());
}

namespace {

// Alerts shown while a key window is on screen.
class UIAlertViewOnScreenTest : public tn_test::WindowTest {
protected:
    // Button frames are in the alert's coordinates, and raiseTap takes window points, so the
    // button's middle is converted.
    CGPoint middleOfButton(UIAlertView* alert, NSInteger i) {
        CGRect f = alert->buttonFrameAtIndex(i);
        return alert->convertPointToView({CGRectGetMidX(f), CGRectGetMidY(f)}, window.get());
    }
    // Waits for the dismissal's second half (the next turn of the main run loop).
    void waitGone(UIAlertView* alert) { ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !isShown(alert); })); }
};

TEST_F(UIAlertViewOnScreenTest, AShownAlertIsACentredBoxOverTheDimmedKeyWindow) {
    auto alert = makeAlert(nullptr, "Нет", {"Да"});
    alert->setTitle("Выход");
    alert->setMessage("Вы уверены, что хотите выйти? Сохранённые песни останутся на телефоне.");
    alert->show();
    ASSERT_EQ(alert->superview(), window.get());
    // The dimming view comes first and the alert is added after it, so the alert is on top.
    ASSERT_EQ(window->subviews().size(), 2u) << "the dimming and the alert";
    EXPECT_EQ(window->subviews().back().get(), alert.get()) << "the alert on top";
    UIView* dim = window->subviews().front().get();
    EXPECT_TRUE(CGRectEqualToRect(dim->frame(), window->bounds())) << "the dimming covers the window";

    CGRect box = alert->frame();
    EXPECT_EQ(box.size.width, 284);
    EXPECT_NEAR(CGRectGetMidX(box), CGRectGetMidX(window->bounds()), 1);
    EXPECT_NEAR(CGRectGetMidY(box), CGRectGetMidY(window->bounds()), 1);

    // Two buttons side by side, the cancel button on the left, under the texts, inside the box.
    CGRect cancel = alert->buttonFrameAtIndex(0), other = alert->buttonFrameAtIndex(1);
    EXPECT_EQ(cancel.origin.y, other.origin.y);
    EXPECT_LT(CGRectGetMaxX(cancel), other.origin.x);
    EXPECT_EQ(cancel.size.width, other.size.width);
    EXPECT_TRUE(CGRectContainsRect(alert->bounds(), CGRectUnion(cancel, other)));
    // texts is the box height minus one button height; the buttons start below half of it, leaving
    // room for the title and message above.
    CGFloat texts = CGRectGetHeight(alert->bounds()) - cancel.size.height;
    EXPECT_GT(cancel.origin.y, texts / 2) << "the title and a two-line message come first";

    // A longer message makes the box taller and keeps it centred.
    CGFloat before = box.size.height;
    // Doubling the message must grow the box while keeping its middle at the window's middle.
    alert->setMessage(alert->message() + " " + alert->message());
    EXPECT_GT(alert->frame().size.height, before);
    EXPECT_NEAR(CGRectGetMidY(alert->frame()), CGRectGetMidY(window->bounds()), 1);

    rt::Ref<UIImage> shot = window->snapshotImage();
    window->writeSnapshotPNG(tn_test::outputDirectory() + "/alert.png");
    auto at = [&](CGPoint inAlert) {
        CGPoint p = alert->convertPointToView(inAlert, window.get());
        return tn_test::pixelAt(shot.get(), p.x, p.y);
    };
    CGRect c = alert->buttonFrameAtIndex(0), o = alert->buttonFrameAtIndex(1);
    // Samples 8 points in from each button's left edge at its vertical middle, so the button's
    // background is read rather than its title.
    EXPECT_TRUE(tn_test::near(at({c.origin.x + 8, CGRectGetMidY(c)}), {51, 64, 102, 255}, 8))
        << "the cancel button darker " << at({c.origin.x + 8, CGRectGetMidY(c)});
    EXPECT_TRUE(tn_test::near(at({o.origin.x + 8, CGRectGetMidY(o)}), {102, 120, 163, 255}, 8))
        << "the other button lighter " << at({o.origin.x + 8, CGRectGetMidY(o)});
    // A point 6 in from the box's lower-left corner should be clearly blue: its blue channel more
    // than 40 above its red.
    tn_test::RGBA inBox = at({6, CGRectGetHeight(alert->bounds()) - 6});
    EXPECT_GT(int(inBox.b), int(inBox.r) + 40) << "a blue box " << inBox;
    EXPECT_TRUE(tn_test::near(tn_test::pixelAt(shot.get(), 10, 10), {153, 153, 153, 255}, 4))
        << "the window dimmed " << tn_test::pixelAt(shot.get(), 10, 10);

    // Without animation the alert and the dimming leave the window at once, with no run-loop wait.
    alert->dismissWithClickedButtonIndexAnimated(0, false);
    EXPECT_EQ(alert->superview(), nullptr);
    EXPECT_TRUE(window->subviews().empty()) << "the alert and its dimming left the window";
}

TEST_F(UIAlertViewOnScreenTest, ATapOnAButtonTakesTheHooksPathToTheDelegate) {
    struct Case {
        const char* what;
        std::string cancel;
        std::vector<std::string> others;
        NSInteger tapped;
        bool sideBySide;
    };
    // Two buttons sit side by side. Three buttons, or a single one, are stacked.
    const Case cases[] = {
        {"logout: cancel", "Нет", {"Да"}, 0, true},
        {"logout: yes", "Нет", {"Да"}, 1, true},
        {"two without cancel", "", {"Ok", "Позже"}, 1, true},
        {"three: the cancel", "Нет", {"Да", "Позже"}, 0, false},
        {"three: the last other", "Нет", {"Да", "Позже"}, 2, false},
        {"one", "Ok", {}, 0, false},
    };
    for (const Case& c : cases) {
        auto listener = AlertListener::alloc();
        auto alert = makeAlert(listener.get(), c.cancel, c.others);
        alert->show();
        ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !listener->log.empty() && listener->log.back() == "didPresent"; }))
            << c.what;
        listener->log.clear();

        NSInteger n = alert->numberOfButtons();
        if (c.sideBySide) {
            EXPECT_EQ(alert->buttonFrameAtIndex(0).origin.y, alert->buttonFrameAtIndex(1).origin.y) << c.what;
            // The cancel button sits on the left when there is one; otherwise index 0 does. With
            // two buttons the other is 1 - left. For "two without cancel", left is 0 and the other
            // is 1.
            NSInteger left = alert->cancelButtonIndex() >= 0 ? alert->cancelButtonIndex() : 0;
            EXPECT_LT(alert->buttonFrameAtIndex(left).origin.x, alert->buttonFrameAtIndex(1 - left).origin.x) << c.what;
        } else {
            // Stacked in order, the cancel button at the bottom.
            std::vector<NSInteger> order;
            for (NSInteger i = 0; i < n; ++i)
                if (i != alert->cancelButtonIndex()) order.push_back(i);
            if (alert->cancelButtonIndex() >= 0) order.push_back(alert->cancelButtonIndex());
            // Each pair in order shares its x and does not overlap the one below it.
            for (size_t k = 1; k < order.size(); ++k) {
                CGRect above = alert->buttonFrameAtIndex(order[k - 1]), below = alert->buttonFrameAtIndex(order[k]);
                EXPECT_EQ(above.origin.x, below.origin.x) << c.what;
                EXPECT_LE(CGRectGetMaxY(above), below.origin.y) << c.what;
            }
        }

        window->raiseTap(middleOfButton(alert.get(), c.tapped));
        const std::string i = std::to_string(c.tapped);
        EXPECT_EQ(listener->log, (Log{"clicked " + i, "willDismiss " + i})) << c.what;
        EXPECT_FALSE(alert->isVisible()) << c.what;
        waitGone(alert.get());
        // didDismiss arrives only after the wait, with the same index as the tap.
        EXPECT_EQ(listener->log, (Log{"clicked " + i, "willDismiss " + i, "didDismiss " + i})) << c.what;
        EXPECT_EQ(alert->superview(), nullptr) << c.what;
        EXPECT_TRUE(window->subviews().empty()) << c.what;
    }
}

TEST_F(UIAlertViewOnScreenTest, TapsOffTheButtonsOrOnADisabledOneChooseNothing) {
    auto listener = AlertListener::alloc();
    listener->enableFirstOther = false;
    auto alert = makeAlert(listener.get(), "Отмена", {"Отправить"});
    alert->show();
    listener->log.clear();
    // In order: a point on the dimming, a point 4 in from the top edge of the box at its middle,
    // and the disabled first other button.
    window->raiseTap({5, 5});
    window->raiseTap(alert->convertPointToView({CGRectGetMidX(alert->bounds()), 4}, window.get()));
    window->raiseTap(middleOfButton(alert.get(), 1));
    EXPECT_TRUE(listener->log.empty()) << "the dimming, the box's edge and a disabled button";
    EXPECT_TRUE(alert->isVisible());
    window->raiseTap(middleOfButton(alert.get(), 0));
    EXPECT_EQ(listener->log, (Log{"clicked 0", "willDismiss 0"}));
    waitGone(alert.get());
    EXPECT_TRUE(window->subviews().empty());
}

}  // namespace
