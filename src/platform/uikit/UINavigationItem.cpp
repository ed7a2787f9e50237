/*
 * Holds what a bar shows for one controller. The title, title view, left and right item, and
 * hidesBackButton setters store the value, then tell the bar linked through setBar via
 * itemDidChange. The back item and prompt setters tell no one. The link is weak, so an item never
 * keeps its bar alive.
 */
#include "platform/uikit/UINavigationItem.h"

#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UINavigationBar.h"

TN_DEFINE_CLASS(UINavigationItem) {}

UINavigationItem::~UINavigationItem() = default;

UINavigationItem* UINavigationItem::initWithTitle(const std::string& title) {
    title_ = title;
    return this;
}

void UINavigationItem::changed() {
    // Does nothing when no bar is linked or the linked bar is gone.
    if (rt::Ref<UINavigationBar> bar = bar_.lock()) bar->itemDidChange(this);
}

void UINavigationItem::setTitle(const std::string& title) {
    title_ = title;
    changed();
}

void UINavigationItem::setTitleView(UIView* view) {
    titleView_ = view;
    changed();
}

void UINavigationItem::setLeftBarButtonItem(UIBarButtonItem* item) {
    left_ = item;
    changed();
}

void UINavigationItem::setRightBarButtonItem(UIBarButtonItem* item) {
    right_ = item;
    changed();
}

void UINavigationItem::setHidesBackButton(bool hides) {
    hidesBackButton_ = hides;
    changed();
}

void UINavigationItem::setBar(UINavigationBar* bar) { bar_ = bar; }
