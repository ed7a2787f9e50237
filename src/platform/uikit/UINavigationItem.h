// What a navigation bar shows for one controller: a title (or a title view), bar button items
// on the left and right, and the back button that the next controller's bar shows. Every
// controller has one (navigationItem). Main thread; everything is retained.
#pragma once

#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIView.h"

#include <string>

class UIBarButtonItem;
class UINavigationBar;
class UIView;

class UINavigationItem : public NSObject {
    TN_DECLARE_CLASS(UINavigationItem, NSObject)
public:
    UINavigationItem* initWithTitle(const std::string& title);

    const std::string& title() const noexcept { return title_; }
    void setTitle(const std::string& title);
    UIView* titleView() const noexcept { return titleView_.get(); }
    void setTitleView(UIView* view);
    UIBarButtonItem* leftBarButtonItem() const noexcept { return left_.get(); }
    void setLeftBarButtonItem(UIBarButtonItem* item);
    void setLeftBarButtonItemAnimated(UIBarButtonItem* item, bool animated) { (void)animated; setLeftBarButtonItem(item); }
    UIBarButtonItem* rightBarButtonItem() const noexcept { return right_.get(); }
    void setRightBarButtonItem(UIBarButtonItem* item);
    void setRightBarButtonItemAnimated(UIBarButtonItem* item, bool animated) { (void)animated; setRightBarButtonItem(item); }
    UIBarButtonItem* backBarButtonItem() const noexcept { return back_.get(); }
    void setBackBarButtonItem(UIBarButtonItem* item) { back_ = item; }
    bool hidesBackButton() const noexcept { return hidesBackButton_; }
    void setHidesBackButton(bool hides);
    const std::string& prompt() const noexcept { return prompt_; }
    void setPrompt(const std::string& prompt) { prompt_ = prompt; }

    // Inside the interface layer: the bar that shows the item, told of every change.
    void setBar(UINavigationBar* bar);

    UINavigationItem() = default;
    ~UINavigationItem() override;

private:
    void changed();

    std::string title_, prompt_;
    rt::Ref<UIView> titleView_;
    rt::Ref<UIBarButtonItem> left_, right_, back_;
    bool hidesBackButton_ = false;
    rt::Weak<UINavigationBar> bar_;
};
