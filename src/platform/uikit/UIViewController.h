// A screen: a controller that owns one view, made on first use (loadView, then viewDidLoad),
// and is told when that view appears and disappears. There are no interface files: every
// controller builds its view in code (loadView, or viewDidLoad on the plain view), and a nib name
// given to the initialiser is kept only as a name.
//
// Appearance calls come in the platform's order: for a transition from A to B, A's
// viewWillDisappear:, B's viewWillAppear:, (the animation on the program's clock), A's
// viewDidDisappear:, B's viewDidAppear:, then the completion. Each controller gets them only as
// its state changes (never twice in a row), and a container forwards them to the children whose
// views it shows (a navigation controller: its top controller).
//
// Modal presentation covers the screen: the presenting controller is the root-most ancestor of
// the one asked (it keeps the presented controller, retained); the presented view slides up
// over it in the window, after which the presenter's view leaves the window until the dismissal
// (sliding down) brings it back. Asking a controller that already presents does nothing, as the
// platform refuses it; a transition still running when another starts is finished at once.
//
// Hooks are C++ virtuals sent through the runtime (see UIResponder). Main thread only. A
// controller retains its view, its children and the controller it presents; its parent and its
// presenter are weak.
#pragma once

#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIView.h"

#include <functional>
#include <string>
#include <vector>

class UINavigationController;
class UINavigationItem;
class UIView;

// The controller's runtime selectors.
namespace UIViewControllerSel {
extern const rt::Sel<void()> loadView;
extern const rt::Sel<void()> viewDidLoad;
extern const rt::Sel<void()> viewDidUnload;
extern const rt::Sel<void(bool)> viewWillAppear;     // "viewWillAppear:"
extern const rt::Sel<void(bool)> viewDidAppear;      // "viewDidAppear:"
extern const rt::Sel<void(bool)> viewWillDisappear;  // "viewWillDisappear:"
extern const rt::Sel<void(bool)> viewDidDisappear;   // "viewDidDisappear:"
extern const rt::Sel<void()> didReceiveMemoryWarning;
extern const rt::Sel<bool()> shouldAutorotate;
extern const rt::Sel<NSUInteger()> supportedInterfaceOrientations;
extern const rt::Sel<UIInterfaceOrientation()> preferredInterfaceOrientationForPresentation;
extern const rt::Sel<bool(UIInterfaceOrientation)> shouldAutorotateToInterfaceOrientation;
extern const rt::Sel<UIStatusBarStyle()> preferredStatusBarStyle;
extern const rt::Sel<bool()> prefersStatusBarHidden;
extern const rt::Sel<void(bool, bool)> setEditingAnimated;  // "setEditing:animated:"
}  // namespace UIViewControllerSel

class UIViewController : public UIResponder {
    TN_DECLARE_CLASS(UIViewController, UIResponder)
public:
    // Making (answers the receiver, borrowed; see UIView)
    virtual UIViewController* init();
    virtual UIViewController* initWithNibNameBundle(const std::string& nibName, NSObject* bundle);
    const std::string& nibName() const noexcept { return nibName_; }

    // The view, made on first use by loadView (through the runtime), then viewDidLoad.
    UIView* view();
    void setView(UIView* view);
    bool isViewLoaded() const noexcept { return view_ != nullptr; }
    // The nib's view when the controller was made with the name of a registered interface file;
    // else a plain view of the screen's application frame, resizing with its container.
    virtual void loadView();
    virtual void viewDidLoad();
    // Let go of what the controller holds of its view (nothing by default). Nothing here ever
    // unloads a loaded view, as the platform no longer does on memory warnings: the hook is for
    // the screens that declare it, and is sent to them directly.
    virtual void viewDidUnload();

