/*
 * Checks view geometry and the view tree without a window fixture. It covers frame rounding in
 * setCenter and the frame helpers, the stacking helpers, autoresizing masks, conversion through
 * bounds origins and transforms, hit testing, subview order in view and layer, hook order, when
 * layout runs, sizeToFit, overridable alpha and hidden setters, and frames set under a rotation.
 * expectRect compares rects with a 1e-9 tolerance. HookedView writes into a log vector owned by
 * the test, and AllOrNothingView filters what its setters pass to UIView.
 */
#include "UIKitTesting.h"

#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Compares each of the four values within 1e-9 and tags every failure with `what`, for rects built
// from divisions and square roots that cannot be matched exactly.
void expectRect(CGRect r, CGFloat x, CGFloat y, CGFloat w, CGFloat h, const std::string& what) {
    EXPECT_NEAR(r.origin.x, x, 1e-9) << what;
    EXPECT_NEAR(r.origin.y, y, 1e-9) << what;
    EXPECT_NEAR(r.size.width, w, 1e-9) << what;
    EXPECT_NEAR(r.size.height, h, 1e-9) << what;
}

// Records its tree hooks, in order, into a shared log.
class HookedView : public UIView {
    // Its TN_DEFINE_CLASS below has an empty body.
    TN_DECLARE_CLASS(HookedView, UIView)
public:
    // The "(nil)" suffix lets a removal be told apart from an insertion in the log.
    void willMoveToSuperview(UIView* s) override { log->push_back(name + (s ? ".willMoveToSuperview" : ".willMoveToSuperview(nil)")); }
    void didMoveToSuperview() override { log->push_back(name + ".didMoveToSuperview"); }
    void willMoveToWindow(UIWindow* w) override { log->push_back(name + (w ? ".willMoveToWindow" : ".willMoveToWindow(nil)")); }
    void didMoveToWindow() override { log->push_back(name + ".didMoveToWindow"); }
    void didAddSubview(UIView*) override { log->push_back(name + ".didAddSubview"); }
    void willRemoveSubview(UIView*) override { log->push_back(name + ".willRemoveSubview"); }
    // Counted rather than logged, so layout passes never show up in the hook logs.
    void layoutSubviews() override { ++layouts; }

    std::string name;
    // Not owned; it points at a vector in the test. Every hook writes through it, so it must be
    // set before the view is added or moved.
    std::vector<std::string>* log = nullptr;
    int layouts = 0;
};

// A view that is either invisible or fully there, and never hidden, as an ad banner is.
class AllOrNothingView : public UIView {
    TN_DECLARE_CLASS(AllOrNothingView, UIView)
public:
    // Any non-zero alpha is stored as 1, so 0.5 becomes 1, while 0 stays 0.
    void setAlpha(CGFloat alpha) override { UIView::setAlpha(alpha == 0 ? 0 : 1); }
    // Ignores the argument and always passes false to UIView.
    void setHidden(bool) override { UIView::setHidden(false); }
};

}  // namespace

TN_DEFINE_CLASS(HookedView) {}
TN_DEFINE_CLASS(AllOrNothingView) {}

TEST(UIViewTest, CenterSetterRoundsTheOriginAndMakesTheFrameIntegral) {
    struct Case {
        CGPoint center;
        CGSize size;
        CGRect frame;
    };
    const Case cases[] = {
        {{10.5, 10.5}, {3, 3}, {{9, 9}, {3, 3}}},        // 9.0 stays
        {{10.5, 10.5}, {3.5, 3}, {{9, 9}, {4, 3}}},      // round(8.75) = 9; far edge 12.5 goes up to 13
        {{10, 10}, {5, 5}, {{8, 8}, {5, 5}}},            // 7.5 rounds up, the centre moves to 10.5
        {{-10, -10}, {3, 3}, {{-12, -12}, {3, 3}}},      // -11.5 rounds away from zero
        {{0.2, 0.7}, {2.4, 1.6}, {{-1, 0}, {3, 2}}},     // -1.0 and -0.1; the far edges 1.4 and 1.6 go up
        {{160, 240}, {320, 460}, {{0, 10}, {320, 460}}},
    };
    // Each view starts at (100, 100), so only setCenter places it.
    for (const Case& c : cases) {
        auto view = UIView::make(CGRect{{100, 100}, c.size});
        view->setCenter(c.center);
        std::string what = "centre (" + std::to_string(c.center.x) + ", " + std::to_string(c.center.y) + ")";
        expectRect(view->frame(), c.frame.origin.x, c.frame.origin.y, c.frame.size.width, c.frame.size.height, what);
        // center() reports the midpoint of the integral frame, not the centre that was asked for:
        // (10, 10) with size 5 reads back as (10.5, 10.5).
        EXPECT_EQ(view->center(), CGPointMake(CGRectGetMidX(c.frame), CGRectGetMidY(c.frame))) << what;
    }
}

