#include "support/widgets/pullrefresh/PullRefreshControl.h"
#include "support/widgets/pullrefresh/PullRefreshShapes.h"

#include "platform/foundation/KeyValueObserving.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/HeadlessDriver.h"
#include "support/RunLoopTesting.h"
#include "WidgetTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tn_test::RGBA;

// Table rows in sections, with or without a title above each section.
class PullRows : public NSObject {
    TN_DECLARE_CLASS(PullRows, NSObject)
public:
    NSInteger sectionCount(UITableView*) { return 2; }
    NSInteger rowCount(UITableView*, NSInteger) { return 5; }
    rt::Ref<UITableViewCell> cellFor(UITableView* table, NSIndexPath*) {
        rt::Ref<UITableViewCell> cell = table->dequeueReusableCellWithIdentifier("Row");
        if (!cell) cell = UITableViewCell::cellWithStyle(UITableViewCellStyleDefault, "Row");
        return cell;
    }
    rt::Ref<NSString> title(UITableView*, NSInteger section) {
        return titled ? NSString::with("Section " + std::to_string(section)) : nullptr;
    }
    bool titled = false;
};

class PullRefreshControlTest : public tn_test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        makeControl();
    }
    void TearDown() override {
        control->removeFromSuperview();
        scroll->removeFromSuperview();
        WindowTest::TearDown();
    }
    // A fresh scroll view with its control, whose value-changed events the action log hears.
    void makeControl() {
        if (scroll) scroll->removeFromSuperview();
        scroll = UIView::make<UIScrollView>(CGRectMake(0, 0, 320, 480));
        scroll->setContentSize({320, 1000});
        window->addSubview(scroll.get());
        control = PullRefreshControl::alloc();
        control->initInScrollView(scroll.get());
        actions = tn_test::ActionLog::alloc();
        control->addTargetActionForControlEvents(actions.get(), tn_test::ActionLog::valueChanged,
                                                 UIControlEventValueChanged);
    }

    // Moves the content to a pull of `pull` points beyond its top as its owner set it (offset
    // −pull less the owner's inset), in steps of 4 as a finger would, ending exactly there.
    void pullTo(CGFloat pull, UIScrollView* view = nullptr, PullRefreshControl* of = nullptr) {
        UIScrollView* s = view ? view : scroll.get();
        const CGFloat top = (of ? of : control.get())->originalContentInset().top;
        CGFloat from = -(s->contentOffset().y + top);
        const CGFloat step = pull > from ? 4 : -4;
        for (CGFloat p = from + step; (step > 0 ? p < pull : p > pull); p += step) s->setContentOffset({0, -p - top});
        s->setContentOffset({0, -pull - top});
    }
    // The owner's inset, with the content resting at its top as the scroll view puts it.
    void setOwnersInset(UIEdgeInsets inset) {
        scroll->setContentInset(inset);
        scroll->setContentOffset({0, -inset.top});
    }
    size_t events() const { return actions->names.size(); }

    tn_test::ManualClock clock;
    rt::Ref<UIScrollView> scroll;
    rt::Ref<PullRefreshControl> control;
    rt::Ref<tn_test::ActionLog> actions;
};

}  // namespace

TN_DEFINE_CLASS(PullRows) {
    using namespace UITableViewDataSource;
    b.adopt(protocol());
    b.method<&PullRows::sectionCount>(numberOfSectionsInTableView);
    b.method<&PullRows::rowCount>(tableViewNumberOfRowsInSection);
    b.method<&PullRows::cellFor>(tableViewCellForRowAtIndexPath);
    b.method<&PullRows::title>(tableViewTitleForHeaderInSection);
}

TEST_F(PullRefreshControlTest, SitsAboveTheContentAndFollowsTheOwnersInset) {
    EXPECT_EQ(control->superview(), scroll.get());
    EXPECT_EQ(control->frame(), CGRectMake(0, -400, 320, 400));
    EXPECT_EQ(control->activityView()->alpha(), 0);
    EXPECT_EQ(control->activityView()->center(), CGPointMake(160, 200));
    scroll->setContentInset(UIEdgeInsetsMake(64, 0, 0, 0));
    EXPECT_EQ(control->frame(), CGRectMake(0, -464, 320, 400));
    EXPECT_EQ(control->originalContentInset(), UIEdgeInsetsMake(64, 0, 0, 0));
}

