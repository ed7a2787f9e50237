/*
 * Swaps method implementations on the platform's navigation controller and navigation bar classes
 * once per process: at load time through the hook, and again without effect from any explicit
 * install call. It also adds two helpers that manage a tagged background image view inside a bar.
 * The bar's replaced drawing keeps the previous implementation so that it can fall back to it.
 */
#include "screens/tabs/NavigationCategories.h"

#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIViewController.h"

#include <mutex>

namespace navigation_categories {

namespace {

// UINavigationController(Rotation_IOS6)
bool neverRotates(NSObject*, rt::SEL) { return false; }
NSUInteger portraitOnly(NSObject*, rt::SEL) { return UIInterfaceOrientationMaskPortrait; }
UIInterfaceOrientation presentsPortrait(NSObject*, rt::SEL) { return UIInterfaceOrientationPortrait; }

// UINavigationBar(Extensions): the bar's own drawing gives way to the image; without the image
// the bar keeps its own look rather than showing nothing.
using DrawRect = void (*)(NSObject*, rt::SEL, CGRect);
// Filled by install with the implementation that replaceMethod returns, so the fallback calls the
// bar's earlier drawing.
DrawRect platformDrawRect = nullptr;

void drawTopBar(NSObject* self, rt::SEL sel, CGRect rect) {
    auto* bar = static_cast<UINavigationBar*>(self);
    rt::Ref<UIImage> image = UIImage::imageNamed("top_bar.png");
    if (!image) {
        if (platformDrawRect) platformDrawRect(self, sel, rect);
        return;
    }
    // Draws over the bar's full bounds rather than the rect passed in, and looks the image up
    // again on every draw.
    image->drawInRect(CGRectMake(0, 0, bar->bounds().size.width, bar->bounds().size.height));
}

}  // namespace

void install() {
    static std::once_flag once;
    // call_once makes the load hook and TunorinTabsViewController::init share one installation. A
    // second swap would store drawTopBar itself as the fallback.
    std::call_once(once, [] {
        rt::Class* nav = UINavigationController::staticClass();
        nav->replaceMethod(UIViewControllerSel::shouldAutorotate, reinterpret_cast<rt::IMP>(&neverRotates),
                           UIViewControllerSel::shouldAutorotate.types());
        nav->replaceMethod(UIViewControllerSel::supportedInterfaceOrientations, reinterpret_cast<rt::IMP>(&portraitOnly),
                           UIViewControllerSel::supportedInterfaceOrientations.types());
        nav->replaceMethod(UIViewControllerSel::preferredInterfaceOrientationForPresentation,
                           reinterpret_cast<rt::IMP>(&presentsPortrait),
                           UIViewControllerSel::preferredInterfaceOrientationForPresentation.types());
        rt::IMP old = UINavigationBar::staticClass()->replaceMethod(
            UIViewSel::drawRect, reinterpret_cast<rt::IMP>(&drawTopBar), UIViewSel::drawRect.types());
        platformDrawRect = reinterpret_cast<DrawRect>(old);
    });
}

// Every bar and navigation controller of the process, from the start of the run.
static const rt::LoadHook hook(100, "navigation_categories", &install);

}  // namespace navigation_categories

namespace UINavigationBar_UIImageView {

// Each call adds another image view, and nothing removes an earlier one with the same tag. A null
// bar or a null image does nothing.
void setBackgroundImageWithTag(UINavigationBar* bar, UIImage* image, NSInteger tag) {
    if (!bar || !image) return;
    rt::Ref<UIImageView> background = UIImageView::make<UIImageView>(
        CGRectMake(0, 0, bar->bounds().size.width, bar->bounds().size.height));
    background->setImage(image);
    background->setTag(tag);
    bar->addSubview(background.get());
    bar->sendSubviewToBack(background.get());
}

void resetBackground(UINavigationBar* bar, NSInteger tag) {
    if (!bar) return;
    // Does nothing when no subview has the tag.
    if (UIView* background = bar->viewWithTag(tag)) bar->sendSubviewToBack(background);
}

}  // namespace UINavigationBar_UIImageView
