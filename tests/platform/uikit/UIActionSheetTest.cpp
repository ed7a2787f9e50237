/*
 * Tests action sheets: how buttons are numbered, the order of delegate calls over show, tap,
 * cancel and dismissal, the sheet's place on the bottom edge, and how it is drawn. SheetListener
 * writes each delegate call with its index and the sheet's tag, so a test compares whole
 * sequences. The fixture's ManualClock decides when the presentation and tap dismissal finish:
 * tests advance it by 0.3 before expecting the "did" calls. shownActionSheets holds a shown sheet
 * until its dismissal ends.
 */
#include "UIKitTesting.h"

#include "platform/runtime/Runtime.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// A sheet delegate that writes every call, with the sheet's tag and the index, into a log.
class SheetListener : public NSObject {
    TN_DECLARE_CLASS(SheetListener, NSObject)
public:
    void clicked(UIActionSheet* s, NSInteger i) { note(s, "clicked", i); }
    void cancel(UIActionSheet* s) { note(s, "cancel", -1); }
    void willPresent(UIActionSheet* s) { note(s, "willPresent", -1); }
    void didPresent(UIActionSheet* s) { note(s, "didPresent", -1); }
    void willDismiss(UIActionSheet* s, NSInteger i) { note(s, "willDismiss", i); }
    void didDismiss(UIActionSheet* s, NSInteger i) { note(s, "didDismiss", i); }

    // An index of -1 is left out of the line. For example, willPresent on tag 1 logs "willPresent
    // tag 1", and clicked(s, 1) logs "clicked 1 tag 1".
    void note(UIActionSheet* s, const std::string& what, NSInteger i) {
        log.push_back(what + (i >= 0 ? " " + std::to_string(i) : "") + " tag " + std::to_string(s->tag()));
    }
    Log log;
};

}  // namespace

TN_DEFINE_CLASS(SheetListener) {
    using namespace UIActionSheetDelegate;
    // Adopting the protocol as well as binding the methods makes the class declare conformance.
    b.adopt(UIActionSheetDelegate::protocol());
    b.method<&SheetListener::clicked>(actionSheetClickedButtonAtIndex);
    b.method<&SheetListener::cancel>(actionSheetCancel);
    b.method<&SheetListener::willPresent>(willPresentActionSheet);
    b.method<&SheetListener::didPresent>(didPresentActionSheet);
    b.method<&SheetListener::willDismiss>(actionSheetWillDismissWithButtonIndex);
    b.method<&SheetListener::didDismiss>(actionSheetDidDismissWithButtonIndex);
}

