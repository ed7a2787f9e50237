// A universally unique identifier: 16 bytes, made randomly (version 4, RFC 4122) or read from
// text. Its text is the 36-character upper-case form ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
// Immutable; shared between threads freely.
#pragma once

#include "platform/foundation/NSString.h"

#include <array>
#include <cstdint>
#include <string_view>

class NSUUID : public NSObject {
    TN_DECLARE_CLASS(NSUUID, NSObject)
public:
    // Making identifiers
    // A new random identifier from the system's random source.
    static rt::Ref<NSUUID> UUID();
    // Nil for text that is not a UUID (either case is read).
    static rt::Ref<NSUUID> UUIDWithUUIDString(const NSString* string);
    static rt::Ref<NSUUID> UUIDWithUUIDBytes(const uint8_t bytes[16]);

    // Reading
    rt::Ref<NSString> UUIDString() const;
    void getUUIDBytes(uint8_t out[16]) const;

    // Values
    std::string description() const override;
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override;
    rt::Ref<NSObject> copy() const override { return rt::Ref<NSObject>(const_cast<NSUUID*>(this)); }

    NSUUID() noexcept = default;

    // Runtime methods: the members above in the selectors' exact shapes.
    rt::Ref<NSString> UUIDString_r() { return UUIDString(); }

private:
    std::array<uint8_t, 16> bytes_{};
};
