/*
 * Builds and reads immutable index paths, each held as a vector of unsigned indexes, and registers
 * section, row, item and compare: with the runtime so they can be sent as selectors. The factory
 * methods fill the vector of a newly allocated object. The derive methods copy the vector into a
 * new object and change only that copy, so a path is not altered after it is made. Equality, hash
 * and ordering look only at the index vector.
 */
#include "platform/foundation/NSIndexPath.h"

#include "platform/runtime/Runtime.h"

#include <cstdio>

TN_DEFINE_CLASS(NSIndexPath) {
    b.method<&NSIndexPath::section>(rt::Sel<NSInteger()>("section"));
    b.method<&NSIndexPath::row>(rt::Sel<NSInteger()>("row"));
    b.method<&NSIndexPath::item>(rt::Sel<NSInteger()>("item"));
    b.method<&NSIndexPath::compare_>(rt::Sel<NSComparisonResult(NSIndexPath*)>("compare:"));
}

rt::Ref<NSIndexPath> NSIndexPath::indexPathWithIndex(NSUInteger index) { return with({index}); }

rt::Ref<NSIndexPath> NSIndexPath::indexPathWithIndexes(const NSUInteger* indexes, NSUInteger length) {
    auto p = alloc();
    // A null pointer gives an empty path whatever length says; otherwise length entries are read
    // starting at indexes.
    if (indexes) p->indexes_.assign(indexes, indexes + length);
    return p;
}

rt::Ref<NSIndexPath> NSIndexPath::with(std::initializer_list<NSUInteger> indexes) {
    auto p = alloc();
    p->indexes_.assign(indexes);
    return p;
}

rt::Ref<NSIndexPath> NSIndexPath::indexPathForRowInSection(NSInteger row, NSInteger section) {
    // Section goes first, so section() reads position 0 and row() reads position 1; a negative
    // argument wraps to a large unsigned value, e.g. -1 becomes the largest NSUInteger.
    return with({static_cast<NSUInteger>(section), static_cast<NSUInteger>(row)});
}

rt::Ref<NSIndexPath> NSIndexPath::indexPathForItemInSection(NSInteger item, NSInteger section) {
    return indexPathForRowInSection(item, section);
}

NSUInteger NSIndexPath::indexAtPosition(NSUInteger position) const noexcept {
    return position < indexes_.size() ? indexes_[position] : static_cast<NSUInteger>(NSNotFound);
}

rt::Ref<NSIndexPath> NSIndexPath::indexPathByAddingIndex(NSUInteger index) const {
    auto p = alloc();
    p->indexes_ = indexes_;
    p->indexes_.push_back(index);
    return p;
}

rt::Ref<NSIndexPath> NSIndexPath::indexPathByRemovingLastIndex() const {
    auto p = alloc();
    p->indexes_ = indexes_;
    if (!p->indexes_.empty()) p->indexes_.pop_back();
    return p;
}

NSComparisonResult NSIndexPath::compare(const NSIndexPath* other) const {
    if (!other) rt::raise(rt::NSInvalidArgumentException, "*** -[NSIndexPath compare:]: nil argument");
    size_t n = std::min(indexes_.size(), other->indexes_.size());
    for (size_t i = 0; i < n; ++i) {
        // The first position that differs decides; with {1,2} against {1,2,0} none differs in the
        // first two, so the length test below puts the shorter {1,2} first.
        if (indexes_[i] != other->indexes_[i]) return indexes_[i] < other->indexes_[i] ? NSOrderedAscending : NSOrderedDescending;
    }
    if (indexes_.size() == other->indexes_.size()) return NSOrderedSame;
    return indexes_.size() < other->indexes_.size() ? NSOrderedAscending : NSOrderedDescending;
}

std::string NSIndexPath::description() const {
    char head[48];
    std::snprintf(head, sizeof head, "<NSIndexPath %p>", static_cast<const void*>(this));
    std::string path;
    // Indexes are joined with " - ", so {0,3} gives "0 - 3" and a path of length zero gives empty
    // path text.
    for (size_t i = 0; i < indexes_.size(); ++i) path += (i ? " - " : "") + std::to_string(indexes_[i]);
    return std::string(head) + " {length = " + std::to_string(indexes_.size()) + ", path = " + path + "}";
}

bool NSIndexPath::isEqual(const NSObject* other) const {
    const NSIndexPath* p = rt::as<NSIndexPath>(other);
    return p && p->indexes_ == indexes_;
}

NSUInteger NSIndexPath::hash() const {
    NSUInteger h = indexes_.size();
    // Seeding with the length keeps {} and {0} apart: {} hashes to 0, while {0} gives 1*31+0 = 31.
    for (NSUInteger i : indexes_) h = h * 31 + i;
    return h;
}
