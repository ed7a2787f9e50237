/*
 * Implements the decoder's array. Its elements are held in items_, alongside a 64-bit mutations_
 * counter that is 0 for an immutable array and at least 1 for a mutable one, and that rises with
 * each edit. Every edit checks the counter first and raises the mutating exception when it is 0.
 * The runtime primitives are bound to the C++ methods, and allocation through the runtime raises,
 * so instances come only from arrayByTakingObjects. Fast enumeration hands the caller the
 * counter's address so a walk can notice edits.
 */
#include "support/json/FJArray.h"

#include "platform/runtime/Runtime.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {
// Selectors of the primitive array methods, bound to the C++ overrides in the class definition
// below.
const rt::Sel<NSObject*(NSUInteger)> objectAtIndexSel("objectAtIndex:");
const rt::Sel<void(NSObject*, NSUInteger)> insertObjectAtIndexSel("insertObject:atIndex:");
const rt::Sel<void(NSUInteger)> removeObjectAtIndexSel("removeObjectAtIndex:");
const rt::Sel<void(NSUInteger, NSObject*)> replaceObjectAtIndexSel("replaceObjectAtIndex:withObject:");

// A mutable array grows by this many elements at a time.
constexpr NSUInteger kGrowthStep = 16;
}  // namespace

// allocWithZone: is replaced at class level so outside allocation raises; the four primitives
// route runtime messages to the C++ methods.
TN_DEFINE_CLASS(FJArray) {
    b.classMethod<&FJArray::allocWithZone_>(rt::sel::allocWithZone);
    b.method<&FJArray::objectAtIndex_>(objectAtIndexSel);
    b.method<&FJArray::insertObjectAtIndex_>(insertObjectAtIndexSel);
    b.method<&FJArray::removeObjectAtIndex_>(removeObjectAtIndexSel);
    b.method<&FJArray::replaceObjectAtIndex_>(replaceObjectAtIndexSel);
}

namespace fj {

void raiseImmutable(const NSObject* collection, const char* selector) {
    // Yields, for example, "*** -[FJArray insertObject:atIndex:]: mutating method sent to
    // immutable object", using the receiver's runtime class name.
    rt::raise(rt::NSInternalInconsistencyException,
              "*** -[" + collection->isa()->name() + " " + selector + "]: mutating method sent to immutable object");
}

uint32_t mutationsView(uint64_t mutations) noexcept {
    if (mutations == 0) return 0;
    // Worked values: 1 gives 1, 4294967295 gives 4294967295, and 4294967296 gives (4294967295 %
    // 4294967295) + 1 = 1, so a mutable array never shows 0.
    return static_cast<uint32_t>((mutations - 1) % 0xFFFFFFFFull + 1);
}

}  // namespace fj

NSObject* FJArray::allocWithZone_(rt::Class* cls, void*) {
    // Raises on every call, so the class cannot be allocated through the runtime;
    // arrayByTakingObjects constructs with new and the private Key instead.
    rt::raise(rt::NSInvalidArgumentException, "*** - [" + cls->name() + " allocWithZone:]: The " + cls->name() +
                                                  " class is private to FleetJSON and should not be used in this fashion.");
}

rt::Ref<FJArray> FJArray::arrayByTakingObjects(NSObject* const* objects, NSUInteger count, bool mutableCollection) {
    auto a = rt::adopt(new FJArray(Key{}));
    a->items_.reserve(count);
    // Each pointer is adopted without a retain, so the caller's +1 references pass to the array; a
    // count of 0 gives an empty array.
    for (NSUInteger i = 0; i < count; ++i) a->items_.push_back(rt::Ref<NSObject>::adopt(objects[i]));
    // The counter doubles as the mutability flag: 0 means immutable, and 1 is the first mutable
    // value.
    a->mutations_ = mutableCollection ? 1 : 0;
    return a;
}

uint32_t FJArray::mutations() const noexcept { return fj::mutationsView(mutations_); }

void FJArray::raiseBeyondBounds(const char* selector, NSUInteger index, NSUInteger bound) const {
    rt::raise(rt::NSRangeException, "*** -[" + isa()->name() + " " + selector + "]: index (" + std::to_string(index) +
                                         ") beyond bounds (" + std::to_string(bound) + ")");
}

void FJArray::checkMutable(const char* selector) const {
    // Every edit calls this before any other check, so an immutable array raises the mutating
    // exception even for a nil object or a bad index.
    if (mutations_ == 0) fj::raiseImmutable(this, selector);
}

