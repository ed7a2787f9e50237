/*
 * Tests CALayer geometry, sublayer tree edits and software rendering into bitmap contexts,
 * checking single pixels against named colours such as kRed and kClear. Further tests cover
 * in-front rendering passes, shadows and their blur cache, masks, delegate-driven display and
 * layout, contents gravity, the screen change observer with its damage rectangles, shape and
 * gradient layers, and named timing curves. Most tests build a small tree with coloured(), render
 * it into canvas() with renderInContext, and read pixels with pixel(); a few also write the
 * picture as a PNG under outputDirectory().
 */
#include "GraphicsTesting.h"

#include "platform/graphics/CABasicAnimation.h"
#include "platform/graphics/CAGradientLayer.h"
#include "platform/graphics/CAMediaTimingFunction.h"
#include "platform/graphics/CAShapeLayer.h"
#include "platform/graphics/CATransaction.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/ClassBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <numbers>

using namespace tn_test;

namespace {

// A layer delegate that fills what it is asked to draw in red and counts the calls.
class RedPainter : public NSObject {
    TN_DECLARE_CLASS(RedPainter, NSObject)
public:
    // Fills the layer's whole bounds, so pixels outside them stay clear, and counts each draw so
    // the tests can tell when display happened.
    void drawLayerInContext(CALayer* layer, CGContext* ctx) {
        ++draws;
        ctx->setRGBFillColor(1, 0, 0, 1);
        ctx->fillRect(layer->bounds());
    }
    // Counts layout requests so the tests can check that layoutIfNeeded calls the delegate only
    // when layout is pending.
    void layoutSublayersOfLayer(CALayer*) { ++layouts; }
    int draws = 0, layouts = 0;
};

}  // namespace

TN_DEFINE_CLASS(RedPainter) {
    b.method<&RedPainter::drawLayerInContext>(CALayerDelegate::drawLayerInContext);
    b.method<&RedPainter::layoutSublayersOfLayer>(CALayerDelegate::layoutSublayersOfLayer);
}

