/*
 * Exercises the view controller layer: a view made lazily on first use, and appearance callbacks
 * in order across push, pop, modal presentation and dismissal. It also covers navigation bar
 * titles, items, back button and hiding, orientation answers, status-bar update counts, and a
 * navigation controller inside a container that forwards nothing. RecordingController and
 * NavigationListener both append to the fixture's Log, the first as "Name.call" and the second as
 * "willShow Name" or "didShow Name", so a test can compare how the calls interleave. Time is
 * stepped by hand with the fixture's ManualClock: animated transitions report their did-calls only
 * after enough clock.advance. ActionTarget counts taps that reach it through cancelTappedSel.
 */
#include "UIKitTesting.h"

#include "platform/foundation/NSDictionary.h"
#include "platform/runtime/Runtime.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Writes its view and appearance calls into a shared log as "Name.call".
class RecordingController : public UIViewController {
    TN_DECLARE_CLASS(RecordingController, UIViewController)
public:
    // The base runs before the note, so the entry follows whatever the base viewDidLoad does.
    void viewDidLoad() override {
        UIViewController::viewDidLoad();
        note("viewDidLoad");
    }
    // Adds "(now)" when the call is not animated, so the expected logs tell immediate transitions
    // apart from animated ones.
    void viewWillAppear(bool animated) override { note(std::string("viewWillAppear") + (animated ? "" : "(now)")); }
    void viewDidAppear(bool) override { note("viewDidAppear"); }
    void viewWillDisappear(bool animated) override { note(std::string("viewWillDisappear") + (animated ? "" : "(now)")); }
    void viewDidDisappear(bool) override { note("viewDidDisappear"); }
    // Noted before the base call, so the entry is written even if the base's work changes state.
    void viewDidUnload() override {
        note("viewDidUnload");
        UIViewController::viewDidUnload();
    }

    // With no log set, the controller records nothing.
    void note(const std::string& what) {
        if (log) log->push_back(name + "." + what);
    }

    std::string name;
    // Not owned; the fixture's helpers point it at the fixture's own log.
    Log* log = nullptr;
};

// The target of bar button actions.
class ActionTarget : public NSObject {
    TN_DECLARE_CLASS(ActionTarget, NSObject)
public:
    // Counts taps and keeps the sender; it is reached only through the selector bound in the class
    // definition.
    void cancelTapped(NSObject* sender) {
        ++taps;
        lastSender = sender;
    }
    int taps = 0;
    // Not retained, so it is only compared by pointer and never dereferenced.
    NSObject* lastSender = nullptr;
};

// The same selector is bound to cancelTapped in ActionTarget's class definition and given to bar
// items as their action, so both must use this one.
const rt::Sel<void(NSObject*)> cancelTappedSel("cancelTapped:");

// Tells the log what the navigation controller's delegate hears.
class NavigationListener : public NSObject {
    TN_DECLARE_CLASS(NavigationListener, NSObject)
public:
    // Casts the shown controller to RecordingController, so this delegate only works with
    // navigation stacks built from recording controllers.
    void willShow(UINavigationController*, UIViewController* c, bool) {
        log->push_back("willShow " + static_cast<RecordingController*>(c)->name);
    }
    void didShow(UINavigationController*, UIViewController* c, bool) {
        log->push_back("didShow " + static_cast<RecordingController*>(c)->name);
    }
    Log* log = nullptr;
};

// A sheet with its own exit, as the compose sheet has: the override is what every dismissal of
// it runs.
class SheetController : public RecordingController {
    TN_DECLARE_CLASS(SheetController, RecordingController)
public:
    // Records the requested animation and completion, then always dismisses through the base
    // without animation and drops the completion.
    void dismissViewControllerAnimatedCompletion(bool animated, std::function<void()> completion) override {
        note(std::string("dismiss") + (animated ? "(animated)" : "(now)") + (completion ? " with completion" : ""));
        UIViewController::dismissViewControllerAnimatedCompletion(false, nullptr);
    }
};

}  // namespace

