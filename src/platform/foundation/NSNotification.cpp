/*
 * Builds notifications and registers their three readers with the runtime. The factory rejects a
 * nil name, copies the name and any dictionary, and keeps the object pointer as given.
 * `description` reads those fields back into one line, leaving out each part that is null.
 */
#include "platform/foundation/NSNotification.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <cstdio>

namespace {
const rt::Sel<NSString*()> nameSel("name");
const rt::Sel<NSObject*()> objectSel("object");
const rt::Sel<NSDictionary*()> userInfoSel("userInfo");
}  // namespace

TN_DEFINE_CLASS(NSNotification) {
    b.method<&NSNotification::name_r>(nameSel);
    b.method<&NSNotification::object_r>(objectSel);
    b.method<&NSNotification::userInfo_r>(userInfoSel);
}

rt::Ref<NSNotification> NSNotification::notificationWithNameObject(const NSString* name, NSObject* object) {
    return notificationWithNameObjectUserInfo(name, object, nullptr);
}

rt::Ref<NSNotification> NSNotification::notificationWithNameObjectUserInfo(const NSString* name, NSObject* object,
                                                                           const NSDictionary* userInfo) {
    // The raise comes before `alloc`, so a nil name never yields a half-built notification.
    if (!name) rt::raise(rt::NSInvalidArgumentException, "-[NSNotification initWithName:object:userInfo:]: nil name");
    rt::Ref<NSNotification> n = alloc();
    // The name is copied so that a mutable string edited after the post cannot change the name
    // observers read.
    n->name_ = rt::static_ref_cast<NSString>(name->copy());
    n->object_ = object;
    // Without a dictionary, `userInfo_` stays null and `description` omits its part.
    if (userInfo) n->userInfo_ = rt::static_ref_cast<NSDictionary>(userInfo->copy());
    return n;
}

std::string NSNotification::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    // `name_` is read unchecked; the factory is what guarantees it is set.
    std::string out = "NSNotification " + std::string(address) + " {name = " + name_->utf8();
    if (object_) out += "; object = " + rt::nestedDescription(object_.get(), 0);
    if (userInfo_) out += "; userInfo = " + userInfo_->descriptionWithIndent(0);
    return out + "}";
}
