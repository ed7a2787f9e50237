/*
 * Thin wrappers over the runtime's associated-object calls. The three setters differ only in the
 * policy they pass (retain, copy or assign, the first two nonatomic), while reading and removing
 * go straight to the runtime under the caller's key.
 */
#include "support/blocks/AssociatedObjects.h"

namespace AssociatedObjects {

void associateValue(NSObject* owner, NSObject* value, const void* key) {
    rt::setAssociatedObject(owner, key, value, rt::AssociationPolicy::RetainNonatomic);
}

void associateCopyOfValue(NSObject* owner, NSObject* value, const void* key) {
    rt::setAssociatedObject(owner, key, value, rt::AssociationPolicy::CopyNonatomic);
}

void weaklyAssociateValue(NSObject* owner, NSObject* value, const void* key) {
    rt::setAssociatedObject(owner, key, value, rt::AssociationPolicy::Assign);
}

rt::Ref<NSObject> associatedValueForKey(NSObject* owner, const void* key) { return rt::getAssociatedObject(owner, key); }

void removeAllAssociatedObjects(NSObject* owner) { rt::removeAssociatedObjects(owner); }

}  // namespace AssociatedObjects
