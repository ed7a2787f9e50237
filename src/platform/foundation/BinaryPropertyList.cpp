/*
 * Reads and writes binary property lists: a header, the objects one after another, a table giving
 * each object's offset, and a fixed trailer with the offset width, reference width, object count,
 * top object index and table offset. The writer flattens the value into a table of entries with
 * children before their containers, sharing strings of equal text and repeated objects, then
 * writes objects, offsets and trailer. The reader checks the trailer, then builds objects
 * recursively from the top index, bounding each count by the bytes before the offset table and
 * reusing immutable results by offset. Cycles, excess depth and work beyond a budget sized by the
 * input all fail with a message in fault.
 */
#include "platform/foundation/detail/BinaryPropertyList.h"
#include "platform/foundation/detail/ReadBudget.h"

#include "platform/foundation/CFKeyedArchiverUID.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSMutableString.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <bit>
#include <climits>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace plist_detail {

namespace {

// Written first and required on read; isBinaryPropertyList accepts any version after the "bplist"
// prefix.
constexpr std::string_view kBinaryPlistHeader = "bplist00";
// Six unused bytes, the offset width, the reference width, then count, top index and table offset
// at eight bytes each.
constexpr size_t kBinaryPlistTrailerSize = 32;
// As deep as the XML form nests.
constexpr int kBinaryPlistMaxDepth = 512;

// Object markers: the high four bits name the kind, the low four a size or a count (15: the
// count follows as an integer object).
enum : uint8_t {
    // Booleans are complete one-byte markers with no payload; the kinds below combine with a low
    // nibble.
    kMarkerFalse = 0x08,
    kMarkerTrue = 0x09,
    kMarkerInteger = 0x10,
    kMarkerReal = 0x20,
    // Date has a fixed low nibble: eight bytes always follow.
    kMarkerDate = 0x33,
    kMarkerData = 0x40,
    kMarkerASCIIString = 0x50,
    kMarkerUTF16String = 0x60,
    kMarkerUID = 0x80,
    kMarkerArray = 0xA0,
    kMarkerDictionary = 0xD0,
};

void appendBigEndian(std::string& out, uint64_t value, unsigned size) {
    // Emits the low `size` bytes, most significant first, e.g. 0x1234 with size 2 gives 0x12 then
    // 0x34; higher bytes are dropped.
    for (unsigned i = size; i-- > 0;) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The fewest of 1, 2, 4 or 8 bytes that hold the value.
unsigned bytesFor(uint64_t value) {
    // e.g. 300 needs 2 bytes and 70000 needs 4.
    if (value <= 0xFF) return 1;
    if (value <= 0xFFFF) return 2;
    if (value <= 0xFFFFFFFF) return 4;
    return 8;
}

// ---- Writing --------------------------------------------------------------------------------

class BinaryPlistWriter {
public:
    rt::Ref<NSData> write(const NSObject* plist, std::string& fault) {
        // Fills entries_ first; the top object is added last, so its index is the last one.
        std::optional<uint64_t> top = add(plist, fault, 0);
        if (!top) return nullptr;
        // Every index is below the entry count, so this width holds any reference, e.g. 300
        // entries give 2-byte references.
        refSize_ = bytesFor(entries_.size());
        std::string out(kBinaryPlistHeader);
        std::vector<uint64_t> offsets;
        offsets.reserve(entries_.size());
        for (const Entry& e : entries_) {
            // Offsets are recorded in table order while each object is appended.
            offsets.push_back(out.size());
            object(out, e);
        }
        const uint64_t tableOffset = out.size();
        // Every object starts before the table, so the table's own offset bounds all offsets and
        // sets their width.
        const unsigned offsetSize = bytesFor(tableOffset);
        for (uint64_t offset : offsets) appendBigEndian(out, offset, offsetSize);
        // The trailer starts with six zero bytes, then the two widths and three eight-byte fields,
        // 32 bytes in all.
        out.append(6, '\0');
        out.push_back(static_cast<char>(offsetSize));
        out.push_back(static_cast<char>(refSize_));
        appendBigEndian(out, entries_.size(), 8);
        appendBigEndian(out, *top, 8);
        appendBigEndian(out, tableOffset, 8);
        return NSData::dataWithBytes(out);
    }

private:
    // One table slot: the value and, for containers, the indices of what it holds.
    struct Entry {
        const NSObject* value;
        std::vector<uint64_t> refs;  // of an array's items, or a dictionary's keys then values
    };

    // The value's index in the object table, adding it (and what it holds) when it is new.
    // Strings are written once per text, other values once per object.
    std::optional<uint64_t> add(const NSObject* v, std::string& fault, int depth) {
        // Stops runaway nesting before the recursion can exhaust the stack.
        if (depth > kBinaryPlistMaxDepth) {
            fault = "the property list is nested too deeply";
            return std::nullopt;
        }
        if (!v) {
            fault = "nil is not a property-list value";
            return std::nullopt;
        }
        // Strings are keyed by their text, so two different objects with the same text share one
        // entry; they hold nothing, so they need no cycle check.
        if (auto* s = rt::as<NSString>(v)) {
            auto [it, added] = strings_.try_emplace(std::u16string(s->view()), entries_.size());
            if (added) entries_.push_back({v, {}});
            return it->second;
        }
        // An object reached a second time, e.g. one array listed twice, reuses its index and is
        // written once.
        if (auto it = indices_.find(v); it != indices_.end()) return it->second;
        // open_ holds containers whose children are still being added; meeting one again means it
        // contains itself.
        if (open_.contains(v)) {
            fault = "a container holds itself";
            return std::nullopt;
        }
        // Only these classes and NSString can be written; anything else fails naming its class.
        const bool array = rt::as<NSArray>(v), dictionary = rt::as<NSDictionary>(v);
        if (!array && !dictionary && !rt::as<NSNumber>(v) && !rt::as<NSDate>(v) && !rt::as<NSData>(v) &&
            !rt::as<CFKeyedArchiverUID>(v)) {
            fault = "an object of class " + v->getClass()->name() + " is not a property-list value";
            return std::nullopt;
        }
        std::vector<uint64_t> refs;
        if (array || dictionary) {
            // Marked before its children are visited and unmarked after, so only a true cycle
            // trips the check.
            open_.insert(v);
            if (array) {
                for (NSObject* item : *rt::as<NSArray>(v)) {
                    std::optional<uint64_t> ref = add(item, fault, depth + 1);
                    if (!ref) return std::nullopt;
                    refs.push_back(*ref);
                }
            } else {
                auto* d = rt::as<NSDictionary>(v);
                std::vector<uint64_t> values;
                // Keys and values are collected apart because the format stores all key references
                // and then all value references.
                for (auto [key, item] : *d) {
                    if (!rt::as<NSString>(key)) {
                        fault = "a dictionary key is not a string";
                        return std::nullopt;
                    }
                    std::optional<uint64_t> k = add(key, fault, depth + 1);
                    // A failed key skips the value, and the key's fault message is kept.
                    std::optional<uint64_t> value = k ? add(item, fault, depth + 1) : std::nullopt;
                    if (!value) return std::nullopt;
                    refs.push_back(*k);
                    values.push_back(*value);
                }
                // e.g. {a: 1, b: 2} gives refs [a, b, 1, 2].
                refs.insert(refs.end(), values.begin(), values.end());
            }
            open_.erase(v);
        }
        // The index is given after the children, so every child precedes its container in the
        // table.
        const uint64_t index = entries_.size();
        entries_.push_back({v, std::move(refs)});
        indices_.emplace(v, index);
        return index;
    }

    // Counts below 15 go in the low nibble; larger ones set it to 15 and follow with an integer
    // object, e.g. a 20-character ASCII string starts 0x5F 0x10 0x14.
    static void marker(std::string& out, uint8_t kind, uint64_t count) {
        if (count < 15) {
            out.push_back(static_cast<char>(kind | count));
            return;
        }
        out.push_back(static_cast<char>(kind | 0x0F));
        integer(out, count);
    }

    static void integer(std::string& out, uint64_t value) {
        const unsigned size = bytesFor(value);
        // countr_zero turns the width into its power of two, 1, 2, 4, 8 into 0, 1, 2, 3, which is
        // what the low nibble stores.
        out.push_back(static_cast<char>(kMarkerInteger | std::countr_zero(size)));
        appendBigEndian(out, value, size);
    }

    void object(std::string& out, const Entry& e) const {
        const NSObject* v = e.value;
        if (auto* s = rt::as<NSString>(v)) {
            std::u16string_view units = s->view();
            bool ascii = true;
            // ASCII only if every unit is below 0x80; then one byte per unit, otherwise two
            // big-endian bytes per UTF-16 unit, and the count is in units either way.
            for (char16_t u : units) ascii = ascii && u < 0x80;
            marker(out, ascii ? kMarkerASCIIString : kMarkerUTF16String, units.size());
            for (char16_t u : units) appendBigEndian(out, u, ascii ? 1 : 2);
        } else if (auto* n = rt::as<NSNumber>(v)) {
            // Booleans are tested first so they are not written as integers.
            if (n->isBoolean()) {
                out.push_back(static_cast<char>(n->boolValue() ? kMarkerTrue : kMarkerFalse));
            } else if (n->isFloatingPoint()) {
                // Always eight bytes: low nibble 3 means 2^3.
                out.push_back(static_cast<char>(kMarkerReal | 3));
                appendBigEndian(out, std::bit_cast<uint64_t>(n->doubleValue()), 8);
            } else if (n->isUnsigned() && n->unsignedLongLongValue() > static_cast<unsigned long long>(LLONG_MAX)) {
                // Past the largest signed value: sixteen bytes, the high half zero.
                out.push_back(static_cast<char>(kMarkerInteger | 4));
                // The high half is zero; the value follows in the low eight bytes.
                appendBigEndian(out, 0, 8);
                appendBigEndian(out, n->unsignedLongLongValue(), 8);
            } else if (long long i = n->longLongValue(); i < 0) {
                // Eight-byte integers are signed; the shorter ones are not.
                out.push_back(static_cast<char>(kMarkerInteger | 3));
                // Negative values go out as eight-byte two's complement, e.g. -1 is eight 0xFF
                // bytes.
                appendBigEndian(out, static_cast<uint64_t>(i), 8);
            } else {
                // Values from zero to LLONG_MAX take the narrowest width; one needing all eight
                // bytes stays below the sign bit, so it reads back unchanged.
                integer(out, static_cast<uint64_t>(i));
            }
        } else if (auto* d = rt::as<NSDate>(v)) {
            out.push_back(static_cast<char>(kMarkerDate));
            // The seconds since the reference date, stored as the raw bits of a double.
            appendBigEndian(out, std::bit_cast<uint64_t>(d->timeIntervalSinceReferenceDate()), 8);
        } else if (auto* d = rt::as<NSData>(v)) {
            marker(out, kMarkerData, d->length());
            out.append(d->view());
        } else if (auto* uid = rt::as<CFKeyedArchiverUID>(v)) {
            const unsigned size = bytesFor(uid->value());
            // The low nibble is the width less one, e.g. value 300 takes 2 bytes and marker 0x81.
            out.push_back(static_cast<char>(kMarkerUID | (size - 1)));
            appendBigEndian(out, uid->value(), size);
        } else {
            const bool array = rt::as<NSArray>(v);
            // A dictionary's count is its pairs, half its refs, since keys and values are both
            // listed.
            marker(out, array ? kMarkerArray : kMarkerDictionary, array ? e.refs.size() : e.refs.size() / 2);
            for (uint64_t ref : e.refs) appendBigEndian(out, ref, refSize_);
        }
    }

    // Table order, which is also the order objects are written.
    std::vector<Entry> entries_;
    // Non-string objects already in the table, by address.
    std::unordered_map<const NSObject*, uint64_t> indices_;
    // Strings already in the table, by text.
    std::unordered_map<std::u16string, uint64_t> strings_;
    // Containers being flattened, for cycle detection.
    std::unordered_set<const NSObject*> open_;
    // Set in write once the entry count is known, before any container is written.
    unsigned refSize_ = 1;
};

// ---- Reading --------------------------------------------------------------------------------

class BinaryPlistReader {
public:
    // The budget is sized from the input length, capping total work at a multiple of its bytes.
    BinaryPlistReader(std::string_view bytes, NSPropertyListReadOptions options)
        : bytes_(bytes), options_(options), budget_(bytes.size()) {}

    rt::Ref<NSObject> read(std::string& fault) {
        // Anything shorter than the header plus the trailer, 40 bytes, cannot hold a trailer.
        if (bytes_.size() < kBinaryPlistHeader.size() + kBinaryPlistTrailerSize) {
            fault = "the binary property list is cut short";
            return nullptr;
        }
        const size_t trailer = bytes_.size() - kBinaryPlistTrailerSize;
        // The trailer's fields are read before any are checked; the checks below reject bad
        // combinations.
        offsetSize_ = byteAt(trailer + 6);
        refSize_ = byteAt(trailer + 7);
        count_ = bigEndian(trailer + 8, 8);
        const uint64_t top = bigEndian(trailer + 16, 8);
        tableOffset_ = bigEndian(trailer + 24, 8);
        // Widths of 1 to 8 keep every bigEndian read within a uint64_t.
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) {
            fault = "the binary property list's trailer gives sizes out of range";
            return nullptr;
        }
        // The offset table lies between the objects and the trailer, one entry per object.
        if (count_ == 0 || tableOffset_ < kBinaryPlistHeader.size() || tableOffset_ > trailer ||
            count_ > (trailer - tableOffset_) / offsetSize_) {
            // Reached for an empty table, a table starting inside the header or past the trailer,
            // or too little room for count_ entries; dividing rather than multiplying avoids
            // overflow.
            fault = "the binary property list's object table does not fit the data";
            return nullptr;
        }
        // The top index must name a table entry.
        if (top >= count_) {
            fault = "the binary property list's top object is out of range";
            return nullptr;
        }
        // Recursion starts at depth zero from the top object.
        return object(top, fault, 0);
    }

private:
    uint8_t byteAt(size_t at) const { return static_cast<uint8_t>(bytes_[at]); }
    // Callers check bounds before reading; this does none.
    uint64_t bigEndian(size_t at, unsigned size) const {
        uint64_t v = 0;
        for (unsigned i = 0; i < size; ++i) v = (v << 8) | byteAt(at + i);
        return v;
    }

    // Immutable gives immutable everything; mutable containers also allow leaves to stay immutable
    // unless both are asked for.
    bool containersMutable() const { return options_ != NSPropertyListImmutable; }
    bool leavesMutable() const { return options_ == NSPropertyListMutableContainersAndLeaves; }

    // Room for `size` more bytes of an object at `at`: objects end where the offset table begins.
    bool fits(uint64_t at, uint64_t size) const { return at <= tableOffset_ && size <= tableOffset_ - at; }

    // The count of a marker at `at` and where its contents begin.
    bool count(uint64_t at, uint64_t& count, uint64_t& contents, std::string& fault) const {
        // The low nibble is the count unless it is 15, which means an integer object follows with
        // the real count.
        count = byteAt(at) & 0x0F;
        contents = at + 1;
        if (count != 15) return true;
        // The follow-on must be an integer marker no wider than eight bytes, i.e. low nibble at
        // most 3.
        if (!fits(contents, 1) || (byteAt(contents) & 0xF0) != kMarkerInteger || (byteAt(contents) & 0x0F) > 3) {
            fault = "a count in the binary property list is not an integer";
            return false;
        }
        // e.g. marker 0x11 gives a two-byte count.
        const unsigned size = 1u << (byteAt(contents) & 0x0F);
        if (!fits(contents + 1, size)) {
            fault = "the binary property list is cut short";
            return false;
        }
        // e.g. 300 bytes of data are marked 0x4F 0x11 0x01 0x2C, and the contents begin four bytes
        // after the marker.
        count = bigEndian(contents + 1, size);
        contents += 1 + size;
        return true;
    }

    // `count` elements of `size` bytes each from `at`, checked before anything is made for them.
    bool fitsElements(uint64_t at, uint64_t count, uint64_t size, std::string& fault) const {
        // Division avoids overflowing count * size, e.g. 10 bytes left with 2-byte units allows at
        // most 5; size is never zero because callers pass 1, 2 or reference widths.
        if (!fits(at, 0) || count > (tableOffset_ - at) / size) {
            fault = "a count in the binary property list runs past its data";
            return false;
        }
        return true;
    }

    rt::Ref<NSObject> object(uint64_t index, std::string& fault, int depth) {
        if (depth > kBinaryPlistMaxDepth) {
            fault = "the binary property list is nested too deeply";
            return nullptr;
        }
        // Objects are known by where they lie: two table entries may name the same bytes.
        const uint64_t at = bigEndian(tableOffset_ + index * offsetSize_, offsetSize_);
        // The index was checked against count_, so its table entry exists; the offset it holds
        // must land between the header and the table.
        if (at < kBinaryPlistHeader.size() || at >= tableOffset_) {
            fault = "an object offset in the binary property list points outside the objects";
            return nullptr;
        }
        // An offset already built into a shareable value returns that same object.
        if (auto it = made_.find(at); it != made_.end()) return it->second;
        // An offset whose container is still being built means that container refers to itself.
        if (open_.contains(at)) {
            fault = "a container in the binary property list holds itself";
            return nullptr;
        }
        bool shareable = true;
        // value clears shareable for mutable results, which must not be handed to a second parent.
        rt::Ref<NSObject> v = value(at, fault, depth, shareable);
        // Immutable values stand for every reference to them; mutable ones are made for each.
        if (v && shareable) made_.emplace(at, v);
        return v;
    }

    rt::Ref<NSObject> value(uint64_t at, std::string& fault, int depth, bool& shareable) {
        // The high nibble picks the kind, the low one a width or count.
        const uint8_t m = byteAt(at);
        const uint8_t low = m & 0x0F;
        switch (m & 0xF0) {
        case 0x00:
            // Only false and true are valid in this nibble; null and other markers are rejected.
            if (m == kMarkerFalse || m == kMarkerTrue) return NSNumber::numberWithBool(m == kMarkerTrue);
            fault = m == 0 ? "the binary property list holds a null, which is not a property-list value"
                           : "the binary property list holds an unknown marker";
            return nullptr;
        case kMarkerInteger: return integer(at, low, fault);
        case kMarkerReal: {
            // Only four- or eight-byte reals are accepted; a float is widened to double.
            if (low != 2 && low != 3) break;
            const unsigned size = 1u << low;
            if (!fits(at + 1, size)) return cutShort(fault);
            const uint64_t bits = bigEndian(at + 1, size);
            return NSNumber::numberWithDouble(size == 4 ? double(std::bit_cast<float>(static_cast<uint32_t>(bits)))
                                                        : std::bit_cast<double>(bits));
        }
        case 0x30:
            // Within this nibble only the date marker is known.
            if (m != kMarkerDate) break;
            if (!fits(at + 1, 8)) return cutShort(fault);
            return NSDate::dateWithTimeIntervalSinceReferenceDate(std::bit_cast<double>(bigEndian(at + 1, 8)));
        case kMarkerData: {
            uint64_t n, from;
            // One unit for the object plus one per byte, so data reached through many overlapping
            // offsets uses up the budget.
            if (!count(at, n, from, fault) || !fitsElements(from, n, 1, fault) || !spend(1 + n, fault)) return nullptr;
            const char* p = bytes_.data() + from;
            // Immutable data is shared by offset; mutable data is made again for each reference.
            if (!leavesMutable()) return NSData::dataWithBytes(p, n);
            shareable = false;
            return NSMutableData::dataWithBytes(p, n);
        }
        case kMarkerASCIIString:
        case kMarkerUTF16String: {
            // ASCII strings use one byte per unit and UTF-16 ones two; each unit is widened to
            // char16_t as read, so bytes of 0x80 and above are kept by value.
            const unsigned unit = (m & 0xF0) == kMarkerASCIIString ? 1 : 2;
            uint64_t n, from;
            if (!count(at, n, from, fault) || !fitsElements(from, n, unit, fault) || !spend(1 + n, fault)) return nullptr;
            if (leavesMutable()) shareable = false;
            std::u16string units(n, u'\0');
            for (uint64_t i = 0; i < n; ++i) units[i] = static_cast<char16_t>(bigEndian(from + i * unit, unit));
            if (leavesMutable()) return NSMutableString::withUTF16(std::move(units));
            return NSString::withUTF16(std::move(units));
        }
        case kMarkerUID: {
            // The low nibble holds the width less one; anything above eight bytes falls to the
            // unknown-marker fault.
            const unsigned size = low + 1u;
            if (size > 8) break;
            if (!fits(at + 1, size)) return cutShort(fault);
            return CFKeyedArchiverUID::withValue(bigEndian(at + 1, size));
        }
        case kMarkerArray:
        case kMarkerDictionary: {
            const bool array = (m & 0xF0) == kMarkerArray;
            uint64_t n, from;
            // A dictionary needs twice the references of an array of the same count: all keys,
            // then all values.
            if (!count(at, n, from, fault) || !fitsElements(from, n, array ? refSize_ : 2 * refSize_, fault) ||
                !spend(1 + n, fault))
                return nullptr;
            if (containersMutable()) shareable = false;
            // Marked while its children are built, so a child pointing back at this offset fails
            // instead of recursing forever.
            open_.insert(at);
            rt::Ref<NSObject> made = array ? this->array(from, n, fault, depth) : dictionary(from, n, fault, depth);
            open_.erase(at);
            return made;
        }
        default: break;
        }
        fault = "the binary property list holds an unknown marker";
        return nullptr;
    }

    rt::Ref<NSObject> integer(uint64_t at, uint8_t low, std::string& fault) {
        // Low nibbles 0 to 4 give widths of 1 to 16 bytes.
        if (low > 4) {
            fault = "an integer in the binary property list is wider than sixteen bytes";
            return nullptr;
        }
        const unsigned size = 1u << low;
        if (!fits(at + 1, size)) return cutShort(fault);
        if (size == 16) {
            // The platform writes an unsigned value past the signed range this way.
            if (bigEndian(at + 1, 8) != 0) {
                // Only a zero high half is accepted, so the value fits 64 bits.
                fault = "an integer in the binary property list is out of range";
                return nullptr;
            }
            const uint64_t v = bigEndian(at + 9, 8);
            // Values above LLONG_MAX become unsigned numbers; smaller ones stay signed.
            if (v > static_cast<uint64_t>(LLONG_MAX)) return NSNumber::numberWithUnsignedLongLong(v);
            return NSNumber::numberWithLongLong(static_cast<long long>(v));
        }
        // Eight bytes are signed; fewer are not.
        return NSNumber::numberWithLongLong(static_cast<long long>(bigEndian(at + 1, size)));
    }

    // Reads one object reference at the list's width.
    uint64_t ref(uint64_t at) const { return bigEndian(at, refSize_); }

    bool checkRef(uint64_t r, std::string& fault) const {
        // Checked before the reference is used to index the offset table.
        if (r < count_) return true;
        fault = "an object reference in the binary property list is out of range";
        return false;
    }

    rt::Ref<NSObject> array(uint64_t from, uint64_t n, std::string& fault, int depth) {
        std::vector<rt::Ref<NSObject>> items;
        // n was already bounded by the bytes left before the table, so this reservation cannot be
        // made huge by a forged count.
        items.reserve(n);
        for (uint64_t i = 0; i < n; ++i) {
            const uint64_t r = ref(from + i * refSize_);
            if (!checkRef(r, fault)) return nullptr;
            rt::Ref<NSObject> item = object(r, fault, depth + 1);
            if (!item) return nullptr;
            items.push_back(std::move(item));
        }
        if (containersMutable()) return NSMutableArray::arrayWithVector(std::move(items));
        return NSArray::arrayWithVector(std::move(items));
    }

    rt::Ref<NSObject> dictionary(uint64_t from, uint64_t n, std::string& fault, int depth) {
        rt::Ref<NSMutableDictionary> dict = NSMutableDictionary::dictionaryWithCapacity(n);
        for (uint64_t i = 0; i < n; ++i) {
            // Key i lies at from + i * refSize_ and its value n references later.
            const uint64_t k = ref(from + i * refSize_), r = ref(from + (n + i) * refSize_);
            if (!checkRef(k, fault) || !checkRef(r, fault)) return nullptr;
            rt::Ref<NSObject> key = object(k, fault, depth + 1);
            if (!key) return nullptr;
            // Keys must be strings, as in the writer.
            if (!rt::as<NSString>(key)) {
                fault = "a key in the binary property list is not a string";
                return nullptr;
            }
            rt::Ref<NSObject> item = object(r, fault, depth + 1);
            if (!item) return nullptr;
            // Keys are immutable, whatever the options make of strings elsewhere.
            if (rt::as<NSMutableString>(key)) key = key->copy();
            // Built in a mutable dictionary whatever the options; it is copied below when
            // containers must be immutable.
            dict->setObjectForKey(item.get(), key.get());
        }
        if (containersMutable()) return dict;
        // Immutable containers are returned as a copy of what was built.
        return dict->copy();
    }

    // In every read mode: objects whose bytes overlap are each made whole, and mutable values are
    // made again for each of their parents.
    bool spend(uint64_t work, std::string& fault) {
        // Each call charges the budget; once it is spent the whole read fails.
        if (budget_.spend(work)) return true;
        fault = "the binary property list makes its objects too many times over";
        return false;
    }

    // Helper so bounds failures can set the fault and return in one statement.
    static std::nullptr_t cutShort(std::string& fault) {
        fault = "the binary property list is cut short";
        return nullptr;
    }

    // A view only: the caller's bytes must outlive the reader.
    std::string_view bytes_;
    NSPropertyListReadOptions options_;
    unsigned offsetSize_ = 0, refSize_ = 0;
    rt::detail::ReadBudget budget_;
    uint64_t count_ = 0, tableOffset_ = 0;
    // Shareable objects already built, by their offset in the data.
    std::unordered_map<uint64_t, rt::Ref<NSObject>> made_;
    // Offsets of containers whose children are being built.
    std::unordered_set<uint64_t> open_;
};

}  // namespace

// Recognises any version by its prefix; reading then insists on the exact header.
bool isBinaryPropertyList(std::string_view bytes) { return bytes.starts_with("bplist"); }

rt::Ref<NSObject> readBinaryPropertyList(std::string_view bytes, NSPropertyListReadOptions options, std::string& fault) {
    // Other versions fail here, before any trailer is read.
    if (!bytes.starts_with(kBinaryPlistHeader)) {
        fault = "the binary property list is of an unknown version";
        return nullptr;
    }
    // A fresh reader per call, so caches and the budget never carry over between inputs.
    return BinaryPlistReader(bytes, options).read(fault);
}

rt::Ref<NSData> writeBinaryPropertyList(const NSObject* plist, std::string& fault) {
    // A fresh writer per call, so tables from earlier writes never leak into this one.
    return BinaryPlistWriter().write(plist, fault);
}

}  // namespace plist_detail