TN_DEFINE_CLASS(RecordingController) {}
TN_DEFINE_CLASS(SheetController) {}
TN_DEFINE_CLASS(ActionTarget) { b.method<&ActionTarget::cancelTapped>(cancelTappedSel); }
// Adopting the protocol and binding both delegate selectors lets the navigation controller reach
// these methods through the runtime.
TN_DEFINE_CLASS(NavigationListener) {
    b.adopt(UINavigationControllerDelegate::protocol());
    b.method<&NavigationListener::willShow>(UINavigationControllerDelegate::willShowViewControllerAnimated);
    b.method<&NavigationListener::didShow>(UINavigationControllerDelegate::didShowViewControllerAnimated);
}

class UIViewControllerTest : public tn_test::WindowTest {
protected:
    // Every controller made here writes to the fixture's log under the given name.
    rt::Ref<RecordingController> controller(const std::string& name) {
        rt::Ref<RecordingController> c = RecordingController::alloc();
        c->init();
        c->name = name;
        c->log = &log;
        return c;
    }

    rt::Ref<UINavigationController> navigationWith(UIViewController* root) {
        rt::Ref<UINavigationController> nav = UINavigationController::alloc();
        nav->initWithRootViewController(root);
        return nav;
    }

    // The tab container's way: the window's screen holds a navigation controller's view, with no
    // containment and no appearance calls from the container.
    rt::Ref<UINavigationController> insideTabs(UIViewController* tabs, UIViewController* root) {
        // The container becomes the window's root first, so its view is in the window. The
        // navigation view is then added as a plain subview sized to the container's bounds, with
        // no containment, so the container never forwards appearance calls to it.
        window->setRootViewController(tabs);
        rt::Ref<UINavigationController> nav = navigationWith(root);
        nav->view()->setFrame(tabs->view()->bounds());
        tabs->view()->addSubview(nav->view());
        return nav;
    }

    // The middle of a view, in window coordinates.
    static CGPoint middleOf(UIView* view) {
        CGRect b = view->bounds();
        // Converting to a nil view gives window coordinates, which is what raiseTap expects.
        return view->convertPointToView({CGRectGetMidX(b), CGRectGetMidY(b)}, nullptr);
    }

    // Tests step time with advance; for example, a push finishes only after a total of 0.4 has
    // been advanced.
    tn_test::ManualClock clock;
    Log log;
};

TEST_F(UIViewControllerTest, ViewIsMadeOnFirstUse) {
    auto c = controller("A");
    EXPECT_FALSE(c->isViewLoaded());
    EXPECT_TRUE(log.empty());
    UIView* view = c->view();
    ASSERT_TRUE(view);
    EXPECT_TRUE(c->isViewLoaded());
    EXPECT_EQ(log, Log{"A.viewDidLoad"});
    // A newly loaded view takes the screen's application frame.
    EXPECT_EQ(view->frame(), UIScreen::mainScreen()->applicationFrame());
    EXPECT_EQ(view->nextResponder(), c.get());
    // A second access reuses the loaded view, so viewDidLoad is not logged again.
    c->view();
    EXPECT_EQ(log.size(), 1u);
}

// Nothing unloads a loaded view here: the hook reaches a screen's override through the runtime
// when sent, and the view stays.
TEST_F(UIViewControllerTest, ViewDidUnloadIsAHookThatUnloadsNothing) {
    auto plain = UIViewController::alloc();
    plain->init();
    plain->view();
    // The hook is sent through the runtime, not called directly, and the plain controller's view
    // stays loaded.
    rt::send(plain.get(), UIViewControllerSel::viewDidUnload);
    EXPECT_TRUE(plain->isViewLoaded());

    auto c = controller("A");
    UIView* view = c->view();
    rt::send(c.get(), UIViewControllerSel::viewDidUnload);
    EXPECT_EQ(log, (Log{"A.viewDidLoad", "A.viewDidUnload"}));
    // The override logged the call, and the view is still the same object.
    EXPECT_EQ(c->view(), view);
}

