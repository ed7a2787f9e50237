// The second JSON library's string-returning writer: the data serializer's bytes as a string.
#pragma once

#include "support/json/JSONLiteDataSerializer.h"

class JSONLiteSerializer : public NSObject {
    TN_DECLARE_CLASS(JSONLiteSerializer, NSObject)
public:
    static rt::Ref<JSONLiteSerializer> serializer();
    rt::Ref<JSONLiteSerializer> init();

    rt::Ref<NSString> serializeObject(NSObject* object);
    rt::Ref<NSString> serializeArray(NSArray* array);
    rt::Ref<NSString> serializeDictionary(NSDictionary* dictionary);

    JSONLiteSerializer() noexcept = default;

private:
    rt::Ref<JSONLiteDataSerializer> serializer_;
};
