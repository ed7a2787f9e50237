/*
 * Tests PreviewScrollView in a headless window, with PageSource as the delegate: it hands out 220
 * × 300 pages and records which indices were requested and which pages were reported on scroll.
 * Each test builds the view through the fixture's preview helper and checks loaded pages, reported
 * pages, frames and hit testing. The offset is moved either directly on the inner scroll view or
 * with a simulated finger. The fixture's manual clock means deceleration only progresses when a
 * test advances it.
 */
#include "support/widgets/preview/PreviewScrollView.h"

#include "platform/graphics/CAGradientLayer.h"
#include "platform/uikit/HeadlessDriver.h"
#include "support/RunLoopTesting.h"
#include "WidgetTesting.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Hands out coloured pages and writes down what it is asked and told.
class PageSource : public NSObject {
    TN_DECLARE_CLASS(PageSource, NSObject)
public:
    // Every request is logged in asked and each page is kept alive in made, so a test can still
    // inspect a page after the view has dropped it; odd indices are blue and even red, so page
    // boundaries show in snapshots.
    UIView* viewForItem(PreviewScrollView*, NSInteger index) {
        asked.push_back(index);
        rt::Ref<UIView> page = UIView::make(CGRectMake(0, 0, 220, 300));
        page->setBackgroundColor(index % 2 ? UIColor::blueColor() : UIColor::redColor());
        made.push_back(page);
        // The raw pointer stays valid because the Ref pushed into made holds the page.
        return page.get();
    }
    // preview sets count before attaching the delegate, so the first layout already sees the
    // intended number of pages.
    NSInteger itemCount(PreviewScrollView*) { return count; }
    // Appended on every report, repeats included, so tests can compare the whole sequence.
    void didScrollToPage(NSInteger page) { reported.push_back(page); }

    NSInteger count = 0;
    std::vector<NSInteger> asked, reported;
    std::vector<rt::Ref<UIView>> made;
};

class PreviewScrollViewTest : public tn_test::WindowTest {
protected:
    // With the 320 × 400 frame and a 220 × 300 page, the scroll view is centred at (320 - 220) / 2
    // = 50 and (400 - 300) / 2 = 50, which is the frame checked in the first test.
    rt::Ref<PreviewScrollView> preview(NSInteger pages, CGSize pageSize = {220, 300}) {
        source->count = pages;
        rt::Ref<PreviewScrollView> view = PreviewScrollView::alloc();
        view->initWithFrameAndPageSize(CGRectMake(0, 40, 320, 400), pageSize);
        view->setDelegate(source.get());
        window->addSubview(view.get());
        // Forces the first layout, which is when the scroll view is built and the delegate is
        // first asked for pages.
        view->layoutIfNeeded();
        return view;
    }

    // Time moves only when a test calls advance, so timer and animation checks are deterministic.
    tn_test::ManualClock clock;
    rt::Ref<PageSource> source = PageSource::alloc();
};

}  // namespace

// Binds the member functions to the delegate selectors, so the view's delegate calls reach this
// object.
TN_DEFINE_CLASS(PageSource) {
    b.method<&PageSource::viewForItem>(PreviewScrollViewDelegate::viewForItemAtIndex);
    b.method<&PageSource::itemCount>(PreviewScrollViewDelegate::itemCount);
    b.method<&PageSource::didScrollToPage>(PreviewScrollViewDelegate::scrollViewDidScrolltoPage);
}

TEST_F(PreviewScrollViewTest, FirstLayoutBuildsTheRow) {
    struct Case {
        NSInteger pages;
        std::vector<NSInteger> asked;
        CGFloat contentWidth;
    } cases[] = {{0, {}, 0}, {1, {0}, 220}, {5, {0, 1}, 1100}};
    for (const auto& c : cases) {
        // source is shared across the loop, so its log is cleared before each case.
        source->asked.clear();
        rt::Ref<PreviewScrollView> view = preview(c.pages);
        EXPECT_EQ(source->asked, c.asked) << c.pages;
        EXPECT_EQ(view->scrollView()->contentSize(), CGSizeMake(c.contentWidth, 300)) << c.pages;
        EXPECT_EQ(view->scrollView()->frame(), CGRectMake(50, 50, 220, 300));
        EXPECT_TRUE(view->scrollView()->isPagingEnabled());
        // The scroll view is only one page wide, so clipping must be off for the neighbouring
        // pages to draw outside it.
        EXPECT_FALSE(view->scrollView()->clipsToBounds()) << "the neighbours show";
        // Calling layoutSubviews a second time must not ask the delegate for pages again.
        view->layoutSubviews();
        EXPECT_EQ(source->asked, c.asked) << "later layouts do nothing";
        // Removed so each case starts with only its own view in the window.
        view->removeFromSuperview();
    }
    rt::Ref<PreviewScrollView> view = preview(3);
    ASSERT_NE(view->pageAtIndex(1), nullptr);
    // Page i sits at x = i × 220 inside the content.
    EXPECT_EQ(view->pageAtIndex(1)->frame(), CGRectMake(220, 0, 220, 300));
}

