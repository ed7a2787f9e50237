/*
 * Keeps a stack of child controllers and shows the top one's view under a navigation bar. Push,
 * pop and setViewControllersAnimated each finish any running transition first. They then change
 * childViewControllers at once, rebuild the bar's items through updateBar, and hand the old and
 * new top to showTop. showTop places the incoming view, sends will-show and the appearance begin
 * calls, and slides the views through runTransition. Its completion removes the outgoing view,
 * ends appearance, finishes the parent moves and sends did-show. The bar is made in
 * initWithNibNameBundle, and navigationBar runs that init lazily if it never ran.
 */
#include "platform/uikit/UINavigationController.h"

#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIKitInternals.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIView.h"

#include <algorithm>

namespace UINavigationControllerDelegate {
const rt::Sel<void(UINavigationController*, UIViewController*, bool)> willShowViewControllerAnimated(
    "navigationController:willShowViewController:animated:");
const rt::Sel<void(UINavigationController*, UIViewController*, bool)> didShowViewControllerAnimated(
    "navigationController:didShowViewController:animated:");

// Builds the delegate protocol on the first call only, adds both selectors as optional methods
// with their type encodings, and registers it; later calls answer the same pointer.
rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("UINavigationControllerDelegate");
        proto->addMethodDescription(willShowViewControllerAnimated, willShowViewControllerAnimated.types(), false, true);
        proto->addMethodDescription(didShowViewControllerAnimated, didShowViewControllerAnimated.types(), false, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
// A static registrar hands protocol to the runtime during static initialisation, so the protocol
// is made without anyone calling protocol first.
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace UINavigationControllerDelegate

TN_DEFINE_CLASS(UINavigationController) {}

namespace {

// The platform's push and pop slide for about this long.
constexpr double kPushDuration = 0.35;

}  // namespace

UINavigationController::~UINavigationController() = default;

// Making

UINavigationController* UINavigationController::initWithNibNameBundle(const std::string& nibName, NSObject* bundle) {
    // The bar spans the main screen's width here because the controller's own view may not exist
    // yet; viewDidLoad resizes it to the container later.
    UIViewController::initWithNibNameBundle(nibName, bundle);
    bar_ = UIView::make<UINavigationBar>(CGRectMake(0, 0, UIScreen::mainScreen()->bounds().size.width,
                                                    kUINavigationBarHeight));
    bar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    // The back action captures only a weak reference because the controller owns the bar; a strong
    // capture would keep both alive. A tap pops one level, animated, and does nothing once the
    // controller is gone.
    rt::Weak<UINavigationController> weakSelf(this);
    bar_->setBackAction([weakSelf] {
        if (rt::Ref<UINavigationController> nav = weakSelf.lock()) nav->popViewControllerAnimated(true);
    });
    return this;
}

UINavigationController* UINavigationController::initWithRootViewController(UIViewController* root) {
    // Passes an empty nib name and no bundle; a null root leaves the stack empty, and the root is
    // pushed without animation since nothing is on screen yet.
    initWithNibNameBundle("", nullptr);
    if (root) pushViewControllerAnimated(root, false);
    return this;
}

// The view

void UINavigationController::loadView() {
    rt::Ref<UIView> v = UIView::make(UIScreen::mainScreen()->applicationFrame());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(v.get());
}

// Pushes made before the view loaded only changed the stack, so this is where the top controller's
// view first enters the container, inserted below the bar so the bar draws over it.
void UINavigationController::viewDidLoad() {
    UIViewController::viewDidLoad();
    UIView* container = view();
    UINavigationBar* bar = navigationBar();
    bar->setFrame(CGRectMake(0, 0, container->bounds().size.width, kUINavigationBarHeight));
    bar->setHidden(barHidden_);
    container->addSubview(bar);
    if (UIViewController* top = topViewController()) {
        UIView* topView = top->view();
        topView->setFrame(contentFrame());
        topView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        container->insertSubviewBelowSubview(topView, bar);
    }
}

// The content area starts one bar height down and is max(0, height − bar height) tall, so a view
// shorter than the bar gets zero height rather than a negative one; with the bar hidden the whole
// bounds are used.
CGRect UINavigationController::contentFrame() {
    CGRect b = view()->bounds();
    if (barHidden_) return b;
    return CGRectMake(b.origin.x, b.origin.y + kUINavigationBarHeight, b.size.width,
                      std::max(CGFloat(0), b.size.height - kUINavigationBarHeight));
}

// Lazily runs this class's init, with the controller's own nibName, when a controller was made
// without it, so callers never see a null bar.
UINavigationBar* UINavigationController::navigationBar() {
    if (!bar_) initWithNibNameBundle(nibName(), nullptr);
    return bar_.get();
}

// Appearing counts as shown, so a push during the controller's own appearance still sends
// appearance calls to the controllers it swaps.
bool UINavigationController::isShown() const {
    return appearance() == Appearance::Appeared || appearance() == Appearance::Appearing;
}

// Appearance calls are forwarded only to the top controller, and only when its view is actually
// inside this view; otherwise none are forwarded, so no child hears of appearing while off screen.
std::vector<rt::Ref<UIViewController>> UINavigationController::appearanceChildren() {
    UIViewController* top = topViewController();
    if (!top || !isViewLoaded() || !top->isViewLoaded() || !top->view()->isDescendantOfView(view())) return {};
    return {rt::Ref<UIViewController>(top)};
}

// The stack

UIViewController* UINavigationController::topViewController() const {
    // The top is the last child; an empty stack answers null.
    const auto& stack = childViewControllers();
    return stack.empty() ? nullptr : stack.back().get();
}

UIViewController* UINavigationController::visibleViewController() const {
    if (UIViewController* presented = presentedViewController()) return presented;
    return topViewController();
}

// Gives the bar one item per stack entry, bottom to top, always unanimated; every stack change
// calls this before showTop, so the bar already matches the new stack when the slide starts.
void UINavigationController::updateBar() {
    std::vector<rt::Ref<UINavigationItem>> items;
    for (const auto& c : childViewControllers()) items.emplace_back(c->navigationItem());
    navigationBar()->setItemsAnimated(std::move(items), false);
}

// Order matters: the checks raise before anything changes, the running transition is finished, and
// the child is added and marked moving. Its didMoveToParentViewController comes only in showTop's
// completion.
void UINavigationController::pushViewControllerAnimated(UIViewController* controller, bool animated) {
    ui::detail::assertMainThread("-[UINavigationController pushViewController:animated:]");
    if (!controller) return;
    const auto& stack = childViewControllers();
    if (std::any_of(stack.begin(), stack.end(), [&](const auto& c) { return c.get() == controller; }))
        rt::raise(rt::NSInvalidArgumentException, "Pushing the same view controller instance more than once is not supported");
    // Also rejects pushing the navigation controller onto its own stack.
    if (controller->parentViewController() || controller == this)
        rt::raise(rt::NSInvalidArgumentException, "Pushing a view controller that has a parent is not supported");
    // Finishing first lets the earlier transition's completion run against the stack it was made
    // for, before from is read.
    ui::detail::finishRunningTransition(this);
    // from is read before addChildViewController, since afterwards the top is the new controller;
    // the Refs keep both alive through the slide.
    rt::Ref<UIViewController> from(topViewController());
    rt::Ref<UIViewController> to(controller);
    addChildViewController(to.get());
    to->setMovingToParent(true);
    updateBar();
    showTop(from.get(), to.get(), true, animated, {});
}

rt::Ref<UIViewController> UINavigationController::popViewControllerAnimated(bool animated) {
    const auto& stack = childViewControllers();
    // The root is never popped: a stack of fewer than two answers null. With [A,B,C] this pops to
    // B and answers C.
    if (stack.size() < 2) return nullptr;
    auto popped = popToViewControllerAnimated(stack[stack.size() - 2].get(), animated);
    return popped.empty() ? nullptr : popped.back();
}

std::vector<rt::Ref<UIViewController>> UINavigationController::popToRootViewControllerAnimated(bool animated) {
    const auto& stack = childViewControllers();
    // A one-element stack answers empty too, because popToViewControllerAnimated refuses a target
    // that is already the top.
    if (stack.empty()) return {};
    return popToViewControllerAnimated(stack.front().get(), animated);
}

std::vector<rt::Ref<UIViewController>> UINavigationController::popToViewControllerAnimated(UIViewController* controller,
                                                                                          bool animated) {
    ui::detail::assertMainThread("-[UINavigationController popViewControllerAnimated:]");
    auto& stack = mutableChildViewControllers();
    auto at = std::find_if(stack.begin(), stack.end(), [&](const auto& c) { return c.get() == controller; });
    // A target not in the stack, or already on top, answers empty without touching any transition.
    if (at == stack.end() || at + 1 == stack.end()) return {};
    ui::detail::finishRunningTransition(this);
    // The transition may have changed the stack.
    at = std::find_if(stack.begin(), stack.end(), [&](const auto& c) { return c.get() == controller; });
    if (at == stack.end() || at + 1 == stack.end()) return {};
    // popped holds the removed controllers bottom to top. With [A,B,C,D] popping to B gives popped
    // [C,D], from D and to B.
    std::vector<rt::Ref<UIViewController>> popped(at + 1, stack.end());
    rt::Ref<UIViewController> to(controller);
    rt::Ref<UIViewController> from = popped.back();
    // Each removed controller gets willMoveToParentViewController(nullptr) now; its parent is
    // cleared and didMoveToParentViewController(nullptr) is sent in showTop's completion through
    // leaving.
    for (const auto& c : popped) {
        c->willMoveToParentViewController(nullptr);
        c->setMovingFromParent(true);
    }
    stack.erase(at + 1, stack.end());
    updateBar();
    // pushing is false, so the new top starts one width to the left and the old top slides out to
    // the right.
    showTop(from.get(), to.get(), false, animated, popped);
    return popped;
}

void UINavigationController::setViewControllersAnimated(const std::vector<rt::Ref<UIViewController>>& controllers,
                                                        bool animated) {
    ui::detail::finishRunningTransition(this);
    auto& stack = mutableChildViewControllers();
    rt::Ref<UIViewController> from(topViewController());
    auto contains = [](const std::vector<rt::Ref<UIViewController>>& list, const UIViewController* c) {
        return std::any_of(list.begin(), list.end(), [&](const auto& x) { return x.get() == c; });
    };
    // leaving are old entries missing from the new list, and arriving are new entries missing from
    // the old one; controllers in both keep their parent and get no move calls.
    std::vector<rt::Ref<UIViewController>> leaving;
    for (const auto& c : stack)
        if (!contains(controllers, c.get())) leaving.push_back(c);
    std::vector<rt::Ref<UIViewController>> arriving;
    for (const auto& c : controllers)
        if (!contains(stack, c.get())) arriving.push_back(c);
    for (const auto& c : leaving) {
        c->willMoveToParentViewController(nullptr);
        c->setMovingFromParent(true);
    }
    // Each arriving controller is detached from any earlier parent, then told of the move and
    // given this parent directly, before the stack is replaced.
    for (const auto& c : arriving) {
        c->removeFromParentViewController();
        c->willMoveToParentViewController(this);
        c->setParent(this);
    }
    // The stack is replaced wholesale, so the order of controllers decides the new top.
    stack = controllers;
    updateBar();
    UIViewController* to = topViewController();
    // An arriving new top waits for didMoveToParentViewController until the transition ends in
    // showTop; other arrivals are never on screen, so they get it at once.
    for (const auto& c : arriving) {
        if (c.get() == to) c->setMovingToParent(true);
        else c->didMoveToParentViewController(this);
    }
    // When the top is unchanged, showTop with null controllers swaps no views and sends no
    // delegate calls; its completion still finishes the leaving controllers.
    if (to == from.get()) {
        showTop(nullptr, nullptr, true, false, leaving);
        return;
    }
    // A new top that was already in the old stack counts as a pop: [A,B,C] set to [A,B] slides C
    // out to the right. An empty new stack counts as a push with nothing to show.
    bool pushing = !to || contains(arriving, to);
    showTop(from.get(), to, pushing, animated, leaving);
}

void UINavigationController::showTop(UIViewController* fromController, UIViewController* toController, bool pushing,
                                     bool animated, std::vector<rt::Ref<UIViewController>> leaving) {
    rt::Ref<UINavigationController> self(this);
    rt::Ref<UIViewController> from(fromController), to(toController);
    // A navigation controller whose view is on screen inside a container that forwards it no
    // appearance calls (the tab container's) still slides and tells the controllers it swaps.
    bool shown = isShown() || (isViewLoaded() && view()->window());
    // Views are touched only when this view is loaded and there is a different controller to show;
    // otherwise only the completion's bookkeeping runs.
    bool loaded = isViewLoaded() && to && from != to;
    if (!shown) animated = false;
    // The delegate is locked once, and the Ref is captured by the completion, so did-show goes to
    // the same delegate as will-show.
    rt::Ref<NSObject> delegate = delegate_.lock();
    rt::Ref<UIView> container(loaded ? view() : nullptr);
    rt::Ref<UIView> toView, fromView;
    CGRect frame{};
    if (loaded) {
        toView = to->view();
        rt::sendIfResponds(delegate.get(), UINavigationControllerDelegate::willShowViewControllerAnimated, this, to.get(),
                           animated);
        // The outgoing view is animated only if it is still in this container; a view that has
        // been moved elsewhere is left alone.
        fromView = from && from->isViewLoaded() && from->view()->superview() == container.get() ? from->view() : nullptr;
        if (shown) {
            if (from) from->beginAppearanceTransition(false, animated);
            to->beginAppearanceTransition(true, animated);
        }
        frame = contentFrame();
        CGFloat shift = frame.size.width;
        toView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        // The start position is set without animation. Sliding, a push starts the view one width
        // to the right and a pop one width to the left: with width 320 a push starts at x+320 and
        // moves to x.
        UIView::performWithoutAnimation(
            [&] { toView->setFrame(animated ? CGRectOffset(frame, pushing ? shift : -shift, 0) : frame); });
        // A push lays the new view just under the bar, over the old one; a pop puts it under the
        // outgoing view, so the outgoing view covers it as it slides away.
        if (pushing || !fromView) container->insertSubviewBelowSubview(toView.get(), bar_.get());
        else container->insertSubviewBelowSubview(toView.get(), fromView.get());
    }
    CGRect fromAway = CGRectOffset(frame, pushing ? -frame.size.width : frame.size.width, 0);
    // The completion captures Refs by value, so the controllers, views and container stay alive
    // until it runs.
    ui::detail::runTransition(
        this, animated, kPushDuration,
        [=] {
            if (toView) toView->setFrame(frame);
            if (fromView) fromView->setFrame(fromAway);
        },
        [=] {
            // The outgoing view is removed only if still in this container, and its frame is reset
            // so a later reuse of that view does not start off screen.
            if (fromView && fromView->superview() == container.get()) {
                fromView->removeFromSuperview();
                UIView::performWithoutAnimation([&] { fromView->setFrame(frame); });
            }
            if (loaded && shown) {
                if (from) from->endAppearanceTransition();
                to->endAppearanceTransition();
            }
            // Only a push target still marked moving gets didMoveToParentViewController here; the
            // flag is set by push or setViewControllersAnimated.
            if (to && pushing && to->isMovingToParentViewController()) {
                to->setMovingToParent(false);
                to->didMoveToParentViewController(self.get());
            }
            for (const auto& c : leaving) {
                c->setMovingFromParent(false);
                // The parent is cleared only if it is still this controller, so a controller
                // already pushed elsewhere meanwhile keeps its new parent.
                if (c->parentViewController() == self.get()) c->setParent(nullptr);
                c->didMoveToParentViewController(nullptr);
            }
            if (loaded) rt::sendIfResponds(delegate.get(), UINavigationControllerDelegate::didShowViewControllerAnimated,
                                           self.get(), to.get(), animated);
        });
}

// The bar

void UINavigationController::setNavigationBarHiddenAnimated(bool hidden, bool animated) {
    // A repeated value does nothing, so no slide restarts.
    if (hidden == barHidden_) return;
    barHidden_ = hidden;
    UINavigationBar* bar = navigationBar();
    // Without a loaded view, only the flag and the bar's hidden state change; viewDidLoad lays
    // things out from barHidden_.
    if (!isViewLoaded()) {
        bar->setHidden(hidden);
        return;
    }
    rt::Ref<UINavigationController> self(this);
    CGFloat width = view()->bounds().size.width;
    CGRect barShown = CGRectMake(0, 0, width, kUINavigationBarHeight);
    // barGone sits exactly one bar height above the top edge, fully off the view.
    CGRect barGone = CGRectOffset(barShown, 0, -kUINavigationBarHeight);
    // Showing unhides the bar first, and when animated places it at barGone, so it slides down
    // into view.
    if (!hidden) {
        bar->setHidden(false);
        UIView::performWithoutAnimation([&] { bar->setFrame(animated ? barGone : barShown); });
    }
    // contentFrame reads barHidden_, already updated above, so the top view grows or shrinks in
    // the same animation as the bar.
    auto apply = [self, hidden, barShown, barGone] {
        self->bar_->setFrame(hidden ? barGone : barShown);
        UIViewController* top = self->topViewController();
        if (top && top->isViewLoaded() && top->view()->superview() == self->view()) top->view()->setFrame(self->contentFrame());
    };
    if (!animated) {
        UIView::performWithoutAnimation(apply);
        // Without animation, hiding happens after the layout is applied.
        bar->setHidden(hidden);
        return;
    }
    UIView::animateWithDurationAnimationsCompletion(UINavigationControllerHideShowBarDuration, apply,
                                                    [self, hidden](bool) {
                                                        if (self->barHidden_ == hidden && hidden) self->bar_->setHidden(true);
                                                    });
}

// The delegate

NSObject* UINavigationController::delegate() const { return delegate_.lock().get(); }

// Stored weakly; delegate() answers null once the object is gone.
void UINavigationController::setDelegate(NSObject* delegate) { delegate_ = delegate; }
