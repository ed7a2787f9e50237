// One posted notification: a name, the object it concerns and an optional dictionary of further
// information, all retained. Immutable; handed to every observer of a post, on whatever thread
// the post happens (or the observer's operation queue). Its copy is itself.
#pragma once

#include "platform/foundation/FoundationTypes.h"

class NSDictionary;
class NSString;

class NSNotification : public NSObject {
    TN_DECLARE_CLASS(NSNotification, NSObject)
public:
    // Making notifications (NSInvalidArgumentException for a nil name)
    static rt::Ref<NSNotification> notificationWithNameObject(const NSString* name, NSObject* object);
    static rt::Ref<NSNotification> notificationWithNameObjectUserInfo(const NSString* name, NSObject* object,
                                                                      const NSDictionary* userInfo);

    // Reading
    NSString* name() const noexcept { return name_.get(); }
    // Nil when the poster named no object.
    NSObject* object() const noexcept { return object_.get(); }
    // Nil when the poster gave none.
    NSDictionary* userInfo() const noexcept { return userInfo_.get(); }

    // Values
    // "NSNotification 0x… {name = …; object = …; userInfo = …}".
    std::string description() const override;
    rt::Ref<NSObject> copy() const override { return rt::Ref<NSObject>(const_cast<NSNotification*>(this)); }

    NSNotification() noexcept = default;

    // Runtime methods: the members above in the selectors' exact shapes.
    NSString* name_r() { return name(); }
    NSObject* object_r() { return object(); }
    NSDictionary* userInfo_r() { return userInfo(); }

private:
    rt::Ref<NSString> name_;
    rt::Ref<NSObject> object_;
    rt::Ref<NSDictionary> userInfo_;
};
