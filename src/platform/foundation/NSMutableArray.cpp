/*
 * Keeps the elements as strong references in the vector items_ and edits it in place. Each edit
 * calls willMutate before it touches anything, so an overriding subclass can refuse it, and calls
 * edited() afterwards to bump mutations_. Early returns for a nil argument skip edited(). Removed
 * elements are moved into a local vector that is destroyed only after items_ is consistent again.
 */
#include "platform/foundation/NSMutableArray.h"

#include "platform/foundation/NSMutableIndexSet.h"
#include "platform/runtime/Runtime.h"

#include <algorithm>

namespace {
const rt::Sel<void(NSObject*)> addObjectSel("addObject:");
const rt::Sel<void(NSObject*, NSUInteger)> insertObjectAtIndexSel("insertObject:atIndex:");
const rt::Sel<void(NSUInteger)> removeObjectAtIndexSel("removeObjectAtIndex:");
const rt::Sel<void(NSUInteger, NSObject*)> replaceObjectAtIndexSel("replaceObjectAtIndex:withObject:");
const rt::Sel<void()> removeAllObjectsSel("removeAllObjects");

// Removes the elements the test picks; they are released only once the array is consistent
// again (a release may run code that looks at the array).
template <class Test>
void removeWhere(std::vector<rt::Ref<NSObject>>& items, Test test) {
    std::vector<rt::Ref<NSObject>> gone;
    // `out` is the next slot for a kept element, so kept elements slide down over removed ones in
    // order: removing b from [a,b,c] leaves a in place, moves c to slot 1 and resizes to 2.
    size_t out = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (test(items[i].get())) {
            gone.push_back(std::move(items[i]));
        } else {
            if (out != i) items[out] = std::move(items[i]);
            ++out;
        }
    }
    items.resize(out);
}
}  // namespace

// Registers five editing methods with the runtime under their selectors, so messages sent by name
// reach these members.
TN_DEFINE_CLASS(NSMutableArray) {
    b.method<&NSMutableArray::addObject>(addObjectSel);
    b.method<&NSMutableArray::insertObjectAtIndex>(insertObjectAtIndexSel);
    b.method<&NSMutableArray::removeObjectAtIndex>(removeObjectAtIndexSel);
    b.method<&NSMutableArray::replaceObjectAtIndexWithObject>(replaceObjectAtIndexSel);
    b.method<&NSMutableArray::removeAllObjects>(removeAllObjectsSel);
}

rt::Ref<NSMutableArray> NSMutableArray::array() { return alloc(); }

rt::Ref<NSMutableArray> NSMutableArray::arrayWithCapacity(NSUInteger capacity) {
    auto a = alloc();
    a->items_.reserve(capacity);
    return a;
}

rt::Ref<NSMutableArray> NSMutableArray::arrayWithArray(const NSArray* other) {
    auto a = alloc();
    if (other) a->items_.assign(other->objects().begin(), other->objects().end());
    return a;
}

rt::Ref<NSMutableArray> NSMutableArray::arrayWithVector(std::vector<rt::Ref<NSObject>> objects) {
    auto a = alloc();
    a->fill(std::move(objects));
    return a;
}

rt::Ref<NSMutableArray> NSMutableArray::with(std::initializer_list<rt::Obj> objects) {
    auto a = alloc();
    a->fill(objects);
    return a;
}

// Goes through insertObjectAtIndex, so willMutate is told "insertObject:atIndex:" rather than an
// addObject: name.
void NSMutableArray::addObject(NSObject* object) { insertObjectAtIndex(object, items_.size()); }

void NSMutableArray::insertObjectAtIndex(NSObject* object, NSUInteger index) {
    willMutate("insertObject:atIndex:");
    if (!object)
        rt::raise(rt::NSInvalidArgumentException, "*** -[" + isa()->name() + " insertObject:atIndex:]: object cannot be nil");
    // index == count is allowed and appends, which is why the reported bound is count + 1.
    if (index > items_.size()) raiseIndex("insertObject:atIndex:", index, items_.size() + 1);
    items_.emplace(items_.begin() + static_cast<std::ptrdiff_t>(index), object);
    edited();
}

