/*
 * Shows the application's description as a white scrolling page of localised paragraphs under a
 * modal bar titled Описание with a done action. The done action only tells the weakly held
 * delegate, which decides what becomes of the screen.
 */
#include "screens/account/IntroViewController.h"

#include "core/playback/ScreenServices.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScrollView.h"
#include "screens/account/ModalBar.h"

namespace {

const rt::Sel<void(NSObject*)> doneButtonTappedSel("doneButtonTapped:");

// The description page, paragraph by paragraph.
constexpr const char* kParagraphs[] = {
    "Тунорин играет вашу музыку ВКонтакте.",
    "Звёздочка у песни сохраняет её в телефоне: сохранённые песни играют и без интернета.",
    "Во вкладке друзей слушайте, что слушают друзья, и добавляйте их песни к себе.",
    "Проведите по обложке в плеере, чтобы перейти к следующей песне, и вниз, чтобы закрыть плеер.",
};

}  // namespace

TN_DEFINE_CLASS(IntroViewController) {
    b.method<&IntroViewController::doneButtonTapped>(doneButtonTappedSel);
}

IntroViewController::~IntroViewController() { delegate_ = nullptr; }

IntroViewController* IntroViewController::initWithDelegate(NSObject* delegate) {
    initWithNibNameBundle("IntroViewController", nullptr);
    delegate_ = delegate;
    return this;
}

void IntroViewController::loadView() {
    rt::Ref<UIScrollView> page = UIView::make<UIScrollView>(CGRectMake(0, 0, 320, 416));
    page->setBackgroundColor(UIColor::whiteColor());
    // Each paragraph gets a 288 by 60 label 72 points below the last: the four labels start at y
    // 16, 88, 160 and 232, and the content is 304 points tall inside the 416-point page.
    CGFloat y = 16;
    for (const char* paragraph : kParagraphs) {
        rt::Ref<UILabel> label = UIView::make<UILabel>(CGRectMake(16, y, 288, 60));
        // Zero allows any number of lines, within the label's 60-point height.
        label->setNumberOfLines(0);
        label->setFont(UIFont::systemFontOfSize(15).get());
        label->setText(NSLocalizedString(paragraph, "")->utf8());
        page->addSubview(label.get());
        y += 72;
    }
    page->setContentSize(CGSizeMake(320, y));
    setView(page.get());
}

void IntroViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    ModalBar::setUp(this, "Описание", this, doneButtonTappedSel);
    // The title text turns white only when the screen sits in a navigation controller.
    if (UINavigationController* navigation = navigationController())
        navigation->navigationBar()->setTitleTextAttributes(
            NSDictionary::with({{UITextAttributeTextColor, UIColor::whiteColor()}}).get());
}

void IntroViewController::doneButtonTapped(NSObject*) {
    // The delegate is locked for the call and told introViewControllerDidFinished with this
    // screen.
    rt::send(delegate_.lock(), IntroViewControllerDelegate::introViewControllerDidFinished, this);
}