    // Appearance (the calls above)
    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool animated);
    virtual void viewDidDisappear(bool animated);
    bool isBeingPresented() const noexcept { return beingPresented_; }
    bool isBeingDismissed() const noexcept { return beingDismissed_; }
    bool isMovingToParentViewController() const noexcept { return movingToParent_; }
    bool isMovingFromParentViewController() const noexcept { return movingFromParent_; }
    // For containers: starts and ends an appearance change of this controller (and, when
    // forwarding automatically, of its shown children).
    void beginAppearanceTransition(bool isAppearing, bool animated);
    void endAppearanceTransition();
    virtual bool shouldAutomaticallyForwardAppearanceMethods();
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    Appearance appearance() const noexcept { return appearance_; }

    // Memory warnings (nothing by default)
    virtual void didReceiveMemoryWarning();

    // Identity and containment
    const std::string& title() const noexcept { return title_; }
    virtual void setTitle(const std::string& title);
    UINavigationItem* navigationItem();
    // The nearest ancestor that is a navigation controller.
    UINavigationController* navigationController() const;
    UIViewController* parentViewController() const;
    const std::vector<rt::Ref<UIViewController>>& childViewControllers() const noexcept { return children_; }
    void addChildViewController(UIViewController* child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(UIViewController* parent);
    virtual void didMoveToParentViewController(UIViewController* parent);
    bool hidesBottomBarWhenPushed() const noexcept { return hidesBottomBarWhenPushed_; }
    void setHidesBottomBarWhenPushed(bool on) { hidesBottomBarWhenPushed_ = on; }

    // Modal presentation
    void presentViewControllerAnimatedCompletion(UIViewController* controller, bool animated,
                                                 std::function<void()> completion);
    void presentModalViewControllerAnimated(UIViewController* controller, bool animated);
    // Dismisses what this controller (or an ancestor) presents, else this controller (or the
    // ancestor that was presented) from its presenter; controllers presented above it go too.
    // A subclass may override it (a sheet with its own exit); dismissModalViewControllerAnimated
    // goes through it.
    virtual void dismissViewControllerAnimatedCompletion(bool animated, std::function<void()> completion);
    void dismissModalViewControllerAnimated(bool animated);
    // What this controller or its nearest ancestor presents / was presented by.
    UIViewController* presentedViewController() const;
    UIViewController* presentingViewController() const;
    UIViewController* modalViewController() const { return presentedViewController(); }
    UIModalTransitionStyle modalTransitionStyle() const noexcept { return transitionStyle_; }
    void setModalTransitionStyle(UIModalTransitionStyle style) { transitionStyle_ = style; }
    UIModalPresentationStyle modalPresentationStyle() const noexcept { return presentationStyle_; }
    void setModalPresentationStyle(UIModalPresentationStyle style) { presentationStyle_ = style; }

    // Orientation: portrait only, whatever a controller answers.
    virtual bool shouldAutorotate();
    virtual NSUInteger supportedInterfaceOrientations();
    virtual UIInterfaceOrientation preferredInterfaceOrientationForPresentation();
    virtual bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation);
    // The interface's orientation: the status bar's (portrait unless the desktop bridge or a
    // test turns it).
    UIInterfaceOrientation interfaceOrientation() const;

    // The status bar: an update request is counted by the application, which takes the
    // controller's preferred style.
    virtual UIStatusBarStyle preferredStatusBarStyle();
    virtual bool prefersStatusBarHidden();
    void setNeedsStatusBarAppearanceUpdate();

    // Editing
    bool isEditing() const noexcept { return editing_; }
    void setEditing(bool editing);
    virtual void setEditingAnimated(bool editing, bool animated);
    // The bar button that toggles editing, animated: "Edit", or the done-style "Done" while
    // editing (made on first use).
    UIBarButtonItem* editButtonItem();
    // Runtime method: the edit button's action.
    void toggleEditing(NSObject* sender);

    // The responder chain: the view's superview, else the parent, else the presenter.
    UIResponder* nextResponder() const override;
    UIWindow* firstResponderWindow() const override;

    // Inside the interface layer: containment links that navigation controllers set.
    void setParent(UIViewController* parent);
    void setMovingToParent(bool on) { movingToParent_ = on; }
    void setMovingFromParent(bool on) { movingFromParent_ = on; }

    UIViewController() = default;
    ~UIViewController() override;

protected:
    // The children whose appearance follows this controller's (all children shown in its
    // view by default).
    virtual std::vector<rt::Ref<UIViewController>> appearanceChildren();
    // The children list itself, for containers that keep their children in order.
    std::vector<rt::Ref<UIViewController>>& mutableChildViewControllers() noexcept { return children_; }

private:
    UIViewController* rootAncestor();
    void dismissPresented(UIViewController* presented, bool animated, std::function<void()> completion);

    // The view
    rt::Ref<UIView> view_;
    bool loadingView_ = false;
    std::string nibName_;

    // Appearance
    Appearance appearance_ = Appearance::Disappeared;
    bool appearanceAnimated_ = false;
    bool beingPresented_ = false, beingDismissed_ = false, movingToParent_ = false, movingFromParent_ = false;

    // Containment and presentation
    rt::Weak<UIViewController> parent_;
    std::vector<rt::Ref<UIViewController>> children_;
    rt::Ref<UIViewController> presented_;
    rt::Weak<UIViewController> presenting_;
    rt::Weak<UIView> hiddenViewSuperview_;
    size_t hiddenViewIndex_ = 0;
    bool hiddenByPresentation_ = false;
    UIModalTransitionStyle transitionStyle_ = UIModalTransitionStyleCoverVertical;
    UIModalPresentationStyle presentationStyle_ = UIModalPresentationFullScreen;

    // Records
    std::string title_;
    rt::Ref<UINavigationItem> navigationItem_;
    bool editing_ = false;
    rt::Ref<UIBarButtonItem> editButtonItem_;
    bool hidesBottomBarWhenPushed_ = false;
};
