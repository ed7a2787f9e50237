/*
 * Keeps closures as the actions of controls and bar button items. For a control, each add wraps
 * the closure in a BLControlWrapper and files it in a dictionary held on the control as an
 * associated object. That dictionary maps an NSNumber of the exact event mask to a set of
 * wrappers, and the wrapper is then registered as the target of "invoke:". Removal looks up the
 * same mask, unregisters every wrapper in that set and drops the set, which releases them. A bar
 * button item targets itself with "_handleAction:", an implementation installed on UIBarButtonItem
 * by a load hook; it runs the closure stored on the item under a second key.
 */
#include "support/blocks/ControlHandlers.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSMutableSet.h"
#include "platform/foundation/NSNumber.h"
#include "support/blocks/DelegateCalls.h"
#include "support/blocks/ParameterCheck.h"

namespace {

// Only the addresses of these two keys matter: they tell the two associated values apart, and
// their contents are never read.
const char controlHandlersKey = 0;
const char barButtonHandlerKey = 0;

const rt::Sel<void(NSObject*)> invokeSel("invoke:");
const rt::Sel<void(NSObject*)> handleBarButtonActionSel("_handleAction:");

// The control's table of mask to wrappers, or null before the first handler.
NSMutableDictionary* controlHandlers(UIControl* control, bool create) {
    if (rt::Ref<NSObject> kept = rt::getAssociatedObject(control, &controlHandlersKey))
        return static_cast<NSMutableDictionary*>(kept.get());  // the control keeps it
    // With create false, a control that never had a handler answers null, so removal and the
    // question leave it untouched.
    if (!create) return nullptr;
    auto fresh = NSMutableDictionary::dictionary();
    // The retaining policy makes the control own the table, and through it every wrapper set.
    rt::setAssociatedObject(control, &controlHandlersKey, fresh.get(), rt::AssociationPolicy::RetainNonatomic);
    return fresh.get();
}

// Installed under "_handleAction:"; runs the closure kept on the item itself, and does nothing
// when the item has none.
void handleBarButtonAction(NSObject* self, rt::SEL, NSObject*) {
    rt::Ref<NSObject> handler = rt::getAssociatedObject(self, &barButtonHandlerKey);
    if (!handler) return;
    static_cast<rt::Block*>(handler.get())->call<void, UIBarButtonItem*>(static_cast<UIBarButtonItem*>(self));
}

UIBarButtonItem* keepBarButtonHandler(UIBarButtonItem* item, BlockLib::BarButtonHandler handler) {
    // The copying policy stores a copy of the runtime closure on the item, where
    // handleBarButtonAction later finds it under the same key.
    rt::setAssociatedObject(item, &barButtonHandlerKey, BlockLibDetail::blockOf(std::move(handler)).get(),
                            rt::AssociationPolicy::CopyNonatomic);
    return item;
}

void installBarButtonAction() {
    UIBarButtonItem::staticClass()->replaceMethod(handleBarButtonActionSel, reinterpret_cast<rt::IMP>(&handleBarButtonAction),
                                                  handleBarButtonActionSel.types());
}

const rt::LoadHook barButtonHook(110, "BlockLib.UIBarButtonItem", &installBarButtonAction);

}  // namespace

TN_DEFINE_CLASS(BLControlWrapper) { b.method<&BLControlWrapper::invoke>(invokeSel); }

BLControlWrapper::~BLControlWrapper() { handler_ = nullptr; }

BLControlWrapper* BLControlWrapper::initWithHandlerForControlEvents(Handler handler, UIControlEvents controlEvents) {
    handler_ = std::move(handler);
    controlEvents_ = controlEvents;
    return this;
}

rt::Ref<NSObject> BLControlWrapper::copy() const {
    rt::Ref<BLControlWrapper> twin = alloc();
    twin->initWithHandlerForControlEvents(handler_, controlEvents_);
    return twin;
}

void BLControlWrapper::invoke(NSObject* sender) {
    // Holds the wrapper while its closure runs, since the closure may remove its own handlers and
    // so release the set that owns this wrapper.
    rt::Ref<BLControlWrapper> self(this);
    if (handler_) handler_(sender);
}

namespace BlockLib {

// Every call makes a new wrapper, even for a closure already added, so adding twice for the same
// mask gives two wrappers and two calls per event.
void addEventHandlerForControlEvents(UIControl* control, BLControlWrapper::Handler handler, UIControlEvents events) {
    BL_CHECK_PARAMETER(handler, "handler");
    rt::Ref<BLControlWrapper> wrapper = BLControlWrapper::alloc();
    wrapper->initWithHandlerForControlEvents(std::move(handler), events);
    NSMutableDictionary* table = controlHandlers(control, true);
    auto key = NSNumber::numberWithUnsignedInteger(events);
    // Sets are keyed by the whole mask: handlers added for 0x3 and for 0x1 land in two separate
    // sets.
    auto* wrappers = static_cast<NSMutableSet*>(table->objectForKey(key.get()));
    if (!wrappers) {
        auto fresh = NSMutableSet::set();
        table->setObjectForKey(fresh.get(), key.get());
        wrappers = fresh.get();  // kept by the table
    }
    wrappers->addObject(wrapper.get());
    control->addTargetActionForControlEvents(wrapper.get(), invokeSel, events);
}

void removeEventHandlersForControlEvents(UIControl* control, UIControlEvents events) {
    NSMutableDictionary* table = controlHandlers(control, false);
    if (!table) return;
    auto key = NSNumber::numberWithUnsignedInteger(events);
    rt::Ref<NSObject> wrappers(table->objectForKey(key.get()));
    if (!wrappers) return;
    // Removing with a null action unregisters every action of that wrapper for the mask; dropping
    // the key afterwards releases the wrappers.
    rt::Ref<NSArray> each = static_cast<NSSet*>(wrappers.get())->allObjects();
    for (const rt::Ref<NSObject>& wrapper : each->objects())
        control->removeTargetActionForControlEvents(wrapper.get(), nullptr, events);
    table->removeObjectForKey(key.get());
}

bool hasEventHandlersForControlEvents(UIControl* control, UIControlEvents events) {
    NSMutableDictionary* table = controlHandlers(control, false);
    if (!table) return false;
    auto* wrappers = static_cast<NSSet*>(table->objectForKey(NSNumber::numberWithUnsignedInteger(events).get()));
    // A mask whose set exists but is empty still answers false.
    return wrappers && wrappers->count() > 0;
}

UIBarButtonItem* initWithTitleStyleHandler(UIBarButtonItem* item, const std::string& title, UIBarButtonItemStyle style,
                                           BarButtonHandler handler) {
    // The item becomes its own target, so the action reaches the installed handleBarButtonAction
    // with the item as self.
    item->initWithTitleStyleTargetAction(title, style, item, handleBarButtonActionSel);
    return keepBarButtonHandler(item, std::move(handler));
}

UIBarButtonItem* initWithImageStyleHandler(UIBarButtonItem* item, UIImage* image, UIBarButtonItemStyle style,
                                           BarButtonHandler handler) {
    item->initWithImageStyleTargetAction(image, style, item, handleBarButtonActionSel);
    return keepBarButtonHandler(item, std::move(handler));
}

UIBarButtonItem* initWithBarButtonSystemItemHandler(UIBarButtonItem* item, UIBarButtonSystemItem systemItem,
                                                    BarButtonHandler handler) {
    item->initWithBarButtonSystemItemTargetAction(systemItem, item, handleBarButtonActionSel);
    return keepBarButtonHandler(item, std::move(handler));
}

}  // namespace BlockLib
