// A path of indexes into nested collections; with two indexes, a table's section and row (or a
// collection's section and item). Immutable; shared between threads freely.
#pragma once

#include "platform/foundation/FoundationTypes.h"

#include <initializer_list>
#include <vector>

class NSIndexPath : public NSObject {
    TN_DECLARE_CLASS(NSIndexPath, NSObject)
public:
    // Making paths
    static rt::Ref<NSIndexPath> indexPathWithIndex(NSUInteger index);
    static rt::Ref<NSIndexPath> indexPathWithIndexes(const NSUInteger* indexes, NSUInteger length);
    static rt::Ref<NSIndexPath> with(std::initializer_list<NSUInteger> indexes);
    static rt::Ref<NSIndexPath> indexPathForRowInSection(NSInteger row, NSInteger section);
    static rt::Ref<NSIndexPath> indexPathForItemInSection(NSInteger item, NSInteger section);

    // Reading
    NSUInteger length() const noexcept { return indexes_.size(); }
    // NSNotFound past the end.
    NSUInteger indexAtPosition(NSUInteger position) const noexcept;
    NSInteger section() const noexcept { return static_cast<NSInteger>(indexAtPosition(0)); }
    NSInteger row() const noexcept { return static_cast<NSInteger>(indexAtPosition(1)); }
    NSInteger item() const noexcept { return row(); }
    rt::Ref<NSIndexPath> indexPathByAddingIndex(NSUInteger index) const;
    rt::Ref<NSIndexPath> indexPathByRemovingLastIndex() const;
    // Position by position; a shorter path that is a prefix comes first.
    NSComparisonResult compare(const NSIndexPath* other) const;

    // Values
    // "<NSIndexPath 0x…> {length = 2, path = 0 - 3}".
    std::string description() const override;
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override;
    rt::Ref<NSObject> copy() const override { return rt::Ref<NSObject>(const_cast<NSIndexPath*>(this)); }

    NSIndexPath() noexcept = default;

    // Runtime methods: the members above in the selectors' exact shapes.
    NSComparisonResult compare_(NSIndexPath* other) { return compare(other); }

private:
    std::vector<NSUInteger> indexes_;
};
