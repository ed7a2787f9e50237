// Associated values: objects kept beside another object (or class object) under a key that is
// any fixed address, with the ownership chosen per value. They are released with their owner.
#pragma once

#include "platform/runtime/NSObject.h"

namespace rt {

enum class AssociationPolicy {
    // Not retained. Read as nil once the value has gone (the platform leaves it dangling).
    Assign,
    RetainNonatomic,
    CopyNonatomic,
    Retain,
    Copy,
};

struct AssociationTable;

void setAssociatedObject(NSObject* owner, const void* key, NSObject* value, AssociationPolicy policy);
Ref<NSObject> getAssociatedObject(NSObject* owner, const void* key);
void removeAssociatedObjects(NSObject* owner);

// Runtime internal: frees a table when its owner goes.
void destroyAssociationTable(AssociationTable* table);

}  // namespace rt
