// Closures for alert views and action sheets (the UIAlertView(BlockLib) and
// UIActionSheet(BlockLib) categories): one handler per button, kept in the object's dynamic
// delegate's `handlers` under the button's index, and the closure properties linked to single
// delegate methods at load (willShowBlock, didShowBlock, willDismissBlock, didDismissBlock and,
// for alerts, shouldEnableFirstOtherButtonBlock).
//
// On a tap the real delegate hears alertView:clickedButtonAtIndex: (actionSheet:...) first, then
// (alerts only) the closure implemented for that method, then the button's handler; a system
// cancel runs the cancel button's handler. The dismissal closures run after the real delegate's
// methods. Main thread only, as the objects are. An empty std::function stands for nil.
#pragma once

#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertView.h"

#include <functional>
#include <string>
#include <vector>

namespace BlockLib {

// --- Alert views

// Makes, fills and shows an alert (autoreleased; the platform keeps it while shown). Without a
// cancel title and other titles the one button is the localized "Dismiss"; the cancel button,
// when there is one, is index 0 and the others follow; the first other button's index is set
// under "firstOtherButton". The handler runs once, after dismissal, with the tapped index.
UIAlertView* showAlertViewWithTitleMessageCancelButtonTitleOtherButtonTitlesHandler(
    const std::string& title, const std::string& message, const std::string& cancelButtonTitle,
    const std::vector<std::string>& otherButtonTitles, std::function<void(UIAlertView*, NSInteger)> handler);
rt::Ref<UIAlertView> alertViewWithTitle(const std::string& title);
rt::Ref<UIAlertView> alertViewWithTitleMessage(const std::string& title, const std::string& message);
// The platform's initialiser with the alert's own dynamic delegate as delegate and no buttons.
UIAlertView* initWithTitleMessage(UIAlertView* alert, const std::string& title, const std::string& message);

// Buttons and their handlers. An empty title fails the assertion "A button without a title cannot
// be added to the alert view."; an empty cancel title becomes the localized "Cancel".
NSInteger addButtonWithTitleHandler(UIAlertView* alert, const std::string& title, std::function<void()> handler);
NSInteger setCancelButtonWithTitleHandler(UIAlertView* alert, const std::string& title, std::function<void()> handler);
void setHandlerForButtonAtIndex(UIAlertView* alert, std::function<void()> handler, NSInteger index);
rt::Block* handlerForButtonAtIndex(UIAlertView* alert, NSInteger index);
// The handler of the cancel button; setting one on an alert without a cancel button adds a
// "Cancel" button.
rt::Block* cancelBlock(UIAlertView* alert);
void setCancelBlock(UIAlertView* alert, std::function<void()> handler);

// Linked closure properties (runtime accessors "willShowBlock", "setWillShowBlock:"...).
void setWillShowBlock(UIAlertView* alert, std::function<void(UIAlertView*)> block);
void setDidShowBlock(UIAlertView* alert, std::function<void(UIAlertView*)> block);
void setWillDismissBlock(UIAlertView* alert, std::function<void(UIAlertView*, NSInteger)> block);
void setDidDismissBlock(UIAlertView* alert, std::function<void(UIAlertView*, NSInteger)> block);
void setShouldEnableFirstOtherButtonBlock(UIAlertView* alert, std::function<bool(UIAlertView*)> block);
rt::Block* willShowBlock(UIAlertView* alert);
rt::Block* didShowBlock(UIAlertView* alert);
rt::Block* willDismissBlock(UIAlertView* alert);
rt::Block* didDismissBlock(UIAlertView* alert);
rt::Block* shouldEnableFirstOtherButtonBlock(UIAlertView* alert);

// --- Action sheets

rt::Ref<UIActionSheet> actionSheetWithTitle(const std::string& title);
// The platform's initialiser with the sheet's own dynamic delegate and no buttons.
UIActionSheet* initWithTitle(UIActionSheet* sheet, const std::string& title);

// An empty title fails the assertion "A button without a title cannot be added to an action sheet.".
NSInteger addButtonWithTitleHandler(UIActionSheet* sheet, const std::string& title, std::function<void()> handler);
NSInteger setDestructiveButtonWithTitleHandler(UIActionSheet* sheet, const std::string& title,
                                               std::function<void()> handler);
// On a phone an empty title becomes the localized "Cancel"; on other idioms it adds no button.
NSInteger setCancelButtonWithTitleHandler(UIActionSheet* sheet, const std::string& title, std::function<void()> handler);
void setHandlerForButtonAtIndex(UIActionSheet* sheet, std::function<void()> handler, NSInteger index);
rt::Block* handlerForButtonAtIndex(UIActionSheet* sheet, NSInteger index);
// The handler under the cancel index (-1 without a cancel button); setting adds no button.
rt::Block* cancelBlock(UIActionSheet* sheet);
void setCancelBlock(UIActionSheet* sheet, std::function<void()> handler);

void setWillShowBlock(UIActionSheet* sheet, std::function<void(UIActionSheet*)> block);
void setDidShowBlock(UIActionSheet* sheet, std::function<void(UIActionSheet*)> block);
void setWillDismissBlock(UIActionSheet* sheet, std::function<void(UIActionSheet*, NSInteger)> block);
void setDidDismissBlock(UIActionSheet* sheet, std::function<void(UIActionSheet*, NSInteger)> block);
rt::Block* willShowBlock(UIActionSheet* sheet);
rt::Block* didShowBlock(UIActionSheet* sheet);
rt::Block* willDismissBlock(UIActionSheet* sheet);
rt::Block* didDismissBlock(UIActionSheet* sheet);

}  // namespace BlockLib
