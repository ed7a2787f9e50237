// A block of bytes that can grow, shrink and be edited in place. One thread edits at a time.
// Its copy is a new immutable data.
#pragma once

#include "platform/foundation/NSData.h"

class NSMutableData : public NSData {
    TN_DECLARE_CLASS(NSMutableData, NSData)
public:
    // Making data
    static rt::Ref<NSMutableData> data();
    static rt::Ref<NSMutableData> dataWithCapacity(NSUInteger capacity);
    // `length` zero bytes.
    static rt::Ref<NSMutableData> dataWithLength(NSUInteger length);
    static rt::Ref<NSMutableData> dataWithBytes(const void* bytes, NSUInteger length);
    static rt::Ref<NSMutableData> dataWithData(const NSData* other);

    // Editing (NSRangeException outside the data)
    void* mutableBytes() noexcept { return bytes_; }
    void appendBytes(const void* bytes, NSUInteger length);
    void appendData(const NSData* other);
    // New bytes are zero.
    void setLength(NSUInteger length);
    void increaseLengthBy(NSUInteger extra);
    void replaceBytesInRange(NSRange range, const void* bytes);
    void replaceBytesInRange(NSRange range, const void* bytes, NSUInteger length);
    void resetBytesInRange(NSRange range);
    void setData(const NSData* other);

    // Values
    rt::Ref<NSObject> copy() const override;

    NSMutableData() noexcept = default;

private:
    // Room for `length` bytes, taking the buffer over when it was borrowed.
    void reserve(NSUInteger length);
};
