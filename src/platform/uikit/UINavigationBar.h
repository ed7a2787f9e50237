// The bar at the top of a navigation controller: 44 points high, showing its top item's title
// (or title view) in the middle (white, bold 20 points, unless the title text attributes say
// otherwise), the item's left and right bar buttons (or a back button naming
// the previous item) at the sides, over a background drawn by drawRect: (a background image for
// the default metrics when one is set, else the bar style's colour). Bar buttons without a
// custom view show their title; tapping one sends its action. Main thread; items are retained.
#pragma once

#include "platform/foundation/NSDictionary.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIView.h"

#include <functional>
#include <vector>

class UIBarButtonItem;
class UIImage;
class UILabel;
class UINavigationItem;

// Title text attribute keys: a UIColor and a UIFont.
inline constinit rt::StringConstant UITextAttributeTextColor{"UITextAttributeTextColor"};
inline constinit rt::StringConstant UITextAttributeFont{"UITextAttributeFont"};

class UINavigationBar : public UIView {
    TN_DECLARE_CLASS(UINavigationBar, UIView)
public:
    // Look
    UIBarStyle barStyle() const noexcept { return barStyle_; }
    void setBarStyle(UIBarStyle style);
    UIColor* tintColor() const noexcept { return tintColor_.get(); }
    void setTintColor(UIColor* color);
    bool isTranslucent() const noexcept { return translucent_; }
    void setTranslucent(bool on) { translucent_ = on; }
    // A runtime method too ("setBackgroundImage:forBarMetrics:"), which callers ask for.
    void setBackgroundImageForBarMetrics(UIImage* image, UIBarMetrics metrics);
    UIImage* backgroundImageForBarMetrics(UIBarMetrics metrics) const;
    // The title's colour and font (UITextAttributeTextColor, UITextAttributeFont); other keys
    // are kept and not drawn. A runtime method too ("setTitleTextAttributes:").
    NSDictionary* titleTextAttributes() const noexcept { return titleTextAttributes_.get(); }
    void setTitleTextAttributes(NSDictionary* attributes);

    // Items: the last is shown.
    const std::vector<rt::Ref<UINavigationItem>>& items() const noexcept { return items_; }
    void setItemsAnimated(std::vector<rt::Ref<UINavigationItem>> items, bool animated);
    void pushNavigationItemAnimated(UINavigationItem* item, bool animated);
    rt::Ref<UINavigationItem> popNavigationItemAnimated(bool animated);
    UINavigationItem* topItem() const;
    UINavigationItem* backItem() const;

    // The views shown for the top item (null when there is none)
    UIView* titleView() const noexcept { return titleView_.get(); }
    UIView* leftButtonView() const noexcept { return leftView_.get(); }
    UIView* rightButtonView() const noexcept { return rightView_.get(); }

    void drawRect(CGRect rect) override;
    CGSize sizeThatFits(CGSize size) override;
    void layoutSubviews() override;

    // Inside the interface layer: what the back button does (the navigation controller pops),
    // and the runtime method behind it.
    void setBackAction(std::function<void()> action) { backAction_ = std::move(action); }
    void backButtonTapped(NSObject* sender);
    // An item changed: show it again.
    void itemDidChange(UINavigationItem* item);

    UINavigationBar() = default;
    ~UINavigationBar() override;

protected:
    // The set-up of every initialiser (see UIView).
    void commonInit() override;

private:
    void rebuild();
    rt::Ref<UIView> viewForItem(UIBarButtonItem* item);

    std::vector<rt::Ref<UINavigationItem>> items_;
    UIBarStyle barStyle_ = UIBarStyleDefault;
    rt::Ref<UIColor> tintColor_;
    bool translucent_ = false;
    rt::Ref<UIImage> backgroundImage_;
    rt::Ref<NSDictionary> titleTextAttributes_;
    rt::Ref<UIBarButtonItem> backItem_;
    rt::Ref<UIView> titleView_, leftView_, rightView_;
    std::function<void()> backAction_;
};