TEST_F(PreviewScrollViewTest, CrossingHalfAPageLoadsTheNextAndReports) {
    rt::Ref<PreviewScrollView> view = preview(5);
    // 109 is just under half of 220 (110), so the page is still 0 and page 2 is not yet loaded.
    view->scrollView()->setContentOffset({109, 0});
    EXPECT_EQ(view->pageAtIndex(2), nullptr);
    EXPECT_EQ(source->reported.back(), 0);
    // At 111 the page becomes 1, and its right neighbour, page 2, is loaded.
    view->scrollView()->setContentOffset({111, 0});
    EXPECT_NE(view->pageAtIndex(2), nullptr) << "loaded past half a page";
    EXPECT_EQ(source->reported.back(), 1);
    EXPECT_EQ(view->currentPage(), 1);
    view->scrollView()->setContentOffset({112, 0});
    // The third report comes from the 112 offset, even though the page is still 1.
    EXPECT_EQ(source->reported, (std::vector<NSInteger>{0, 1, 1})) << "repeated for the same page";
    // A bounce past either end reports the page beyond it, as computed.
    view->scrollView()->setContentOffset({-120, 0});
    // -120 / 220 ≈ -0.55, which is past half a page, so the page becomes -1.
    EXPECT_EQ(view->currentPage(), -1);
}

TEST_F(PreviewScrollViewTest, MemoryWarningKeepsTheNeighbours) {
    rt::Ref<PreviewScrollView> view = preview(8);
    // Stepping through offsets 220 to 1100 makes pages 1 to 5 current in turn; each step loads its
    // neighbours, so indices 0 to 6 have all been requested by the end.
    for (int page = 1; page <= 5; ++page) view->scrollView()->setContentOffset({220.0 * page, 0});
    for (NSInteger i = 0; i <= 6; ++i) EXPECT_NE(view->pageAtIndex(i), nullptr) << i;
    UIView* dropped = view->pageAtIndex(2);
    view->didReceiveMemoryWarning();
    // After the warning, only the current page 5 and its neighbours 4 and 6 remain.
    for (NSInteger i = 0; i < 8; ++i) EXPECT_EQ(view->pageAtIndex(i) != nullptr, i >= 4 && i <= 6) << i;
    // The dropped page is removed from the view hierarchy, not just forgotten; the pointer stays
    // usable because made still holds it.
    EXPECT_EQ(dropped->superview(), nullptr);

    source->asked.clear();
    // Returning to page 1 requests page 1 and both neighbours again, in the order 0, 1, 2.
    view->scrollView()->setContentOffset({220, 0});
    EXPECT_EQ(source->asked, (std::vector<NSInteger>{0, 1, 2})) << "asked again on return";
}

