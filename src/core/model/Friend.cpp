/*
 * Fills a Friend from a VK user element; each attribute comes from one named child.
 */
#include "core/model/Friend.h"

#include "core/model/EntityWithUID.h"
#include "platform/runtime/ClassBuilder.h"

TN_DEFINE_CLASS(Friend) {}

void Friend::updateWithXMLElement(XMLElement* element) {
    setUid(model::childText(element, "uid").get());
    setFirstName(model::childText(element, "first_name").get());
    setLastName(model::childText(element, "last_name").get());
    setImageURL(model::childText(element, "photo_medium").get());
    rt::Ref<NSString> online = model::childText(element, "online");
    // Online is YES only when the child exists and reads as true. A missing child sets NO.
    setOnline(online && online->boolValue());
}