namespace {

// At scale 1 one pixel is one point, so pixel coordinates in the tests are layer coordinates.
rt::Ref<CGContext> canvas(CGFloat w, CGFloat h) { return gfx::createInterfaceBitmapContext({w, h}, false, 1); }

// A layer with the given frame and an opaque background colour, the building block of most trees
// here.
rt::Ref<CALayer> coloured(CGRect frame, CGFloat r, CGFloat g, CGFloat b) {
    auto l = CALayer::layer();
    l->setFrame(frame);
    l->setBackgroundColor(CGColor::createRGB(r, g, b, 1).get());
    return l;
}

TEST(CALayerTest, GeometryFollowsBoundsPositionAnchorAndTransform) {
    auto l = CALayer::layer();
    // From the frame (10, 20, 40, 30): the bounds keep the size at origin zero, and with the
    // default anchor the position is the centre, (10 + 20, 20 + 15) = (30, 35).
    l->setFrame(CGRectMake(10, 20, 40, 30));
    EXPECT_EQ(l->bounds(), CGRectMake(0, 0, 40, 30));
    EXPECT_EQ(l->position(), (CGPoint{30, 35}));
    // Anchor (0, 0) puts the position at the frame's top-left corner, so the frame moves to (30,
    // 35).
    l->setAnchorPoint({0, 0});
    EXPECT_EQ(l->frame(), CGRectMake(30, 35, 40, 30));
    l->setAnchorPoint({0.5, 0.5});
    // A quarter turn about the centre (30, 35) swaps width and height: 30 wide, 40 high, left edge
    // at 30 - 15 = 15.
    l->setAffineTransform(CGAffineTransformMakeRotation(std::numbers::pi / 2));
    CGRect f = l->frame();
    EXPECT_NEAR(f.origin.x, 15, 1e-9);
    EXPECT_NEAR(f.size.width, 30, 1e-9);
    EXPECT_NEAR(f.size.height, 40, 1e-9);

    auto root = CALayer::layer();
    root->setFrame(CGRectMake(0, 0, 200, 200));
    auto a = coloured(CGRectMake(10, 10, 50, 50), 1, 0, 0);
    auto b = coloured(CGRectMake(100, 20, 50, 50), 0, 1, 0);
    root->addSublayer(a.get());
    root->addSublayer(b.get());
    // Point (5, 5) of a is (15, 15) in root; b's origin is (100, 20), so in b it is (15 - 100, 15
    // - 20) = (-85, -5).
    CGPoint p = a->convertPointToLayer({5, 5}, b.get());
    EXPECT_EQ(p, (CGPoint{-85, -5}));
    EXPECT_EQ(b->convertPointFromLayer({5, 5}, a.get()), p);
    EXPECT_EQ(a->convertRectToLayer(CGRectMake(0, 0, 10, 10), root.get()), CGRectMake(10, 10, 10, 10));
}

TEST(CALayerTest, TreeOperationsKeepOneParent) {
    auto root = CALayer::layer(), other = CALayer::layer();
    auto a = CALayer::layer(), b = CALayer::layer(), c = CALayer::layer();
    root->addSublayer(a.get());
    root->addSublayer(c.get());
    // Inserting below c puts b between a and c, at index 1.
    root->insertSublayerBelow(b.get(), c.get());
    ASSERT_EQ(root->sublayers().size(), 3u);
    EXPECT_EQ(root->sublayers()[1].get(), b.get());
    other->addSublayer(b.get());  // moves
    EXPECT_EQ(root->sublayers().size(), 2u);
    EXPECT_EQ(b->superlayer(), other.get());
    // b leaves other to take a's place at index 0, and a is left with no superlayer.
    root->replaceSublayerWith(a.get(), b.get());
    EXPECT_EQ(root->sublayers()[0].get(), b.get());
    EXPECT_EQ(a->superlayer(), nullptr);
    EXPECT_TRUE(other->sublayers().empty());
    c->removeFromSuperlayer();
    EXPECT_EQ(root->sublayers().size(), 1u);
    {
        auto gone = CALayer::layer();
        // gone is released at the end of the block, and the sublayer's link to it must be cleared.
        gone->addSublayer(a.get());
    }
    EXPECT_EQ(a->superlayer(), nullptr);  // the parent went away
}

TEST(CALayerTest, RendersBackgroundCornersBorderAndSublayers) {
    // A blue 60 x 40 layer with 10-point corners, a 2-point green border and a red 20 x 10 child
    // at (20, 15).
    auto layer = coloured(CGRectMake(0, 0, 60, 40), 0, 0, 1);
    layer->setCornerRadius(10);
    layer->setBorderWidth(2);
    layer->setBorderColor(CGColor::createRGB(0, 1, 0, 1).get());
    auto child = coloured(CGRectMake(20, 15, 20, 10), 1, 0, 0);
    layer->addSublayer(child.get());
    auto ctx = canvas(60, 40);
    layer->renderInContext(ctx.get());
    gfx::writePNGFile(ctx->bitmapCreateImage().get(), outputDirectory() + "/layer.png");
    EXPECT_EQ(pixel(ctx.get(), 0, 0), kClear);   // the rounded corner
    EXPECT_EQ(pixel(ctx.get(), 30, 0), kGreen);  // the border inside the top edge
    EXPECT_EQ(pixel(ctx.get(), 10, 20), kBlue);
    EXPECT_EQ(pixel(ctx.get(), 30, 20), kRed);   // the sublayer at its frame
    // A sublayer outside the bounds shows unless the layer clips.
    auto outside = coloured(CGRectMake(50, 30, 20, 20), 1, 0, 0);
    auto host = coloured(CGRectMake(0, 0, 40, 40), 0, 0, 1);
    host->addSublayer(outside.get());
    auto wide = canvas(80, 80);
    host->renderInContext(wide.get());
    // The child at (50, 30, 20, 20) reaches past the 40 x 40 host, and (60, 35) lies in that part.
    EXPECT_EQ(pixel(wide.get(), 60, 35), kRed);
    host->setMasksToBounds(true);
    auto clipped = canvas(80, 80);
    host->renderInContext(clipped.get());
    EXPECT_EQ(pixel(clipped.get(), 60, 35), kClear);
    EXPECT_EQ(pixel(clipped.get(), 35, 35), kBlue);
    // A hidden sublayer draws nothing even without clipping.
    outside->setHidden(true);
    host->setMasksToBounds(false);
    auto hidden = canvas(80, 80);
    host->renderInContext(hidden.get());
    EXPECT_EQ(pixel(hidden.get(), 60, 35), kClear);
}

TEST(CALayerTest, OpacityCompositesTheLayerAsOne) {
    auto parent = CALayer::layer();
    parent->setFrame(CGRectMake(0, 0, 40, 20));
    // Half opacity over two black sublayers that overlap on x 15 to 25; alpha about 128 (0.5 x
    // 255) both outside and inside the overlap means the layer is flattened first and faded once.
    parent->setOpacity(0.5);
    parent->addSublayer(coloured(CGRectMake(0, 0, 25, 20), 0, 0, 0).get());
    parent->addSublayer(coloured(CGRectMake(15, 0, 25, 20), 0, 0, 0).get());
    auto ctx = canvas(40, 20);
    parent->renderInContext(ctx.get());
    EXPECT_NEAR(pixel(ctx.get(), 5, 5).a, 128, 2);
    EXPECT_NEAR(pixel(ctx.get(), 20, 5).a, 128, 2);  // the overlap is no darker
}

// The host lays a native page over a layer's place and draws again, over the page, only what
// the tree paints after that layer: later siblings, later subtrees of ancestors, borders of the
// ancestors; never what lies behind, nor another hosted layer's tree.
TEST(CALayerTest, InFrontRenderingPaintsOnlyWhatFollowsTheLayer) {
    auto root = coloured(CGRectMake(0, 0, 100, 60), 1, 1, 1);
    auto behind = coloured(CGRectMake(0, 0, 30, 30), 1, 0, 0);
    auto group = CALayer::layer();
    group->setFrame(CGRectMake(10, 10, 80, 40));
    group->setBorderWidth(2);
    group->setBorderColor(CGColor::createRGB(0, 1, 0, 1).get());
    auto page = coloured(CGRectMake(0, 0, 60, 30), 0, 0, 0);
    auto pageChild = coloured(CGRectMake(5, 5, 10, 10), 1, 0, 0);
    page->addSublayer(pageChild.get());
    auto later = coloured(CGRectMake(40, 10, 20, 10), 0, 0, 1);
    auto otherPage = coloured(CGRectMake(70, 0, 30, 60), 1, 0, 0);
    root->addSublayer(behind.get());
    root->addSublayer(group.get());
    group->addSublayer(page.get());
    group->addSublayer(later.get());
    root->addSublayer(otherPage.get());

    auto ctx = canvas(100, 60);
    {
        // A pass starting after page, with otherPage's tree left out; it lasts until the end of
        // the block.
        CALayer::InFrontRendering pass(page.get(), {otherPage.get()});
        root->renderInContext(ctx.get());
        // reached() tells whether the walk met the start layer, which tells whether anything after
        // it was drawn.
        EXPECT_TRUE(pass.reached());
    }
    gfx::writePNGFile(ctx->bitmapCreateImage().get(), outputDirectory() + "/layer-in-front.png");
    EXPECT_EQ(pixel(ctx.get(), 60, 25), kBlue);   // the later sibling, at its frame in the root
    EXPECT_EQ(pixel(ctx.get(), 50, 10), kGreen);  // the group's border, drawn after its sublayers
    EXPECT_EQ(pixel(ctx.get(), 5, 5), kClear);    // behind: the root's background and `behind`
    EXPECT_EQ(pixel(ctx.get(), 20, 20), kClear);  // the page's own tree
    EXPECT_EQ(pixel(ctx.get(), 85, 30), kClear);  // the other hosted page

    // Outside a pass the whole tree paints, as before.
    auto whole = canvas(100, 60);
    root->renderInContext(whole.get());
    EXPECT_EQ(pixel(whole.get(), 5, 5), kRed);
    EXPECT_EQ(pixel(whole.get(), 20, 20), kRed);
    EXPECT_EQ(pixel(whole.get(), 85, 30), kRed);

    // A hidden layer is never met: nothing follows it.
    page->setHidden(true);
    auto none = canvas(100, 60);
    // The start layer is hidden, so the walk never reaches it and nothing is drawn.
    CALayer::InFrontRendering pass(page.get(), {});
    root->renderInContext(none.get());
    EXPECT_FALSE(pass.reached());
    EXPECT_EQ(pixel(none.get(), 60, 25), kClear);
}

TEST(CALayerTest, ShadowFollowsOffsetOrShadowPath) {
    auto root = CALayer::layer();
    root->setFrame(CGRectMake(0, 0, 60, 60));
    auto card = coloured(CGRectMake(10, 10, 20, 20), 1, 1, 1);
    // Full opacity and no blur give a hard-edged copy offset by (3, 10): the card covers 10 to 30,
    // its shadow x 13 to 33 and y 20 to 40, so (20, 35) is shadow and (11, 35) lies left of it.
    card->setShadowOpacity(1);
    card->setShadowRadius(0);
    card->setShadowOffset({3, 10});
    card->setShadowColor(CGColor::createRGB(0, 0, 1, 1).get());
    root->addSublayer(card.get());
    auto ctx = canvas(60, 60);
    root->renderInContext(ctx.get());
    EXPECT_EQ(pixel(ctx.get(), 20, 20), kWhite);
    EXPECT_EQ(pixel(ctx.get(), 20, 35), kBlue);  // down and to the right
    EXPECT_EQ(pixel(ctx.get(), 11, 35), kClear);
    // With a shadow path only the path casts.
    card->setShadowPath(CGPath::createWithRect(CGRectMake(0, 0, 30, 5)).get());
    auto pathCtx = canvas(60, 60);
    root->renderInContext(pathCtx.get());
    EXPECT_EQ(pixel(pathCtx.get(), 35, 22), kBlue);
    EXPECT_EQ(pixel(pathCtx.get(), 20, 35), kClear);
    EXPECT_EQ(pixel(pathCtx.get(), 20, 20), kWhite);
}

TEST(CALayerTest, MaskLayerKeepsOnlyItsShape) {
    auto panel = coloured(CGRectMake(0, 0, 60, 40), 0, 1, 0);
    auto mask = CAShapeLayer::layer();
    mask->setFrame(panel->bounds());
    auto path = CGPath::createMutable();
    // Only the two bottom corners are rounded with radius 10; pixels outside the mask's path are
    // cleared.
    path->addRoundedRectWithCorners(panel->bounds(), UIRectCornerBottomLeft | UIRectCornerBottomRight, {10, 10});
    mask->setPath(path.get());
    panel->setMask(mask.get());
    // The mask is parented to the layer it masks.
    EXPECT_EQ(mask->superlayer(), panel.get());
    auto ctx = canvas(60, 40);
    panel->renderInContext(ctx.get());
    EXPECT_EQ(pixel(ctx.get(), 0, 0), kGreen);    // square top corners
    EXPECT_EQ(pixel(ctx.get(), 59, 0), kGreen);
    EXPECT_EQ(pixel(ctx.get(), 0, 39), kClear);   // rounded bottom ones
    EXPECT_EQ(pixel(ctx.get(), 59, 39), kClear);
    EXPECT_EQ(pixel(ctx.get(), 30, 39), kGreen);
}

TEST(CALayerTest, DisplayAsksTheDelegateOnlyWhenNeeded) {
    auto painter = RedPainter::alloc();
    auto layer = CALayer::layer();
    layer->setFrame(CGRectMake(0, 0, 10, 10));
    layer->setDelegate(painter.get());
    auto ctx = canvas(20, 20);
    // No display was asked for, so rendering does not call the delegate.
    layer->renderInContext(ctx.get());
    EXPECT_EQ(painter->draws, 0);  // nothing asked for display yet
    layer->setNeedsDisplay();
    layer->renderInContext(ctx.get());
    // The second render reuses the drawn backing: one draw per setNeedsDisplay.
    layer->renderInContext(ctx.get());
    EXPECT_EQ(painter->draws, 1);
    EXPECT_EQ(pixel(ctx.get(), 5, 5), kRed);
    EXPECT_EQ(pixel(ctx.get(), 15, 15), kClear);
    ASSERT_TRUE(layer->contents());
    // A bounds change alone does not ask for display; with needsDisplayOnBoundsChange set it does,
    // and it asks for layout too.
    layer->setBounds(CGRectMake(0, 0, 20, 20));
    EXPECT_FALSE(layer->needsDisplay());
    layer->setNeedsDisplayOnBoundsChange(true);
    layer->setBounds(CGRectMake(0, 0, 15, 15));
    EXPECT_TRUE(layer->needsDisplay());
    EXPECT_TRUE(layer->needsLayout());
    // The first call runs the delegate's layout and clears the flag, so the second does nothing.
    layer->layoutIfNeeded();
    EXPECT_EQ(painter->layouts, 1);
    layer->layoutIfNeeded();
    EXPECT_EQ(painter->layouts, 1);
    painter.reset();
    layer->setNeedsDisplay();
    layer->displayIfNeeded();  // the delegate has gone: an empty backing
    EXPECT_EQ(pixel(layer->contents(), 5, 5), kClear);
}

TEST(CALayerTest, ContentsFollowTheGravity) {
    // A 10 x 10 image whose top half (y 0 to 5) is red.
    UIGraphicsBeginImageContext({10, 10});
    UIGraphicsGetCurrentContext()->setRGBFillColor(1, 0, 0, 1);
    UIGraphicsGetCurrentContext()->fillRect(CGRectMake(0, 0, 10, 5));  // top half red
    rt::Ref<CGImage> image = UIGraphicsGetImageFromCurrentImageContext()->CGImage();
    UIGraphicsEndImageContext();
    auto layer = CALayer::layer();
    layer->setFrame(CGRectMake(0, 0, 40, 40));
    // The default gravity stretches the image to 40 x 40, so the red half covers y 0 to 20.
    layer->setContents(image.get());
    auto resized = canvas(40, 40);
    layer->renderInContext(resized.get());
    EXPECT_EQ(pixel(resized.get(), 2, 2), kRed);    // upright, stretched
    EXPECT_EQ(pixel(resized.get(), 2, 30), kClear);
    // Centred, the unscaled image covers 15 to 25 on both axes, with its red half at y 15 to 20,
    // so (20, 16) is red and (2, 2) clear.
    layer->setContentsGravity(kCAGravityCenter);
    auto centred = canvas(40, 40);
    layer->renderInContext(centred.get());
    EXPECT_EQ(pixel(centred.get(), 2, 2), kClear);
    EXPECT_EQ(pixel(centred.get(), 20, 16), kRed);
    // "bottom" is the top of the screen, as on the platform.
    layer->setContentsGravity(kCAGravityBottom);
    auto bottom = canvas(40, 40);
    layer->renderInContext(bottom.get());
    // With bottom gravity the unscaled image sits at y 0 to 10, red in its top rows.
    EXPECT_EQ(pixel(bottom.get(), 20, 1), kRed);
}

// A screen host is told of the changes that can show, with the part of the screen each may
// repaint; changes of what cannot be seen are neither told nor damage.
TEST(CALayerTest, OnlyChangesThatCanShowAreToldWithTheirPartOfTheScreen) {
    const CGRect screen = CGRectMake(0, 0, 320, 480);
    // A window's layer: the root of a tree on screen.
    auto root = coloured(screen, 1, 1, 1);
    root->setScreenRoot(true);
    auto leaf = coloured(CGRectMake(10, 10, 50, 20), 1, 0, 0);
    auto hiddenBox = CALayer::layer();
    hiddenBox->setHidden(true);
    auto underHidden = coloured(CGRectMake(0, 0, 10, 10), 1, 0, 0);
    hiddenBox->addSublayer(underHidden.get());
    auto clearBox = CALayer::layer();
    clearBox->setOpacity(0);
    auto underClear = coloured(CGRectMake(0, 0, 10, 10), 1, 0, 0);
    clearBox->addSublayer(underClear.get());
    // A list that clips: one row shows, one is scrolled below its bottom.
    auto list = coloured(CGRectMake(0, 100, 320, 50), 1, 1, 1);
    list->setMasksToBounds(true);
    auto shownRow = coloured(CGRectMake(0, 40, 320, 44), 0, 1, 0);
    auto scrolledAway = coloured(CGRectMake(0, 200, 320, 44), 0, 1, 0);
    list->addSublayer(shownRow.get());
    list->addSublayer(scrolledAway.get());
    auto offScreen = coloured(CGRectMake(400, 10, 20, 20), 1, 0, 0);
    auto group = CALayer::layer();
    group->setFrame(CGRectMake(0, 300, 100, 100));
    auto inGroup = coloured(CGRectMake(0, 0, 10, 10), 0, 0, 1);
    group->addSublayer(inGroup.get());
    for (CALayer* l : {leaf.get(), hiddenBox.get(), clearBox.get(), list.get(), offScreen.get(), group.get()})
        root->addSublayer(l);
    auto detached = coloured(CGRectMake(0, 0, 10, 10), 1, 0, 0);
    // A tree that is not on screen (no window's layer at its root).
    auto elsewhere = coloured(screen, 1, 1, 1);
    auto inElsewhere = coloured(CGRectMake(0, 0, 10, 10), 1, 0, 0);
    elsewhere->addSublayer(inElsewhere.get());

    int told = 0;
    // The observer counts notices; damage reported is limited to the screen rect given here.
    CALayer::setChangeObserver([&] { ++told; }, screen);
    // The changes themselves, not implicit animations of them.
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    auto blue = CGColor::createRGB(0, 0, 1, 1);
    struct Case {
        const char* what;
        std::function<void()> change;
        CGRect damage;  // null: not told
    };
    // Worked damages: leaf's frame (10, 10, 50, 20) moved to position (135, 60) becomes (110, 50,
    // 50, 20), and the union of both is (10, 10, 150, 60); the shown row sits at y 140 to 184 in
    // the root but the list clips at 150, leaving (0, 140, 320, 10); a change of the group's
    // opacity damages the whole screen.
    const Case cases[] = {
        {"a shown layer's colour", [&] { leaf->setBackgroundColor(blue.get()); }, CGRectMake(10, 10, 50, 20)},
        {"a move: where it was and where it goes", [&] { leaf->setPosition({135, 60}); }, CGRectMake(10, 10, 150, 60)},
        {"hiding: where it was", [&] { leaf->setHidden(true); }, CGRectMake(110, 50, 50, 20)},
        {"showing", [&] { leaf->setHidden(false); }, CGRectMake(110, 50, 50, 20)},
        {"a detached layer", [&] { detached->setBackgroundColor(blue.get()); }, CGRectNull},
        {"a layer of a tree not on screen", [&] { inElsewhere->setBackgroundColor(blue.get()); }, CGRectNull},
        {"under a hidden layer", [&] { underHidden->setNeedsDisplay(); }, CGRectNull},
        {"under a transparent layer", [&] { underClear->setBackgroundColor(blue.get()); }, CGRectNull},
        {"outside its clipping ancestor", [&] { scrolledAway->setBackgroundColor(blue.get()); }, CGRectNull},
        {"partly inside it", [&] { shownRow->setBackgroundColor(blue.get()); }, CGRectMake(0, 140, 320, 10)},
        {"outside the screen", [&] { offScreen->setBackgroundColor(blue.get()); }, CGRectNull},
        {"a layer whose sublayers may paint anywhere", [&] { group->setOpacity(0.5); }, screen},
        {"added to a shown layer", [&] { root->addSublayer(detached.get()); }, CGRectMake(0, 0, 10, 10)},
        {"removed from it", [&] { detached->removeFromSuperlayer(); }, CGRectMake(0, 0, 10, 10)},
    };
    for (const Case& c : cases) {
        // Takes any earlier damage so only this case's change is measured.
        CALayer::takeScreenDamage();
        told = 0;
        c.change();
        CGRect damage = CALayer::takeScreenDamage();
        // A change that can show is told exactly once; one that cannot is not told and leaves null
        // damage.
        EXPECT_EQ(told, CGRectIsNull(c.damage) ? 0 : 1) << c.what;
        EXPECT_TRUE(CGRectEqualToRect(damage, c.damage))
            << c.what << ": " << damage.origin.x << "," << damage.origin.y << " " << damage.size.width << "x"
            << damage.size.height;
    }
    // A batch is told once; its damage grows with each change.
    told = 0;
    // The last case's damage was taken, so these two changes form one batch: one notice, and the
    // union of leaf (110, 50, 50, 20) and the row's shown part (0, 140, 320, 10), which is (0, 50,
    // 320, 100).
    leaf->setBackgroundColor(CGColor::createRGB(1, 0, 0, 1).get());
    shownRow->setBackgroundColor(CGColor::createRGB(1, 0, 0, 1).get());
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(CGRectEqualToRect(CALayer::takeScreenDamage(), CGRectMake(0, 50, 320, 100)));
    // A layer under an animation shows where the animation has it, not where its values are.
    rt::Ref<CABasicAnimation> slide = CABasicAnimation::animationWithKeyPath("position");
    slide->setDuration(1);
    // The slide has no from or to value; what counts is that leaf is animating, so its place on
    // screen is not its frame and the damage is the whole screen.
    leaf->addAnimationForKey(slide.get(), "slide");
    leaf->setBackgroundColor(blue.get());
    EXPECT_TRUE(CGRectEqualToRect(CALayer::takeScreenDamage(), screen));
    leaf->removeAllAnimations();
    CATransaction::commit();
    // Clears the observer so later tests do not call into this test's counter.
    CALayer::setChangeObserver(nullptr);
}

// A shadow is blurred once and painted again from what was blurred while neither the tree that
// casts it nor the shadow changes; a move of the layer keeps it.
TEST(CALayerTest, AShadowIsBlurredAgainOnlyWhenWhatCastsItOrItChanges) {
    auto root = CALayer::layer();
    root->setFrame(CGRectMake(0, 0, 80, 80));
    auto card = coloured(CGRectMake(10, 10, 30, 30), 1, 1, 1);
    card->setShadowOpacity(1);
    card->setShadowRadius(2);
    card->setShadowOffset({0, 6});
    card->setShadowColor(CGColor::createRGB(0, 0, 1, 1).get());
    auto badge = coloured(CGRectMake(20, 20, 20, 20), 1, 0, 0);
    card->addSublayer(badge.get());
    root->addSublayer(card.get());
    // Renders the whole tree into a new 80 x 80 context at the given scale and returns the
    // picture.
    auto render = [&](CGFloat scale = 1) {
        rt::Ref<CGContext> ctx = gfx::createInterfaceBitmapContext({80, 80}, false, scale);
        root->renderInContext(ctx.get());
        return ctx->bitmapCreateImage();
    };
    // An in-front pass from a first, empty sublayer paints the whole card, its shadow blurred
    // as it is painted: the picture to match.
    auto marker = CALayer::layer();
    root->insertSublayerAtIndex(marker.get(), 0);
    rt::Ref<CGContext> painted = canvas(80, 80);
    {
        CALayer::InFrontRendering pass(marker.get(), {});
        root->renderInContext(painted.get());
    }
    rt::Ref<CGImage> blurredAsPainted = painted->bitmapCreateImage();
    // The blur counter is global, so each check measures its growth from a value read just before.
    uint64_t blurs = CALayer::shadowBlurCount();
    rt::Ref<CGImage> first = render();
    EXPECT_EQ(CALayer::shadowBlurCount(), blurs + 1);
    rt::Ref<CGImage> again = render();
    EXPECT_EQ(CALayer::shadowBlurCount(), blurs + 1) << "nothing changed";
    // Every third pixel of the render drawn from the cached blur must match the picture blurred
    // while painting, within 2 per channel.
    for (size_t y = 0; y < 80; y += 3)
        for (size_t x = 0; x < 80; x += 3)
            ASSERT_TRUE(near(pixel(again.get(), x, y), pixel(blurredAsPainted.get(), x, y), 2)) << x << "," << y;
    // The card covers y 10 to 40 and its shadow is offset 6 down, so (20, 41) is in the shadow.
    RGBA below = pixel(first.get(), 20, 41);
    EXPECT_GT(below.b, 200) << "the shadow below the card: " << below;
    EXPECT_EQ(below.r, 0) << below;
    // The badge at (20, 20) in the card lies at 30 to 50 in the root.
    EXPECT_EQ(pixel(first.get(), 45, 45), kRed) << "the badge";

    struct Step {
        const char* what;
        std::function<void()> change;
        int blurs;
    };
    auto path = CGPath::createMutable();
    path->addRect(CGRectMake(0, 0, 30, 10));
    // Each step is a change and the blurs expected over the two renders after it: moves, offsets
    // and colours reuse the blurred picture; changes to what casts it, the blur radius or the
    // shadow path blur once more.
    const Step steps[] = {
        {"the layer moved", [&] { card->setPosition({40, 30}); }, 0},
        {"the shadow's offset", [&] { card->setShadowOffset({4, 6}); }, 0},
        {"the shadow's colour", [&] { card->setShadowColor(CGColor::createRGB(0, 1, 0, 1).get()); }, 0},
        {"a sublayer of the caster", [&] { badge->setBackgroundColor(CGColor::createRGB(0, 0, 1, 1).get()); }, 1},
        {"a sublayer added", [&] { card->addSublayer(coloured(CGRectMake(0, 0, 5, 5), 0, 0, 0).get()); }, 1},
        {"the blur", [&] { card->setShadowRadius(3); }, 1},
        {"a shadow path", [&] { card->setShadowPath(path.get()); }, 1},
        {"the caster's colour, under a shadow path", [&] { card->setBackgroundColor(CGColor::createRGB(0, 0, 0, 1).get()); }, 0},
        // The layer casts the path as it was set until it is set again.
        {"the path changed in place", [&] { path->addRect(CGRectMake(0, 20, 30, 10)); }, 0},
        {"the path changed in place, set again", [&] { card->setShadowPath(path.get()); }, 1},
    };
    for (const Step& step : steps) {
        step.change();
        // Read after the change, so the count covers only the two renders; at most one of them may
        // blur.
        blurs = CALayer::shadowBlurCount();
        render();
        render();
        EXPECT_EQ(CALayer::shadowBlurCount(), blurs + uint64_t(step.blurs)) << step.what;
    }
    // Another scale is another picture.
    blurs = CALayer::shadowBlurCount();
    // A different scale needs its own blurred picture.
    render(2);
    EXPECT_EQ(CALayer::shadowBlurCount(), blurs + 1);
}

// What lies wholly outside the clip is neither painted nor displayed until it shows.
TEST(CALayerTest, ALayerOutsideTheClipIsNotDisplayedUntilItShows) {
    auto painter = RedPainter::alloc();
    auto root = CALayer::layer();
    root->setFrame(CGRectMake(0, 0, 40, 40));
    root->setMasksToBounds(true);
    auto layer = CALayer::layer();
    layer->setFrame(CGRectMake(50, 0, 10, 10));
    layer->setDelegate(painter.get());
    layer->setNeedsDisplay();
    root->addSublayer(layer.get());
    auto ctx = canvas(40, 40);
    // The layer at x 50 to 60 lies wholly outside the root's 40 x 40 clip, so it is not drawn and
    // still needs display.
    root->renderInContext(ctx.get());
    EXPECT_EQ(painter->draws, 0);
    EXPECT_TRUE(layer->needsDisplay());
    // At position (20, 20) the 10 x 10 layer covers 15 to 25 inside the clip, so the next render
    // displays it once.
    layer->setPosition({20, 20});
    root->renderInContext(ctx.get());
    EXPECT_EQ(painter->draws, 1);
    EXPECT_EQ(pixel(ctx.get(), 20, 20), kRed);
}

TEST(CAShapeLayerTest, FillsWithItsRuleAndStrokes) {
    auto ring = CAShapeLayer::layer();
    ring->setFrame(CGRectMake(0, 0, 40, 40));
    auto path = CGPath::createMutable();
    path->addEllipseInRect(CGRectMake(0, 0, 40, 40));
    path->addEllipseInRect(CGRectMake(10, 10, 20, 20));
    ring->setPath(path.get());
    // Even-odd fill leaves the inner ellipse empty: (20, 20) is clear and (20, 4), between the two
    // rims, is blue.
    ring->setFillRule(kCAFillRuleEvenOdd);
    ring->setFillColor(CGColor::createRGB(0, 0, 1, 1).get());
    auto ctx = canvas(40, 40);
    ring->renderInContext(ctx.get());
    EXPECT_EQ(pixel(ctx.get(), 20, 20), kClear);
    EXPECT_EQ(pixel(ctx.get(), 20, 4), kBlue);
    auto line = CAShapeLayer::layer();
    line->setFrame(CGRectMake(0, 0, 40, 10));
    auto seg = CGPath::createMutable();
    seg->moveToPoint(0, 5);
    seg->addLineToPoint(40, 5);
    line->setPath(seg.get());
    // No fill, only a 4-point stroke centred on y = 5, covering y 3 to 7, so row 0 stays clear.
    line->setFillColor(nullptr);
    line->setStrokeColor(CGColor::createRGB(1, 0, 0, 1).get());
    line->setLineWidth(4);
    auto lc = canvas(40, 10);
    line->renderInContext(lc.get());
    EXPECT_EQ(pixel(lc.get(), 20, 5), kRed);
    EXPECT_EQ(pixel(lc.get(), 20, 0), kClear);
}

TEST(CAGradientLayerTest, RunsTopToBottomWithinRoundedBounds) {
    auto g = CAGradientLayer::layer();
    g->setFrame(CGRectMake(0, 0, 40, 100));
    g->setColors({CGColor::createRGB(1, 0, 0, 1), CGColor::createRGB(0, 0, 1, 1)});
    // Colours run top to bottom; the corner radius 8 leaves the corner pixel clear.
    g->setCornerRadius(8);
    auto ctx = canvas(40, 100);
    g->renderInContext(ctx.get());
    EXPECT_TRUE(near(pixel(ctx.get(), 20, 0), kRed, 4)) << pixel(ctx.get(), 20, 0);
    EXPECT_TRUE(near(pixel(ctx.get(), 20, 99), kBlue, 4)) << pixel(ctx.get(), 20, 99);
    EXPECT_EQ(pixel(ctx.get(), 0, 0), kClear);
    // Locations place the colours; an empty gradient layer draws nothing.
    g->setColors({CGColor::createRGB(1, 0, 0, 1), CGColor::createRGB(1, 0, 0, 1), CGColor::createRGB(0, 0, 1, 1),
                  CGColor::createRGB(0, 0, 1, 1)});
    // Repeating each colour with two stops at 0.5 gives a hard edge at y = 50 instead of a blend.
    g->setLocations(std::vector<CGFloat>{0, 0.5, 0.5, 1});
    g->setCornerRadius(0);
    auto hard = canvas(40, 100);
    g->renderInContext(hard.get());
    EXPECT_EQ(pixel(hard.get(), 20, 48), kRed);
    EXPECT_EQ(pixel(hard.get(), 20, 52), kBlue);
    auto empty = CAGradientLayer::layer();
    // A zero-height layer draws nothing even with colours.
    empty->setFrame(CGRectMake(0, 0, 40, 0));
    empty->setColors({CGColor::createRGB(1, 0, 0, 1)});
    auto none = canvas(40, 10);
    empty->renderInContext(none.get());
    EXPECT_EQ(pixel(none.get(), 20, 0), kClear);
}

TEST(CAMediaTimingFunctionTest, NamedCurves) {
    auto linear = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear);
    auto in = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseIn);
    auto out = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseOut);
    auto inOut = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut);
    ASSERT_TRUE(linear && in && out && inOut && CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionDefault));
    EXPECT_FALSE(CAMediaTimingFunction::functionWithName("bouncy"));
    // Linear must map every input to itself.
    for (double t : {0.0, 0.1, 0.37, 0.5, 0.9, 1.0}) EXPECT_NEAR(linear->solveForInput(t), t, 1e-6);
    // Each eased curve must start at 0, end at 1 and never go down over 20 even steps.
    for (auto* f : {in.get(), out.get(), inOut.get()}) {
        EXPECT_NEAR(f->solveForInput(0), 0, 1e-9);
        EXPECT_NEAR(f->solveForInput(1), 1, 1e-6);
        double last = 0;
        for (int i = 1; i <= 20; ++i) {
            double v = f->solveForInput(i / 20.0);
            EXPECT_GE(v, last - 1e-9);
            last = v;
        }
    }
    // Ease-in lags and ease-out leads at the midpoint; ease-in-out is symmetric, so it gives 0.5
    // there and its values at 0.25 and 0.75 add to 1.
    EXPECT_LT(in->solveForInput(0.5), 0.4);
    EXPECT_GT(out->solveForInput(0.5), 0.6);
    EXPECT_NEAR(inOut->solveForInput(0.5), 0.5, 1e-6);
    EXPECT_NEAR(inOut->solveForInput(0.25) + inOut->solveForInput(0.75), 1, 1e-6);
    // The array starts at -1 so that values left unwritten would fail; control points 1 and 2 of
    // ease-in-out are (0.42, 0) and (0.58, 1).
    float cp[2] = {-1, -1};
    inOut->getControlPointAtIndexValues(1, cp);
    EXPECT_FLOAT_EQ(cp[0], 0.42f);
    EXPECT_FLOAT_EQ(cp[1], 0);
    inOut->getControlPointAtIndexValues(2, cp);
    EXPECT_FLOAT_EQ(cp[0], 0.58f);
    EXPECT_FLOAT_EQ(cp[1], 1);
}

}  // namespace
