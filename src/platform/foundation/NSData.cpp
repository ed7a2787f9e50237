/*
 * Holds bytes in a malloc'd buffer with length and capacity, plus owned_, which says whether the
 * destructor frees it; dataWithBytesNoCopy can wrap a caller's buffer without owning it.
 * NSMutableData uses the same fields. Before it writes, it calls reserve, which copies borrowed
 * bytes into an owned buffer and grows the capacity. Out-of-range requests raise NSRangeException,
 * and length and bytes are also registered as runtime methods.
 */
#include "platform/foundation/NSData.h"

#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/detail/DescriptionText.h"
#include "platform/runtime/Runtime.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
const rt::Sel<NSUInteger()> dataLengthSel("length");
const rt::Sel<const void*()> bytesSel("bytes");

}  // namespace

TN_DEFINE_CLASS(NSData) {
    b.method<&NSData::length>(dataLengthSel);
    b.method<&NSData::bytes>(bytesSel);
}

NSData::~NSData() {
    if (owned_) std::free(bytes_);
}

rt::Ref<NSData> NSData::data() { return alloc(); }

rt::Ref<NSData> NSData::dataWithBytes(const void* bytes, NSUInteger length) {
    auto d = alloc();
    // Zero length allocates nothing and leaves bytes_ null; zero lengths are guarded before each
    // memcpy and memcmp below.
    if (length) {
        d->bytes_ = static_cast<uint8_t*>(std::malloc(length));
        if (!d->bytes_) throw std::bad_alloc();
        std::memcpy(d->bytes_, bytes, length);
        d->length_ = d->capacity_ = length;
    }
    return d;
}

rt::Ref<NSData> NSData::dataWithBytesNoCopy(void* bytes, NSUInteger length, bool freeWhenDone) {
    auto d = alloc();
    d->bytes_ = static_cast<uint8_t*>(bytes);
    d->length_ = d->capacity_ = length;
    // With freeWhenDone false the buffer stays the caller's, and it must outlive this object.
    d->owned_ = freeWhenDone;
    return d;
}

rt::Ref<NSData> NSData::dataWithData(const NSData* other) {
    if (!other) return data();
    return dataWithBytes(other->bytes_, other->length_);
}

NSRange NSData::checkedRange(const char* selector, NSRange range) const {
    // The test never forms location + length, so it cannot overflow: with length 10, range {8, 5}
    // fails because 5 > 10 - 8.
    if (range.location > length_ || range.length > length_ - range.location)
        rt::raise(rt::NSRangeException, "*** -[" + isa()->name() + " " + selector + "]: range " +
                                             rt::detail::rangeText(range) + " exceeds data length " +
                                             std::to_string(length_));
    return range;
}

void NSData::getBytes(void* buffer, NSRange range) const {
    checkedRange("getBytes:range:", range);
    if (range.length) std::memcpy(buffer, bytes_ + range.location, range.length);
}

rt::Ref<NSData> NSData::subdataWithRange(NSRange range) const {
    checkedRange("subdataWithRange:", range);
    return dataWithBytes(bytes_ + range.location, range.length);
}

bool NSData::isEqualToData(const NSData* other) const noexcept {
    if (!other) return false;
    if (other == this) return true;
    return length_ == other->length_ && (length_ == 0 || std::memcmp(bytes_, other->bytes_, length_) == 0);
}

std::string NSData::description() const {
    static const char hex[] = "0123456789abcdef";
    std::string out = "<";
    out.reserve(length_ * 2 + length_ / 4 + 2);
    for (NSUInteger i = 0; i < length_; ++i) {
        // A space every four bytes, so five bytes 01 02 03 04 05 print as <01020304 05>.
        if (i && i % 4 == 0) out.push_back(' ');
        out.push_back(hex[bytes_[i] >> 4]);
        out.push_back(hex[bytes_[i] & 0xF]);
    }
    out.push_back('>');
    return out;
}

bool NSData::isEqual(const NSObject* other) const { return isEqualToData(rt::as<NSData>(other)); }

NSUInteger NSData::hash() const {
    // The platform hashes at most the first 80 bytes, with the length.
    uint64_t h = 0xCBF29CE484222325ull ^ length_;
    NSUInteger n = length_ < 80 ? length_ : 80;
    for (NSUInteger i = 0; i < n; ++i) h = (h ^ bytes_[i]) * 0x100000001B3ull;
    return static_cast<NSUInteger>(h);
}

// Immutable data is its own copy; NSMutableData overrides this with a real copy.
rt::Ref<NSObject> NSData::copy() const { return rt::Ref<NSObject>(const_cast<NSData*>(this)); }

rt::Ref<NSObject> NSData::mutableCopy() const { return NSMutableData::dataWithBytes(bytes_, length_); }

// --- NSMutableData

TN_DEFINE_CLASS(NSMutableData) {}

