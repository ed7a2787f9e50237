// The view a bar shows for a bar button item without a custom view: the item's image or title
// (a drawn glyph for the system items that have one), dimmed while pressed, sending the item's
// action when a touch ends inside it. Navigation bars and toolbars make them; the item is
// retained (the bar keeps its items anyway). Inside the interface layer; main thread only.
#pragma once

#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIControl.h"

class UINavigationButton : public UIControl {
    TN_DECLARE_CLASS(UINavigationButton, UIControl)
public:
    // A button of the item's natural size: `height` high, its content plus padding wide.
    static rt::Ref<UINavigationButton> forItem(UIBarButtonItem* item, CGFloat height);
    // Refused: a bar makes its buttons from its items, which are not archived.
    UINavigationButton* initWithCoder(NSCoder* coder) override;

    UIBarButtonItem* item() const noexcept { return item_.get(); }
    // Read out as its item: the item's name, else its title.
    std::string accessibilityLabel() const override {
        std::string set = UIView::accessibilityLabel();
        return set.empty() && item_ ? item_->accessibilityLabel() : set;
    }
    bool isAccessibilityElement() const override { return true; }

    // Runtime method: the touch-up-inside action.
    void itemTapped(NSObject* sender);

    UINavigationButton() = default;
    ~UINavigationButton() override;

protected:
    void stateDidChange() override;

private:
    rt::Ref<UIBarButtonItem> item_;
    rt::Ref<UIView> content_;
};
