// The array the JSON decoder returns: a member of the platform's mutable array family, built in
// place by the decoder with the parsed elements handed over, and either immutable (the default;
// every edit raises) or mutable. Its elements live in the platform array's own storage, so the
// ordinary array operations and the ones below always agree. One thread edits at a time.
#pragma once

#include "platform/foundation/NSMutableArray.h"

#include <cstdint>

// The state of a fast enumeration walk, as the caller keeps it between calls.
struct FJFastEnumerationState {
    unsigned long state = 0;
    NSObject** itemsPtr = nullptr;
    // The collection's mutation counter; a walk that sees it move has been invalidated.
    const uint64_t* mutationsPtr = nullptr;
    unsigned long extra[5] = {};
};

class FJArray : public NSMutableArray {
    TN_DECLARE_CLASS(FJArray, NSMutableArray)
    struct Key {};

public:
    // Made by the decoder only: takes over `count` owned references (+1 each); capacity = count.
    static rt::Ref<FJArray> arrayByTakingObjects(NSObject* const* objects, NSUInteger count, bool mutableCollection);

    // Reading
    NSUInteger capacity() const noexcept { return items_.capacity(); }
    // 0 for an immutable array; from 1 on for a mutable one, never returning to 0.
    uint32_t mutations() const noexcept;
    bool isMutable() const noexcept { return mutations_ != 0; }
    // Copies the references without retaining them.
    void getObjectsRange(NSObject** objects, NSRange range) const;
    NSObject* objectAtIndex(NSUInteger index) const;
    NSUInteger countByEnumeratingWithState(FJFastEnumerationState* state, NSObject** buffer, NSUInteger length) const;

    // Editing (the mutating exception on an immutable array)
    void insertObjectAtIndex(NSObject* object, NSUInteger index);
    void removeObjectAtIndex(NSUInteger index);
    void replaceObjectAtIndexWithObject(NSUInteger index, NSObject* object);

    // Values: an immutable array is its own copy; copies of a mutable one are platform arrays.
    rt::Ref<NSObject> copy() const override;
    rt::Ref<NSObject> mutableCopy() const override;

    explicit FJArray(Key) noexcept {}

    // Runtime methods
    static NSObject* allocWithZone_(rt::Class* cls, void* zone);
    NSObject* objectAtIndex_(NSUInteger index) { return objectAtIndex(index); }
    void insertObjectAtIndex_(NSObject* object, NSUInteger index) { insertObjectAtIndex(object, index); }
    void removeObjectAtIndex_(NSUInteger index) { removeObjectAtIndex(index); }
    void replaceObjectAtIndex_(NSUInteger index, NSObject* object) { replaceObjectAtIndexWithObject(index, object); }

protected:
    void willMutate(const char* selector) override;

private:
    [[noreturn]] void raiseBeyondBounds(const char* selector, NSUInteger index, NSUInteger bound) const;
    void checkMutable(const char* selector) const;
    void noteMutation() noexcept;
};

namespace fj {
// The mutating exception every edit of an immutable decoder collection raises.
[[noreturn]] void raiseImmutable(const NSObject* collection, const char* selector);
// The 32-bit view of a 64-bit mutation count: 0 stays 0, and the count wraps from 4294967295
// to 1, never to 0.
uint32_t mutationsView(uint64_t mutations) noexcept;
}  // namespace fj
