/*
 * Checks UIView's transition calls and the older begin/commit animation calls against a manual
 * clock. Each test reads the model state right after the call, then advances clock and reads
 * snapshot pixels, presentation values and the arrival of completions or delegate selectors. The
 * fixture inherits the shown window from WindowTest, and face makes single-colour views whose
 * pixels identify them. settle drains the main run loop for work deferred to a later turn.
 * StopListener binds its two methods to runtime selectors, so the delegate path can be checked
 * with a three-argument and a no-argument did-stop selector.
 */
#include "UIKitTesting.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/NSNumber.h"
#include "platform/graphics/CABasicAnimation.h"
#include "platform/runtime/Runtime.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// The delegate of the older animation blocks, with the did-stop selectors callers write.
class StopListener : public NSObject {
    TN_DECLARE_CLASS(StopListener, NSObject)
public:
    // Builds one entry from the animation's name, the finished flag and whether context is this
    // object's own log address; the test passes &listener->log, so a "hide" block that finishes
    // yields "hide finished with context".
    void finishedWithContext(NSString* name, NSNumber* finished, void* context) {
        log.push_back(name->utf8() + (finished->boolValue() ? " finished" : " cut") +
                      (context == &log ? " with context" : ""));
    }
    // Logs a fixed word so the test can tell the no-argument selector was the one sent.
    void finishedPlain() { log.push_back("plain"); }
    // Also serves as the context token: finishedWithContext compares its address.
    Log log;
};

// The typed signature matches finishedWithContext, which TN_DEFINE_CLASS binds under this
// selector.
const rt::Sel<void(NSString*, NSNumber*, void*)> finishedWithContextSel("animationFinished:finished:context:");
// The selector name differs from the method name; only the binding below connects them.
const rt::Sel<void()> finishedPlainSel("hudFaded");

}  // namespace

TN_DEFINE_CLASS(StopListener) {
    b.method<&StopListener::finishedWithContext>(finishedWithContextSel);
    b.method<&StopListener::finishedPlain>(finishedPlainSel);
}