TEST_F(PreviewScrollViewTest, ATouchBesideThePageMovesThePages) {
    rt::Ref<PreviewScrollView> view = preview(4);
    // In view coordinates the scroll view spans x 50 to 270, so x 20 is beside it; the touch is
    // sent to the scroll view so that dragging beside the page still pages.
    EXPECT_EQ(view->hitTestWithEvent({20, 200}, nullptr), view->scrollView()) << "over the left neighbour";
    EXPECT_EQ(view->hitTestWithEvent({160, 200}, nullptr), view->pageAtIndex(0)) << "the page itself";
    EXPECT_EQ(view->hitTestWithEvent({400, 200}, nullptr), nullptr) << "outside the view";

    // The view is at y 40, so window point (300, 240) is (300, 200) in the view, just right of the
    // scroll view's edge at 270.
    tn_test::Finger finger(window.get(), {300, 240});  // over the right neighbour
    finger.moveBy(-20, 0);
    finger.moveBy(-80, 0);
    finger.moveBy(-80, 0);
    // The three moves total 180 points to the left; an offset past 100 shows the drag was tracked
    // even though it started beside the page.
    EXPECT_GT(view->scrollView()->contentOffset().x, 100);
    finger.lift();
    // The clock is advanced in 0.05 s steps until deceleration stops on a page boundary: no longer
    // dragging, offset positive and a multiple of 220.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] {
        clock.advance(0.05);
        CGFloat x = view->scrollView()->contentOffset().x;
        return !view->scrollView()->isDragging() && x > 0 && std::fmod(x, 220) == 0;
    }));
    EXPECT_EQ(source->reported.back(), NSInteger(view->scrollView()->contentOffset().x / 220)) << "settled on a page";
    // The snapshot is written out for visual inspection only; no pixels are asserted.
    tn_test::writePNG(view->snapshotImage().get(), "preview-second-page");
}

TEST_F(PreviewScrollViewTest, PagesWithoutWidthStayOnTheFirst) {
    // With a zero page size, an offset of 10 must still count as page 0 and be reported as 0.
    rt::Ref<PreviewScrollView> view = preview(3, {0, 0});
    EXPECT_EQ(view->currentPage(), 0);
    view->scrollView()->setContentOffset({10, 0});
    EXPECT_EQ(view->currentPage(), 0);
    EXPECT_EQ(source->reported.back(), 0);
}

TEST_F(PreviewScrollViewTest, FromAnInterfaceFileItAwakesForItsFirstLayout) {
    // Counts the gradient sublayers on the view's own layer; this is how the test sees the
    // drop-shadow shading.
    auto shadings = [](PreviewScrollView* view) {
        int n = 0;
        for (const rt::Ref<CALayer>& layer : view->layer()->sublayers()) n += rt::as<CAGradientLayer>(layer) != nullptr;
        return n;
    };
    // Builds a view with a frame and tag, archives it and loads it back, as if from an interface
    // file.
    rt::Ref<PreviewScrollView> archived = PreviewScrollView::alloc();
    archived->initWithFrame(CGRectMake(0, 40, 320, 400));
    archived->setTag(5);
    rt::Ref<NSArray> objects = tn_test::loadArchivedInterfaceFile({archived});
    ASSERT_TRUE(objects);
    rt::Ref<PreviewScrollView> view(rt::as<PreviewScrollView>(objects->objectAtIndex(0)));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->frame(), CGRectMake(0, 40, 320, 400));
    EXPECT_EQ(view->tag(), 5);
    EXPECT_TRUE(view->dropShadow());
    // The scroll view is only created at the first layout.
    EXPECT_FALSE(view->scrollView()) << "nothing is built before the first layout";

    // As the lyrics screen sets it up after loading its file.
    source->count = 3;
    // The view was archived with only a frame, so the page size and delegate must be given after
    // loading.
    view->setPageSize({220, 300});
    view->setDelegate(source.get());
    window->addSubview(view.get());
    view->layoutIfNeeded();
    ASSERT_TRUE(view->scrollView());
    EXPECT_EQ(source->asked, (std::vector<NSInteger>{0, 1}));
    // With the drop shadow on, the first layout adds two gradient layers.
    EXPECT_EQ(shadings(view.get()), 2);

    // Awaking again (the file's owner may send it) asks for a fresh first layout with the shading.
    view->setDropShadow(false);
    source->asked.clear();
    // awakeFromNib turns dropShadow back on and clears the first-layout state, so the next layout
    // builds everything again.
    view->awakeFromNib();
    EXPECT_TRUE(view->dropShadow());
    // Without setNeedsLayout, layoutIfNeeded would find nothing to lay out.
    view->setNeedsLayout();
    view->layoutIfNeeded();
    EXPECT_EQ(source->asked, (std::vector<NSInteger>{0, 1}));
    // The two earlier gradient layers remain, and the fresh first layout adds two more: 2 + 2 = 4.
    EXPECT_EQ(shadings(view.get()), 4);
}
