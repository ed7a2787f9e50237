// One numbered page ("Page 1" for page 0). No screen of the program makes one; it is here for
// callers outside the screens' flow. Main thread only.
#pragma once

#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIViewController.h"

class MyViewController : public UIViewController {
    TN_DECLARE_CLASS(MyViewController, UIViewController)
public:
    MyViewController* initWithPageNumber(int page);
    void loadView() override;
    void viewDidLoad() override;

    int pageNumber() const noexcept { return pageNumber_; }
    UILabel* pageNumberLabel() const noexcept { return pageNumberLabel_.get(); }
    UILabel* numberTitle() const noexcept { return numberTitle_.get(); }
    UIImageView* numberImage() const noexcept { return numberImage_.get(); }

    MyViewController() = default;
    ~MyViewController() override;

private:
    int pageNumber_ = 0;
    rt::Ref<UILabel> pageNumberLabel_;
    rt::Ref<UILabel> numberTitle_;
    rt::Ref<UIImageView> numberImage_;
};

// An empty screen. No screen of the program makes one.
class IntroStarsLegendController : public UIViewController {
    TN_DECLARE_CLASS(IntroStarsLegendController, UIViewController)
public:
    IntroStarsLegendController() = default;
};