rt::Ref<NSMutableData> NSMutableData::data() { return alloc(); }

rt::Ref<NSMutableData> NSMutableData::dataWithCapacity(NSUInteger capacity) {
    auto d = alloc();
    d->reserve(capacity);
    return d;
}

rt::Ref<NSMutableData> NSMutableData::dataWithLength(NSUInteger length) {
    auto d = alloc();
    d->setLength(length);
    return d;
}

rt::Ref<NSMutableData> NSMutableData::dataWithBytes(const void* bytes, NSUInteger length) {
    auto d = alloc();
    d->appendBytes(bytes, length);
    return d;
}

rt::Ref<NSMutableData> NSMutableData::dataWithData(const NSData* other) {
    auto d = alloc();
    d->appendData(other);
    return d;
}

void NSMutableData::reserve(NSUInteger length) {
    // An owned buffer that is already large enough needs nothing; a borrowed one is always copied,
    // so writes never touch the caller's memory.
    if (owned_ && length <= capacity_) return;
    NSUInteger cap = owned_ ? capacity_ : 0;
    // Growth is at least half the capacity plus 16: an owned capacity of 100 asked for 101 grows
    // to 166, keeping repeated appends cheap.
    NSUInteger want = length > cap ? std::max<NSUInteger>(length, cap + cap / 2 + 16) : cap;
    if (!owned_) want = std::max(want, length_);
    uint8_t* fresh;
    if (owned_) {
        // Asking for at least one byte means a null answer can only signal failure.
        fresh = static_cast<uint8_t*>(std::realloc(bytes_, want ? want : 1));
    } else {
        fresh = static_cast<uint8_t*>(std::malloc(want ? want : 1));
        if (fresh && length_) std::memcpy(fresh, bytes_, length_);
    }
    if (!fresh) throw std::bad_alloc();
    bytes_ = fresh;
    capacity_ = want;
    // From here on the buffer belongs to this object, and the destructor frees it.
    owned_ = true;
}

void NSMutableData::appendBytes(const void* bytes, NSUInteger length) {
    if (!length) return;
    reserve(length_ + length);
    std::memmove(bytes_ + length_, bytes, length);
    length_ += length;
}

void NSMutableData::appendData(const NSData* other) {
    if (other) appendBytes(other->bytes(), other->length());
}

void NSMutableData::setLength(NSUInteger length) {
    if (length > length_) {
        reserve(length);
        // Growth is zero-filled; shrinking only lowers length_ and keeps the capacity.
        std::memset(bytes_ + length_, 0, length - length_);
    }
    length_ = length;
}

void NSMutableData::increaseLengthBy(NSUInteger extra) { setLength(length_ + extra); }

void NSMutableData::replaceBytesInRange(NSRange range, const void* bytes) {
    // Only a start past the end raises; a range that reaches past the end first extends the data,
    // so length 4 with range {2, 5} becomes length 7.
    if (range.location > length_)
        checkedRange("replaceBytesInRange:withBytes:", range);
    if (NSMaxRange(range) > length_) setLength(NSMaxRange(range));
    // Makes the buffer owned before writing, in case setLength did not run and the bytes are
    // borrowed.
    reserve(length_);
    if (range.length) std::memmove(bytes_ + range.location, bytes, range.length);
}

void NSMutableData::replaceBytesInRange(NSRange range, const void* bytes, NSUInteger length) {
    checkedRange("replaceBytesInRange:withBytes:length:", range);
    // With length 10, range {2, 3} and a 5-byte replacement: tail is 5 and newLength 12, bytes
    // 5..9 move to 7..11, and the new bytes fill 2..6.
    NSUInteger tail = length_ - NSMaxRange(range);
    NSUInteger newLength = length_ - range.length + length;
    // The replacement may point into this data's own bytes: keep a copy before moving them.
    std::string keep(static_cast<const char*>(bytes), bytes ? length : 0);
    // reserve may realloc and move bytes_, which is why the replacement bytes were copied first.
    reserve(newLength);
    std::memmove(bytes_ + range.location + length, bytes_ + NSMaxRange(range), tail);
    if (length) std::memcpy(bytes_ + range.location, keep.data(), length);
    length_ = newLength;
}

void NSMutableData::resetBytesInRange(NSRange range) {
    checkedRange("resetBytesInRange:", range);
    reserve(length_);
    if (range.length) std::memset(bytes_ + range.location, 0, range.length);
}

void NSMutableData::setData(const NSData* other) {
    // Setting from itself would clear the source before reading it, so that case does nothing.
    if (other == this) return;
    length_ = 0;
    appendData(other);
}

// A mutable object cannot stand as its own copy, so this makes an immutable snapshot of the bytes.
rt::Ref<NSObject> NSMutableData::copy() const { return NSData::dataWithBytes(bytes_, length_); }