void FJArray::willMutate(const char* selector) { checkMutable(selector); }

void FJArray::noteMutation() noexcept { ++mutations_; }

void FJArray::getObjectsRange(NSObject** objects, NSRange range) const {
    if (!objects && range.length > 0)
        rt::raise(rt::NSRangeException, "*** -[" + isa()->name() +
                                             " getObjects:range:]: pointer to objects array is NULL but range length is " +
                                             std::to_string(NSMaxRange(range)));
    NSUInteger n = items_.size();
    // Written as length > n - location so that location + length cannot overflow. With n = 5,
    // location 3 and length 3, the test 3 > 2 raises, reporting index 6 and bound 5.
    if (range.location > n || range.length > n - range.location)
        raiseBeyondBounds("getObjects:range:", NSMaxRange(range), n);
    for (NSUInteger i = 0; i < range.length; ++i) objects[i] = items_[range.location + i].get();
}

NSObject* FJArray::objectAtIndex(NSUInteger index) const {
    if (index >= items_.size()) raiseBeyondBounds("objectAtIndex:", index, items_.size());
    return items_[index].get();
}

NSUInteger FJArray::countByEnumeratingWithState(FJFastEnumerationState* state, NSObject** buffer, NSUInteger length) const {
    // The first call (state 0) sets up the walk: items go into the caller's buffer, mutationsPtr
    // points at the full 64-bit counter, and extra[0] is the next index. Each call fills up to
    // length entries; a return of 0 ends the walk.
    if (state->state == 0) {
        state->state = 1;
        state->itemsPtr = buffer;
        state->mutationsPtr = &mutations_;
        state->extra[0] = 0;
    }
    NSUInteger n = 0;
    while (n < length && state->extra[0] < items_.size()) buffer[n++] = items_[state->extra[0]++].get();
    return n;
}

void FJArray::insertObjectAtIndex(NSObject* object, NSUInteger index) {
    checkMutable("insertObject:atIndex:");
    if (!object) rt::raise(rt::NSInvalidArgumentException, "*** -[" + isa()->name() + " insertObject:atIndex:]: attempt to insert nil");
    NSUInteger n = items_.size();
    // Inserting at n (the end) is allowed, so the error reports the bound as n + 1.
    if (index > n) raiseBeyondBounds("insertObject:atIndex:", index, n + 1);
    // An empty array has capacity 0, so growth waits for nothing but count + 1 reaching it.
    if (n + 1 >= items_.capacity()) items_.reserve(items_.capacity() + kGrowthStep);
    // For the growth step above: 15 elements in capacity 16 gives 16 >= 16, so capacity becomes 32
    // before this insert.
    items_.emplace(items_.begin() + static_cast<std::ptrdiff_t>(index), object);
    // Each successful edit bumps the counter, which a fast enumeration holding mutationsPtr sees
    // move.
    noteMutation();
}

void FJArray::removeObjectAtIndex(NSUInteger index) {
    checkMutable("removeObjectAtIndex:");
    if (index >= items_.size()) raiseBeyondBounds("removeObjectAtIndex:", index, items_.size());
    // Released once the array is consistent again.
    rt::Ref<NSObject> gone = std::move(items_[index]);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    noteMutation();
}

void FJArray::replaceObjectAtIndexWithObject(NSUInteger index, NSObject* object) {
    checkMutable("replaceObjectAtIndex:withObject:");
    if (!object)
        rt::raise(rt::NSInvalidArgumentException, "*** -[" + isa()->name() + " replaceObjectAtIndex:withObject:]: attempt to insert nil");
    if (index >= items_.size()) raiseBeyondBounds("replaceObjectAtIndex:withObject:", index, items_.size());
    // The old element is held in gone until the method returns, so it is released only after the
    // counter has moved.
    rt::Ref<NSObject> gone = std::exchange(items_[index], rt::Ref<NSObject>(object));
    noteMutation();
}

rt::Ref<NSObject> FJArray::copy() const {
    // An immutable array returns itself with an added reference; a mutable one is copied into a
    // plain platform array, so later edits do not show through.
    if (mutations_ == 0) return rt::Ref<NSObject>(const_cast<FJArray*>(this));
    return NSArray::arrayWithArray(this);
}

// Always a new platform mutable array, even when this array is immutable.
rt::Ref<NSObject> FJArray::mutableCopy() const { return NSMutableArray::arrayWithArray(this); }
