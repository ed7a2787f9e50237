/*
 * Implements the immutable array as a vector of retained references, holding the same element
 * objects as whatever array or list it was built from. Constructors that take new elements check
 * each one for nil with checkElement before storing it. Reads go by index, range, identity,
 * equality or test, and bad indexes raise through raiseIndex with the platform's message text.
 * Descriptions nest through rt::nestedDescription, which dispatches on the collection and string
 * classes and caps the depth. Concurrent enumeration runs on rt::concurrentApply, a few threads
 * that pull indices from one shared counter.
 */
#include "platform/foundation/NSArray.h"

#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSMutableIndexSet.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSNull.h"
#include "platform/foundation/NSSet.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/Unicode.h"
#include "platform/foundation/detail/DescriptionText.h"
#include "platform/runtime/Runtime.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

namespace {

const rt::Sel<NSUInteger()> countSel("count");
const rt::Sel<NSObject*(NSUInteger)> objectAtIndexSel("objectAtIndex:");

// Characters that can appear in a string written without quotes; anything else forces quoting.
bool plainCharacter(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '.' || c == '/' || c == ':' || c == '-';
}

std::string quotedString(const NSString* s) {
    std::u16string_view v = s->view();
    // A non-empty string made only of plain characters is written as is; the empty string fails
    // the first test and so comes out as a pair of quotes.
    if (!v.empty() && std::all_of(v.begin(), v.end(), plainCharacter)) return s->utf8();
    // The platform's old property-list quoting: escapes, and \U for everything beyond ASCII.
    std::string out = "\"";
    for (char16_t c : v) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            // Control characters and everything from DEL up become \U plus four hex digits, e.g.
            // U+00E9 gives \U00e9. Each UTF-16 unit is handled alone, so a character beyond the
            // BMP comes out as two \U escapes.
            if (c < 0x20 || c >= 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\U%04x", static_cast<unsigned>(c));
                out += buf;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    return out + "\"";
}

}  // namespace

namespace rt {

std::string nestedDescription(const NSObject* object, unsigned level) {
    if (!object) return "(null)";
    // A collection that holds itself would otherwise describe itself until the stack runs out.
    constexpr unsigned kMaxDescribedDepth = 100;
    // Each nesting step passes level + 1, so an array that contains itself stops here after about
    // a hundred levels with "..." in place of the rest.
    if (level > kMaxDescribedDepth) return "...";
    if (const auto* a = as<NSArray>(object)) return a->descriptionWithIndent(level);
    if (const auto* d = as<NSDictionary>(object)) return d->descriptionWithIndent(level);
    if (const auto* s = as<NSSet>(object)) return s->descriptionWithIndent(level);
    if (const auto* s = as<NSString>(object)) return quotedString(s);
    std::u16string text;
    // Objects other than the four dispatched classes use their plain description, unquoted.
    appendObjectDescription(text, object);
    return utf8FromUTF16(text);
}

void concurrentApply(size_t count, const std::function<void(size_t)>& body) {
    if (count == 0) return;
    // Thread count is the smallest of the item count, the hardware threads (at least 1) and 8. For
    // example, 3 items on a 16-thread machine give 3 workers: 2 new threads plus the calling
    // thread.
    size_t threads = std::min<size_t>({count, std::max(1u, std::thread::hardware_concurrency()), 8});
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&] {
        // Each worker gets its own autorelease pool, so objects autoreleased by the body are
        // drained on that thread.
        AutoreleasePool pool;
        for (;;) {
            // Workers claim indices from one shared counter, so each index runs exactly once, in
            // no fixed order across threads.
            size_t i = next.fetch_add(1);
            if (i >= count) return;
            try {
                body(i);
            } catch (...) {
                std::lock_guard g(failureLock);
                // Only the first exception is kept. Later ones are dropped.
                if (!failure) failure = std::current_exception();
                // Pushing the counter to the end makes every worker's next claim fail, so no new
                // items start after a failure. Items already running finish.
                next.store(count);
            }
        }
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    // The calling thread works as well, then waits for the others before it rethrows.
    work();
    for (auto& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace rt

NSArray::~NSArray() {
    rt::releaseInOrder(items_.data(), items_.size(), [](rt::Ref<NSObject>& item, auto visit) { visit(item); });
}

TN_DEFINE_CLASS(NSArray) {
    // Registers the selector-shaped wrappers so runtime sends of "count" and "objectAtIndex:"
    // reach this class.
    b.method<&NSArray::count_>(countSel);
    b.method<&NSArray::objectAtIndex_>(objectAtIndexSel);
}

// --- Making arrays

rt::Ref<NSArray> NSArray::array() { return alloc(); }

rt::Ref<NSArray> NSArray::arrayWithObject(NSObject* object) {
    auto a = alloc();
    // The check comes before the emplace, so a nil never enters items_ and the raise names index
    // 0.
    a->checkElement(object, "initWithObjects:count:", 0);
    a->items_.emplace_back(object);
    return a;
}

rt::Ref<NSArray> NSArray::arrayWithArray(const NSArray* other) {
    auto a = alloc();
    // A nil source gives an empty array. Otherwise the references are copied, and both arrays hold
    // the same element objects.
    if (other) a->items_ = other->items_;
    return a;
}

rt::Ref<NSArray> NSArray::arrayWithVector(std::vector<rt::Ref<NSObject>> objects) {
    auto a = alloc();
    a->fill(std::move(objects));
    return a;
}

rt::Ref<NSArray> NSArray::with(std::initializer_list<rt::Obj> objects) {
    auto a = alloc();
    a->fill(objects);
    return a;
}

void NSArray::fill(std::vector<rt::Ref<NSObject>> objects) {
    // Every element is checked before the move, so a nil at any position raises with items_ still
    // empty.
    for (size_t i = 0; i < objects.size(); ++i) checkElement(objects[i].get(), "initWithObjects:count:", i);
    items_ = std::move(objects);
}

void NSArray::fill(std::initializer_list<rt::Obj> objects) {
    items_.reserve(objects.size());
    size_t i = 0;
    for (const rt::Obj& o : objects) {
        // Checked while pushing, so when a nil raises, the elements before it are already in
        // items_.
        checkElement(o.get(), "initWithObjects:count:", i++);
        items_.push_back(o.ref());
    }
}

void NSArray::checkElement(const NSObject* object, const char* selector, NSUInteger index) const {
    if (!object)
        rt::raise(rt::NSInvalidArgumentException, "*** -[" + isa()->name() + " " + selector +
                                                      "]: attempt to insert nil object from objects[" +
                                                      std::to_string(index) + "]");
}

// --- Reading

void NSArray::raiseIndex(const char* selector, NSUInteger index, NSUInteger bound) const {
    // The empty case has its own text because bound - 1 would wrap around at zero. Bound 3 and
    // index 3 give "index 3 beyond bounds [0 .. 2]".
    std::string tail = bound == 0 ? " beyond bounds for empty array"
                                  : " beyond bounds [0 .. " + std::to_string(bound - 1) + "]";
    rt::raise(rt::NSRangeException,
              "*** -[" + isa()->name() + " " + selector + "]: index " + std::to_string(index) + tail);
}

void NSArray::raiseMutated() const {
    // The message carries the collection's address, as the platform's does.
    rt::raise(rt::NSGenericException, "*** Collection <" + isa()->name() + ": " + rt::detail::hexAddress(this) +
                                          "> was mutated while being enumerated.");
}

NSObject* NSArray::objectAtIndex(NSUInteger index) const {
    // raiseIndex never returns, so the access below runs only for index < count.
    if (index >= items_.size()) raiseIndex("objectAtIndex:", index, items_.size());
    return items_[index].get();
}

bool NSArray::containsObject(const NSObject* object) const {
    return indexOfObject(object) != static_cast<NSUInteger>(NSNotFound);
}

NSUInteger NSArray::indexOfObject(const NSObject* object) const {
    return indexOfObject(object, NSMakeRange(0, items_.size()));
}

NSUInteger NSArray::indexOfObject(const NSObject* object, NSRange range) const {
    // Written as length > count - location so that a huge location plus length cannot overflow.
    // With 5 items, {3, 4} raises because 4 > 2, and the reported index is NSMaxRange - 1 = 6.
    if (range.location > items_.size() || range.length > items_.size() - range.location)
        raiseIndex("indexOfObject:inRange:", NSMaxRange(range) ? NSMaxRange(range) - 1 : 0, items_.size());
    // A nil object is found nowhere, but only after a bad range has raised.
    if (!object) return static_cast<NSUInteger>(NSNotFound);
    for (NSUInteger i = range.location; i < NSMaxRange(range); ++i) {
        const NSObject* o = items_[i].get();
        // Pointer identity is tried first, then the argument's isEqual is called with each
        // element.
        if (o == object || object->isEqual(o)) return i;
    }
    return static_cast<NSUInteger>(NSNotFound);
}

NSUInteger NSArray::indexOfObjectIdenticalTo(const NSObject* object) const {
    for (NSUInteger i = 0; i < items_.size(); ++i) {
        // Compares pointers only; isEqual is never consulted.
        if (items_[i].get() == object) return i;
    }
    return static_cast<NSUInteger>(NSNotFound);
}

NSUInteger NSArray::indexOfObjectPassingTest(const ObjectTest& test) const {
    bool stop = false;
    for (NSUInteger i = 0; i < items_.size() && !stop; ++i) {
        // A true result returns at once, even if the test also set stop. A false result with stop
        // set ends the walk with NSNotFound.
        if (test(items_[i].get(), i, &stop)) return i;
    }
    return static_cast<NSUInteger>(NSNotFound);
}

rt::Ref<NSIndexSet> NSArray::indexesOfObjectsPassingTest(const ObjectTest& test) const {
    auto out = NSMutableIndexSet::indexSet();
    bool stop = false;
    for (NSUInteger i = 0; i < items_.size() && !stop; ++i) {
        // The element on which the test set stop is still added if the test also returned true.
        if (test(items_[i].get(), i, &stop)) out->addIndex(i);
    }
    return out;
}

rt::Ref<NSArray> NSArray::objectsAtIndexes(const NSIndexSet* indexes) const {
    auto out = alloc();
    if (!indexes) rt::raise(rt::NSInvalidArgumentException, "*** -[" + isa()->name() + " objectsAtIndexes:]: index set cannot be nil");
    // lastIndex is the set's largest index, so checking it alone covers every index the loop below
    // reads. An empty set gives an empty array.
    if (indexes->count() && indexes->lastIndex() >= items_.size())
        raiseIndex("objectsAtIndexes:", indexes->lastIndex(), items_.size());
    out->items_.reserve(indexes->count());
    for (NSUInteger i : *indexes) out->items_.push_back(items_[i]);
    return out;
}

rt::Ref<NSArray> NSArray::subarrayWithRange(NSRange range) const {
    if (range.location > items_.size() || range.length > items_.size() - range.location)
        raiseIndex("subarrayWithRange:", NSMaxRange(range) ? NSMaxRange(range) - 1 : range.location, items_.size());
    auto out = alloc();
    out->items_.assign(items_.begin() + static_cast<std::ptrdiff_t>(range.location),
                       items_.begin() + static_cast<std::ptrdiff_t>(NSMaxRange(range)));
    return out;
}

bool NSArray::isEqualToArray(const NSArray* other) const {
    if (!other) return false;
    if (other == this) return true;
    if (other->items_.size() != items_.size()) return false;
    for (size_t i = 0; i < items_.size(); ++i) {
        const NSObject* a = items_[i].get();
        const NSObject* b = other->items_[i].get();
        // Elements are compared in order, by identity and then by the receiver's element's
        // isEqual. Any unequal pair or a different count makes the arrays unequal.
        if (a != b && !a->isEqual(b)) return false;
    }
    return true;
}

// --- New arrays

rt::Ref<NSArray> NSArray::arrayByAddingObject(NSObject* object) const {
    // Checked before anything is allocated; the raise reports the index the object would have had,
    // the current count.
    checkElement(object, "arrayByAddingObject:", items_.size());
    auto out = alloc();
    out->items_.reserve(items_.size() + 1);
    out->items_.insert(out->items_.end(), items_.begin(), items_.end());
    out->items_.emplace_back(object);
    return out;
}

rt::Ref<NSArray> NSArray::arrayByAddingObjectsFromArray(const NSArray* other) const {
    auto out = alloc();
    out->items_.reserve(items_.size() + (other ? other->items_.size() : 0));
    out->items_.insert(out->items_.end(), items_.begin(), items_.end());
    // A nil array to add gives a new array with this one's elements only.
    if (other) out->items_.insert(out->items_.end(), other->items_.begin(), other->items_.end());
    return out;
}

rt::Ref<NSString> NSArray::componentsJoinedByString(const NSString* separator) const {
    std::u16string out;
    for (size_t i = 0; i < items_.size(); ++i) {
        // A nil separator joins the descriptions with nothing between them.
        if (i && separator) out.append(separator->view());
        // Uses the plain description, without the quoting that nestedDescription adds to strings.
        rt::appendObjectDescription(out, items_[i].get());
    }
    return NSString::withUTF16(std::move(out));
}

rt::Ref<NSArray> NSArray::sortedArrayUsingComparator(const NSComparator& comparator) const {
    auto out = alloc();
    out->items_ = items_;
    std::stable_sort(out->items_.begin(), out->items_.end(), [&](const rt::Ref<NSObject>& a, const rt::Ref<NSObject>& b) {
        // Only NSOrderedAscending counts as "before". Equal and descending pairs keep their order
        // because stable_sort is used. The comparator must give a consistent ordering, as
        // std::stable_sort requires.
        return comparator(a.get(), b.get()) == NSOrderedAscending;
    });
    return out;
}

rt::Ref<NSArray> NSArray::sortedArrayUsingSelector(const rt::Sel<NSComparisonResult(NSObject*)>& comparison) const {
    // The selector is sent to the first element with the second as its argument.
    return sortedArrayUsingComparator([&](NSObject* a, NSObject* b) { return rt::send(a, comparison, b); });
}

rt::Ref<NSArray> NSArray::reversedArray() const {
    auto out = alloc();
    out->items_.assign(items_.rbegin(), items_.rend());
    return out;
}

rt::Ref<NSArray> NSArray::valueForKey(const NSString* key) const {
    auto out = alloc();
    out->items_.reserve(items_.size());
    for (const auto& o : items_) {
        rt::Ref<NSObject> v = NSKeyValueCoding::valueForKey(o.get(), key);
        // A nil value becomes NSNull, so the result has one entry per element, at the same
        // position.
        out->items_.push_back(v ? v : rt::Ref<NSObject>(NSNull::null()));
    }
    return out;
}

// --- Enumeration

void NSArray::enumerateObjectsUsingBlock(const std::function<void(NSObject*, NSUInteger, bool*)>& block) const {
    enumerateObjectsWithOptions(0, block);
}

void NSArray::enumerateObjectsWithOptions(NSEnumerationOptions options,
                                          const std::function<void(NSObject*, NSUInteger, bool*)>& block) const {
    // The walk holds its own references, so the block may drop the array's.
    std::vector<rt::Ref<NSObject>> items = items_;
    if (options & NSEnumerationConcurrent) {
        // The stop flag is shared across threads. Setting it keeps blocks that have not started
        // from running but does not cut short those already running. An exception from a block is
        // rethrown here by concurrentApply.
        std::atomic<bool> stopAll{false};
        rt::concurrentApply(items.size(), [&](size_t i) {
            if (stopAll.load()) return;
            bool stop = false;
            // With the reverse option the claimed number is mirrored: for 3 items, 0→2, 1→1, 2→0.
            NSUInteger index = options & NSEnumerationReverse ? items.size() - 1 - i : i;
            block(items[index].get(), index, &stop);
            if (stop) stopAll.store(true);
        });
        return;
    }
    bool stop = false;
    // The serial walk checks stop before each element, so setting it ends the walk right after the
    // current block.
    for (size_t k = 0; k < items.size() && !stop; ++k) {
        NSUInteger index = options & NSEnumerationReverse ? items.size() - 1 - k : k;
        block(items[index].get(), index, &stop);
    }
}

// --- Values

std::string NSArray::descriptionWithIndent(unsigned level) const {
    // Each level indents four spaces more. At level 0, [a, b] gives "(\n    a,\n    b\n)" and an
    // empty array gives "(\n)".
    std::string pad(4 * level, ' ');
    std::string out = "(\n";
    for (size_t i = 0; i < items_.size(); ++i) {
        // Elements are described one level deeper, so a nested array's lines and closing
        // parenthesis are indented four more spaces.
        out += pad + "    " + rt::nestedDescription(items_[i].get(), level + 1);
        out += i + 1 < items_.size() ? ",\n" : "\n";
    }
    return out + pad + ")";
}

std::string NSArray::description() const { return descriptionWithIndent(0); }

// A non-array gives null from as<NSArray>, and isEqualToArray returns false for null.
bool NSArray::isEqual(const NSObject* other) const { return isEqualToArray(rt::as<NSArray>(other)); }

// Returns this same object with another reference, since its contents never change.
rt::Ref<NSObject> NSArray::copy() const { return rt::Ref<NSObject>(const_cast<NSArray*>(this)); }

rt::Ref<NSObject> NSArray::mutableCopy() const { return mutableArrayCopy(); }

rt::Ref<NSMutableArray> NSArray::mutableArrayCopy() const { return NSMutableArray::arrayWithArray(this); }
