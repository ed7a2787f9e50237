/*
 * Implements the index set as a sorted vector of merged ranges plus a cached count, and builds the
 * mutable subclass on the same storage. Every change goes through the protected add and remove.
 * add merges a new range with any range it overlaps or touches, and remove rebuilds the vector,
 * keeping the pieces that lie outside the cut. Lookups binary-search with rangeAtOrAfter for the
 * first range that ends after an index, then answer from that range or the one before it. The
 * enumeration methods walk a snapshot of the ranges, so a block that changes the set does not
 * disturb the walk.
 */
#include "platform/foundation/NSIndexSet.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSMutableIndexSet.h"
#include "platform/foundation/detail/DescriptionText.h"
#include "platform/runtime/Runtime.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

// NSNotFound as an unsigned value, used both as the "no such index" result and as the exclusive
// upper limit of valid indexes.
constexpr auto kNotFound = static_cast<NSUInteger>(NSNotFound);

}  // namespace

TN_DEFINE_CLASS(NSIndexSet) {}

rt::Ref<NSIndexSet> NSIndexSet::indexSet() { return alloc(); }

rt::Ref<NSIndexSet> NSIndexSet::indexSetWithIndex(NSUInteger index) {
    auto s = alloc();
    // The selector text names the initializer in the NSRangeException that add raises for an index
    // at or above NSNotFound.
    s->add(NSMakeRange(index, 1), "initWithIndex:");
    return s;
}

rt::Ref<NSIndexSet> NSIndexSet::indexSetWithIndexesInRange(NSRange range) {
    auto s = alloc();
    s->add(range, "initWithIndexesInRange:");
    return s;
}

rt::Ref<NSIndexSet> NSIndexSet::indexSetWithIndexSet(const NSIndexSet* other) {
    auto s = alloc();
    // A null source gives an empty set; otherwise the ranges and count are copied unchanged, since
    // they already keep the merged-range invariant.
    if (other) {
        s->ranges_ = other->ranges_;
        s->count_ = other->count_;
    }
    return s;
}

size_t NSIndexSet::rangeAtOrAfter(NSUInteger index) const noexcept {
    // upper_bound with "index < end" finds the first range whose exclusive end is past index; with
    // ranges {1,2},{5,1}, index 2 gives 0 because 1..2 ends at 3, and index 3 gives 1, the range
    // at 5.
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), index,
                               [](NSUInteger i, const NSRange& r) { return i < NSMaxRange(r); });
    return static_cast<size_t>(it - ranges_.begin());
}

void NSIndexSet::add(NSRange range, const char* selector) {
    if (!range.length) return;
    // The second test uses subtraction so that location + length is never computed past its limit;
    // a range may end exactly at NSNotFound but not beyond it.
    if (range.location >= kNotFound || range.length > kNotFound - range.location)
        rt::raise(rt::NSRangeException, "*** -[" + isa()->name() + " " + selector + "]: Range " +
                                             rt::detail::rangeText(range) +
                                             " exceeds maximum index value of NSNotFound - 1");
    NSUInteger lo = range.location, hi = NSMaxRange(range);
    // Ranges that overlap or touch the new one merge with it.
    size_t first = 0;
    while (first < ranges_.size() && NSMaxRange(ranges_[first]) < lo) ++first;
    size_t last = first;
    // Each following range that starts at or before hi overlaps or touches, so it widens lo..hi
    // and its length is taken out of count_ before the merged range is counted whole; e.g.
    // {1,2},{5,1} plus {3,2} merge into {1,5} with count 3-2-1+5 = 5.
    while (last < ranges_.size() && ranges_[last].location <= hi) {
        lo = std::min(lo, ranges_[last].location);
        hi = std::max(hi, NSMaxRange(ranges_[last]));
        count_ -= ranges_[last].length;
        ++last;
    }
    // Erasing and then inserting at first keeps the vector sorted; when nothing merges, first
    // equals last and this is a plain insertion.
    ranges_.erase(ranges_.begin() + static_cast<std::ptrdiff_t>(first), ranges_.begin() + static_cast<std::ptrdiff_t>(last));
    ranges_.insert(ranges_.begin() + static_cast<std::ptrdiff_t>(first), NSMakeRange(lo, hi - lo));
    count_ += hi - lo;
}