TEST_F(PullRefreshControlTest, APullSendsTheEventOnlyAtTheTriggerPoint) {
    struct Case {
        CGFloat pull;
        size_t events;
    } cases[] = {{43, 0}, {95, 0}, {96, 1}, {140, 1}};
    for (const auto& c : cases) {
        makeControl();
        pullTo(c.pull);
        EXPECT_EQ(events(), c.events) << c.pull;
        EXPECT_EQ(control->isRefreshing(), c.events == 1) << c.pull;
        // A triggered drop is not redrawn: it collapses into a small circle and fades.
        EXPECT_EQ(control->dropLayer()->animationForKey("opacity") != nullptr, c.events == 1) << c.pull;
        // Back to the top: a pull that did not trigger sends nothing on the way either.
        pullTo(0);
        EXPECT_EQ(events(), c.events) << c.pull;
    }
    // The collapse ends as the small circle, faded out.
    clock.advance(0.3);
    EXPECT_EQ(control->dropLayer()->presentationOpacity(), 0);
    CGRect circle = control->dropLayer()->presentationPath()->pathBoundingBox();
    EXPECT_NEAR(circle.size.width, 2 * 5.6, 1e-6);
}

TEST_F(PullRefreshControlTest, UpToTheStretchTheDropIsOneCircleUncoveredByThePull) {
    pullTo(43);
    const CGPath* drop = control->dropLayer()->path();
    ASSERT_NE(drop, nullptr);
    // A circle of radius 16, 22 points above the content's top (control y 378): at a pull of 43
    // its top is 5 points below the top of the visible area (control y 357).
    CGRect box = drop->pathBoundingBox();
    EXPECT_NEAR(box.origin.y, 400 - 43 + 5, 1e-6);
    EXPECT_NEAR(CGRectGetMaxY(box), 400 - 6, 1e-6);
    EXPECT_NEAR(box.size.width, 32, 1e-6);

    // Stretched further the head shrinks and the tail thins.
    PullRefreshShapes::DropGeometry g = PullRefreshShapes::geometryForOffset(320, 400, -95);
    EXPECT_NEAR(g.stretch, 1.0 / 53, 1e-9);
    EXPECT_LT(g.upperCentre.y, g.lowerCentre.y);
    EXPECT_NEAR(g.upperRadius, 12.5 + 3.5 / 53, 1e-9);
    EXPECT_NEAR(g.lowerRadius, 3 + 13.0 / 53, 1e-9);
    EXPECT_TRUE(PullRefreshShapes::geometryForOffset(320, 400, -96).triggered());

    // The collapse interpolates: the circle is built of the drop's elements.
    rt::Ref<CGPath> dropShape = PullRefreshShapes::dropPath(g), circleShape = PullRefreshShapes::collapsedPath(g);
    const auto& a = dropShape->elements();
    const auto& b = circleShape->elements();
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].type, b[i].type) << i;
}

TEST_F(PullRefreshControlTest, AfterEndRefreshingNothingUntilTheContentIsBackAtItsTop) {
    // The finger stays down through the refresh: the content stays where it is pulled.
    tn_test::ScrollDrag drag(scroll.get());
    drag.begin();
    pullTo(100);
    ASSERT_EQ(events(), 1u);
    control->endRefreshing();
    EXPECT_FALSE(control->isRefreshing());
    clock.advance(0.5);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return control->dropLayer()->path() == nullptr; }));
    EXPECT_EQ(control->dropLayer()->animationForKey("opacity"), nullptr) << "the collapse is taken away";

    // Pulling again without reaching the top first: cooling, nothing drawn, nothing sent.
    pullTo(50);
    pullTo(120);
    EXPECT_EQ(events(), 1u);
    EXPECT_EQ(control->dropLayer()->path(), nullptr);
    EXPECT_FALSE(control->canRefresh());

    pullTo(0);
    EXPECT_TRUE(control->canRefresh()) << "re-armed at the top";
    pullTo(100);
    EXPECT_EQ(events(), 2u);
    scroll->setContentOffset({0, 0});
    drag.end();
}