void NSMutableArray::removeObjectAtIndex(NSUInteger index) {
    willMutate("removeObjectAtIndex:");
    if (index >= items_.size()) raiseIndex("removeObjectAtIndex:", index, items_.size());
    // The element may be the last reference to whatever called this: keep it until the array is consistent.
    rt::Ref<NSObject> gone = std::move(items_[index]);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    edited();
}

void NSMutableArray::removeLastObject() {
    willMutate("removeLastObject");
    // An empty array raises with index 0 and bound 0.
    if (items_.empty()) raiseIndex("removeLastObject", 0, 0);
    rt::Ref<NSObject> gone = std::move(items_.back());
    items_.pop_back();
    edited();
}

void NSMutableArray::replaceObjectAtIndexWithObject(NSUInteger index, NSObject* object) {
    willMutate("replaceObjectAtIndex:withObject:");
    if (!object)
        rt::raise(rt::NSInvalidArgumentException,
                  "*** -[" + isa()->name() + " replaceObjectAtIndex:withObject:]: object cannot be nil");
    if (index >= items_.size()) raiseIndex("replaceObjectAtIndex:withObject:", index, items_.size());
    // The old element is held in `gone` until after edited(), for the same reason as in
    // removeObjectAtIndex.
    rt::Ref<NSObject> gone = std::exchange(items_[index], rt::Ref<NSObject>(object));
    edited();
}

void NSMutableArray::exchangeObjectAtIndexWithObjectAtIndex(NSUInteger a, NSUInteger b) {
    willMutate("exchangeObjectAtIndex:withObjectAtIndex:");
    if (a >= items_.size()) raiseIndex("exchangeObjectAtIndex:withObjectAtIndex:", a, items_.size());
    if (b >= items_.size()) raiseIndex("exchangeObjectAtIndex:withObjectAtIndex:", b, items_.size());
    // a == b is allowed and leaves the array unchanged.
    std::swap(items_[a], items_[b]);
    edited();
}

void NSMutableArray::addObjectsFromArray(const NSArray* other) {
    willMutate("addObjectsFromArray:");
    if (!other) return;
    // Copy first: the other array may be this one.
    std::vector<rt::Ref<NSObject>> more(other->objects().begin(), other->objects().end());
    items_.insert(items_.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    edited();
}

void NSMutableArray::insertObjectsAtIndexes(const NSArray* objects, const NSIndexSet* indexes) {
    willMutate("insertObjects:atIndexes:");
    if (!objects || !indexes)
        rt::raise(rt::NSInvalidArgumentException, "*** -[" + isa()->name() + " insertObjects:atIndexes:]: nil argument");
    if (objects->count() != indexes->count())
        rt::raise(rt::NSInvalidArgumentException, "*** -[" + isa()->name() +
                                                      " insertObjects:atIndexes:]: count of array (" +
                                                      std::to_string(objects->count()) + ") differs from count of index set (" +
                                                      std::to_string(indexes->count()) + ")");
    // Copied up front, so the loop reads nothing from `objects` while items_ grows, even when both
    // are this array.
    std::vector<rt::Ref<NSObject>> adding(objects->objects().begin(), objects->objects().end());
    size_t k = 0;
    // Each index is checked against the array as already grown by the earlier inserts, so indexes
    // name positions in the result: [a,b] with [x,y] at {0,3} becomes [x,a,b] and then [x,a,b,y].
    // A raise partway through leaves the earlier inserts in place.
    for (NSUInteger index : *indexes) {
        if (index > items_.size()) raiseIndex("insertObjects:atIndexes:", index, items_.size() + 1);
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(adding[k++]));
    }
    edited();
}

void NSMutableArray::removeObject(const NSObject* object) {
    willMutate("removeObject:");
    if (!object) return;
    // Holds the object, because a match may be its last reference, and the test still calls its
    // isEqual for the elements after it.
    rt::Ref<NSObject> keep(const_cast<NSObject*>(object));
    // Identity is tested before isEqual, so the object itself is removed whatever its isEqual
    // answers.
    removeWhere(items_, [&](NSObject* o) { return o == object || object->isEqual(o); });
    edited();
}

void NSMutableArray::removeObjectIdenticalTo(const NSObject* object) {
    willMutate("removeObjectIdenticalTo:");
    removeWhere(items_, [&](NSObject* o) { return o == object; });
    edited();
}