TEST_F(UIViewControllerTest, PushAndPopCallAppearanceInThePlatformOrder) {
    auto a = controller("A");
    auto nav = navigationWith(a.get());
    EXPECT_FALSE(a->isViewLoaded()) << "the root's view waits until it is shown";
    EXPECT_EQ(a->navigationController(), nav.get());

    // Becoming the window's root shows the root at once, without animation, which is why the
    // entries carry "(now)".
    window->setRootViewController(nav.get());
    EXPECT_EQ(log, (Log{"A.viewDidLoad", "A.viewWillAppear(now)", "A.viewDidAppear"}));
    // The navigation view sits below the 20-point status bar (480 - 20 = 460), and A sits below
    // the 44-point bar (460 - 44 = 416).
    EXPECT_EQ(nav->view()->frame(), CGRectMake(0, 20, 320, 460));
    EXPECT_EQ(a->view()->frame(), CGRectMake(0, 44, 320, 416));

    log.clear();
    auto b = controller("B");
    // B's view loads before any will-call, and the did-calls wait for the slide to finish.
    nav->pushViewControllerAnimated(b.get(), true);
    EXPECT_EQ(log, (Log{"B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear"}));
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_EQ(nav->topViewController(), b.get());
    EXPECT_TRUE(b->isMovingToParentViewController());
    clock.advance(0.2);
    EXPECT_EQ(log.size(), 3u) << "still sliding";
    // Halfway through, B's on-screen frame is still to the right of its final x of 0.
    EXPECT_GT(b->view()->presentationFrame().origin.x, 0);
    clock.advance(0.2);
    EXPECT_EQ(log, (Log{"B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear", "A.viewDidDisappear", "B.viewDidAppear"}));
    EXPECT_EQ(a->view()->superview(), nullptr);
    EXPECT_EQ(b->view()->frame(), CGRectMake(0, 44, 320, 416));
    EXPECT_FALSE(b->isMovingToParentViewController());

    log.clear();
    // A weak reference shows whether anything still holds B once the test drops its own
    // references.
    rt::Weak<RecordingController> gone(b);
    rt::Ref<UIViewController> popped = nav->popViewControllerAnimated(true);
    EXPECT_EQ(popped.get(), b.get());
    // Both strong references held by the test are cleared, so only the transition can keep B
    // alive.
    popped = nullptr;
    b = nullptr;
    EXPECT_EQ(nav->viewControllers().size(), 1u) << "the stack changes at the call";
    EXPECT_EQ(log, (Log{"B.viewWillDisappear", "A.viewWillAppear"}));
    // 0.4 is the full length of the pop, after which the did-calls arrive and B is released.
    clock.advance(0.4);
    EXPECT_EQ(log, (Log{"B.viewWillDisappear", "A.viewWillAppear", "B.viewDidDisappear", "A.viewDidAppear"}));
    EXPECT_EQ(a->view()->superview(), nav->view());
    EXPECT_FALSE(gone.lock()) << "the popped controller is released after its transition";
}

TEST_F(UIViewControllerTest, ControllersOutOfTheWindowGetNoAppearanceCalls) {
    auto a = controller("A");
    auto nav = navigationWith(a.get());
    auto b = controller("B");
    // The navigation controller is never put in the window, so neither the push nor popToRoot
    // produces any appearance call.
    nav->pushViewControllerAnimated(b.get(), true);
    nav->popToRootViewControllerAnimated(true);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(nav->topViewController(), a.get());
    EXPECT_EQ(b->parentViewController(), nullptr);
}

TEST_F(UIViewControllerTest, ModalPresentationAndDismissalWithCompletion) {
    auto a = controller("A");
    auto nav = navigationWith(a.get());
    window->setRootViewController(nav.get());
    log.clear();

    auto c = controller("C");
    // Presented from A, which sits inside the navigation controller; the checks below show the
    // navigation controller is what presents.
    a->presentViewControllerAnimatedCompletion(c.get(), true, [&] { log.push_back("presented"); });
    EXPECT_EQ(log, (Log{"C.viewDidLoad", "A.viewWillDisappear", "C.viewWillAppear"}));
    EXPECT_EQ(nav->presentedViewController(), c.get());
    EXPECT_EQ(a->presentedViewController(), c.get()) << "an ancestor's presentation counts";
    EXPECT_EQ(c->presentingViewController(), nav.get()) << "the root-most ancestor presents";
    EXPECT_EQ(nav->modalViewController(), c.get());
    EXPECT_EQ(c->view()->window(), window.get());
    EXPECT_TRUE(c->isBeingPresented());

    // A second presentation from the same controller is refused, as on the platform.
    auto d = controller("D");
    // The navigation controller is already presenting C, so D never loads and its completion is
    // never run.
    nav->presentViewControllerAnimatedCompletion(d.get(), false, [&] { log.push_back("never"); });

    clock.advance(0.5);
    EXPECT_EQ(log, (Log{"C.viewDidLoad", "A.viewWillDisappear", "C.viewWillAppear", "A.viewDidDisappear",
                        "C.viewDidAppear", "presented"}));
    // The presented view fills the application frame.
    EXPECT_EQ(c->view()->frame(), CGRectMake(0, 20, 320, 460));
    EXPECT_EQ(nav->view()->window(), nullptr) << "the covered screen leaves the window";
    EXPECT_FALSE(d->isViewLoaded());

    log.clear();
    // The covered screen goes back into the window at the call itself, before the animation runs.
    c->dismissViewControllerAnimatedCompletion(true, [&] { log.push_back("dismissed"); });
    EXPECT_EQ(log, (Log{"C.viewWillDisappear", "A.viewWillAppear"}));
    EXPECT_EQ(nav->view()->window(), window.get());
    clock.advance(0.5);
    EXPECT_EQ(log, (Log{"C.viewWillDisappear", "A.viewWillAppear", "C.viewDidDisappear", "A.viewDidAppear",
                        "dismissed"}));
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_EQ(c->presentingViewController(), nullptr);
    EXPECT_EQ(c->view()->superview(), nullptr);
}

