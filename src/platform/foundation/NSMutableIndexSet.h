// An index set that can be edited. One thread edits at a time, and no other reads meanwhile. Its
// copy is a new immutable index set.
#pragma once

#include "platform/foundation/NSIndexSet.h"

class NSMutableIndexSet : public NSIndexSet {
    TN_DECLARE_CLASS(NSMutableIndexSet, NSIndexSet)
public:
    // Making index sets
    static rt::Ref<NSMutableIndexSet> indexSet();
    static rt::Ref<NSMutableIndexSet> indexSetWithIndex(NSUInteger index);
    static rt::Ref<NSMutableIndexSet> indexSetWithIndexesInRange(NSRange range);
    static rt::Ref<NSMutableIndexSet> indexSetWithIndexSet(const NSIndexSet* other);

    // Editing (NSRangeException for an index at or beyond NSNotFound)
    void addIndex(NSUInteger index);
    void addIndexesInRange(NSRange range);
    void addIndexes(const NSIndexSet* other);
    void removeIndex(NSUInteger index);
    void removeIndexesInRange(NSRange range);
    void removeIndexes(const NSIndexSet* other);
    void removeAllIndexes();
    // Moves every index from `index` on by `delta`; moving down drops the indexes it passes over.
    void shiftIndexesStartingAtIndexBy(NSUInteger index, NSInteger delta);

    // Values
    rt::Ref<NSObject> copy() const override;

    NSMutableIndexSet() noexcept = default;
};
