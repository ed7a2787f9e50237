/*
 * Tests finding views by accessibility label and tapping them by label. viewWithAccessibilityLabel
 * matches a set label or a UILabel's text. It prefers the frontmost view, skips hidden views and
 * what they hold, and finds nothing inside a view that has its own label.
 * raiseTapOnAccessibilityLabel taps at the found view's place and returns the view the tap
 * reaches, which may be one covering it, or nullptr when nothing matches. TapTarget records the
 * sender of each bar button action through tappedSel.
 */
#include "UIKitTesting.h"

#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The target of bar buttons: records the senders of "tapped:".
class TapTarget : public NSObject {
    TN_DECLARE_CLASS(TapTarget, NSObject)
public:
    // The sender is held strongly, so it can still be compared with the bar items after the taps.
    void tapped(NSObject* sender) { senders.emplace_back(sender); }
    std::vector<rt::Ref<NSObject>> senders;
};

// One selector object serves both the class registration and the buttons' actions, so both name
// the same method.
const rt::Sel<void(NSObject*)> tappedSel("tapped:");

}  // namespace

TN_DEFINE_CLASS(TapTarget) { b.method<&TapTarget::tapped>(tappedSel); }

namespace {

using UIViewAccessibilityTest = tn_test::WindowTest;

TEST_F(UIViewAccessibilityTest, LookupFindsSetNamesAndShownTextsFrontFirst) {
    auto back = UIView::make(CGRectMake(0, 0, 100, 100));
    back->setAccessibilityLabel("Play");
    auto front = UIView::make(CGRectMake(0, 0, 100, 100));
    front->setAccessibilityLabel("Play");
    auto label = UIView::make<UILabel>(CGRectMake(0, 100, 100, 20));
    label->setText("Всего песен: 3");
    auto renamed = UIView::make<UILabel>(CGRectMake(0, 120, 100, 20));
    renamed->setText("00:00");
    renamed->setAccessibilityLabel("Elapsed");
    auto hiddenBox = UIView::make(CGRectMake(0, 200, 100, 100));
    auto inHidden = UIView::make(CGRectMake(0, 0, 10, 10));
    inHidden->setAccessibilityLabel("Secret");
    hiddenBox->addSubview(inHidden.get());
    hiddenBox->setHidden(true);
    // Views added later are in front: front comes after back, so the shared label "Play" must
    // resolve to front.
    for (UIView* v : std::initializer_list<UIView*>{back.get(), front.get(), label.get(), renamed.get(), hiddenBox.get()})
        window->addSubview(v);

    struct Case {
        const char* label;
        UIView* expected;
    };
    // "00:00" finds nothing because the set label replaces the text of renamed. "Secret" finds
    // nothing because its parent is hidden, and the empty label matches nothing.
    const Case cases[] = {
        {"Play", front.get()},           {"Всего песен: 3", label.get()}, {"Elapsed", renamed.get()},
        {"00:00", nullptr},              {"Secret", nullptr},             {"", nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(window->viewWithAccessibilityLabel(c.label), c.expected) << c.label;
    EXPECT_EQ(label->accessibilityLabel(), "Всего песен: 3") << "a label is read out by its text";

    // An element is read out whole: what it holds is not found on its own.
    auto cell = UIView::make(CGRectMake(0, 300, 320, 44));
    cell->setAccessibilityLabel("Song cell");
    auto title = UIView::make<UILabel>(CGRectMake(0, 0, 100, 20));
    title->setText("Title");
    cell->addSubview(title.get());
    window->addSubview(cell.get());
    EXPECT_EQ(window->viewWithAccessibilityLabel("Song cell"), cell.get());
    // Title is inside a labelled cell, so its text cannot be found on its own.
    EXPECT_EQ(window->viewWithAccessibilityLabel("Title"), nullptr);
}

TEST_F(UIViewAccessibilityTest, BarItemsAreFoundAndTappedByTitleOrName) {
    auto target = TapTarget::alloc();
    auto bar = UIView::make<UINavigationBar>(CGRectMake(0, 20, 320, 44));
    auto item = UINavigationItem::alloc();
    item->initWithTitle("Настройки");
    auto close = UIBarButtonItem::alloc();
    close->initWithTitleStyleTargetAction("Закрыть", UIBarButtonItemStyleBordered, target.get(), tappedSel);
    auto action = UIBarButtonItem::alloc();
    action->initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItemAction, target.get(), tappedSel);
    action->setAccessibilityLabel("Share");
    item->setLeftBarButtonItem(close.get());
    item->setRightBarButtonItem(action.get());
    bar->pushNavigationItemAnimated(item.get(), false);
    window->addSubview(bar.get());
    // Layout runs before the taps so the bar has made its button views.
    window->layoutIfNeeded();

    EXPECT_EQ(close->accessibilityLabel(), "Закрыть") << "an item without a name is read out by its title";
    // The right item is a system item whose label was set to "Share"; the tap returns the bar's
    // view for that button.
    EXPECT_EQ(window->raiseTapOnAccessibilityLabel("Share"), bar->rightButtonView());
    EXPECT_NE(window->raiseTapOnAccessibilityLabel("Закрыть"), nullptr);
    EXPECT_EQ(window->raiseTapOnAccessibilityLabel("Action"), nullptr) << "the name replaces the title";
    // The sender is the bar item itself, not its view, and the order follows the taps: action
    // first, then close.
    ASSERT_EQ(target->senders.size(), 2u);
    EXPECT_EQ(target->senders[0].get(), action.get());
    EXPECT_EQ(target->senders[1].get(), close.get());
}

TEST_F(UIViewAccessibilityTest, ATapByNameGoesToWhatCoversTheView) {
    auto under = UIView::make(CGRectMake(10, 10, 100, 100));
    under->setAccessibilityLabel("Under");
    auto cover = UIView::make(CGRectMake(0, 0, 200, 200));
    window->addSubview(under.get());
    window->addSubview(cover.get());
    // cover was added after under and contains its whole frame, so the tap at under's place
    // reaches cover.
    EXPECT_EQ(window->raiseTapOnAccessibilityLabel("Under"), cover.get()) << "a finger reaches the view in front";
}

}  // namespace
