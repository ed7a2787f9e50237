/*
 * Gives view controllers their view, appearance callbacks, containment, modal presentation,
 * editing state and place in the responder chain. The view loads lazily through loadView and then
 * viewDidLoad. Appearance moves through Appearing to Appeared, or Disappearing to Disappeared, and
 * is forwarded to children whose views lie inside this view. Parents are weak, and children are
 * held in children_. Presentation and dismissal start from the root ancestor and link presented_
 * and presenting_; they move views inside runTransition and restore the presenter's view at
 * dismissal. Overridable methods are called through the selectors registered here, so subclass
 * overrides are reached.
 */
#include "platform/uikit/UIViewController.h"

#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIKitInternals.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UINib.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <cstdio>

namespace UIViewControllerSel {
// Selectors used with rt::send, so subclass implementations are reached through the runtime
// instead of the base class.
const rt::Sel<void()> loadView("loadView");
const rt::Sel<void()> viewDidLoad("viewDidLoad");
const rt::Sel<void()> viewDidUnload("viewDidUnload");
const rt::Sel<void(bool)> viewWillAppear("viewWillAppear:");
const rt::Sel<void(bool)> viewDidAppear("viewDidAppear:");
const rt::Sel<void(bool)> viewWillDisappear("viewWillDisappear:");
const rt::Sel<void(bool)> viewDidDisappear("viewDidDisappear:");
const rt::Sel<void()> didReceiveMemoryWarning("didReceiveMemoryWarning");
const rt::Sel<bool()> shouldAutorotate("shouldAutorotate");
const rt::Sel<NSUInteger()> supportedInterfaceOrientations("supportedInterfaceOrientations");
const rt::Sel<UIInterfaceOrientation()> preferredInterfaceOrientationForPresentation(
    "preferredInterfaceOrientationForPresentation");
const rt::Sel<bool(UIInterfaceOrientation)> shouldAutorotateToInterfaceOrientation(
    "shouldAutorotateToInterfaceOrientation:");
const rt::Sel<UIStatusBarStyle()> preferredStatusBarStyle("preferredStatusBarStyle");
const rt::Sel<bool()> prefersStatusBarHidden("prefersStatusBarHidden");
const rt::Sel<void(bool, bool)> setEditingAnimated("setEditing:animated:");
}  // namespace UIViewControllerSel

namespace {
// Action selector of the edit button item.
const rt::Sel<void(NSObject*)> toggleEditingSel("_toggleEditing:");
}  // namespace

// Binds each selector to the base implementation that rt::send falls back to.
TN_DEFINE_CLASS(UIViewController) {
    using namespace UIViewControllerSel;
    b.method<&UIViewController::loadView>(loadView);
    b.method<&UIViewController::viewDidLoad>(viewDidLoad);
    b.method<&UIViewController::viewDidUnload>(viewDidUnload);
    b.method<&UIViewController::viewWillAppear>(viewWillAppear);
    b.method<&UIViewController::viewDidAppear>(viewDidAppear);
    b.method<&UIViewController::viewWillDisappear>(viewWillDisappear);
    b.method<&UIViewController::viewDidDisappear>(viewDidDisappear);
    b.method<&UIViewController::didReceiveMemoryWarning>(didReceiveMemoryWarning);
    b.method<&UIViewController::shouldAutorotate>(shouldAutorotate);
    b.method<&UIViewController::supportedInterfaceOrientations>(supportedInterfaceOrientations);
    b.method<&UIViewController::preferredInterfaceOrientationForPresentation>(preferredInterfaceOrientationForPresentation);
    b.method<&UIViewController::shouldAutorotateToInterfaceOrientation>(shouldAutorotateToInterfaceOrientation);
    b.method<&UIViewController::preferredStatusBarStyle>(preferredStatusBarStyle);
    b.method<&UIViewController::prefersStatusBarHidden>(prefersStatusBarHidden);
    b.method<&UIViewController::setEditingAnimated>(setEditingAnimated);
    b.method<&UIViewController::toggleEditing>(toggleEditingSel);
}

namespace {

// The platform's full-screen presentation slides for about this long.
constexpr double kModalTransitionDuration = 0.4;

}  // namespace

UIViewController::~UIViewController() = default;

// Making

UIViewController* UIViewController::init() { return initWithNibNameBundle("", nullptr); }

// The bundle argument is not used; only the nib name is kept for loadView.
UIViewController* UIViewController::initWithNibNameBundle(const std::string& nibName, NSObject*) {
    ui::detail::assertMainThread("-[UIViewController init]");
    nibName_ = nibName;
    return this;
}