namespace {

class UIActionSheetTest : public tn_test::WindowTest {
protected:
    rt::Ref<UIActionSheet> sheet(const std::string& title, NSObject* delegate, const std::string& cancel,
                                 const std::string& destructive, const std::vector<std::string>& others) {
        rt::Ref<UIActionSheet> s = UIActionSheet::alloc();
        s->initWithTitleDelegateCancelButtonTitleDestructiveButtonTitleOtherButtonTitles(title, delegate, cancel,
                                                                                         destructive, others);
        return s;
    }
    // Button frames are in the sheet's coordinates, but raiseTap takes window points, so the
    // button's middle is converted.
    CGPoint middleOfButton(UIActionSheet* s, NSInteger i) {
        CGRect f = s->buttonFrameAtIndex(i);
        return s->convertPointToView({CGRectGetMidX(f), CGRectGetMidY(f)}, window.get());
    }
    // Replaces real time for the sheet's animations, so presentation and dismissal finish only
    // when a test advances it.
    tn_test::ManualClock clock;
};

TEST_F(UIActionSheetTest, DestructiveComesFirstAndCancelLast) {
    struct Case {
        const char* what;
        std::string cancel, destructive;
        std::vector<std::string> others;
        NSInteger destructiveIndex, firstOther, cancelIndex, count;
    };
    // The destructive button comes first, then the others, then cancel. The first row gives 0, 1,
    // 2 and a count of 3. Without a destructive button the others start at 0. Without a cancel
    // button its index is -1.
    const Case cases[] = {
        {"a saved song", "Отмена", "Удалить из избранного", {"Добавить в VK"}, 0, 1, 2, 3},
        {"a song to save", "Отмена", "", {"Добавить в Избранное", "Добавить в VK"}, -1, 0, 2, 3},
        {"stopping downloads", "Отмена", "Остановить все скачивания", {}, 0, -1, 1, 2},
        {"no cancel", "", "Disable Test Mode", {"Refresh"}, 0, 1, -1, 2},
    };
    for (const Case& c : cases) {
        auto s = sheet("", nullptr, c.cancel, c.destructive, c.others);
        EXPECT_EQ(s->destructiveButtonIndex(), c.destructiveIndex) << c.what;
        EXPECT_EQ(s->firstOtherButtonIndex(), c.firstOther) << c.what;
        EXPECT_EQ(s->cancelButtonIndex(), c.cancelIndex) << c.what;
        EXPECT_EQ(s->numberOfButtons(), c.count) << c.what;
        // The cancel title is checked only when a cancel button exists.
        if (c.cancelIndex >= 0) {
            EXPECT_EQ(s->buttonTitleAtIndex(c.cancelIndex), c.cancel) << c.what;
        }
        EXPECT_EQ(s->title(), "") << "no title: " << c.what;
    }
    auto s = sheet("", nullptr, "", "", {});
    // addButtonWithTitle returns the new button's index, which is 0 on a sheet built with no
    // buttons; the next one, Cancel, gets 1.
    EXPECT_EQ(s->addButtonWithTitle("Refresh"), 0);
    s->setCancelButtonIndex(s->addButtonWithTitle("Cancel"));
    EXPECT_EQ(s->cancelButtonIndex(), 1);
    // The sheet has 2 buttons, so 7 is out of range and reads back as -1.
    s->setDestructiveButtonIndex(7);
    EXPECT_EQ(s->destructiveButtonIndex(), -1) << "an index outside the buttons means none";
}

TEST_F(UIActionSheetTest, ATapTellsTheDelegateInThePlatformOrder) {
    auto listener = SheetListener::alloc();
    auto s = sheet("", listener.get(), "Отмена", "Удалить из избранного", {"Добавить в VK"});
    s->setTag(1);
    // A weak reference observes the sheet's release without keeping it alive.
    rt::Weak<UIActionSheet> gone(s);
    s->showInView(window.get());
    // Dropping the test's last strong reference leaves only the shown list to keep the sheet.
    s = nullptr;
    ASSERT_EQ(UIActionSheet::shownActionSheets().size(), 1u) << "the shown list keeps it";
    UIActionSheet* shown = UIActionSheet::shownActionSheets().front().get();
    EXPECT_EQ(listener->log, Log{"willPresent tag 1"});
    // didPresent arrives only after the clock passes the presentation.
    clock.advance(0.3);
    EXPECT_EQ(listener->log, (Log{"willPresent tag 1", "didPresent tag 1"}));
    EXPECT_EQ(shown->frame().origin.y + shown->frame().size.height, window->bounds().size.height)
        << "it stands on the bottom edge";

    // Index 1 is the only other button. clicked and willDismiss come at once, and the sheet is
    // hidden before the clock moves.
    window->raiseTap(middleOfButton(shown, 1));
    EXPECT_EQ(listener->log, (Log{"willPresent tag 1", "didPresent tag 1", "clicked 1 tag 1", "willDismiss 1 tag 1"}));
    EXPECT_FALSE(shown->isVisible());
    clock.advance(0.3);
    EXPECT_EQ(listener->log.back(), "didDismiss 1 tag 1");
    EXPECT_TRUE(UIActionSheet::shownActionSheets().empty());
    EXPECT_FALSE(gone.lock()) << "released once gone";
    EXPECT_EQ(window->subviews().size(), 0u) << "the sheet and its dimming left the window";
}

TEST_F(UIActionSheetTest, ACancelWithoutATapTakesTheCancelPath) {
    auto listener = SheetListener::alloc();
    auto s = sheet("", listener.get(), "Отмена", "", {"Скачать все песни"});
    s->setTag(2);
    s->showInView(window.get());
    clock.advance(0.3);
    listener->log.clear();
    // With a cancel handler, the log has no clicked entry. All three calls, with cancel index 1,
    // arrive without advancing the clock.
    s->raiseCancel();
    EXPECT_EQ(listener->log, (Log{"cancel tag 2", "willDismiss 1 tag 2", "didDismiss 1 tag 2"}))
        << "no click; the cancel button's index";
    // Once dismissed, the sheet refuses button taps.
    EXPECT_FALSE(s->raiseButtonTap(0)) << "gone";

    // Dismissed by its owner: only the dismissal is told.
    s->showInView(window.get());
    listener->log.clear();
    s->dismissWithClickedButtonIndexAnimated(0, false);
    EXPECT_EQ(listener->log, (Log{"willDismiss 0 tag 2", "didDismiss 0 tag 2"}));
}

TEST_F(UIActionSheetTest, TheSheetIsDrawnOverADimmedWindow) {
    auto s = sheet("Тунорин", nullptr, "Отмена", "Удалить из избранного", {"Добавить в VK"});
    s->showInView(window.get());
    clock.advance(0.3);
    rt::Ref<UIImage> shot = window->snapshotImage();
    window->writeSnapshotPNG(tn_test::outputDirectory() + "/action-sheet.png");
    // Samples the snapshot 6 points in from a button's left edge at its vertical middle, converted
    // to window points.
    auto probe = [&](NSInteger button) {
        CGRect f = s->buttonFrameAtIndex(button);
        CGPoint p = s->convertPointToView({f.origin.x + 6, CGRectGetMidY(f)}, window.get());
        return tn_test::pixelAt(shot.get(), p.x, p.y);
    };
    EXPECT_TRUE(tn_test::near(probe(0), {217, 26, 26, 255}, 6)) << "destructive in red " << probe(0);
    EXPECT_TRUE(tn_test::near(probe(1), {247, 247, 247, 255}, 6)) << "others light " << probe(1);
    EXPECT_TRUE(tn_test::near(probe(2), {64, 64, 64, 255}, 6)) << "cancel dark " << probe(2);
    EXPECT_TRUE(tn_test::near(tn_test::pixelAt(shot.get(), 10, 10), {153, 153, 153, 255}, 4))
        << "the window dimmed " << tn_test::pixelAt(shot.get(), 10, 10);
    // Dismissed without animation, so it leaves the window before the fixture is torn down.
    s->dismissWithClickedButtonIndexAnimated(s->cancelButtonIndex(), false);
}

}  // namespace
