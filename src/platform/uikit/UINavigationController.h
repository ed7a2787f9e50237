// A stack of controllers with a navigation bar: the top controller's view fills the area under
// the bar (the whole view while the bar is hidden). Pushing slides the new view in from the
// right, popping slides the top one out to the right, each over 0.35 s on the program's clock
// (or at once without animation); the stack (viewControllers) changes at the call. Appearance
// calls reach the controllers only while the navigation controller's own view is shown, in the
// platform's order (UIViewController). The bar shows the top controller's navigation item. Every
// navigation controller is portrait only and never rotates.
//
// Main thread. The stack is retained (the stack is the childViewControllers); the delegate is not.
#pragma once

#include "platform/uikit/UIViewController.h"

class UINavigationBar;
class UINavigationController;

// The delegate's optional operations.
namespace UINavigationControllerDelegate {
extern const rt::Sel<void(UINavigationController*, UIViewController*, bool)> willShowViewControllerAnimated;
extern const rt::Sel<void(UINavigationController*, UIViewController*, bool)> didShowViewControllerAnimated;
rt::Protocol* protocol();
}  // namespace UINavigationControllerDelegate

class UINavigationController : public UIViewController {
    TN_DECLARE_CLASS(UINavigationController, UIViewController)
public:
    // Making (answers the receiver, borrowed; see UIView)
    UINavigationController* initWithNibNameBundle(const std::string& nibName, NSObject* bundle) override;
    UINavigationController* initWithRootViewController(UIViewController* root);

    // The stack
    void pushViewControllerAnimated(UIViewController* controller, bool animated);
    rt::Ref<UIViewController> popViewControllerAnimated(bool animated);
    std::vector<rt::Ref<UIViewController>> popToRootViewControllerAnimated(bool animated);
    std::vector<rt::Ref<UIViewController>> popToViewControllerAnimated(UIViewController* controller, bool animated);
    const std::vector<rt::Ref<UIViewController>>& viewControllers() const noexcept { return childViewControllers(); }
    void setViewControllersAnimated(const std::vector<rt::Ref<UIViewController>>& controllers, bool animated);
    UIViewController* topViewController() const;
    // What this controller presents, else the top controller.
    UIViewController* visibleViewController() const;

    // The bar
    UINavigationBar* navigationBar();
    bool isNavigationBarHidden() const noexcept { return barHidden_; }
    void setNavigationBarHidden(bool hidden) { setNavigationBarHiddenAnimated(hidden, false); }
    // Animated: the bar slides over UINavigationControllerHideShowBarDuration.
    void setNavigationBarHiddenAnimated(bool hidden, bool animated);

    // The delegate (not retained)
    NSObject* delegate() const;
    void setDelegate(NSObject* delegate);

    // Portrait only
    bool shouldAutorotate() override { return false; }
    NSUInteger supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() override {
        return UIInterfaceOrientationPortrait;
    }

    void loadView() override;
    void viewDidLoad() override;

    UINavigationController() = default;
    ~UINavigationController() override;

protected:
    std::vector<rt::Ref<UIViewController>> appearanceChildren() override;

private:
    CGRect contentFrame();
    void showTop(UIViewController* from, UIViewController* to, bool pushing, bool animated,
                 std::vector<rt::Ref<UIViewController>> leaving);
    void updateBar();
    bool isShown() const;

    rt::Ref<UINavigationBar> bar_;
    bool barHidden_ = false;
    rt::Weak<NSObject> delegate_;
};
