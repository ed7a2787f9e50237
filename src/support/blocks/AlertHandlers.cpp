/*
 * Gives alert views and action sheets one closure per button by sending each object's delegate
 * calls through a dynamic delegate of its own. The two delegate classes receive the protocol
 * methods and pass them on to the real delegate and any linked closures through the DelegateCalls
 * helpers. After a tap or a system cancel, they run the handler stored under the button's index,
 * boxed as an NSNumber. The initialisers install that delegate, and each button function adds a
 * button and stores its handler under the index the platform returns. The closure properties are
 * reached by runtime selector and are linked to delegate methods in loadUIAlertView and
 * loadUIActionSheet.
 */
#include "support/blocks/AlertHandlers.h"

#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNumber.h"
#include "platform/uikit/UIDevice.h"
#include "support/blocks/DelegateCalls.h"
#include "support/blocks/ParameterCheck.h"

using namespace BlockLibDetail;

// The alert's stand-in delegate: the real delegate first, then the linked closure, then (for a
// tap or a system cancel) the button's handler.
class DynamicUIAlertViewDelegate : public DynamicDelegate {
    TN_DECLARE_CLASS(DynamicUIAlertViewDelegate, DynamicDelegate)
public:
    // Asks both the real delegate and the linked shouldEnableFirstOtherButtonBlock through
    // askBoth, which decides how the two answers combine. No button handler runs, because this is
    // a query rather than a tap.
    bool alertViewShouldEnableFirstOtherButton(UIAlertView* alert) {
        return askBoth(this, UIAlertViewDelegate::alertViewShouldEnableFirstOtherButton, alert);
    }
    // A system cancel skips the linked closures (tellRealDelegate, not tellBoth) and runs the
    // handler stored under the cancel button's index. With no cancel button that index is -1, so
    // only a handler stored under -1 would run.
    void alertViewCancel(UIAlertView* alert) {
        tellRealDelegate(this, UIAlertViewDelegate::alertViewCancel, alert);
        runHandler(this, NSNumber::numberWithInteger(alert->cancelButtonIndex()).get());
    }
    void willPresentAlertView(UIAlertView* alert) { tellBoth(this, UIAlertViewDelegate::willPresentAlertView, alert); }
    void didPresentAlertView(UIAlertView* alert) { tellBoth(this, UIAlertViewDelegate::didPresentAlertView, alert); }
    void alertViewWillDismissWithButtonIndex(UIAlertView* alert, NSInteger index) {
        tellBoth(this, UIAlertViewDelegate::alertViewWillDismissWithButtonIndex, alert, index);
    }
    void alertViewDidDismissWithButtonIndex(UIAlertView* alert, NSInteger index) {
        tellBoth(this, UIAlertViewDelegate::alertViewDidDismissWithButtonIndex, alert, index);
    }
    // The button's handler runs after both the real delegate and any linked closure. Its index is
    // boxed the same way as indexKey, so the lookup finds the key the handler was stored under.
    void alertViewClickedButtonAtIndex(UIAlertView* alert, NSInteger index) {
        tellBoth(this, UIAlertViewDelegate::alertViewClickedButtonAtIndex, alert, index);
        runHandler(this, NSNumber::numberWithInteger(index).get());
    }

    DynamicUIAlertViewDelegate() = default;
};

// Registers each of the seven members under its protocol selector, so the runtime sends the
// alert's delegate messages to them.
TN_DEFINE_CLASS(DynamicUIAlertViewDelegate) {
    using D = DynamicUIAlertViewDelegate;
    b.method<&D::alertViewShouldEnableFirstOtherButton>(UIAlertViewDelegate::alertViewShouldEnableFirstOtherButton);
    b.method<&D::alertViewCancel>(UIAlertViewDelegate::alertViewCancel);
    b.method<&D::willPresentAlertView>(UIAlertViewDelegate::willPresentAlertView);
    b.method<&D::didPresentAlertView>(UIAlertViewDelegate::didPresentAlertView);
    b.method<&D::alertViewWillDismissWithButtonIndex>(UIAlertViewDelegate::alertViewWillDismissWithButtonIndex);
    b.method<&D::alertViewDidDismissWithButtonIndex>(UIAlertViewDelegate::alertViewDidDismissWithButtonIndex);
    b.method<&D::alertViewClickedButtonAtIndex>(UIAlertViewDelegate::alertViewClickedButtonAtIndex);
}

