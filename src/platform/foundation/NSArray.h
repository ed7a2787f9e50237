// An ordered list of objects, each retained, none nil. Immutable: shared between threads freely,
// and its copy is itself. Range-for walks the objects (borrowed `NSObject*`); editing a mutable
// array during the walk raises the platform's NSGenericException "was mutated while being
// enumerated" at the next step.
#pragma once

#include "platform/foundation/Boxing.h"
#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Selector.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <vector>

class NSIndexSet;
class NSMutableArray;
class NSString;

class NSArray : public NSObject {
    TN_DECLARE_CLASS(NSArray, NSObject)
public:
    using ObjectTest = std::function<bool(NSObject* object, NSUInteger index, bool* stop)>;

    // Making arrays (NSInvalidArgumentException for a nil element)
    static rt::Ref<NSArray> array();
    static rt::Ref<NSArray> arrayWithObject(NSObject* object);
    static rt::Ref<NSArray> arrayWithArray(const NSArray* other);
    // Takes the references over.
    static rt::Ref<NSArray> arrayWithVector(std::vector<rt::Ref<NSObject>> objects);
    static rt::Ref<NSArray> with(std::initializer_list<rt::Obj> objects);

    // Reading
    NSUInteger count() const noexcept { return items_.size(); }
    // NSRangeException "*** -[NSArray objectAtIndex:]: index 3 beyond bounds [0 .. 2]".
    NSObject* objectAtIndex(NSUInteger index) const;
    NSObject* operator[](NSUInteger index) const { return objectAtIndex(index); }
    NSObject* firstObject() const noexcept { return items_.empty() ? nullptr : items_.front().get(); }
    NSObject* lastObject() const noexcept { return items_.empty() ? nullptr : items_.back().get(); }
    std::span<const rt::Ref<NSObject>> objects() const noexcept { return items_; }
    bool containsObject(const NSObject* object) const;
    // By isEqual:, NSNotFound when absent.
    NSUInteger indexOfObject(const NSObject* object) const;
    NSUInteger indexOfObject(const NSObject* object, NSRange range) const;
    NSUInteger indexOfObjectIdenticalTo(const NSObject* object) const;
    NSUInteger indexOfObjectPassingTest(const ObjectTest& test) const;
    rt::Ref<NSIndexSet> indexesOfObjectsPassingTest(const ObjectTest& test) const;
    rt::Ref<NSArray> objectsAtIndexes(const NSIndexSet* indexes) const;
    rt::Ref<NSArray> subarrayWithRange(NSRange range) const;
    bool isEqualToArray(const NSArray* other) const;

    // New arrays from this one
    rt::Ref<NSArray> arrayByAddingObject(NSObject* object) const;
    rt::Ref<NSArray> arrayByAddingObjectsFromArray(const NSArray* other) const;
    // The elements' descriptions joined.
    rt::Ref<NSString> componentsJoinedByString(const NSString* separator) const;
    // Stable sorts.
    rt::Ref<NSArray> sortedArrayUsingComparator(const NSComparator& comparator) const;
    // Sends the selector (usually "compare:") to the elements.
    rt::Ref<NSArray> sortedArrayUsingSelector(const rt::Sel<NSComparisonResult(NSObject*)>& comparison) const;
    rt::Ref<NSArray> reversedArray() const;
    // Key-value coding on every element; nil values become NSNull.
    rt::Ref<NSArray> valueForKey(const NSString* key) const;

    // Enumeration (NSEnumerationConcurrent runs the block on several threads at once and
    // returns when all have finished; NSEnumerationReverse walks from the end)
    void enumerateObjectsUsingBlock(const std::function<void(NSObject*, NSUInteger, bool*)>& block) const;
    void enumerateObjectsWithOptions(NSEnumerationOptions options,
                                     const std::function<void(NSObject*, NSUInteger, bool*)>& block) const;

    class Iterator {
    public:
        Iterator(const NSArray* array, size_t index) noexcept
            : array_(array), index_(index), mutations_(array->mutations_) {}
        NSObject* operator*() const noexcept { return array_->items_[index_].get(); }
        Iterator& operator++() {
            ++index_;
            if (array_->mutations_ != mutations_) array_->raiseMutated();
            return *this;
        }
        bool operator!=(const Iterator& other) const noexcept { return index_ != other.index_; }

    private:
        const NSArray* array_;
        size_t index_;
        uint64_t mutations_;
    };
    Iterator begin() const noexcept { return Iterator(this, 0); }
    Iterator end() const noexcept { return Iterator(this, items_.size()); }

    // Values
    // "(\n    a,\n    b\n)", as the platform writes arrays.
    std::string description() const override;
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override { return items_.size(); }
    rt::Ref<NSObject> copy() const override;
    rt::Ref<NSObject> mutableCopy() const override;
    rt::Ref<NSMutableArray> mutableArrayCopy() const;

    NSArray() noexcept = default;
    ~NSArray() override;
    // Runtime internals: the description at a nesting depth.
    std::string descriptionWithIndent(unsigned level) const;

protected:
    [[noreturn]] void raiseIndex(const char* selector, NSUInteger index, NSUInteger bound) const;
    [[noreturn]] void raiseMutated() const;
    void checkElement(const NSObject* object, const char* selector, NSUInteger index) const;
    // Fills an empty array, refusing nil elements.
    void fill(std::vector<rt::Ref<NSObject>> objects);
    void fill(std::initializer_list<rt::Obj> objects);

    std::vector<rt::Ref<NSObject>> items_;
    // Moves on with every edit of a mutable array; an enumeration watches it.
    uint64_t mutations_ = 0;

public:
    // Runtime methods: the members above in the selectors' exact shapes.
    NSUInteger count_() { return count(); }
    NSObject* objectAtIndex_(NSUInteger index) { return objectAtIndex(index); }
};

namespace rt {
// Description of any object at a nesting depth, as collections write their elements: strings
// quoted when they hold anything but letters, digits and "_$./:-".
std::string nestedDescription(const NSObject* object, unsigned level);
// Runs `body(i)` for i in [0, count) on several threads at once; rethrows the first exception.
void concurrentApply(size_t count, const std::function<void(size_t)>& body);
}  // namespace rt