void NSIndexSet::remove(NSRange range) {
    if (!range.length) return;
    NSUInteger lo = range.location;
    // hi is clamped to NSNotFound when location + length would pass it, so location 5 with length
    // NSNotFound removes everything from 5 upward; unlike add, nothing is raised.
    NSUInteger hi = range.length > kNotFound - std::min(range.location, kNotFound) ? kNotFound : NSMaxRange(range);
    std::vector<NSRange> out;
    // Because the ranges are disjoint and the cut is one interval, at most one range splits in
    // two, so one extra slot is enough.
    out.reserve(ranges_.size() + 1);
    count_ = 0;
    for (const NSRange& r : ranges_) {
        NSUInteger a = r.location, b = NSMaxRange(r);
        // A range outside lo..hi is kept whole; an overlapping one keeps only its part below lo
        // and its part from hi up, and an empty part is dropped, e.g. {1,5} minus {3,1} gives
        // {1,2} and {4,2}.
        if (b <= lo || a >= hi) {
            out.push_back(r);
        } else {
            if (a < lo) out.push_back(NSMakeRange(a, lo - a));
            if (b > hi) out.push_back(NSMakeRange(hi, b - hi));
        }
    }
    // count_ is recomputed from the kept pieces rather than adjusted.
    for (const NSRange& r : out) count_ += r.length;
    ranges_ = std::move(out);
}

NSUInteger NSIndexSet::firstIndex() const noexcept { return ranges_.empty() ? kNotFound : ranges_.front().location; }

// The ranges are never empty, so the exclusive end is at least 1 and subtracting one cannot wrap.
NSUInteger NSIndexSet::lastIndex() const noexcept { return ranges_.empty() ? kNotFound : NSMaxRange(ranges_.back()) - 1; }

bool NSIndexSet::containsIndex(NSUInteger index) const noexcept {
    size_t i = rangeAtOrAfter(index);
    // The range found ends after index, so it holds index exactly when it starts at or before
    // index.
    return i < ranges_.size() && ranges_[i].location <= index;
}

bool NSIndexSet::containsIndexesInRange(NSRange range) const noexcept {
    // An empty range answers false. Merged ranges have no gaps inside them, so a range is
    // contained only when one stored range covers it whole, and the range found for its start is
    // the only candidate.
    if (!range.length) return false;
    size_t i = rangeAtOrAfter(range.location);
    return i < ranges_.size() && ranges_[i].location <= range.location && NSMaxRange(ranges_[i]) >= NSMaxRange(range);
}

bool NSIndexSet::containsIndexes(const NSIndexSet* other) const noexcept {
    // A null set answers false, while an empty set answers true because it has no range that could
    // fail the loop.
    if (!other) return false;
    for (const NSRange& r : other->ranges_) {
        if (!containsIndexesInRange(r)) return false;
    }
    return true;
}

bool NSIndexSet::intersectsIndexesInRange(NSRange range) const noexcept { return countOfIndexesInRange(range) > 0; }

NSUInteger NSIndexSet::countOfIndexesInRange(NSRange range) const noexcept {
    NSUInteger n = 0;
    NSUInteger lo = range.location, hi = NSMaxRange(range);
    // The loop starts at the first range ending after lo, stops at the first range starting at or
    // after hi, and clips each overlap to lo..hi; ranges {1,2},{5,3} with range {2,4} count index
    // 2 plus index 5, giving 2.
    for (size_t i = rangeAtOrAfter(lo); i < ranges_.size() && ranges_[i].location < hi; ++i) {
        NSUInteger a = std::max(lo, ranges_[i].location), b = std::min(hi, NSMaxRange(ranges_[i]));
        if (b > a) n += b - a;
    }
    return n;
}

NSUInteger NSIndexSet::indexGreaterThanOrEqualToIndex(NSUInteger index) const noexcept {
    size_t i = rangeAtOrAfter(index);
    if (i >= ranges_.size()) return kNotFound;
    // If the range found starts at or before index, index itself is in the set; otherwise the
    // range's start is the next index.
    return std::max(index, ranges_[i].location);
}

NSUInteger NSIndexSet::indexGreaterThanIndex(NSUInteger index) const noexcept {
    // There is no valid index above NSNotFound - 1, and the guard also keeps index + 1 from
    // reaching NSNotFound or wrapping.
    if (index >= kNotFound - 1) return kNotFound;
    return indexGreaterThanOrEqualToIndex(index + 1);
}

NSUInteger NSIndexSet::indexLessThanOrEqualToIndex(NSUInteger index) const noexcept {
    size_t i = rangeAtOrAfter(index);
    // An index in the set returns itself; otherwise the answer is the last index of the range
    // before the one found, e.g. ranges {1,2},{5,1} with index 4 give 2.
    if (i < ranges_.size() && ranges_[i].location <= index) return index;
    if (i == 0) return kNotFound;
    return NSMaxRange(ranges_[i - 1]) - 1;
}

NSUInteger NSIndexSet::indexLessThanIndex(NSUInteger index) const noexcept {
    // No index lies below 0, and the guard keeps index - 1 from wrapping.
    if (index == 0) return kNotFound;
    return indexLessThanOrEqualToIndex(index - 1);
}