namespace {

class UIViewTransitionTest : public tn_test::WindowTest {
protected:
    // Runs turns of at most 1 ms until runOnce returns false, so anything queued for a later turn,
    // such as a deferred completion, has run.
    void settle() {
        while (NSRunLoop::mainRunLoop()->runOnce(0.001)) {
        }
    }
    // Same 200×200 size as the containers, so every pixel inside a container shows which face is
    // drawn.
    static rt::Ref<UIView> face(UIColor* color) {
        auto v = UIView::make(CGRectMake(0, 0, 200, 200));
        v->setBackgroundColor(color);
        return v;
    }
    tn_test::ManualClock clock;
};

TEST_F(UIViewTransitionTest, AFlipFromRightShowsTheOldFaceUntilEdgeOnThenTheNew) {
    // The player's cover: two faces in one container, flipped from one to the other.
    auto container = UIView::make(CGRectMake(60, 100, 200, 200));
    auto artwork = face(UIColor::redColor());
    auto note = face(UIColor::blueColor());
    container->addSubview(artwork.get());
    window->addSubview(container.get());
    std::vector<bool> completions;

    // The swap of subviews is immediate and only the drawing is animated over the 0.5 s.
    UIView::transitionFromViewToViewDurationOptionsCompletion(artwork.get(), note.get(), 0.5,
                                                              UIViewAnimationOptionTransitionFlipFromRight,
                                                              [&](bool finished) { completions.push_back(finished); });
    EXPECT_EQ(artwork->superview(), nullptr) << "the change is made at once";
    EXPECT_EQ(note->superview(), container.get());

    // One instant of the flip: its absolute time and the colours expected at the container's
    // centre and near its left edge.
    struct Frame {
        double at;
        tn_test::RGBA middle, edge;
        const char* name;
    };
    // At 0.25, half of 0.5, the faces are edge-on, so the centre shows the window's white; before
    // that the old red face shows, after it the new blue one.
    const Frame frames[] = {
        {0.1, tn_test::kRed, tn_test::kRed, "flip-early"},
        {0.25, tn_test::kWhite, tn_test::kWhite, "flip-edge-on"},
        {0.4, tn_test::kBlue, tn_test::kBlue, "flip-late"},
    };
    // advance takes a step, not a time, so each pass advances by f.at - now: 0.1, then 0.15, then
    // 0.15.
    double now = 0;
    for (const Frame& f : frames) {
        clock.advance(f.at - now);
        now = f.at;
        rt::Ref<UIImage> shot = window->snapshotImage();
        // The container spans x 60..260 and y 100..300, so (160, 200) is its centre.
        EXPECT_TRUE(tn_test::near(tn_test::pixelAt(shot.get(), 160, 200), f.middle, 8))
            << f.name << " " << tn_test::pixelAt(shot.get(), 160, 200);
        // Near the container's edge the narrowed face leaves the window's white showing.
        tn_test::RGBA edge = tn_test::pixelAt(shot.get(), 64, 200);
        // x = 64 is 4 points inside the container's left edge; the check is waived at the edge-on
        // frame and required at the others.
        EXPECT_TRUE(f.at == 0.25 || tn_test::near(edge, tn_test::kWhite, 8)) << f.name << " " << edge;
        window->writeSnapshotPNG(tn_test::outputDirectory() + "/" + f.name + ".png");
    }
    // At 0.4 of 0.5 the flip is still running.
    EXPECT_TRUE(completions.empty());
    // Time reaches 0.5, the end of the flip: exactly one completion, with true.
    clock.advance(0.1);
    EXPECT_EQ(completions, std::vector<bool>{true});
    rt::Ref<UIImage> after = window->snapshotImage();
    EXPECT_TRUE(tn_test::near(tn_test::pixelAt(after.get(), 64, 200), tn_test::kBlue, 8)) << "the new face, whole";
    EXPECT_EQ(container->layer()->sublayers().size(), 1u) << "the old picture is gone";
    clock.advance(1);
    EXPECT_EQ(completions.size(), 1u);
}

TEST_F(UIViewTransitionTest, ShowHideTransitionsAndDissolvesKeepBothViews) {
    auto container = UIView::make(CGRectMake(0, 0, 200, 200));
    auto a = face(UIColor::redColor()), b = face(UIColor::greenColor());
    b->setHidden(true);
    container->addSubview(a.get());
    container->addSubview(b.get());
    window->addSubview(container.get());
    bool done = false;
    // With ShowHideTransitionViews the two views trade hidden flags instead of superviews.
    UIView::transitionFromViewToViewDurationOptionsCompletion(
        a.get(), b.get(), 0.4, UIViewAnimationOptionTransitionCrossDissolve | UIViewAnimationOptionShowHideTransitionViews,
        [&](bool finished) { done = finished; });
    EXPECT_TRUE(a->isHidden());
    EXPECT_FALSE(b->isHidden());
    EXPECT_EQ(a->superview(), container.get());
    // 0.2 of 0.4 is halfway, so the pixel mixes red and green and both channels are above 60.
    clock.advance(0.2);
    tn_test::RGBA halfway = tn_test::pixelAt(window->snapshotImage().get(), 100, 100);
    EXPECT_GT(halfway.r, 60) << "the old picture fading " << halfway;
    EXPECT_GT(halfway.g, 60) << "over the new one " << halfway;
    // Time reaches 0.4, the end; done takes the completion's finished flag.
    clock.advance(0.2);
    EXPECT_TRUE(done);

    // Outside a window, or with no duration, the change is made and completes on the next turn.
    done = false;
    auto loose = face(UIColor::redColor());
    UIView::transitionWithViewDurationOptionsAnimationsCompletion(
        loose.get(), 0, UIViewAnimationOptionTransitionFlipFromLeft, [&] { loose->setAlpha(0.5); },
        [&](bool finished) { done = finished; });
    EXPECT_EQ(loose->alpha(), 0.5);
    EXPECT_FALSE(done);
    // The deferred completion arrives only once the run loop turns.
    settle();
    EXPECT_TRUE(done);
}

TEST_F(UIViewTransitionTest, OlderBlocksTellTheirDelegateWithAsManyArgumentsAsItTakes) {
    auto view = UIView::make(CGRectMake(0, 0, 10, 10));
    window->addSubview(view.get());
    auto listener = StopListener::alloc();

    // The context is the listener's log address, which finishedWithContext recognises.
    UIView::beginAnimationsContext("hide", &listener->log);
    // Duration and curve set between begin and commit apply to this block.
    UIView::setAnimationDuration(0.3);
    UIView::setAnimationCurve(UIViewAnimationCurveLinear);
    UIView::setAnimationDelegate(listener.get());
    UIView::setAnimationDidStopSelector(finishedWithContextSel);
    view->setAlpha(0.02);
    UIView::commitAnimations();
    clock.advance(0.15);
    // Alpha goes from 1 to 0.02, a change of 0.98; at 0.15 of 0.3 a linear curve is half done,
    // giving 1 - 0.49 = 0.51.
    EXPECT_NEAR(view->presentationAlpha(), 1 - 0.98 / 2, 1e-6) << "linear, over the duration set after begin";
    EXPECT_TRUE(listener->log.empty());
    clock.advance(0.15);
    // The selector takes three arguments, so name, finished flag and context all arrive.
    EXPECT_EQ(listener->log, Log{"hide finished with context"});

    // No duration is set for this block, so the default applies.
    UIView::beginAnimationsContext("", nullptr);
    UIView::setAnimationDelegate(listener.get());
    UIView::setAnimationDidStopSelector(finishedPlainSel);
    view->setAlpha(1);
    UIView::commitAnimations();
    clock.advance(0.1);
    EXPECT_EQ(listener->log.size(), 1u) << "0.2 s by default";
    clock.advance(0.1);
    EXPECT_EQ(listener->log.back(), "plain");
}

TEST_F(UIViewTransitionTest, AnimationKeysAndPresentationAreTheViewsLayers) {
    auto view = UIView::make(CGRectMake(0, 0, 100, 100));
    window->addSubview(view.get());
    // Moving the centre animates the layer's "position" key.
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(0.4, 0, UIViewAnimationOptionCurveLinear,
                                                               [&] { view->setCenter({150, 50}); }, nullptr);
    EXPECT_EQ(view->layer()->animationKeys(), std::vector<std::string>{"position"});
    clock.advance(0.2);
    EXPECT_EQ(view->layer()->presentationPosition(), view->presentationCenter());
    // The centre moves from (50, 50) to (150, 50); at 0.2 of 0.4 a linear curve gives x = 100.
    EXPECT_NEAR(view->presentationCenter().x, 100, 1e-6);
    // A layer animation on the view's layer shows in the view's presentation too.
    auto spin = CABasicAnimation::animationWithKeyPath("opacity");
    spin->setToValue(NSNumber::numberWithDouble(0).get());
    spin->setDuration(0.4);
    // The key list follows the order the animations were added.
    view->layer()->addAnimationForKey(spin.get(), "fade");
    EXPECT_EQ(view->layer()->animationKeys(), (std::vector<std::string>{"position", "fade"}));
    // At 0.4 in total the move is over while the fade is half done.
    clock.advance(0.2);
    EXPECT_LT(view->presentationAlpha(), 1);
    EXPECT_EQ(view->layer()->animationKeys(), std::vector<std::string>{"fade"}) << "the move is over";
    EXPECT_TRUE(view->hasRunningAnimations());
    clock.advance(0.2);
    EXPECT_FALSE(view->hasRunningAnimations());
    EXPECT_EQ(view->presentationAlpha(), 1) << "removed at its end: the model value shows";
}

}  // namespace