// The view

UIView* UIViewController::view() {
    // loadingView_ stops re-entry: a loadView that calls view() gets the current, possibly null,
    // view instead of recursing.
    if (!view_ && !loadingView_) {
        // Holds the controller alive while loadView and viewDidLoad run.
        rt::Ref<UIViewController> self(this);
        loadingView_ = true;
        try {
            rt::send(this, UIViewControllerSel::loadView);
        } catch (...) {
            // The flag is reset so that a later call can try loading again.
            loadingView_ = false;
            throw;
        }
        loadingView_ = false;
        // loadView must set a view; otherwise an exception is raised and viewDidLoad is never
        // sent.
        if (!view_)
            rt::raise(rt::NSInternalInconsistencyException,
                      "-[" + getClass()->name() + " loadView] loaded no view");
        rt::send(this, UIViewControllerSel::viewDidLoad);
    }
    return view_.get();
}

void UIViewController::setView(UIView* view) {
    // Setting the same view does nothing. The old view's owner is cleared only if it is still this
    // controller.
    if (view_.get() == view) return;
    if (view_ && view_->owningViewController() == this) view_->setOwningViewController(nullptr);
    view_ = view;
    if (view_) view_->setOwningViewController(this);
}

void UIViewController::loadView() {
    // When the named nib exists, instantiating it is all loadView does; if the nib sets no view,
    // view() raises.
    if (!nibName_.empty()) {
        if (rt::Ref<UINib> nib = UINib::nibWithNameBundle(nibName_, nullptr)) {
            nib->instantiateWithOwnerOptions(this, nullptr);
            return;
        }
    }
    // Without a nib, loadView makes a plain view the size of the application frame that stretches
    // with its superview.
    rt::Ref<UIView> v = UIView::make(UIScreen::mainScreen()->applicationFrame());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(v.get());
}

void UIViewController::viewDidLoad() {}
void UIViewController::viewDidUnload() {}
void UIViewController::viewWillAppear(bool) {}
void UIViewController::viewDidAppear(bool) {}
void UIViewController::viewWillDisappear(bool) {}
void UIViewController::viewDidDisappear(bool) {}
void UIViewController::didReceiveMemoryWarning() {}

// Appearance

bool UIViewController::shouldAutomaticallyForwardAppearanceMethods() { return true; }

// Only children whose views are loaded and inside this view; a child's view is never loaded just
// to forward appearance.
std::vector<rt::Ref<UIViewController>> UIViewController::appearanceChildren() {
    std::vector<rt::Ref<UIViewController>> out;
    if (!view_) return out;
    for (const auto& child : children_)
        if (child->isViewLoaded() && child->view_->isDescendantOfView(view_.get())) out.push_back(child);
    return out;
}

// A repeated begin in the same direction is ignored, so forwarding through several paths sends
// each callback once.
void UIViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
    rt::Ref<UIViewController> self(this);
    if (isAppearing) {
        if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) return;
        // The view is loaded before viewWillAppear is sent.
        view();
        appearance_ = Appearance::Appearing;
        appearanceAnimated_ = animated;
        rt::send(this, UIViewControllerSel::viewWillAppear, animated);
    } else {
        if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared) return;
        appearance_ = Appearance::Disappearing;
        appearanceAnimated_ = animated;
        rt::send(this, UIViewControllerSel::viewWillDisappear, animated);
    }
    // Children are forwarded to after this controller, so the parent's will-callback comes first.
    if (shouldAutomaticallyForwardAppearanceMethods())
        for (const auto& child : appearanceChildren()) child->beginAppearanceTransition(isAppearing, animated);
}

// Does nothing unless a transition is in progress.
void UIViewController::endAppearanceTransition() {
    rt::Ref<UIViewController> self(this);
    bool appearing;
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        appearing = true;
        rt::send(this, UIViewControllerSel::viewDidAppear, appearanceAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        appearing = false;
        rt::send(this, UIViewControllerSel::viewDidDisappear, appearanceAnimated_);
    } else {
        return;
    }
    if (shouldAutomaticallyForwardAppearanceMethods())
        for (const auto& child : appearanceChildren()) {
            // Only children still in the matching transition are ended, so a child that ended on
            // its own or turned round is left alone.
            bool inStep = appearing ? child->appearance_ == Appearance::Appearing
                                    : child->appearance_ == Appearance::Disappearing;
            if (inStep) child->endAppearanceTransition();
        }
}

// Identity and containment