TEST(UIViewTest, FrameHelpersChangeOneValueOnWholePoints) {
    auto view = UIView::make(CGRectMake(0, 0, 20, 20));
    view->setWidth(10.4);
    expectRect(view->frame(), 0, 0, 11, 20, "setWidth 10.4");
    view->setOriginY(5.5);
    expectRect(view->frame(), 0, 5, 11, 21, "setOriginY 5.5: the bottom edge 26.5 goes up");
    // With the height back at 20, addOriginX(2.25) moves the origin to 2, while the far edge 2.25
    // + 11 = 13.25 goes up to 14, making the width 12.
    view->addHeight(-1);
    view->addOriginX(2.25);
    expectRect(view->frame(), 2, 5, 12, 20, "addOriginX 2.25");
    view->moveTo({7, 8});
    view->setHeight(3);
    expectRect(view->frame(), 7, 8, 12, 3, "moveTo, setHeight");
    EXPECT_EQ(view->height(), 3);
    EXPECT_EQ(view->width(), 12);
    // Here prefferedSize reports the current frame size, 12 × 3.
    EXPECT_EQ(view->prefferedSize(), CGSizeMake(12, 3));
}

TEST(UIViewTest, StackingHelpersLayOutSubviewsInOrder) {
    auto row = UIView::make(CGRectMake(0, 0, 200, 40));
    auto a = UIView::make(CGRectMake(10, 10, 50, 10));
    auto b = UIView::make(CGRectMake(0, 0, 30, 10));
    row->addSubview(a.get());
    row->addSubview(b.get());
    // a goes to x 0 and b to 56, six points past a's 50; the row then becomes 92 wide, b's far
    // edge 86 plus six.
    row->layoutAllSubviewsHorrizontally();
    EXPECT_EQ(a->frame().origin.x, 0);
    EXPECT_EQ(b->frame().origin.x, 56);
    EXPECT_EQ(row->width(), 92);

    auto column = UIView::make(CGRectMake(0, 0, 100, 0));
    auto first = UIView::make(CGRectMake(0, 0, 10, 20));
    auto skippedImage = UIView::make<UIImageView>(CGRectMake(0, 0, 10, 99));
    auto hidden = UIView::make(CGRectMake(0, 0, 10, 99));
    hidden->setHidden(true);
    auto last = UIView::make(CGRectMake(0, 0, 10, 15));
    for (UIView* v : std::initializer_list<UIView*>{first.get(), skippedImage.get(), hidden.get(), last.get()}) column->addSubview(v);
    // The image view and the hidden view are passed over. first and last are stretched to the
    // column's width 100 and stacked 20 + 15, which sets the column height to 35.
    column->layoutAllSubviewsVertically();
    expectRect(first->frame(), 0, 0, 100, 20, "first");
    expectRect(last->frame(), 0, 20, 100, 15, "last");
    EXPECT_EQ(column->height(), 35);

    // From the bottom, first ends at the column's height 35, so its y is 15. The image view is
    // stacked above it at 15 − 99 here, while the hidden view keeps y 0.
    column->layoutAllSubviewsVerticallyFromBottom();
    EXPECT_EQ(first->frame().origin.y, 15);
    EXPECT_EQ(skippedImage->frame().origin.y, 15 - 99);
    EXPECT_EQ(hidden->frame().origin.y, 0) << "hidden views stay where they were";
}

