/*
 * Implements the bar button item. Each initializer fills the fields it is given and answers the
 * receiver. The system-item initializer also takes its title and style from the item, while the
 * custom-view initializer sets only the view. sendAction reads the weak target when called and
 * passes it to the shared application's sendActionToFromForEvent with the item as sender and no
 * event, so delivery follows the application's rules.
 */
#include "platform/uikit/UIBarButtonItem.h"

#include "platform/graphics/UIImage.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIView.h"

TN_DEFINE_CLASS(UIBarButtonItem) {}

namespace {

// The two space items fall through to the empty string, so they have no title, and their
// accessibilityLabel is also empty unless one is set.
const char* systemItemTitle(UIBarButtonSystemItem item) {
    switch (item) {
        case UIBarButtonSystemItemDone: return "Done";
        case UIBarButtonSystemItemCancel: return "Cancel";
        case UIBarButtonSystemItemEdit: return "Edit";
        case UIBarButtonSystemItemSave: return "Save";
        case UIBarButtonSystemItemAdd: return "+";
        case UIBarButtonSystemItemCompose: return "Compose";
        case UIBarButtonSystemItemReply: return "Reply";
        case UIBarButtonSystemItemAction: return "Action";
        case UIBarButtonSystemItemOrganize: return "Organize";
        case UIBarButtonSystemItemBookmarks: return "Bookmarks";
        case UIBarButtonSystemItemSearch: return "Search";
        case UIBarButtonSystemItemRefresh: return "Refresh";
        case UIBarButtonSystemItemStop: return "Stop";
        case UIBarButtonSystemItemCamera: return "Camera";
        case UIBarButtonSystemItemTrash: return "Trash";
        case UIBarButtonSystemItemPlay: return "Play";
        case UIBarButtonSystemItemPause: return "Pause";
        case UIBarButtonSystemItemRewind: return "Rewind";
        case UIBarButtonSystemItemFastForward: return "Fast Forward";
        case UIBarButtonSystemItemUndo: return "Undo";
        case UIBarButtonSystemItemRedo: return "Redo";
        case UIBarButtonSystemItemPageCurl: return "Page Curl";
        case UIBarButtonSystemItemFlexibleSpace:
        case UIBarButtonSystemItemFixedSpace: break;
    }
    return "";
}

}  // namespace

UIBarButtonItem::~UIBarButtonItem() = default;

UIBarButtonItem* UIBarButtonItem::init() { return this; }

UIBarButtonItem* UIBarButtonItem::initWithTitleStyleTargetAction(const std::string& title, UIBarButtonItemStyle style,
                                                                  NSObject* target, rt::SEL action) {
    title_ = title;
    style_ = style;
    target_ = target;
    action_ = action;
    return this;
}

UIBarButtonItem* UIBarButtonItem::initWithImageStyleTargetAction(UIImage* image, UIBarButtonItemStyle style,
                                                                  NSObject* target, rt::SEL action) {
    image_ = image;
    style_ = style;
    target_ = target;
    action_ = action;
    return this;
}

UIBarButtonItem* UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem systemItem,
                                                                           NSObject* target, rt::SEL action) {
    // Only this initializer marks the item as a system item; the others leave isSystemItem_ false
    // and systemItem_ at its default.
    isSystemItem_ = true;
    systemItem_ = systemItem;
    title_ = systemItemTitle(systemItem);
    // Only Done gets the Done style; every other system item, Cancel included, is bordered.
    style_ = systemItem == UIBarButtonSystemItemDone ? UIBarButtonItemStyleDone : UIBarButtonItemStyleBordered;
    target_ = target;
    action_ = action;
    return this;
}

// The custom view is kept by a strong reference; target and action stay unset, so sendAction
// answers false until an action is given.
UIBarButtonItem* UIBarButtonItem::initWithCustomView(UIView* customView) {
    customView_ = customView;
    return this;
}

void UIBarButtonItem::setImage(UIImage* image) { image_ = image; }

void UIBarButtonItem::setCustomView(UIView* view) { customView_ = view; }

// The target is weak: lock answers null once it is gone, and the pointer returned is not kept
// alive by the item.
NSObject* UIBarButtonItem::target() const { return target_.lock().get(); }

void UIBarButtonItem::setTarget(NSObject* target) { target_ = target; }

bool UIBarButtonItem::sendAction() {
    // A disabled item or one without an action sends nothing and reports false.
    if (!enabled_ || !action_) return false;
    // Holds the item so it lives through the dispatch even if the action drops the last other
    // reference to it.
    rt::Ref<UIBarButtonItem> self(this);
    // The locked reference keeps the target alive during the send; a null target (never set, or
    // released) makes the application look for a receiver up the responder chain.
    rt::Ref<NSObject> target = target_.lock();
    return UIApplication::sharedApplication()->sendActionToFromForEvent(action_, target.get(), this, nullptr);
}
