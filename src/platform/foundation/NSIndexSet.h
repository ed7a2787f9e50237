// A set of unsigned indexes kept as sorted, merged ranges; walked in ascending order. Immutable:
// shared between threads freely; its copy is itself. Indexes run from 0 to NSNotFound - 1.
#pragma once

#include "platform/foundation/FoundationTypes.h"

#include <functional>
#include <span>
#include <vector>

class NSMutableIndexSet;

// add and remove keep this invariant: ranges_ is sorted by location and holds non-empty ranges
// that neither overlap nor touch, and count_ equals the sum of their lengths; subclasses reach
// both directly through the protected members.
class NSIndexSet : public NSObject {
    TN_DECLARE_CLASS(NSIndexSet, NSObject)
public:
    // Making index sets
    static rt::Ref<NSIndexSet> indexSet();
    static rt::Ref<NSIndexSet> indexSetWithIndex(NSUInteger index);
    static rt::Ref<NSIndexSet> indexSetWithIndexesInRange(NSRange range);
    static rt::Ref<NSIndexSet> indexSetWithIndexSet(const NSIndexSet* other);

    // Reading (NSNotFound where there is no such index)
    NSUInteger count() const noexcept { return count_; }
    NSUInteger firstIndex() const noexcept;
    NSUInteger lastIndex() const noexcept;
    bool containsIndex(NSUInteger index) const noexcept;
    bool containsIndexesInRange(NSRange range) const noexcept;
    bool containsIndexes(const NSIndexSet* other) const noexcept;
    bool intersectsIndexesInRange(NSRange range) const noexcept;
    NSUInteger countOfIndexesInRange(NSRange range) const noexcept;
    NSUInteger indexGreaterThanIndex(NSUInteger index) const noexcept;
    NSUInteger indexGreaterThanOrEqualToIndex(NSUInteger index) const noexcept;
    NSUInteger indexLessThanIndex(NSUInteger index) const noexcept;
    NSUInteger indexLessThanOrEqualToIndex(NSUInteger index) const noexcept;
    bool isEqualToIndexSet(const NSIndexSet* other) const noexcept;
    // The sorted, merged ranges.
    std::span<const NSRange> ranges() const noexcept { return ranges_; }

    // Enumeration
    void enumerateIndexesUsingBlock(const std::function<void(NSUInteger, bool*)>& block) const;
    void enumerateIndexesWithOptions(NSEnumerationOptions options, const std::function<void(NSUInteger, bool*)>& block) const;
    void enumerateRangesUsingBlock(const std::function<void(NSRange, bool*)>& block) const;
    NSUInteger indexPassingTest(const std::function<bool(NSUInteger, bool*)>& test) const;
    rt::Ref<NSIndexSet> indexesPassingTest(const std::function<bool(NSUInteger, bool*)>& test) const;

    // Walks the ranges in order and yields location + offset, reading the set's live ranges_ at
    // each step rather than a copy.
    class Iterator {
    public:
        Iterator(const NSIndexSet* set, size_t range, NSUInteger offset) noexcept : set_(set), range_(range), offset_(offset) {}
        NSUInteger operator*() const noexcept { return set_->ranges_[range_].location + offset_; }
        Iterator& operator++() noexcept {
            // With ranges {1,2},{5,1}, offsets 0 and 1 yield 1 and 2; offset 2 reaches the length,
            // so the iterator moves to range 1 at offset 0 and yields 5; the next step gives
            // (2,0), which equals end().
            if (++offset_ >= set_->ranges_[range_].length) {
                ++range_;
                offset_ = 0;
            }
            return *this;
        }
        // Only the position is compared, not set_.
        bool operator!=(const Iterator& other) const noexcept { return range_ != other.range_ || offset_ != other.offset_; }

    private:
        const NSIndexSet* set_;
        size_t range_;
        NSUInteger offset_;
    };
    Iterator begin() const noexcept { return Iterator(this, 0, 0); }
    // end() is one past the last range at offset 0, the position that operator++ reaches after the
    // last index; an empty set gives begin() == end().
    Iterator end() const noexcept { return Iterator(this, ranges_.size(), 0); }

    // Values
    // "<NSIndexSet: 0x…>[number of indexes: 3 (in 2 ranges), indexes: (1-2 5)]".
    std::string description() const override;
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override;
    rt::Ref<NSObject> copy() const override;
    rt::Ref<NSObject> mutableCopy() const override;

    NSIndexSet() noexcept = default;

protected:
    // add merges a range in and raises NSRangeException, naming selector, when the range would
    // pass NSNotFound - 1; remove cuts a range out and clamps an end that would overflow to
    // NSNotFound.
    void add(NSRange range, const char* selector);
    void remove(NSRange range);
    // The first range that ends after `index`.
    size_t rangeAtOrAfter(NSUInteger index) const noexcept;

    std::vector<NSRange> ranges_;
    // Cached total of all range lengths, so count() takes constant time; any code that edits
    // ranges_ directly must keep it in step, as removeAllIndexes does.
    NSUInteger count_ = 0;
};