// The superview grows by 100 in width and 50 in height. The child's x spans are 10, 30 and 60 from
// left margin to right margin, and its y spans are 20, 40 and 40. Flexible parts share the growth
// in proportion to their sizes: both margins give the left 100 × 10 / 70. Left, width and right
// together give 10 : 30 : 60, which is x 20 and width 60.
TEST(UIViewTest, AutoresizingFollowsThePlatformMasks) {
    using M = UIViewAutoresizing;
    const CGRect child = CGRectMake(10, 20, 30, 40);  // in a 100 × 100 superview that becomes 200 × 150
    struct Case {
        const char* what;
        M mask;
        CGRect frame;
    };
    const Case cases[] = {
        {"none", UIViewAutoresizingNone, {{10, 20}, {30, 40}}},
        {"flexible width", UIViewAutoresizingFlexibleWidth, {{10, 20}, {130, 40}}},
        {"flexible left margin", UIViewAutoresizingFlexibleLeftMargin, {{110, 20}, {30, 40}}},
        {"flexible right margin", UIViewAutoresizingFlexibleRightMargin, {{10, 20}, {30, 40}}},
        {"both margins share by size", M(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin),
         {{10 + 100.0 * 10 / 70, 20}, {30, 40}}},
        {"left, width and right", M(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleWidth |
                                    UIViewAutoresizingFlexibleRightMargin),
         {{20, 20}, {60, 40}}},
        {"flexible height", UIViewAutoresizingFlexibleHeight, {{10, 20}, {30, 90}}},
        {"top and bottom margins", M(UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin),
         {{10, 20 + 50.0 * 20 / 60}, {30, 40}}},
        {"width and height", M(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight),
         {{10, 20}, {130, 90}}},
    };
    for (const Case& c : cases) {
        auto parent = UIView::make(CGRectMake(0, 0, 100, 100));
        auto view = UIView::make(child);
        view->setAutoresizingMask(c.mask);
        parent->addSubview(view.get());
        // The new origin (5, 5) plays no part; only the change in size moves the child.
        parent->setFrame(CGRectMake(5, 5, 200, 150));
        expectRect(view->frame(), c.frame.origin.x, c.frame.origin.y, c.frame.size.width, c.frame.size.height, c.what);
    }

    // Flexible margins that are both empty share the change evenly; a view that does not
    // resize its subviews leaves them alone.
    auto parent = UIView::make(CGRectMake(0, 0, 100, 100));
    // The child fills the parent, so both flexible margins are 0. The 40 extra points are split
    // evenly, which moves x to 20.
    auto filler = UIView::make(CGRectMake(0, 0, 100, 100));
    filler->setAutoresizingMask(M(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin));
    parent->addSubview(filler.get());
    parent->setBounds(CGRectMake(0, 0, 140, 100));
    expectRect(filler->frame(), 20, 0, 100, 100, "empty margins");
    // With autoresizesSubviews off, the later growth to 300 leaves the child at x 20.
    parent->setAutoresizesSubviews(false);
    parent->setBounds(CGRectMake(0, 0, 300, 100));
    expectRect(filler->frame(), 20, 0, 100, 100, "autoresizesSubviews off");
}

TEST(UIViewTest, ConvertsBetweenViewsThroughBoundsOriginsAndTransforms) {
    auto root = UIView::make(CGRectMake(0, 0, 320, 480));
    auto a = UIView::make(CGRectMake(10, 20, 100, 100));
    auto b = UIView::make(CGRectMake(5, 5, 50, 50));
    auto scaled = UIView::make(CGRectMake(180, 180, 40, 40));  // centre (200, 200)
    scaled->setTransform(CGAffineTransformMakeScale(2, 2));
    root->addSubview(a.get());
    a->addSubview(b.get());
    root->addSubview(scaled.get());

    struct Case {
        const char* what;
        CGPoint got, expected;
    };
    const Case cases[] = {
        {"b to root", b->convertPointToView({1, 2}, root.get()), {16, 27}},
        {"root to b", b->convertPointFromView({16, 27}, root.get()), {1, 2}},
        {"b to nil is the top view", b->convertPointToView({0, 0}, nullptr), {15, 25}},
        {"b to a sibling branch", b->convertPointToView({0, 0}, scaled.get()), {(15 - 160) / 2.0, (25 - 160) / 2.0}},
        {"scaled corner to root", scaled->convertPointToView({0, 0}, root.get()), {160, 160}},
        {"root to scaled", scaled->convertPointFromView({240, 200}, root.get()), {40, 20}},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.got.x, c.expected.x, 1e-9) << c.what;
        EXPECT_NEAR(c.got.y, c.expected.y, 1e-9) << c.what;
    }
    expectRect(b->convertRectToView(b->bounds(), root.get()), 15, 25, 50, 50, "b's bounds in root");
    expectRect(scaled->convertRectToView(scaled->bounds(), nullptr), 160, 160, 80, 80, "scaled bounds");

    // A bounds origin scrolls the content: b moves up by 10 in root coordinates.
    a->setBounds(CGRectMake(0, 10, 100, 100));
    EXPECT_EQ(b->convertPointToView({0, 0}, root.get()), CGPointMake(15, 15));
}

