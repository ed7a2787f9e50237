// An array that can be edited. One thread edits at a time, and no other reads meanwhile. Its copy
// is a new immutable array. A subclass that must refuse edits (a collection built immutable
// behind a mutable face) overrides `willMutate`, which every edit calls first.
#pragma once

#include "platform/foundation/NSArray.h"

class NSMutableArray : public NSArray {
    TN_DECLARE_CLASS(NSMutableArray, NSArray)
public:
    // Making arrays
    static rt::Ref<NSMutableArray> array();
    static rt::Ref<NSMutableArray> arrayWithCapacity(NSUInteger capacity);
    static rt::Ref<NSMutableArray> arrayWithArray(const NSArray* other);
    static rt::Ref<NSMutableArray> arrayWithVector(std::vector<rt::Ref<NSObject>> objects);
    static rt::Ref<NSMutableArray> with(std::initializer_list<rt::Obj> objects);

    // Editing (NSInvalidArgumentException for nil, NSRangeException past the end)
    void addObject(NSObject* object);
    void insertObjectAtIndex(NSObject* object, NSUInteger index);
    void removeObjectAtIndex(NSUInteger index);
    void removeLastObject();
    void replaceObjectAtIndexWithObject(NSUInteger index, NSObject* object);
    void exchangeObjectAtIndexWithObjectAtIndex(NSUInteger a, NSUInteger b);
    void addObjectsFromArray(const NSArray* other);
    void insertObjectsAtIndexes(const NSArray* objects, const NSIndexSet* indexes);
    // Every object equal to the given one.
    void removeObject(const NSObject* object);
    void removeObjectIdenticalTo(const NSObject* object);
    void removeObjectsInArray(const NSArray* other);
    void removeObjectsAtIndexes(const NSIndexSet* indexes);
    void removeObjectsInRange(NSRange range);
    void removeAllObjects();
    void setArray(const NSArray* other);
    void sortUsingComparator(const NSComparator& comparator);
    void sortUsingSelector(const rt::Sel<NSComparisonResult(NSObject*)>& comparison);

    // Values
    rt::Ref<NSObject> copy() const override;

    NSMutableArray() noexcept { mutations_ = 1; }

protected:
    // Called before every edit with the edit's selector name.
    virtual void willMutate(const char* selector) { (void)selector; }

private:
    void edited() noexcept { ++mutations_; }
};
