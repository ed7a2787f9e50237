// Values attached to an object under a key with a chosen ownership (the AssociatedObjects
// category of every object): the key is any fixed address, usually a private static byte of
// the caller. Values go with their owner. A class object is an object too: passing
// `Foo::staticClass()` attaches to the class itself. Thread safe.
#pragma once

#include "platform/runtime/Runtime.h"

namespace AssociatedObjects {

// Retained.
void associateValue(NSObject* owner, NSObject* value, const void* key);
// A copy is stored.
void associateCopyOfValue(NSObject* owner, NSObject* value, const void* key);
// Not retained; reads nil once the value has gone.
void weaklyAssociateValue(NSObject* owner, NSObject* value, const void* key);
// The value or nil. Setting nil through any of the above removes it.
rt::Ref<NSObject> associatedValueForKey(NSObject* owner, const void* key);
// Every associated value of the owner, those of other callers included.
void removeAllAssociatedObjects(NSObject* owner);

}  // namespace AssociatedObjects