// The sheet's stand-in delegate: a tap goes to the real delegate, then to the button's handler
// (no closure step); a system cancel runs the cancel handler.
class DynamicUIActionSheetDelegate : public DynamicDelegate {
    TN_DECLARE_CLASS(DynamicUIActionSheetDelegate, DynamicDelegate)
public:
    // Only the real delegate hears the tap, and loadUIActionSheet links no closure to this method.
    // The button's handler then runs under the tapped index.
    void actionSheetClickedButtonAtIndex(UIActionSheet* sheet, NSInteger index) {
        tellRealDelegate(this, UIActionSheetDelegate::actionSheetClickedButtonAtIndex, sheet, index);
        runHandler(this, NSNumber::numberWithInteger(index).get());
    }
    void willPresentActionSheet(UIActionSheet* sheet) { tellBoth(this, UIActionSheetDelegate::willPresentActionSheet, sheet); }
    void didPresentActionSheet(UIActionSheet* sheet) { tellBoth(this, UIActionSheetDelegate::didPresentActionSheet, sheet); }
    void actionSheetWillDismissWithButtonIndex(UIActionSheet* sheet, NSInteger index) {
        tellBoth(this, UIActionSheetDelegate::actionSheetWillDismissWithButtonIndex, sheet, index);
    }
    void actionSheetDidDismissWithButtonIndex(UIActionSheet* sheet, NSInteger index) {
        tellBoth(this, UIActionSheetDelegate::actionSheetDidDismissWithButtonIndex, sheet, index);
    }
    // Same order as a tap: the real delegate first, then the handler under cancelButtonIndex,
    // which is -1 when the sheet has no cancel button.
    void actionSheetCancel(UIActionSheet* sheet) {
        tellRealDelegate(this, UIActionSheetDelegate::actionSheetCancel, sheet);
        runHandler(this, NSNumber::numberWithInteger(sheet->cancelButtonIndex()).get());
    }

    DynamicUIActionSheetDelegate() = default;
};

TN_DEFINE_CLASS(DynamicUIActionSheetDelegate) {
    using D = DynamicUIActionSheetDelegate;
    b.method<&D::actionSheetClickedButtonAtIndex>(UIActionSheetDelegate::actionSheetClickedButtonAtIndex);
    b.method<&D::willPresentActionSheet>(UIActionSheetDelegate::willPresentActionSheet);
    b.method<&D::didPresentActionSheet>(UIActionSheetDelegate::didPresentActionSheet);
    b.method<&D::actionSheetWillDismissWithButtonIndex>(UIActionSheetDelegate::actionSheetWillDismissWithButtonIndex);
    b.method<&D::actionSheetDidDismissWithButtonIndex>(UIActionSheetDelegate::actionSheetDidDismissWithButtonIndex);
    b.method<&D::actionSheetCancel>(UIActionSheetDelegate::actionSheetCancel);
}

namespace {

// Both initialisers and every handler read or write reach the object's dynamic delegate through
// these two lookups, keyed by protocol. This is why handlers set after init land where the
// delegate class later reads them.
DynamicDelegate* alertDelegate(UIAlertView* alert) {
    return DynamicDelegate::dynamicDelegateForProtocol(alert, UIAlertViewDelegate::protocol());
}

DynamicDelegate* sheetDelegate(UIActionSheet* sheet) {
    return DynamicDelegate::dynamicDelegateForProtocol(sheet, UIActionSheetDelegate::protocol());
}

// Looks the key up in the main bundle's default table (table nullptr) and returns the result as
// UTF-8; it is used for the "Dismiss" and "Cancel" fallback titles.
std::string localizedButtonTitle(const char* key) {
    return NSBundle::mainBundle()
        ->localizedStringForKeyValueTable(NSString::with(key).get(), NSString::string().get(), nullptr)
        ->utf8();
}

// Handlers are keyed by the index boxed as an NSNumber. Stored and looked-up keys must be boxed
// the same way so that equal indexes match, -1 included.
rt::Ref<NSNumber> indexKey(NSInteger index) { return NSNumber::numberWithInteger(index); }

}  // namespace