TEST_F(UIViewControllerTest, PresentationWithoutAnimationIsImmediate) {
    auto root = controller("R");
    window->setRootViewController(root.get());
    log.clear();
    auto c = controller("C");
    bool done = false;
    // Without animation the completion runs before the present call returns.
    root->presentViewControllerAnimatedCompletion(c.get(), false, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(log, (Log{"C.viewDidLoad", "R.viewWillDisappear(now)", "C.viewWillAppear(now)", "R.viewDidDisappear",
                        "C.viewDidAppear"}));
    // A controller presented from the presented one stacks; dismissing the lower one takes both.
    auto d = controller("D");
    // Presenting from the presented controller stacks D on top of C.
    c->presentModalViewControllerAnimated(d.get(), false);
    EXPECT_EQ(c->presentedViewController(), d.get());
    // Dismissing from the root removes both C and D; the root ends Appeared and D ends
    // Disappeared.
    root->dismissModalViewControllerAnimated(false);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(c->presentedViewController(), nullptr);
    EXPECT_EQ(root->appearance(), UIViewController::Appearance::Appeared);
    EXPECT_EQ(d->appearance(), UIViewController::Appearance::Disappeared);
}

// The title is drawn white, bold 20 points, unless the bar's title text attributes give its colour
// and font; callers that ask first reach them through the runtime.
TEST_F(UIViewControllerTest, TheBarDrawsItsTitleAsItsTitleTextAttributesSay) {
    auto a = controller("A");
    a->setTitle("HHHH");  // upright stems, wide enough to hold the title's own colour
    auto nav = navigationWith(a.get());
    window->setRootViewController(nav.get());
    UINavigationBar* bar = nav->navigationBar();
    // Snapshots the window and checks whether any pixel inside the title view's rectangle,
    // converted to window coordinates, is close to the given colour.
    auto titleShows = [&](const tn_test::RGBA& colour) {
        rt::Ref<UIImage> shot = window->snapshotImage();
        CGRect area = bar->titleView()->convertRectToView(bar->titleView()->bounds(), window.get());
        return tn_test::anyPixelNear(shot->CGImage(), size_t(area.origin.x), size_t(area.origin.y),
                                     size_t(area.size.width), size_t(area.size.height), colour);
    };
    EXPECT_TRUE(titleShows(tn_test::kWhite));
    EXPECT_FALSE(titleShows(tn_test::kRed));

    // A red 30-point bold title replaces the default white 20-point one.
    bar->setTitleTextAttributes(NSDictionary::with({{UITextAttributeTextColor, UIColor::redColor()},
                                                    {UITextAttributeFont, UIFont::boldSystemFontOfSize(30)}})
                                    .get());
    EXPECT_TRUE(titleShows(tn_test::kRed));
    EXPECT_FALSE(titleShows(tn_test::kWhite)) << "nothing white is left of the title";
    auto* title = static_cast<UILabel*>(bar->titleView());
    EXPECT_EQ(title->font()->pointSize(), 30);
    EXPECT_EQ(title->text(), "HHHH");

    // The setter is sent through the runtime by selector, and a nil dictionary clears the
    // attributes, which brings the title back to white.
    const rt::Sel<void(NSDictionary*)> setAttributes("setTitleTextAttributes:");
    ASSERT_TRUE(bar->respondsToSelector(setAttributes));
    rt::send(bar, setAttributes, nullptr);
    EXPECT_EQ(bar->titleTextAttributes(), nullptr);
    EXPECT_TRUE(titleShows(tn_test::kWhite));
    EXPECT_FALSE(titleShows(tn_test::kRed));
}

TEST_F(UIViewControllerTest, NavigationBarShowsItemsAndSendsTheirActions) {
    auto a = controller("A");
    a->setTitle("Первый");
    auto nav = navigationWith(a.get());
    auto listener = NavigationListener::alloc();
    listener->log = &log;
    nav->setDelegate(listener.get());
    window->setRootViewController(nav.get());
    UINavigationBar* bar = nav->navigationBar();
    // The bar's frame is in the navigation view's coordinates, which already start below the
    // status bar.
    EXPECT_EQ(bar->frame(), CGRectMake(0, 0, 320, 44));
    auto* title = static_cast<UILabel*>(bar->titleView());
    ASSERT_TRUE(title && title->isKindOfClass(UILabel::staticClass()));
    EXPECT_EQ(title->text(), "Первый");
    EXPECT_EQ(bar->leftButtonView(), nullptr);

    auto target = ActionTarget::alloc();
    auto b = controller("B");
    rt::Ref<UIBarButtonItem> cancel = UIBarButtonItem::alloc();
    // A system Cancel item gets the title "Cancel" from its system item, not from the caller.
    cancel->initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItemCancel, target.get(), cancelTappedSel);
    EXPECT_EQ(cancel->title(), "Cancel");
    b->navigationItem()->setRightBarButtonItem(cancel.get());
    log.clear();
    // The delegate's willShow comes before any appearance call and didShow comes after all of
    // them, even without animation.
    nav->pushViewControllerAnimated(b.get(), false);
    EXPECT_EQ(log, (Log{"B.viewDidLoad", "willShow B", "A.viewWillDisappear(now)", "B.viewWillAppear(now)",
                        "A.viewDidDisappear", "B.viewDidAppear", "didShow B"}));
    ASSERT_TRUE(bar->rightButtonView());
    ASSERT_TRUE(bar->leftButtonView()) << "a back button naming the previous screen";

    // The target receives the bar button item, not the view that was tapped, as its sender.
    window->raiseTap(middleOf(bar->rightButtonView()));
    EXPECT_EQ(target->taps, 1);
    EXPECT_EQ(target->lastSender, cancel.get());

    window->raiseTap(middleOf(bar->leftButtonView()));
    // The back button pops with animation, so the clock is advanced the full 0.4 before the stack
    // is checked.
    clock.advance(0.4);
    EXPECT_EQ(nav->topViewController(), a.get()) << "the back button pops";
    EXPECT_EQ(bar->leftButtonView(), nullptr);

    // The hidden flag changes at the call, but the bar itself is hidden only once the 0.3
    // animation is over.
    nav->setNavigationBarHiddenAnimated(true, true);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    clock.advance(0.3);
    EXPECT_TRUE(bar->isHidden());
    // With the bar hidden, A fills the whole navigation view: 0 to 460.
    EXPECT_EQ(a->view()->frame(), CGRectMake(0, 0, 320, 460));
    // Showing the bar without animation applies the 44-point offset at once.
    nav->setNavigationBarHidden(false);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(a->view()->frame(), CGRectMake(0, 44, 320, 416));
}

