// Objects of a registered interface file, typed: what the screens ask for as "the first object
// of the interface file X". Main thread.
#pragma once

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSBundle.h"
#include "platform/uikit/UINib.h"

#include <string>

namespace NibObjects {

// The object at `index` of a fresh load of the file, when it is a T; else null (no such file,
// too few objects, another kind).
template <class T>
rt::Ref<T> objectAt(const std::string& nibName, NSUInteger index, NSObject* owner = nullptr) {
    rt::Ref<NSArray> objects =
        UINibLoadingAdditions::loadNibNamedOwnerOptions(NSBundle::mainBundle(), nibName, owner, nullptr);
    if (!objects || index >= objects->count()) return nullptr;
    return rt::Ref<T>(dynamic_cast<T*>(objects->objectAtIndex(index)));
}

template <class T>
rt::Ref<T> firstObject(const std::string& nibName, NSObject* owner = nullptr) {
    return objectAt<T>(nibName, 0, owner);
}

}  // namespace NibObjects