void UIViewController::setTitle(const std::string& title) {
    title_ = title;
    // This also creates the navigation item if it does not exist yet.
    navigationItem()->setTitle(title);
}

// Created lazily with the title set so far.
UINavigationItem* UIViewController::navigationItem() {
    if (!navigationItem_) {
        navigationItem_ = UINavigationItem::alloc();
        navigationItem_->initWithTitle(title_);
    }
    return navigationItem_.get();
}

// The nearest navigation controller among all ancestors, not only the direct parent.
UINavigationController* UIViewController::navigationController() const {
    for (UIViewController* p = parentViewController(); p; p = p->parentViewController())
        if (p->isKindOfClass(UINavigationController::staticClass())) return static_cast<UINavigationController*>(p);
    return nullptr;
}

// parent_ is weak: this is null once the parent is gone.
UIViewController* UIViewController::parentViewController() const { return parent_.lock().get(); }

void UIViewController::setParent(UIViewController* parent) { parent_ = parent; }

void UIViewController::addChildViewController(UIViewController* child) {
    // Null, self, and the current parent are ignored.
    if (!child || child == this || child->parentViewController() == this) return;
    // Taken before removal because leaving the old parent can drop the child's last strong
    // reference; didMoveToParentViewController is not sent here.
    rt::Ref<UIViewController> keep(child);
    child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    children_.push_back(keep);
    child->parent_ = this;
}

void UIViewController::removeFromParentViewController() {
    rt::Ref<UIViewController> parent = parent_.lock();
    if (!parent) return;
    // Erasing from the parent's list can drop the last strong reference, so self is held until the
    // method returns.
    rt::Ref<UIViewController> self(this);
    auto& list = parent->children_;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& c) { return c.get() == this; }), list.end());
    parent_ = nullptr;
    didMoveToParentViewController(nullptr);
}

void UIViewController::willMoveToParentViewController(UIViewController*) {}
void UIViewController::didMoveToParentViewController(UIViewController*) {}

// Modal presentation

UIViewController* UIViewController::rootAncestor() {
    // Climbs to the top of the parent chain; presentation and dismissal both work from there.
    UIViewController* c = this;
    while (UIViewController* p = c->parentViewController()) c = p;
    return c;
}

UIViewController* UIViewController::presentedViewController() const {
    // Walks up the parents, so a child inside a presenting container reports the container's
    // presented controller.
    for (const UIViewController* c = this; c; c = c->parentViewController())
        if (c->presented_) return c->presented_.get();
    return nullptr;
}

UIViewController* UIViewController::presentingViewController() const {
    // Likewise finds the presenter of this controller or of its nearest ancestor that has one.
    for (const UIViewController* c = this; c; c = c->parentViewController())
        if (rt::Ref<UIViewController> p = c->presenting_.lock()) return p.get();
    return nullptr;
}

