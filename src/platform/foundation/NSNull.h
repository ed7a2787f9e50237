// The one null object, standing for nil where a collection cannot hold nil (JSON null, a missing
// value in a mapped array). Immortal.
#pragma once

#include "platform/foundation/FoundationTypes.h"

class NSNull : public NSObject {
    TN_DECLARE_CLASS(NSNull, NSObject)
public:
    static NSNull* null() noexcept;

    std::string description() const override { return "<null>"; }
    rt::Ref<NSObject> copy() const override { return rt::Ref<NSObject>(const_cast<NSNull*>(this)); }

    NSNull() noexcept = default;
};