namespace BlockLibDetail {

// Pairs each closure property with the delegate selector it stands for. The setters and getters
// below reach these five properties by name, so renaming one means changing both places.
void loadUIAlertView() {
    wireDelegateClass(UIAlertView::staticClass(), nullptr, UIAlertViewDelegate::protocol(),
                      {{"willShowBlock", "willPresentAlertView:"},
                       {"didShowBlock", "didPresentAlertView:"},
                       {"willDismissBlock", "alertView:willDismissWithButtonIndex:"},
                       {"didDismissBlock", "alertView:didDismissWithButtonIndex:"},
                       {"shouldEnableFirstOtherButtonBlock", "alertViewShouldEnableFirstOtherButton:"}});
}

// The same wiring for sheets, with four pairs, since a sheet has no first-other-button query.
void loadUIActionSheet() {
    wireDelegateClass(UIActionSheet::staticClass(), nullptr, UIActionSheetDelegate::protocol(),
                      {{"willShowBlock", "willPresentActionSheet:"},
                       {"didShowBlock", "didPresentActionSheet:"},
                       {"willDismissBlock", "actionSheet:willDismissWithButtonIndex:"},
                       {"didDismissBlock", "actionSheet:didDismissWithButtonIndex:"}});
}

}  // namespace BlockLibDetail