void UIViewController::presentViewControllerAnimatedCompletion(UIViewController* controller, bool animated,
                                                               std::function<void()> completion) {
    ui::detail::assertMainThread("-[UIViewController presentViewController:animated:completion:]");
    if (!controller) return;
    // A controller that is already presented, has a parent, or is this controller cannot be
    // presented.
    if (controller->presenting_.lock() || controller->parentViewController() || controller == this)
        rt::raise(rt::NSInvalidArgumentException,
                  "Application tried to present modally an active controller " + controller->description() + ".");
    rt::Ref<UIViewController> presenter(rootAncestor());
    // Any transition still running on the presenter is finished first, so its links are settled
    // before they are checked.
    ui::detail::finishRunningTransition(presenter.get());
    // A second presentation is refused with a warning, and its completion never runs.
    if (presenter->presented_) {
        // The platform refuses a second presentation from the same controller.
        std::fprintf(stderr, "Warning: Attempt to present %s on %s which is already presenting %s\n",
                     controller->description().c_str(), presenter->description().c_str(),
                     presenter->presented_->description().c_str());
        return;
    }
    rt::Ref<UIViewController> presented(controller);
    presenter->presented_ = presented;
    presented->presenting_ = presenter.get();
    presented->beingPresented_ = true;
    // Loads the presented view before any appearance callback.
    UIView* presentedView = presented->view();
    // Without a loaded presenter view in a window, no view moves; only the links and appearance
    // callbacks change.
    rt::Ref<UIWindow> window(presenter->isViewLoaded() ? presenter->view_->window() : nullptr);

    bool presenterShown = presenter->appearance_ == Appearance::Appeared ||
                          presenter->appearance_ == Appearance::Appearing;
    // Records whether dismissal must bring the presenter back.
    presenter->hiddenByPresentation_ = presenterShown;
    if (presenterShown) presenter->beginAppearanceTransition(false, animated);
    presented->beginAppearanceTransition(true, animated);

    CGRect finalFrame{};
    if (window) {
        finalFrame = ui::detail::screenContentFrame(window.get());
        presentedView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        // When animated, the presented view starts a window height lower. For example, with a
        // window 480 tall and a final frame at y 20, it starts at y 500.
        UIView::performWithoutAnimation([&] {
            presentedView->setFrame(animated ? CGRectOffset(finalFrame, 0, window->bounds().size.height) : finalFrame);
        });
        window->addSubview(presentedView);
    }
    rt::Ref<UIView> keepView(presentedView);
    // The first closure moves the view to its final frame; the second finishes the presentation.
    ui::detail::runTransition(
        presenter.get(), animated, kModalTransitionDuration,
        [=] {
            if (window) keepView->setFrame(finalFrame);
        },
        [=] {
            // A full-screen presentation takes the presenter's view out of the window.
            if (window && presenter->isViewLoaded() && presenter->view_->window() == window.get()) {
                UIView* sup = presenter->view_->superview();
                presenter->hiddenViewSuperview_ = sup;
                const auto& siblings = sup->subviews();
                // The position among its siblings is kept so that dismissal puts the view back in
                // the same place.
                presenter->hiddenViewIndex_ = static_cast<size_t>(
                    std::find_if(siblings.begin(), siblings.end(),
                                 [&](const auto& v) { return v.get() == presenter->view_.get(); }) -
                    siblings.begin());
                presenter->view_->removeFromSuperview();
            }
            presented->beingPresented_ = false;
            // The presenter's end comes before the presented controller's, and the completion runs
            // last.
            if (presenterShown) presenter->endAppearanceTransition();
            presented->endAppearanceTransition();
            if (completion) completion();
        });
}

void UIViewController::presentModalViewControllerAnimated(UIViewController* controller, bool animated) {
    presentViewControllerAnimatedCompletion(controller, animated, nullptr);
}

// If the root presents something, that controller is dismissed; otherwise the root itself is
// dismissed from its presenter. If neither holds, nothing happens.
void UIViewController::dismissViewControllerAnimatedCompletion(bool animated, std::function<void()> completion) {
    ui::detail::assertMainThread("-[UIViewController dismissViewControllerAnimated:completion:]");
    rt::Ref<UIViewController> root(rootAncestor());
    ui::detail::finishRunningTransition(root.get());
    // The presenter's transition is finished too, so presented_ and presenting_ are settled before
    // they are read.
    if (rt::Ref<UIViewController> presenter = root->presenting_.lock()) ui::detail::finishRunningTransition(presenter.get());
    if (root->presented_) {
        root->dismissPresented(root->presented_.get(), animated, std::move(completion));
        return;
    }
    if (rt::Ref<UIViewController> presenter = root->presenting_.lock())
        presenter->dismissPresented(root.get(), animated, std::move(completion));
}

void UIViewController::dismissModalViewControllerAnimated(bool animated) {
    dismissViewControllerAnimatedCompletion(animated, nullptr);
}

void UIViewController::dismissPresented(UIViewController* presentedController, bool animated,
                                        std::function<void()> completion) {
    rt::Ref<UIViewController> self(this);
    rt::Ref<UIViewController> target(presentedController);
    // Controllers presented above the target go first, at once.
    if (target->presented_) target->dismissPresented(target->presented_.get(), false, nullptr);
    ui::detail::finishRunningTransition(this);
    // After finishing the running transition, this may no longer present the target, and then
    // nothing more is done.
    if (presented_ != target) return;

    target->beingDismissed_ = true;
    // Anything not fully disappeared gets a disappearing transition.
    bool targetShown = target->appearance_ != Appearance::Disappeared;
    // Only a presenter whose view was hidden by the presentation gets appearance callbacks.
    bool presenterReturns = hiddenByPresentation_;
    if (targetShown) target->beginAppearanceTransition(false, animated);
    if (presenterReturns) beginAppearanceTransition(true, animated);

    rt::Ref<UIView> targetView(target->isViewLoaded() ? target->view_.get() : nullptr);
    rt::Ref<UIWindow> window(targetView ? targetView->window() : nullptr);
    if (rt::Ref<UIView> sup = hiddenViewSuperview_.lock(); sup && view_ && !view_->superview()) {
        // The index is clamped because the siblings may have changed. For example, a saved index
        // of 3 with 2 subviews left inserts at 2, the end.
        sup->insertSubviewAtIndex(view_.get(), static_cast<NSInteger>(std::min(hiddenViewIndex_, sup->subviews().size())));
        // The presenter's view comes back under the presented one.
        if (targetView && targetView->superview() == sup.get()) sup->bringSubviewToFront(targetView.get());
    }
    hiddenViewSuperview_ = nullptr;
    // The view slides out one window height below its current frame.
    CGRect away = window ? CGRectOffset(targetView->frame(), 0, window->bounds().size.height) : CGRect{};
    ui::detail::runTransition(
        this, animated, kModalTransitionDuration,
        [=] {
            if (window) targetView->setFrame(away);
        },
        [=] {
            // The links are cleared only after the slide, then the target's end comes before the
            // presenter's, and the completion runs last.
            if (targetView && targetView->superview()) targetView->removeFromSuperview();
            self->presented_ = nullptr;
            target->presenting_ = nullptr;
            target->beingDismissed_ = false;
            self->hiddenByPresentation_ = false;
            if (targetShown) target->endAppearanceTransition();
            if (presenterReturns) self->endAppearanceTransition();
            if (completion) completion();
        });
}

