// Closures in place of target-action pairs (the UIControl(BlockLib) and UIBarButtonItem(BlockLib)
// categories). A control keeps, per exact event mask, a set of `BLControlWrapper`s, each the
// target of its own closure; the set owns them and the control holds them only as (weak)
// targets. A bar button item is its own target, with its closure as an associated value. Main
// thread only; an empty std::function stands for nil.
#pragma once

#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIControl.h"

#include <functional>
#include <string>

class UIImage;

// One control handler: the closure and the mask it was registered for; its runtime action
// "invoke:" runs the closure with the sender.
class BLControlWrapper : public NSObject {
    TN_DECLARE_CLASS(BLControlWrapper, NSObject)
public:
    using Handler = std::function<void(NSObject* sender)>;

    BLControlWrapper* initWithHandlerForControlEvents(Handler handler, UIControlEvents controlEvents);
    const Handler& handler() const noexcept { return handler_; }
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    UIControlEvents controlEvents() const noexcept { return controlEvents_; }
    void setControlEvents(UIControlEvents events) { controlEvents_ = events; }

    // A new wrapper with the same closure and mask.
    rt::Ref<NSObject> copy() const override;
    void invoke(NSObject* sender);

    BLControlWrapper() = default;
    ~BLControlWrapper() override;

private:
    Handler handler_;
    UIControlEvents controlEvents_{};
};

namespace BlockLib {

// Controls. A null handler fails the assertion "Invalid parameter not satisfying: handler".
// Removal and the question match the registered mask exactly, never bit by bit.
void addEventHandlerForControlEvents(UIControl* control, BLControlWrapper::Handler handler, UIControlEvents events);
void removeEventHandlersForControlEvents(UIControl* control, UIControlEvents events);
bool hasEventHandlersForControlEvents(UIControl* control, UIControlEvents events);

// Bar button items: the item is its own target ("_handleAction:"); the closure runs with the
// item on every tap.
using BarButtonHandler = std::function<void(UIBarButtonItem*)>;
UIBarButtonItem* initWithTitleStyleHandler(UIBarButtonItem* item, const std::string& title, UIBarButtonItemStyle style,
                                           BarButtonHandler handler);
UIBarButtonItem* initWithImageStyleHandler(UIBarButtonItem* item, UIImage* image, UIBarButtonItemStyle style,
                                           BarButtonHandler handler);
UIBarButtonItem* initWithBarButtonSystemItemHandler(UIBarButtonItem* item, UIBarButtonSystemItem systemItem,
                                                    BarButtonHandler handler);

}  // namespace BlockLib