TEST_F(UIViewControllerTest, PortraitOnlyAndStatusBarUpdatesAreRecorded) {
    auto a = controller("A");
    auto nav = navigationWith(a.get());
    EXPECT_FALSE(nav->shouldAutorotate());
    EXPECT_EQ(nav->supportedInterfaceOrientations(), NSUInteger(UIInterfaceOrientationMaskPortrait));
    EXPECT_TRUE(a->shouldAutorotateToInterfaceOrientation(UIInterfaceOrientationPortrait));
    EXPECT_FALSE(a->shouldAutorotateToInterfaceOrientation(UIInterfaceOrientationLandscapeLeft));
    // Counts are compared relative to their value before the call, because the shared application
    // may already have recorded updates.
    NSUInteger before = UIApplication::sharedApplication()->statusBarAppearanceUpdateCount();
    nav->setNeedsStatusBarAppearanceUpdate();
    EXPECT_EQ(UIApplication::sharedApplication()->statusBarAppearanceUpdateCount(), before + 1);
}

TEST_F(UIViewControllerTest, NavigationInAContainerThatForwardsNothingStillSlidesAndTells) {
    auto tabs = controller("T");
    auto a = controller("A");
    auto nav = insideTabs(tabs.get(), a.get());
    log.clear();

    auto b = controller("B");
    nav->pushViewControllerAnimated(b.get(), true);
    // A gets no will-disappear because nothing ever made it appear, but B is still told, since the
    // navigation controller calls B itself.
    EXPECT_EQ(log, (Log{"B.viewDidLoad", "B.viewWillAppear"})) << "A was never told it appeared";
    clock.advance(0.2);
    EXPECT_GT(b->view()->presentationFrame().origin.x, 0) << "the push slides";
    clock.advance(0.2);
    EXPECT_EQ(log, (Log{"B.viewDidLoad", "B.viewWillAppear", "B.viewDidAppear"}));

    log.clear();
    nav->popViewControllerAnimated(true);
    // On the pop, A is told it appears even though it was never told so at the start.
    EXPECT_EQ(log, (Log{"B.viewWillDisappear", "A.viewWillAppear"}));
    clock.advance(0.4);
    EXPECT_EQ(log, (Log{"B.viewWillDisappear", "A.viewWillAppear", "B.viewDidDisappear", "A.viewDidAppear"}));
}

