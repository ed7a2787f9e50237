// A bar of button items, 44 points high: items left to right, flexible spaces sharing the room
// that is left, fixed spaces as wide as they say, custom views as they are; items without a
// custom view show as bar buttons that send their actions (the system refresh item as its
// circular arrow). The background is the bar style's colour, or the tint colour when one is set.
// Main thread; the items are retained.
#pragma once

#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIView.h"

#include <vector>

class UIToolbar : public UIView {
    TN_DECLARE_CLASS(UIToolbar, UIView)
public:
    // Items
    const std::vector<rt::Ref<UIBarButtonItem>>& items() const noexcept { return items_; }
    void setItems(std::vector<rt::Ref<UIBarButtonItem>> items);
    void setItemsAnimated(std::vector<rt::Ref<UIBarButtonItem>> items, bool animated);
    // The view standing for an item (null for spaces and items not on the bar).
    UIView* viewForItem(const UIBarButtonItem* item) const;

    // Look
    UIBarStyle barStyle() const noexcept { return barStyle_; }
    void setBarStyle(UIBarStyle style);
    UIColor* tintColor() const noexcept { return tintColor_.get(); }
    void setTintColor(UIColor* color);
    bool isTranslucent() const noexcept { return translucent_; }
    void setTranslucent(bool on) { translucent_ = on; }

    CGSize sizeThatFits(CGSize size) override;
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;

    UIToolbar() = default;
    ~UIToolbar() override;

protected:
    // The set-up of every initialiser (see UIView).
    void commonInit() override;

private:
    std::vector<rt::Ref<UIBarButtonItem>> items_;
    // One slot per item: its view, null for a space.
    std::vector<rt::Ref<UIView>> views_;
    UIBarStyle barStyle_ = UIBarStyleDefault;
    rt::Ref<UIColor> tintColor_;
    bool translucent_ = false;
};
