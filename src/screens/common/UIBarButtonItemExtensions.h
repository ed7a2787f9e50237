// Bar button items made from images (the UIBarButtonItem(Extensions) category) and the star item
// of the interface files. Main thread.
#pragma once

#include "platform/runtime/Selector.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"

namespace UIBarButtonItemExtensions {

// An item whose custom view holds a custom-type button of the image's size, the image as its
// background in the normal state and `selectedImage` in the selected state; the action fires
// when the finger goes down (touch-down), not when it is lifted.
rt::Ref<UIBarButtonItem> itemWithImageSelectedImageTargetAction(UIImage* image, UIImage* selectedImage,
                                                                NSObject* target, rt::SEL action);

}  // namespace UIBarButtonItemExtensions

// The star of the interface files: shows "star" or, selected, "star_active". Its button stays
// disabled, so the item only displays the star and never sends its action. The screens make
// none; the item keeps its button and images without retaining them (the custom view holds the
// button, the named-image cache the images).
class StarBarButtonItem : public UIBarButtonItem {
    TN_DECLARE_CLASS(StarBarButtonItem, UIBarButtonItem)
public:
    StarBarButtonItem* initWithTargetAction(NSObject* target, rt::SEL action);
    void setSelected(bool selected);

    rt::Ref<UIButton> button() const { return button_.lock(); }
    rt::Ref<UIImage> selectedImage() const { return selectedImage_.lock(); }
    rt::Ref<UIImage> defaultImage() const { return defaultImage_.lock(); }
    void setButton(UIButton* button) { button_ = button; }
    void setSelectedImage(UIImage* image) { selectedImage_ = image; }
    void setDefaultImage(UIImage* image) { defaultImage_ = image; }

private:
    rt::Weak<UIButton> button_;
    rt::Weak<UIImage> selectedImage_;
    rt::Weak<UIImage> defaultImage_;
};