bool NSIndexSet::isEqualToIndexSet(const NSIndexSet* other) const noexcept {
    // Comparing range vectors is enough because ranges are always stored merged, so equal sets
    // have identical vectors; a null set is never equal.
    return other && (other == this || other->ranges_ == ranges_);
}

void NSIndexSet::enumerateIndexesUsingBlock(const std::function<void(NSUInteger, bool*)>& block) const {
    enumerateIndexesWithOptions(0, block);
}

void NSIndexSet::enumerateIndexesWithOptions(NSEnumerationOptions options, const std::function<void(NSUInteger, bool*)>& block) const {
    std::vector<NSRange> ranges = ranges_;
    bool stop = false;
    // Concurrent mode is checked first, so it wins over NSEnumerationReverse. It expands every
    // index into a flat vector and hands each position to rt::concurrentApply. A stop from any
    // call sets a shared flag that each call reads before running its block, so calls already
    // running still finish.
    if (options & NSEnumerationConcurrent) {
        std::vector<NSUInteger> all;
        // The flat vector holds one entry per index, so a single range of a million indexes
        // becomes a million entries.
        all.reserve(count_);
        for (const NSRange& r : ranges) {
            for (NSUInteger k = 0; k < r.length; ++k) all.push_back(r.location + k);
        }
        std::atomic<bool> stopAll{false};
        rt::concurrentApply(all.size(), [&](size_t i) {
            if (stopAll.load()) return;
            bool s = false;
            block(all[i], &s);
            if (s) stopAll.store(true);
        });
        return;
    }
    if (options & NSEnumerationReverse) {
        for (auto r = ranges.rbegin(); r != ranges.rend() && !stop; ++r) {
            // k counts down from the length to 1, so location + k - 1 runs from the range's last
            // index to its first without going below zero.
            for (NSUInteger k = r->length; k > 0 && !stop; --k) block(r->location + k - 1, &stop);
        }
        return;
    }
    for (const NSRange& r : ranges) {
        // stop is checked for each index and again after each range, so the walk ends right after
        // the block sets it.
        for (NSUInteger k = 0; k < r.length && !stop; ++k) block(r.location + k, &stop);
        if (stop) break;
    }
}

void NSIndexSet::enumerateRangesUsingBlock(const std::function<void(NSRange, bool*)>& block) const {
    std::vector<NSRange> ranges = ranges_;
    bool stop = false;
    for (size_t i = 0; i < ranges.size() && !stop; ++i) block(ranges[i], &stop);
}

NSUInteger NSIndexSet::indexPassingTest(const std::function<bool(NSUInteger, bool*)>& test) const {
    NSUInteger found = kNotFound;
    // Returns the first index, in ascending order, for which test returns true; a test that sets
    // stop but returns false ends the search with NSNotFound.
    enumerateIndexesUsingBlock([&](NSUInteger i, bool* stop) {
        if (test(i, stop)) {
            found = i;
            *stop = true;
        }
    });
    return found;
}

rt::Ref<NSIndexSet> NSIndexSet::indexesPassingTest(const std::function<bool(NSUInteger, bool*)>& test) const {
    auto out = NSMutableIndexSet::indexSet();
    enumerateIndexesUsingBlock([&](NSUInteger i, bool* stop) {
        // Every passing index is added to a new mutable set, and that mutable set itself is
        // returned through the immutable type.
        if (test(i, stop)) out->addIndex(i);
    });
    return out;
}

std::string NSIndexSet::description() const {
    char head[64];
    std::snprintf(head, sizeof head, "<%s: %p>", isa()->name().c_str(), static_cast<const void*>(this));
    std::string out = head;
    out += "[number of indexes: " + std::to_string(count_) + " (in " + std::to_string(ranges_.size()) +
           (ranges_.size() == 1 ? " range" : " ranges") + "), indexes: (";
    // A one-index range prints as its number and a longer one as first-last, so ranges {1,2},{5,1}
    // print "1-2 5".
    for (size_t i = 0; i < ranges_.size(); ++i) {
        if (i) out += ' ';
        out += std::to_string(ranges_[i].location);
        if (ranges_[i].length > 1) out += "-" + std::to_string(NSMaxRange(ranges_[i]) - 1);
    }
    return out + ")]";
}

bool NSIndexSet::isEqual(const NSObject* other) const { return isEqualToIndexSet(rt::as<NSIndexSet>(other)); }

// Mixes the count with the first index shifted left by 8, e.g. {1,2},{5,1} hash to 3 ^ 256 = 259;
// equal sets have equal ranges, so they hash alike.
NSUInteger NSIndexSet::hash() const { return count_ ^ (ranges_.empty() ? 0 : ranges_.front().location << 8); }