TEST_F(PullRefreshControlTest, ReleasedPastTheTriggerTheBandStaysOpenUntilTheEnd) {
    tn_test::ScrollDrag drag(scroll.get());
    drag.begin();
    drag.dragBy(0, 240);  // past the top the content follows at half the finger's pace
    ASSERT_LE(scroll->contentOffset().y, -96);
    EXPECT_EQ(events(), 1u);
    drag.end();
    clock.advance(1);
    EXPECT_EQ(scroll->contentOffset().y, -44) << "settled on the band";
    EXPECT_EQ(scroll->contentInset().top, 44);
    EXPECT_EQ(control->activityView()->alpha(), 1);
    EXPECT_EQ(control->activityView()->layer()->presentationOpacity(), 1);
    tn_test::writePNG(window->snapshotImage().get(), "pull-refresh-band");

    control->endRefreshing();
    EXPECT_EQ(scroll->contentOffset().y, 0) << "the band slides away";
    clock.advance(0.2);
    EXPECT_LT(scroll->layer()->presentationBounds().origin.y, -5) << "over 0.4 s";
    clock.advance(0.3);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return control->dropLayer()->path() == nullptr; }));
    EXPECT_EQ(scroll->layer()->presentationBounds().origin.y, 0);
    EXPECT_EQ(scroll->contentInset(), UIEdgeInsetsZero);
    EXPECT_TRUE(control->canRefresh()) << "back at the top, armed again";
}

TEST_F(PullRefreshControlTest, TheBandKeepsAndRestoresTheOwnersInset) {
    setOwnersInset(UIEdgeInsetsMake(64, 0, 10, 0));
    pullTo(100);
    ASSERT_TRUE(control->isRefreshing());
    // Released and settling: within the band the control opens it with its own inset.
    pullTo(20);
    EXPECT_EQ(scroll->contentInset(), UIEdgeInsetsMake(64 + 44, 0, 10, 0));
    EXPECT_EQ(control->originalContentInset(), UIEdgeInsetsMake(64, 0, 10, 0)) << "its own change is not taken";
    EXPECT_EQ(control->frame().origin.y, -464) << "nor does it move the control";
    // The activity indicator sits in the band: min(offset + H + 22, H − 22) from the top.
    EXPECT_NEAR(control->activityView()->center().y, 400 - 22, 1);

    control->endRefreshing();
    EXPECT_EQ(scroll->contentInset(), UIEdgeInsetsMake(64, 0, 10, 0));
    EXPECT_EQ(scroll->contentOffset().y, -64) << "the band slides away to the owner's top";
    clock.advance(0.5);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return control->activityView()->alpha() == 0; }));
    EXPECT_EQ(scroll->contentInset(), UIEdgeInsetsMake(64, 0, 10, 0));
    EXPECT_EQ(control->dropLayer()->path(), nullptr);
    EXPECT_EQ(control->dropLayer()->position(), CGPointMake(0, 0));

    // An owner's change after the refresh moves the control again.
    scroll->setContentInset(UIEdgeInsetsMake(20, 0, 0, 0));
    EXPECT_EQ(control->frame().origin.y, -420);
}

TEST_F(PullRefreshControlTest, EndRefreshingWhileIdleDoesNothing) {
    setOwnersInset(UIEdgeInsetsMake(30, 0, 0, 0));
    pullTo(10);
    control->endRefreshing();
    clock.advance(0.5);
    tn_test::runMainLoopUntil([] { return true; });
    EXPECT_EQ(scroll->contentInset(), UIEdgeInsetsMake(30, 0, 0, 0));
    EXPECT_NE(control->dropLayer()->path(), nullptr) << "the idle drop is left alone";
    EXPECT_EQ(control->activityView()->alpha(), 0);
    EXPECT_EQ(events(), 0u);
}

TEST_F(PullRefreshControlTest, WithSectionHeadersTheBandGrowsWithThePull) {
    for (bool titled : {true, false}) {
        rt::Ref<PullRows> rows = PullRows::alloc();
        rows->titled = titled;
        rt::Ref<UITableView> table = UIView::make<UITableView>(CGRectMake(0, 0, 320, 480));
        table->setDataSource(rows.get());
        window->addSubview(table.get());
        table->reloadData();
        rt::Ref<PullRefreshControl> pull = PullRefreshControl::alloc();
        pull->initInScrollView(table.get());
        pullTo(100, table.get(), pull.get());
        ASSERT_TRUE(pull->isRefreshing()) << titled;
        pullTo(30, table.get(), pull.get());
        EXPECT_EQ(table->contentInset().top, titled ? 30 : 44) << titled;
        pullTo(10, table.get(), pull.get());
        EXPECT_EQ(table->contentInset().top, titled ? 10 : 44) << titled;
        // Scrolled down into the content: headers give the owner's inset back at once.
        table->setContentOffset({0, 50});
        EXPECT_EQ(table->contentInset().top, titled ? 0 : 44) << titled;
        pull->removeFromSuperview();
        table->removeFromSuperview();
    }
}

