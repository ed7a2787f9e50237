// Bytes that are already JSON: the serializer writes them unchanged in the value's place.
#pragma once

#include "platform/foundation/NSData.h"

class JSONLiteSerializedData : public NSObject {
    TN_DECLARE_CLASS(JSONLiteSerializedData, NSObject)
public:
    rt::Ref<JSONLiteSerializedData> initWithData(const NSData* data);
    NSData* data() const noexcept { return data_.get(); }

    JSONLiteSerializedData() noexcept = default;

private:
    rt::Ref<NSData> data_;
};
