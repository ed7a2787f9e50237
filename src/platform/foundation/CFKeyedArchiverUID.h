// A reference from one object of a keyed archive to another: an index into the archive's object
// table. Binary property lists carry it as a kind of value of its own (the XML form has none), so
// the property-list code reads and writes it and the keyed archiver and unarchiver make and follow
// it. Immutable; shared between threads freely.
#pragma once

#include "platform/foundation/FoundationTypes.h"

#include <cstdint>

class CFKeyedArchiverUID : public NSObject {
    TN_DECLARE_CLASS(CFKeyedArchiverUID, NSObject)
public:
    static rt::Ref<CFKeyedArchiverUID> withValue(uint64_t value);
    uint64_t value() const noexcept { return value_; }

    // Values: equal when the indices are.
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override { return static_cast<NSUInteger>(value_); }
    std::string description() const override;
    rt::Ref<NSObject> copy() const override { return rt::Ref<NSObject>(const_cast<CFKeyedArchiverUID*>(this)); }

    CFKeyedArchiverUID() noexcept = default;

private:
    uint64_t value_ = 0;
};