TEST(UIViewTest, HitTestingFindsTheFrontmostInteractiveView) {
    auto root = UIView::make(CGRectMake(0, 0, 320, 480));
    auto panel = UIView::make(CGRectMake(10, 10, 100, 100));
    auto button = UIView::make(CGRectMake(10, 10, 30, 30));
    auto cover = UIView::make(CGRectMake(0, 0, 20, 20));  // over the button's top-left part
    auto outside = UIView::make(CGRectMake(90, 90, 50, 50));  // sticks out of the panel
    auto label = UIView::make<UILabel>(CGRectMake(50, 10, 40, 20));
    auto hidden = UIView::make(CGRectMake(10, 60, 30, 30));
    hidden->setHidden(true);
    auto clear = UIView::make(CGRectMake(50, 60, 30, 30));
    clear->setAlpha(0.005);
    auto scaled = UIView::make(CGRectMake(180, 180, 40, 40));
    scaled->setTransform(CGAffineTransformMakeScale(2, 2));
    root->addSubview(panel.get());
    // Later subviews are in front, so cover, added after button, wins where the two overlap.
    for (UIView* v : std::initializer_list<UIView*>{button.get(), cover.get(), outside.get(), label.get(), hidden.get(), clear.get()}) panel->addSubview(v);
    root->addSubview(scaled.get());

    struct Case {
        const char* what;
        CGPoint point;
        UIView* expected;
    };
    // In root points the panel spans 10 to 110, the button 20 to 50, the cover 10 to 30 and
    // outside 100 to 150. The label is at x 60 to 100, y 20 to 40; the hidden view at x 20 to 50
    // and the clear one at x 60 to 90, both y 70 to 100. A point outside the panel finds nothing
    // inside it, even within outside's frame, and the panel's far edge at 110 counts as outside.
    const Case cases[] = {
        {"inside the button", {45, 45}, button.get()},
        {"the cover is in front", {15, 15}, cover.get()},
        {"the panel around them", {100, 25}, panel.get()},
        {"a label takes no touches", {65, 25}, panel.get()},
        {"hidden views are skipped", {25, 75}, panel.get()},
        {"nearly transparent views are skipped", {65, 75}, panel.get()},
        {"inside the panel and the part of a subview within it", {105, 105}, outside.get()},
        {"outside the panel nothing of it is found", {125, 125}, root.get()},
        {"the far edge is outside", {110, 50}, root.get()},
        {"a scaled view covers its transformed frame", {165, 235}, scaled.get()},
        {"outside the scaled frame", {155, 200}, root.get()},
        {"outside the root", {-1, 5}, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(root->hitTestWithEvent(c.point, nullptr), c.expected) << c.what;

    // A superview without interaction hides its whole subtree, so the point falls through to root.
    panel->setUserInteractionEnabled(false);
    EXPECT_EQ(root->hitTestWithEvent({45, 45}, nullptr), root.get()) << "nothing inside a view without interaction";
}

TEST(UIViewTest, SubviewsKeepTheirOrderInTheViewAndItsLayer) {
    auto root = UIView::make();
    auto a = UIView::make(), b = UIView::make(), c = UIView::make(), d = UIView::make();
    a->setTag(1);
    b->setTag(2);
    c->setTag(3);
    d->setTag(4);
    root->addSubview(a.get());
    root->addSubview(b.get());
    root->insertSubviewAtIndex(c.get(), 0);        // c a b
    root->insertSubviewAboveSubview(d.get(), c.get());  // c d a b
    root->bringSubviewToFront(c.get());            // d a b c
    root->sendSubviewToBack(b.get());              // b d a c
    root->exchangeSubviewAtIndexWithSubviewAtIndex(0, 3);  // c d a b
    std::vector<NSInteger> tags, layerTags;
    for (const auto& v : root->subviews()) tags.push_back(v->tag());
    // Each sublayer is matched to its view, so layerTags equals tags only if the layer order
    // mirrors the subviews order.
    for (const auto& l : root->layer()->sublayers())
        for (const auto& v : root->subviews())
            if (v->layer() == l.get()) layerTags.push_back(v->tag());
    EXPECT_EQ(tags, (std::vector<NSInteger>{3, 4, 1, 2}));
    EXPECT_EQ(layerTags, tags);

    auto deep = UIView::make();
    deep->setTag(7);
    d->addSubview(deep.get());
    EXPECT_EQ(root->viewWithTag(7), deep.get());
    EXPECT_EQ(root->viewWithTag(99), nullptr);
    EXPECT_TRUE(deep->isDescendantOfView(root.get()));
    EXPECT_EQ(root->allSubViews().size(), 6u);

    // d takes deep along to a: root keeps three subviews, and d's layer moves under a's layer too.
    a->addSubview(d.get());  // moving takes it from its old superview
    EXPECT_EQ(root->subviews().size(), 3u);
    EXPECT_EQ(d->superview(), a.get());
    EXPECT_EQ(d->layer()->superlayer(), a->layer());
    // Each removed view loses its superview.
    root->removeAllSubviews();
    EXPECT_TRUE(root->subviews().empty());
    EXPECT_EQ(a->superview(), nullptr);
}

// Adding to a view with no window sends only the superview hooks and didAddSubview. Joining a
// window wraps the window hooks inside will and didMoveToSuperview: first every willMoveToWindow
// from parent down to child, then every didMoveToWindow in the same order. Removal mirrors this
// with nil.
TEST(UIViewTest, TreeHooksComeInThePlatformOrder) {
    std::vector<std::string> log;
    auto window = UIView::make<UIWindow>(CGRectMake(0, 0, 320, 480));
    auto parent = UIView::make<HookedView>();
    parent->name = "parent";
    parent->log = &log;
    auto child = UIView::make<HookedView>();
    child->name = "child";
    child->log = &log;
    parent->addSubview(child.get());
    EXPECT_EQ(log, (std::vector<std::string>{"child.willMoveToSuperview", "child.didMoveToSuperview", "parent.didAddSubview"}));
    log.clear();
    window->addSubview(parent.get());
    EXPECT_EQ(log, (std::vector<std::string>{"parent.willMoveToSuperview", "parent.willMoveToWindow", "child.willMoveToWindow",
                                             "parent.didMoveToWindow", "child.didMoveToWindow", "parent.didMoveToSuperview"}));
    EXPECT_EQ(child->window(), window.get());
    log.clear();
    parent->removeFromSuperview();
    EXPECT_EQ(log, (std::vector<std::string>{"parent.willMoveToSuperview(nil)", "parent.willMoveToWindow(nil)",
                                             "child.willMoveToWindow(nil)", "parent.didMoveToWindow",
                                             "child.didMoveToWindow", "parent.didMoveToSuperview"}));
    EXPECT_EQ(child->window(), nullptr);
}

TEST(UIViewTest, LayoutRunsWhenAskedAndAfterResizing) {
    auto view = UIView::make<HookedView>(CGRectMake(0, 0, 50, 50));
    // Whether the first call lays out is not checked; it only sets the baseline count.
    view->layoutIfNeeded();
    int before = view->layouts;
    view->layoutIfNeeded();
    EXPECT_EQ(view->layouts, before);
    // Without this request the second layoutIfNeeded ran no pass; with it, exactly one runs.
    view->setNeedsLayout();
    view->layoutIfNeeded();
    EXPECT_EQ(view->layouts, before + 1);
    // A change of size counts as a request for layout.
    view->setFrame(CGRectMake(0, 0, 60, 50));
    view->layoutIfNeeded();
    EXPECT_EQ(view->layouts, before + 2);
    view->setFrame(CGRectMake(10, 10, 60, 50));  // a move is no resize
    view->layoutIfNeeded();
    EXPECT_EQ(view->layouts, before + 2);
}

TEST(UIViewTest, SizeToFitKeepsTheOrigin) {
    auto imageView = UIView::make<UIImageView>(CGRectMake(12, 34, 5, 5));
    imageView->setImage(tn_test::solidImage(40, 30, UIColor::redColor()).get());
    // The size comes from the 40 × 30 image, while the origin (12, 34) stays.
    imageView->sizeToFit();
    expectRect(imageView->frame(), 12, 34, 40, 30, "image view");
}

TEST(UIViewTest, AlphaAndHiddenSettersAreTheSubclasssToChoose) {
    // The setters are virtual, so calls through an rt::Ref<UIView> reach the subclass's filtering.
    rt::Ref<UIView> view = UIView::make<AllOrNothingView>(CGRectMake(0, 0, 10, 10));
    view->setAlpha(0.5);
    EXPECT_EQ(view->alpha(), 1);
    view->setAlpha(0);
    EXPECT_EQ(view->alpha(), 0);
    view->setHidden(true);
    EXPECT_FALSE(view->isHidden());
}

// setFrame under a turn keeps the frame's midpoint as the centre. It sets the bounds size to the
// bounding box of the frame's size turned back through the transform. A quarter turn swaps 100 ×
// 40 to 40 × 100, and an eighth turn of 100 × 100 gives 100√2 on each side.
TEST(UIViewTest, AFrameSetUnderATransformTurnsItsSizeBackThroughTheTransform) {
    struct Case {
        const char* what;
        double angle;
        CGRect frame;
        CGSize bounds;
    };
    const double pi = std::numbers::pi;
    const Case cases[] = {
        {"no turn", 0, CGRectMake(10, 20, 100, 40), {100, 40}},
        {"a quarter turn swaps the sides", pi / 2, CGRectMake(10, 20, 100, 40), {40, 100}},
        {"three quarters as well", 3 * pi / 2, CGRectMake(10, 20, 100, 40), {40, 100}},
        {"a half turn keeps them", pi, CGRectMake(10, 20, 100, 40), {100, 40}},
        {"an eighth turn grows them", pi / 4, CGRectMake(0, 0, 100, 100), {100 * std::sqrt(2.0), 100 * std::sqrt(2.0)}},
    };
    for (const Case& c : cases) {
        auto view = UIView::make(CGRectMake(0, 0, 50, 50));
        view->setTransform(CGAffineTransformMakeRotation(c.angle));
        view->setFrame(c.frame);
        EXPECT_NEAR(view->bounds().size.width, c.bounds.width, 1e-9) << c.what;
        EXPECT_NEAR(view->bounds().size.height, c.bounds.height, 1e-9) << c.what;
        EXPECT_NEAR(view->center().x, CGRectGetMidX(c.frame), 1e-9) << c.what;
        EXPECT_NEAR(view->center().y, CGRectGetMidY(c.frame), 1e-9) << c.what;
    }

    // A slider stood upright by an exact quarter turn and then moved by its frame's y alone
    // keeps its length (the turn as a matrix: no rounding noise to grow the frame's integral).
    auto slider = UIView::make(CGRectMake(0, 0, 216, 24));
    // The exact quarter-turn matrix turns 216 × 24 into a 24 × 216 frame around (303, 296), so the
    // origin is (303 − 12, 296 − 108). setOriginY then only moves it, and the bounds stay 216 ×
    // 24.
    slider->setTransform(CGAffineTransform{0, -1, 1, 0, 0, 0});
    slider->setCenter({303, 296});
    CGRect before = slider->frame();
    EXPECT_EQ(before, CGRectMake(291, 188, 24, 216));
    slider->setOriginY(238);
    EXPECT_EQ(slider->frame(), CGRectMake(291, 238, 24, 216));
    EXPECT_EQ(slider->bounds().size, (CGSize{216, 24}));
}
