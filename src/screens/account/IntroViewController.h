// The description of the application, shown once after the first sign-in (by the application
// delegate, inside a LightContentNVC) and on demand from settings. "Готово" tells the delegate
// (not retained), which dismisses the screen. Main thread only.
#pragma once

#include "platform/uikit/UIViewController.h"

class IntroViewController : public UIViewController {
    TN_DECLARE_CLASS(IntroViewController, UIViewController)
public:
    IntroViewController* initWithDelegate(NSObject* delegate);
    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotate() override { return false; }
    void doneButtonTapped(NSObject* sender);

    rt::Ref<NSObject> delegate() const { return delegate_.lock(); }
    void setDelegate(NSObject* delegate) { delegate_ = delegate; }

    IntroViewController() = default;
    ~IntroViewController() override;

private:
    rt::Weak<NSObject> delegate_;
};
