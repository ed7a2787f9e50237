// A button of a navigation bar (or toolbar): a title, an image, a system item (Done, Cancel…)
// or a custom view, with a target and an action sent through the application when it is
// tapped. The bar shows it; an item holds no view of its own unless it has a custom view.
// Main thread. The target is not retained (as the platform's), the custom view is.
#pragma once

#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIView.h"
#include "platform/runtime/Selector.h"
#include "platform/uikit/UIKitTypes.h"

#include <string>

class UIImage;
class UIView;

class UIBarButtonItem : public NSObject {
    TN_DECLARE_CLASS(UIBarButtonItem, NSObject)
public:
    // Making (answers the receiver, borrowed; see UIView)
    UIBarButtonItem* init();
    UIBarButtonItem* initWithTitleStyleTargetAction(const std::string& title, UIBarButtonItemStyle style,
                                                     NSObject* target, rt::SEL action);
    UIBarButtonItem* initWithImageStyleTargetAction(UIImage* image, UIBarButtonItemStyle style, NSObject* target,
                                                     rt::SEL action);
    // The system items' titles are the platform's English words ("Done", "Cancel", "Edit"…).
    UIBarButtonItem* initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem systemItem, NSObject* target,
                                                              rt::SEL action);
    UIBarButtonItem* initWithCustomView(UIView* customView);

    // Values
    const std::string& title() const noexcept { return title_; }
    void setTitle(const std::string& title) { title_ = title; }
    UIImage* image() const noexcept { return image_.get(); }
    void setImage(UIImage* image);
    UIBarButtonItemStyle style() const noexcept { return style_; }
    void setStyle(UIBarButtonItemStyle style) { style_ = style; }
    bool isSystemItem() const noexcept { return isSystemItem_; }
    UIBarButtonSystemItem systemItem() const noexcept { return systemItem_; }
    UIView* customView() const noexcept { return customView_.get(); }
    void setCustomView(UIView* view);
    bool isEnabled() const noexcept { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    NSInteger tag() const noexcept { return tag_; }
    void setTag(NSInteger tag) { tag_ = tag; }
    CGFloat width() const noexcept { return width_; }
    void setWidth(CGFloat width) { width_ = width; }
    // The name the item is read out by: the one set, else its title. The bar's view of the item
    // answers it, so the item is found by it.
    std::string accessibilityLabel() const { return accessibilityLabel_.empty() ? title_ : accessibilityLabel_; }
    void setAccessibilityLabel(const std::string& label) { accessibilityLabel_ = label; }

    // Target and action
    NSObject* target() const;
    void setTarget(NSObject* target);
    rt::SEL action() const noexcept { return action_; }
    void setAction(rt::SEL action) { action_ = action; }
    // What a tap does: the action to the target (up the responder chain when there is none),
    // with the item as sender. Nothing while disabled; false when nobody got it.
    bool sendAction();

    UIBarButtonItem() = default;
    ~UIBarButtonItem() override;

private:
    std::string title_, accessibilityLabel_;
    rt::Ref<UIImage> image_;
    rt::Ref<UIView> customView_;
    UIBarButtonItemStyle style_ = UIBarButtonItemStylePlain;
    UIBarButtonSystemItem systemItem_ = UIBarButtonSystemItemDone;
    bool isSystemItem_ = false;
    bool enabled_ = true;
    NSInteger tag_ = 0;
    CGFloat width_ = 0;
    rt::Weak<NSObject> target_;
    rt::SEL action_ = nullptr;
};