TEST_F(PullRefreshControlTest, ContentCoastingUpUntouchedArrivesDisarmed) {
    // Released content coasting up past its top (frames skip the exact top) and bouncing.
    for (CGFloat y : {60, 20, -10, -60, -100, -120, -60}) scroll->setContentOffset({0, y});
    EXPECT_FALSE(control->canRefresh());
    EXPECT_EQ(events(), 0u);
    EXPECT_EQ(control->dropLayer()->path(), nullptr);
    scroll->setContentOffset({0, 0});
    EXPECT_TRUE(control->canRefresh()) << "back at the top";

    // The same motion under a finger keeps the control armed, and the pull triggers.
    tn_test::ScrollDrag drag(scroll.get());
    drag.begin();
    for (CGFloat y : {60, 20, -10, -60, -100}) scroll->setContentOffset({0, y});
    EXPECT_EQ(events(), 1u);
    scroll->setContentOffset({0, 0});
    drag.end();
}

TEST_F(PullRefreshControlTest, ADisabledControlHidesTheDropAndIgnoresScrolling) {
    control->setEnabled(false);
    EXPECT_TRUE(control->dropLayer()->isHidden());
    pullTo(120);
    EXPECT_EQ(events(), 0u);
    EXPECT_EQ(control->dropLayer()->path(), nullptr);
    control->setEnabled(true);
    EXPECT_FALSE(control->dropLayer()->isHidden());
}

TEST_F(PullRefreshControlTest, BeginRefreshingOpensTheBandWithoutTheEvent) {
    setOwnersInset(UIEdgeInsetsMake(10, 0, 0, 0));
    control->beginRefreshing();
    EXPECT_TRUE(control->isRefreshing());
    EXPECT_EQ(scroll->contentInset().top, 54);
    EXPECT_EQ(control->activityView()->alpha(), 1);
    EXPECT_EQ(events(), 0u);
    control->endRefreshing();
    EXPECT_EQ(scroll->contentInset().top, 10);
}

TEST_F(PullRefreshControlTest, ObservationsEndWhenItLeavesOrGoes) {
    EXPECT_TRUE(NSKeyValueObserving::isObserved(scroll.get()));
    control->removeFromSuperview();
    EXPECT_FALSE(NSKeyValueObserving::isObserved(scroll.get()));
    EXPECT_EQ(control->scrollView(), nullptr);
    pullTo(120);
    EXPECT_EQ(events(), 0u);

    // A scroll view that goes first takes its control with it; nothing is left to call.
    rt::Weak<PullRefreshControl> gone;
    {
        rt::Ref<UIScrollView> other = UIView::make<UIScrollView>(CGRectMake(0, 0, 320, 480));
        rt::Ref<PullRefreshControl> pull = PullRefreshControl::alloc();
        pull->initInScrollView(other.get());
        gone = pull.get();
    }
    EXPECT_EQ(gone.lock(), nullptr);
}

TEST_F(PullRefreshControlTest, TheArrowRingKeepsItsHoleOpen) {
    pullTo(40);
    ASSERT_TRUE(control->dropLayer()->animationKeys().empty()) << "paths change without implicit animation";
    rt::Ref<UIImage> image = control->snapshotImage();
    tn_test::writePNG(image.get(), "pull-refresh-drop-40");
    const RGBA tint{155, 162, 172, 255};
    // The head: a circle of radius 16 around (160, 378); the ring (radius 7, 3 wide) around it.
    EXPECT_TRUE(tn_test::near(tn_test::pixelAt(image.get(), 160, 378), tint, 12)) << "the hole shows the drop";
    EXPECT_TRUE(tn_test::near(tn_test::pixelAt(image.get(), 153, 378), tn_test::kWhite, 12)) << "the ring, left";
    EXPECT_TRUE(tn_test::near(tn_test::pixelAt(image.get(), 160, 385), tn_test::kWhite, 12)) << "the ring, bottom";
    EXPECT_TRUE(tn_test::near(tn_test::pixelAt(image.get(), 166, 374), tint, 12)) << "the gap the arrow leaves";
    EXPECT_TRUE(tn_test::near(tn_test::pixelAt(image.get(), 172, 378), tint, 12)) << "the drop outside the ring";
    EXPECT_LT(tn_test::pixelAt(image.get(), 160, 350).a, 20) << "above the head";

    pullTo(80);
    tn_test::writePNG(control->snapshotImage().get(), "pull-refresh-drop-80");
}
