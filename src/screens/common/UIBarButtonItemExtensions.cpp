/*
 * Builds bar button items whose custom view is a plain holder view wrapping a custom button. The
 * image item sizes its button from the normal image. StarBarButtonItem shows the star images on a
 * button that stays disabled and swaps them in setSelected, while holding the button and images
 * only weakly.
 */
#include "screens/common/UIBarButtonItemExtensions.h"

#include "platform/runtime/Runtime.h"
#include "platform/graphics/UIImage.h"

namespace {

// The item's custom view: a plain view of the button's frame holding the button.
rt::Ref<UIView> holderOf(UIButton* button) {
    rt::Ref<UIView> holder = UIView::make(button->frame());
    holder->addSubview(button);
    return holder;
}

}  // namespace

rt::Ref<UIBarButtonItem> UIBarButtonItemExtensions::itemWithImageSelectedImageTargetAction(UIImage* image,
                                                                                           UIImage* selectedImage,
                                                                                           NSObject* target,
                                                                                           rt::SEL action) {
    rt::Ref<UIButton> button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setBackgroundImageForState(image, UIControlStateNormal);
    button->setBackgroundImageForState(selectedImage, UIControlStateSelected);
    // A null image gives a zero-sized button and holder.
    const CGSize size = image ? image->size() : CGSizeZero;
    button->setFrame(CGRectMake(0, 0, size.width, size.height));
    button->addTargetActionForControlEvents(target, action, UIControlEventTouchDown);
    rt::Ref<UIBarButtonItem> item = UIBarButtonItem::alloc();
    // The holder, as the item's custom view, keeps the button alive after the local reference
    // goes.
    item->initWithCustomView(holderOf(button.get()).get());
    return item;
}

TN_DEFINE_CLASS(StarBarButtonItem) {}

StarBarButtonItem* StarBarButtonItem::initWithTargetAction(NSObject* target, rt::SEL action) {
    rt::Ref<UIButton> button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setContentMode(UIViewContentModeCenter);
    button->setEnabled(false);
    rt::Ref<UIImage> selected = UIImage::imageNamed("star_active");
    rt::Ref<UIImage> normal = UIImage::imageNamed("star");
    selectedImage_ = selected;
    defaultImage_ = normal;
    // The image goes to the disabled state only, the state this button is always in. setSelected
    // swaps the image for that same state.
    button->setImageForState(normal.get(), UIControlStateDisabled);
    const CGSize size = normal ? normal->size() : CGSizeZero;
    // The button is twice the star's size each way, so a 20 x 20 star gives a 40 x 40 button.
    button->setFrame(CGRectMake(0, 0, size.width * 2, size.height * 2));
    button->addTargetActionForControlEvents(target, action, UIControlEventTouchDown);
    button_ = button;
    // The base initialiser runs last, once the weak references are set, with the holder as the
    // custom view.
    UIBarButtonItem::initWithCustomView(holderOf(button.get()).get());
    return this;
}

void StarBarButtonItem::setSelected(bool selected) {
    rt::Ref<UIButton> button = button_.lock();
    // If the button is gone, setSelected does nothing.
    if (!button) return;
    button->setImageForState(selected ? selectedImage_.lock().get() : defaultImage_.lock().get(),
                             UIControlStateDisabled);
}
