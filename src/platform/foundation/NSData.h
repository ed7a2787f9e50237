// An immutable block of bytes. The bytes may be owned (the usual case) or handed over by a
// producer that allocated them with malloc (`dataWithBytesNoCopy`), so large buffers become data
// without a copy. Shared between threads freely; its copy is itself.
#pragma once

#include "platform/foundation/FoundationTypes.h"

#include <cstdint>
#include <span>
#include <string_view>

class NSError;
class NSMutableData;
class NSString;

using NSDataReadingOptions = NSUInteger;
inline constexpr NSDataReadingOptions NSDataReadingMappedIfSafe = 1;
inline constexpr NSDataReadingOptions NSDataReadingUncached = 2;

using NSDataWritingOptions = NSUInteger;
// Through a temporary file beside the target, flushed and renamed over it.
inline constexpr NSDataWritingOptions NSDataWritingAtomic = 1;
// Fails when the target exists.
inline constexpr NSDataWritingOptions NSDataWritingWithoutOverwriting = 2;

class NSData : public NSObject {
    TN_DECLARE_CLASS(NSData, NSObject)
public:
    // Making data
    static rt::Ref<NSData> data();
    static rt::Ref<NSData> dataWithBytes(const void* bytes, NSUInteger length);
    static rt::Ref<NSData> dataWithBytes(std::string_view bytes) { return dataWithBytes(bytes.data(), bytes.size()); }
    // Takes over a malloc'd buffer; it is freed with the data when `freeWhenDone`.
    static rt::Ref<NSData> dataWithBytesNoCopy(void* bytes, NSUInteger length, bool freeWhenDone = true);
    static rt::Ref<NSData> dataWithData(const NSData* other);

    // Bytes
    const void* bytes() const noexcept { return bytes_; }
    NSUInteger length() const noexcept { return length_; }
    std::span<const uint8_t> span() const noexcept { return {bytes_, length_}; }
    std::string_view view() const noexcept { return {reinterpret_cast<const char*>(bytes_), length_}; }
    // NSRangeException outside the data.
    void getBytes(void* buffer, NSRange range) const;
    rt::Ref<NSData> subdataWithRange(NSRange range) const;
    bool isEqualToData(const NSData* other) const noexcept;

    // Files (FileContents.cpp): nil or NO on failure, with the platform's file error when asked.
    static rt::Ref<NSData> dataWithContentsOfFile(const NSString* path);
    static rt::Ref<NSData> dataWithContentsOfFileOptionsError(const NSString* path, NSDataReadingOptions options,
                                                              rt::Ref<NSError>* error);
    bool writeToFileAtomically(const NSString* path, bool atomically) const;
    bool writeToFileOptionsError(const NSString* path, NSDataWritingOptions options, rt::Ref<NSError>* error) const;

    // Values
    // "<68656c6c 6f>": hexadecimal in groups of four bytes.
    std::string description() const override;
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override;
    rt::Ref<NSObject> copy() const override;
    rt::Ref<NSObject> mutableCopy() const override;

    NSData() noexcept = default;
    ~NSData() override;

protected:
    NSRange checkedRange(const char* selector, NSRange range) const;
    uint8_t* bytes_ = nullptr;
    NSUInteger length_ = 0;
    NSUInteger capacity_ = 0;
    // The buffer is malloc'd and freed with the data.
    bool owned_ = true;
};