void NSMutableArray::removeObjectsInArray(const NSArray* other) {
    willMutate("removeObjectsInArray:");
    if (!other) return;
    // Held for the same reason: the array being read may be kept alive only by an element of this
    // one.
    rt::Ref<NSArray> keep(const_cast<NSArray*>(other));
    removeWhere(items_, [&](NSObject* o) { return keep->containsObject(o); });
    edited();
}

void NSMutableArray::removeObjectsAtIndexes(const NSIndexSet* indexes) {
    willMutate("removeObjectsAtIndexes:");
    if (!indexes)
        rt::raise(rt::NSInvalidArgumentException, "*** -[" + isa()->name() + " removeObjectsAtIndexes:]: index set cannot be nil");
    if (!indexes->count()) return;
    // Only the last, largest index needs checking, because every other index is below it.
    if (indexes->lastIndex() >= items_.size()) raiseIndex("removeObjectsAtIndexes:", indexes->lastIndex(), items_.size());
    std::vector<rt::Ref<NSObject>> kept, gone;
    // Every index is below the count here, so count minus the index count is exactly how many
    // elements remain.
    kept.reserve(items_.size() - indexes->count());
    for (size_t i = 0; i < items_.size(); ++i) {
        (indexes->containsIndex(i) ? gone : kept).push_back(std::move(items_[i]));
    }
    // `gone` holds the removed elements until the method returns, after items_ is whole.
    items_ = std::move(kept);
    edited();
}

void NSMutableArray::removeObjectsInRange(NSRange range) {
    willMutate("removeObjectsInRange:");
    // The length is compared with what remains after the location, so a huge length cannot
    // overflow the sum. The reported index is the last one the range covers, or its location when
    // the range ends at 0: with count 3, {2,5} reports 6.
    if (range.location > items_.size() || range.length > items_.size() - range.location)
        raiseIndex("removeObjectsInRange:", NSMaxRange(range) ? NSMaxRange(range) - 1 : range.location, items_.size());
    // The removed elements are moved out before the erase, so they are released only after it.
    std::vector<rt::Ref<NSObject>> gone(std::make_move_iterator(items_.begin() + static_cast<std::ptrdiff_t>(range.location)),
                                        std::make_move_iterator(items_.begin() + static_cast<std::ptrdiff_t>(NSMaxRange(range))));
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(range.location),
                 items_.begin() + static_cast<std::ptrdiff_t>(NSMaxRange(range)));
    edited();
}

void NSMutableArray::removeAllObjects() {
    willMutate("removeAllObjects");
    // The moved-from vector is cleared so that items_ is surely empty; the old elements go when
    // `gone` does.
    std::vector<rt::Ref<NSObject>> gone = std::move(items_);
    items_.clear();
    edited();
}

void NSMutableArray::setArray(const NSArray* other) {
    willMutate("setArray:");
    // Built aside and swapped in, so setting the array from itself keeps its elements, and the old
    // ones are released at return.
    std::vector<rt::Ref<NSObject>> fresh;
    if (other) fresh.assign(other->objects().begin(), other->objects().end());
    std::swap(items_, fresh);
    edited();
}

void NSMutableArray::sortUsingComparator(const NSComparator& comparator) {
    willMutate("sortUsingComparator:");
    // Sorts a copy, so if the comparator raises or reads the array, items_ is still the unsorted
    // original. stable_sort keeps equal elements in their order, and any result but
    // NSOrderedAscending counts as not-less.
    std::vector<rt::Ref<NSObject>> sorted = items_;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const rt::Ref<NSObject>& a, const rt::Ref<NSObject>& b) {
        return comparator(a.get(), b.get()) == NSOrderedAscending;
    });
    std::swap(items_, sorted);
    edited();
}

void NSMutableArray::sortUsingSelector(const rt::Sel<NSComparisonResult(NSObject*)>& comparison) {
    // Sends the selector to the first element, with the second as its argument.
    sortUsingComparator([&](NSObject* a, NSObject* b) { return rt::send(a, comparison, b); });
}

rt::Ref<NSObject> NSMutableArray::copy() const { return NSArray::arrayWithArray(this); }