TEST_F(UIViewControllerTest, APresentationDuringAPushLeavesThePushRunning) {
    auto tabs = controller("T");
    auto a = controller("A");
    auto nav = insideTabs(tabs.get(), a.get());
    auto b = controller("B");
    nav->pushViewControllerAnimated(b.get(), true);
    // The push is 0.1 into its 0.4 when the presentation starts.
    clock.advance(0.1);
    log.clear();

    auto ad = controller("Ad");
    tabs->presentViewControllerAnimatedCompletion(ad.get(), true, nullptr);
    EXPECT_EQ(log, (Log{"Ad.viewDidLoad", "T.viewWillDisappear", "Ad.viewWillAppear"})) << "the push is not cut short";
    EXPECT_GT(b->view()->presentationFrame().origin.x, 0);
    // 0.1 + 0.3 completes the push's 0.4, so B's did-appear comes while the presentation is still
    // running.
    clock.advance(0.3);
    EXPECT_EQ(log, (Log{"Ad.viewDidLoad", "T.viewWillDisappear", "Ad.viewWillAppear", "B.viewDidAppear"}))
        << "the push ends in its own time";
    clock.advance(0.1);
    EXPECT_EQ(log.back(), "Ad.viewDidAppear");

    // A second push on the same navigation controller does end the first at once.
    log.clear();
    auto c = controller("C"), d = controller("D");
    nav->pushViewControllerAnimated(c.get(), true);
    // The second push ends the first at once; C's view is already out of the hierarchy when D is
    // on top.
    nav->pushViewControllerAnimated(d.get(), true);
    EXPECT_EQ(nav->topViewController(), d.get());
    EXPECT_EQ(c->view()->superview(), nullptr) << "the first push ended, and the second moved C away";
}

TEST_F(UIViewControllerTest, EveryDismissalOfASheetGoesThroughItsOverride) {
    auto root = controller("R");
    window->setRootViewController(root.get());
    rt::Ref<SheetController> sheet = SheetController::alloc();
    sheet->init();
    sheet->name = "S";
    sheet->log = &log;
    // Presented without animation, so the sheet is fully shown before the log is cleared.
    root->presentViewControllerAnimatedCompletion(sheet.get(), false, nullptr);
    log.clear();
    UIViewController* asPlatform = sheet.get();
    // Called through a base-class pointer with the older modal API, and it still reaches the
    // sheet's override. The override logs "dismiss(animated)" and then dismisses immediately, so
    // the appearance calls that follow carry "(now)".
    asPlatform->dismissModalViewControllerAnimated(true);
    EXPECT_EQ(log, (Log{"S.dismiss(animated)", "S.viewWillDisappear(now)", "R.viewWillAppear(now)",
                        "S.viewDidDisappear", "R.viewDidAppear"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}
