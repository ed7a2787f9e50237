// The second JSON library's facade for reading: data in, a value out (any value, or one that
// must be an object or an array). Nil or empty data is an error of
// "JSONLiteDeserializerErrorDomain", code -1; bad text the scanner's error. Text after the first
// value is not examined. Any thread; each call has its own scanner.
#pragma once

#include "support/json/JSONLiteScanner.h"

inline constinit rt::StringConstant JSONLiteDeserializerErrorDomain{"JSONLiteDeserializerErrorDomain"};

class JSONLiteDeserializer : public NSObject {
    TN_DECLARE_CLASS(JSONLiteDeserializer, NSObject)
public:
    static rt::Ref<JSONLiteDeserializer> deserializer();

    rt::Ref<NSObject> deserializeError(NSData* data, rt::Ref<NSError>* error);
    rt::Ref<NSDictionary> deserializeAsDictionaryError(NSData* data, rt::Ref<NSError>* error);
    rt::Ref<NSArray> deserializeAsArrayError(NSData* data, rt::Ref<NSError>* error);

    JSONLiteDeserializer() noexcept = default;
};

namespace NSDictionary_JSONLite {
// Whatever value the data holds (not only a dictionary), as `deserializeError` gives it.
rt::Ref<NSObject> dictionaryWithJSONDataError(NSData* data, rt::Ref<NSError>* error);
}  // namespace NSDictionary_JSONLite
