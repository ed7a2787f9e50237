// A set that can be edited. One thread edits at a time, and no other reads meanwhile. Its copy is
// a new immutable set.
#pragma once

#include "platform/foundation/NSSet.h"

class NSMutableSet : public NSSet {
    TN_DECLARE_CLASS(NSMutableSet, NSSet)
public:
    // Making sets
    static rt::Ref<NSMutableSet> set();
    static rt::Ref<NSMutableSet> setWithCapacity(NSUInteger capacity);
    static rt::Ref<NSMutableSet> setWithArray(const NSArray* array);
    static rt::Ref<NSMutableSet> setWithSet(const NSSet* other);
    static rt::Ref<NSMutableSet> with(std::initializer_list<rt::Obj> objects);

    // Editing (NSInvalidArgumentException for nil)
    void addObject(NSObject* object);
    void removeObject(const NSObject* object);
    void addObjectsFromArray(const NSArray* array);
    void unionSet(const NSSet* other);
    void minusSet(const NSSet* other);
    void intersectSet(const NSSet* other);
    void removeAllObjects();
    void setSet(const NSSet* other);

    // Values
    rt::Ref<NSObject> copy() const override;

    NSMutableSet() noexcept { mutations_ = 1; }
};