namespace BlockLib {

// --- Alert views

UIAlertView* showAlertViewWithTitleMessageCancelButtonTitleOtherButtonTitlesHandler(
    const std::string& title, const std::string& message, const std::string& cancelButtonTitle,
    const std::vector<std::string>& otherButtonTitles, std::function<void(UIAlertView*, NSInteger)> handler) {
    // Traces: cancel "No" with others {"Yes"} gives No at 0 as cancel and Yes at 1, recorded as
    // firstOtherButton. Cancel "" with others {"OK","Later"} gives no cancel button, OK at 0 and
    // Later at 1. Both empty gives a single localized "Dismiss" at 0 as cancel.
    rt::Ref<UIAlertView> alert = alertViewWithTitleMessage(title, message);
    std::string cancel = cancelButtonTitle;
    // The "Dismiss" fallback applies only when there are no other titles. An alert with other
    // buttons but no cancel title therefore gets no cancel button.
    if (cancel.empty() && otherButtonTitles.empty()) cancel = localizedButtonTitle("Dismiss");
    if (!cancel.empty()) alert->setCancelButtonIndex(alert->addButtonWithTitle(cancel));
    for (size_t i = 0; i < otherButtonTitles.size(); ++i) {
        NSInteger index = alert->addButtonWithTitle(otherButtonTitles[i]);
        // Only the first other title's index is recorded, through key-value coding on the alert.
        if (i == 0) NSKeyValueCoding::setValueForKey(alert.get(), indexKey(index).get(), "firstOtherButton");
    }
    // The handler becomes the didDismissBlock, so it runs after the alert has gone, with the
    // tapped index. An empty handler leaves that property untouched.
    if (handler) setDidDismissBlock(alert.get(), std::move(handler));
    alert->show();
    // The alert is shown before the return, and the caller gets an autoreleased pointer it need
    // not keep.
    return rt::autorelease(std::move(alert));
}

rt::Ref<UIAlertView> alertViewWithTitle(const std::string& title) { return alertViewWithTitleMessage(title, ""); }

rt::Ref<UIAlertView> alertViewWithTitleMessage(const std::string& title, const std::string& message) {
    // initWithTitleMessage looks up the dynamic delegate on the allocated, not yet initialised
    // object, so the alert starts life with it as delegate.
    rt::Ref<UIAlertView> alert = UIAlertView::alloc();
    initWithTitleMessage(alert.get(), title, message);
    return alert;
}

UIAlertView* initWithTitleMessage(UIAlertView* alert, const std::string& title, const std::string& message) {
    // With an empty cancel title and no other titles, the alert starts with no buttons; every
    // button comes from later calls.
    return alert->initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(title, message, alertDelegate(alert), "", {});
}

NSInteger addButtonWithTitleHandler(UIAlertView* alert, const std::string& title, std::function<void()> handler) {
    BL_ASSERT(!title.empty(), NSString::with("A button without a title cannot be added to the alert view.").get());
    NSInteger index = alert->addButtonWithTitle(title);
    // The handler is keyed by the index the platform returned, not by a count kept here.
    setHandlerForButtonAtIndex(alert, std::move(handler), index);
    return index;
}

NSInteger setCancelButtonWithTitleHandler(UIAlertView* alert, const std::string& title, std::function<void()> handler) {
    // Each call adds a new button. Calling it twice gives two buttons: the cancel index moves to
    // the second, and the first keeps its handler.
    NSInteger index = alert->addButtonWithTitle(title.empty() ? localizedButtonTitle("Cancel") : title);
    alert->setCancelButtonIndex(index);
    setHandlerForButtonAtIndex(alert, std::move(handler), index);
    return index;
}

void setHandlerForButtonAtIndex(UIAlertView* alert, std::function<void()> handler, NSInteger index) {
    // The index is not checked against the buttons present, so a handler can be stored before its
    // button exists, or under -1.
    setHandlerFor(alertDelegate(alert), blockOf(std::move(handler)).get(), indexKey(index).get());
}

rt::Block* handlerForButtonAtIndex(UIAlertView* alert, NSInteger index) {
    return handlerFor(alertDelegate(alert), indexKey(index).get());
}

// With no cancel button the platform reports -1, so this reads the handler stored under -1, if
// any.
rt::Block* cancelBlock(UIAlertView* alert) { return handlerForButtonAtIndex(alert, alert->cancelButtonIndex()); }

void setCancelBlock(UIAlertView* alert, std::function<void()> handler) {
    // Only a non-empty handler on an alert with no cancel button (-1) adds a button. That button
    // gets the localized "Cancel" title because the title passed is empty.
    if (handler && alert->cancelButtonIndex() == -1) {
        setCancelButtonWithTitleHandler(alert, "", std::move(handler));
        return;
    }
    // Otherwise the handler goes under the current cancel index. An empty handler on an alert
    // without a cancel button is stored under -1 and adds no button.
    setHandlerForButtonAtIndex(alert, std::move(handler), alert->cancelButtonIndex());
}

void setWillShowBlock(UIAlertView* alert, std::function<void(UIAlertView*)> block) {
    // These setter selectors must match the property names linked in loadUIAlertView; each
    // std::function is wrapped as a block first.
    setBlockProperty(alert, "setWillShowBlock:", blockOf(std::move(block)).get());
}
void setDidShowBlock(UIAlertView* alert, std::function<void(UIAlertView*)> block) {
    setBlockProperty(alert, "setDidShowBlock:", blockOf(std::move(block)).get());
}
void setWillDismissBlock(UIAlertView* alert, std::function<void(UIAlertView*, NSInteger)> block) {
    setBlockProperty(alert, "setWillDismissBlock:", blockOf(std::move(block)).get());
}
void setDidDismissBlock(UIAlertView* alert, std::function<void(UIAlertView*, NSInteger)> block) {
    setBlockProperty(alert, "setDidDismissBlock:", blockOf(std::move(block)).get());
}
void setShouldEnableFirstOtherButtonBlock(UIAlertView* alert, std::function<bool(UIAlertView*)> block) {
    setBlockProperty(alert, "setShouldEnableFirstOtherButtonBlock:", blockOf(std::move(block)).get());
}
rt::Block* willShowBlock(UIAlertView* alert) { return blockProperty(alert, "willShowBlock"); }
rt::Block* didShowBlock(UIAlertView* alert) { return blockProperty(alert, "didShowBlock"); }
rt::Block* willDismissBlock(UIAlertView* alert) { return blockProperty(alert, "willDismissBlock"); }
rt::Block* didDismissBlock(UIAlertView* alert) { return blockProperty(alert, "didDismissBlock"); }
rt::Block* shouldEnableFirstOtherButtonBlock(UIAlertView* alert) {
    return blockProperty(alert, "shouldEnableFirstOtherButtonBlock");
}

// --- Action sheets

rt::Ref<UIActionSheet> actionSheetWithTitle(const std::string& title) {
    // As for alerts, initWithTitle installs the sheet's own dynamic delegate before any button
    // exists.
    rt::Ref<UIActionSheet> sheet = UIActionSheet::alloc();
    initWithTitle(sheet.get(), title);
    return sheet;
}

UIActionSheet* initWithTitle(UIActionSheet* sheet, const std::string& title) {
    // Empty cancel and destructive titles and no other titles, so every button comes from later
    // calls.
    return sheet->initWithTitleDelegateCancelButtonTitleDestructiveButtonTitleOtherButtonTitles(title, sheetDelegate(sheet),
                                                                                                "", "", {});
}

NSInteger addButtonWithTitleHandler(UIActionSheet* sheet, const std::string& title, std::function<void()> handler) {
    BL_ASSERT(!title.empty(), NSString::with("A button without a title cannot be added to an action sheet.").get());
    NSInteger index = sheet->addButtonWithTitle(title);
    setHandlerForButtonAtIndex(sheet, std::move(handler), index);
    return index;
}

NSInteger setDestructiveButtonWithTitleHandler(UIActionSheet* sheet, const std::string& title,
                                               std::function<void()> handler) {
    // Goes through addButtonWithTitleHandler, so an empty title fails the same assertion. The
    // handler is stored before the index is marked destructive.
    NSInteger index = addButtonWithTitleHandler(sheet, title, std::move(handler));
    sheet->setDestructiveButtonIndex(index);
    return index;
}

NSInteger setCancelButtonWithTitleHandler(UIActionSheet* sheet, const std::string& title, std::function<void()> handler) {
    // Starts from the existing cancel index, which is used when no button is added. Trace: a phone
    // sheet with three buttons and an empty title gets "Cancel" at index 3, which becomes the
    // cancel index. A tablet sheet with an empty title adds nothing and stores the handler under
    // the old index (-1 if there was none).
    NSInteger index = sheet->cancelButtonIndex();
    std::string text = title;
    // A phone shows a cancel button; a tablet's popover sheet is cancelled by a tap outside it.
    if (text.empty() && UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPhone)
        text = localizedButtonTitle("Cancel");
    if (!text.empty()) index = sheet->addButtonWithTitle(text);
    setHandlerForButtonAtIndex(sheet, std::move(handler), index);
    // Set after the handler is stored; when no button was added, this sets the same index again.
    sheet->setCancelButtonIndex(index);
    return index;
}

void setHandlerForButtonAtIndex(UIActionSheet* sheet, std::function<void()> handler, NSInteger index) {
    setHandlerFor(sheetDelegate(sheet), blockOf(std::move(handler)).get(), indexKey(index).get());
}

rt::Block* handlerForButtonAtIndex(UIActionSheet* sheet, NSInteger index) {
    return handlerFor(sheetDelegate(sheet), indexKey(index).get());
}

rt::Block* cancelBlock(UIActionSheet* sheet) { return handlerForButtonAtIndex(sheet, sheet->cancelButtonIndex()); }

void setCancelBlock(UIActionSheet* sheet, std::function<void()> handler) {
    // Unlike the alert version, this never adds a button. Without a cancel button the handler is
    // stored under -1, which is where actionSheetCancel looks.
    setHandlerForButtonAtIndex(sheet, std::move(handler), sheet->cancelButtonIndex());
}

void setWillShowBlock(UIActionSheet* sheet, std::function<void(UIActionSheet*)> block) {
    // These selectors must match the four names linked in loadUIActionSheet.
    setBlockProperty(sheet, "setWillShowBlock:", blockOf(std::move(block)).get());
}
void setDidShowBlock(UIActionSheet* sheet, std::function<void(UIActionSheet*)> block) {
    setBlockProperty(sheet, "setDidShowBlock:", blockOf(std::move(block)).get());
}
void setWillDismissBlock(UIActionSheet* sheet, std::function<void(UIActionSheet*, NSInteger)> block) {
    setBlockProperty(sheet, "setWillDismissBlock:", blockOf(std::move(block)).get());
}
void setDidDismissBlock(UIActionSheet* sheet, std::function<void(UIActionSheet*, NSInteger)> block) {
    setBlockProperty(sheet, "setDidDismissBlock:", blockOf(std::move(block)).get());
}
rt::Block* willShowBlock(UIActionSheet* sheet) { return blockProperty(sheet, "willShowBlock"); }
rt::Block* didShowBlock(UIActionSheet* sheet) { return blockProperty(sheet, "didShowBlock"); }
rt::Block* willDismissBlock(UIActionSheet* sheet) { return blockProperty(sheet, "willDismissBlock"); }
rt::Block* didDismissBlock(UIActionSheet* sheet) { return blockProperty(sheet, "didDismissBlock"); }

}  // namespace BlockLib
