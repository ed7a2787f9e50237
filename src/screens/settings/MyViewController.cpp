/*
 * Builds a fixed 320 by 416 white page with an image, a title label and a page label.
 * initWithPageNumber stores the zero-based page number. viewDidLoad then shows it one-based, so
 * page 0 reads "Page 1".
 */
#include "screens/settings/MyViewController.h"

#include "platform/graphics/UIColor.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(MyViewController) {}
TN_DEFINE_CLASS(IntroStarsLegendController) {}

MyViewController::~MyViewController() = default;

MyViewController* MyViewController::initWithPageNumber(int page) {
    // Sets up through the nib initializer with the name "MyView". The view itself comes from
    // loadView below.
    initWithNibNameBundle("MyView", nullptr);
    pageNumber_ = page;
    return this;
}

void MyViewController::loadView() {
    rt::Ref<UIView> root = UIView::make<UIView>(CGRectMake(0, 0, 320, 416));
    root->setBackgroundColor(UIColor::whiteColor());
    numberImage_ = UIView::make<UIImageView>(CGRectMake(110, 60, 100, 100));
    numberTitle_ = UIView::make<UILabel>(CGRectMake(20, 180, 280, 30));
    pageNumberLabel_ = UIView::make<UILabel>(CGRectMake(20, 220, 280, 30));
    root->addSubview(numberImage_.get());
    root->addSubview(numberTitle_.get());
    root->addSubview(pageNumberLabel_.get());
    setView(root.get());
}

void MyViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // Adds one for display, so pageNumber_ 2 shows "Page 3".
    pageNumberLabel_->setText("Page " + std::to_string(pageNumber_ + 1));
}