// An immutable set's copy is the same object; the const_cast only lets the reference be formed.
rt::Ref<NSObject> NSIndexSet::copy() const { return rt::Ref<NSObject>(const_cast<NSIndexSet*>(this)); }

// The mutable copy is a separate object built by adding every range of this set.
rt::Ref<NSObject> NSIndexSet::mutableCopy() const { return NSMutableIndexSet::indexSetWithIndexSet(this); }

// --- NSMutableIndexSet

TN_DEFINE_CLASS(NSMutableIndexSet) {}

rt::Ref<NSMutableIndexSet> NSMutableIndexSet::indexSet() { return alloc(); }

rt::Ref<NSMutableIndexSet> NSMutableIndexSet::indexSetWithIndex(NSUInteger index) {
    auto s = alloc();
    // The mutable factories go through the public add methods, so a range error names addIndex:
    // and the like rather than an initializer.
    s->addIndex(index);
    return s;
}

rt::Ref<NSMutableIndexSet> NSMutableIndexSet::indexSetWithIndexesInRange(NSRange range) {
    auto s = alloc();
    s->addIndexesInRange(range);
    return s;
}

rt::Ref<NSMutableIndexSet> NSMutableIndexSet::indexSetWithIndexSet(const NSIndexSet* other) {
    auto s = alloc();
    s->addIndexes(other);
    return s;
}

void NSMutableIndexSet::addIndex(NSUInteger index) { add(NSMakeRange(index, 1), "addIndex:"); }

void NSMutableIndexSet::addIndexesInRange(NSRange range) { add(range, "addIndexesInRange:"); }

void NSMutableIndexSet::addIndexes(const NSIndexSet* other) {
    // Adding a set to itself changes nothing, and returning early also avoids walking ranges()
    // while add rewrites that same vector.
    if (!other || other == this) return;
    for (const NSRange& r : other->ranges()) add(r, "addIndexes:");
}

void NSMutableIndexSet::removeIndex(NSUInteger index) { remove(NSMakeRange(index, 1)); }

void NSMutableIndexSet::removeIndexesInRange(NSRange range) { remove(range); }

void NSMutableIndexSet::removeIndexes(const NSIndexSet* other) {
    if (!other) return;
    // Removing a set from itself empties it; the shortcut also avoids iterating ranges that each
    // remove would rewrite.
    if (other == this) {
        removeAllIndexes();
        return;
    }
    for (const NSRange& r : other->ranges()) remove(r);
}

void NSMutableIndexSet::removeAllIndexes() {
    ranges_.clear();
    count_ = 0;
}

void NSMutableIndexSet::shiftIndexesStartingAtIndexBy(NSUInteger index, NSInteger delta) {
    if (delta == 0 || ranges_.empty()) return;
    std::vector<NSRange> moving;
    // moving collects each range's part from index upward, so a range that straddles index
    // contributes only its upper part.
    for (const NSRange& r : ranges_) {
        NSUInteger a = std::max(r.location, index), b = NSMaxRange(r);
        if (b > a) moving.push_back(NSMakeRange(a, b - a));
    }
    // Every index from index upward is cleared before the shifted copies are added back.
    remove(NSMakeRange(index, kNotFound - std::min(index, kNotFound)));
    if (delta < 0) {
        auto down = static_cast<NSUInteger>(-delta);
        // Indexes the shift passes over are dropped.
        NSUInteger from = index > down ? index - down : 0;
        remove(NSMakeRange(from, index - from));
        for (const NSRange& r : moving) {
            // Both ends are clamped at 0, so indexes that would go below zero vanish; with index 1
            // and delta -3, range {1,5} becomes {0,3} (old 3..5), while {1,2} disappears.
            NSUInteger a = r.location > down ? r.location - down : 0;
            NSUInteger b = NSMaxRange(r) > down ? NSMaxRange(r) - down : 0;
            if (b > a) add(NSMakeRange(a, b - a), "shiftIndexesStartingAtIndex:by:");
        }
    } else {
        auto up = static_cast<NSUInteger>(delta);
        for (const NSRange& r : moving) {
            // A range whose start would reach NSNotFound is skipped, and ends are capped at
            // NSNotFound, so indexes pushed past NSNotFound - 1 are dropped instead of making add
            // raise.
            if (r.location >= kNotFound - up) continue;
            NSUInteger b = std::min(NSMaxRange(r) + up, kNotFound);
            add(NSMakeRange(r.location + up, b - r.location - up), "shiftIndexesStartingAtIndex:by:");
        }
    }
}

// A mutable set's copy is a new immutable set holding the same ranges, so later changes to this
// set do not show in it.
rt::Ref<NSObject> NSMutableIndexSet::copy() const { return NSIndexSet::indexSetWithIndexSet(this); }