// Orientation and the status bar

bool UIViewController::shouldAutorotate() { return false; }

UIInterfaceOrientation UIViewController::interfaceOrientation() const {
    // Read from the application's status bar orientation, not stored on the controller.
    return UIApplication::sharedApplication()->statusBarOrientation();
}

NSUInteger UIViewController::supportedInterfaceOrientations() { return UIInterfaceOrientationMaskPortrait; }

UIInterfaceOrientation UIViewController::preferredInterfaceOrientationForPresentation() {
    return UIInterfaceOrientationPortrait;
}

bool UIViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) {
    // The base class accepts only portrait.
    return orientation == UIInterfaceOrientationPortrait;
}

UIStatusBarStyle UIViewController::preferredStatusBarStyle() { return UIStatusBarStyleDefault; }

bool UIViewController::prefersStatusBarHidden() { return false; }

void UIViewController::setNeedsStatusBarAppearanceUpdate() {
    UIApplication* app = UIApplication::sharedApplication();
    app->noteStatusBarAppearanceUpdate();
    // The style comes through the runtime, so a subclass override of preferredStatusBarStyle is
    // used.
    app->setStatusBarStyle(rt::send(this, UIViewControllerSel::preferredStatusBarStyle));
}

// Editing

void UIViewController::setEditing(bool editing) { rt::send(this, UIViewControllerSel::setEditingAnimated, editing, false); }

void UIViewController::setEditingAnimated(bool editing, bool) {
    // The flag is stored even when no edit button exists yet.
    editing_ = editing;
    if (!editButtonItem_) return;
    editButtonItem_->setTitle(editing ? "Done" : "Edit");
    editButtonItem_->setStyle(editing ? UIBarButtonItemStyleDone : UIBarButtonItemStyleBordered);
    // The bar shows the new title.
    if (navigationItem_ && navigationItem_->leftBarButtonItem() == editButtonItem_.get())
        navigationItem_->setLeftBarButtonItem(editButtonItem_.get());
    if (navigationItem_ && navigationItem_->rightBarButtonItem() == editButtonItem_.get())
        navigationItem_->setRightBarButtonItem(editButtonItem_.get());
}

// Created lazily with this controller as its target, and starts as Done if editing is already on.
UIBarButtonItem* UIViewController::editButtonItem() {
    if (!editButtonItem_) {
        editButtonItem_ = UIBarButtonItem::alloc();
        editButtonItem_->initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItemEdit, this, toggleEditingSel);
        if (editing_) {
            editButtonItem_->setTitle("Done");
            editButtonItem_->setStyle(UIBarButtonItemStyleDone);
        }
    }
    return editButtonItem_.get();
}

// The button toggles editing with animation.
void UIViewController::toggleEditing(NSObject*) { rt::send(this, UIViewControllerSel::setEditingAnimated, !editing_, true); }

// The responder chain

UIResponder* UIViewController::nextResponder() const {
    // The order is the view's superview, then the parent controller, then the presenter.
    if (view_ && view_->superview()) return view_->superview();
    if (UIViewController* p = parentViewController()) return p;
    return presenting_.lock().get();
}

// Null until the view is loaded.
UIWindow* UIViewController::firstResponderWindow() const { return view_ ? view_->window() : nullptr; }
