// The second JSON library's writer: NSNull, numbers (the boolean constants as true and false),
// strings, arrays, dictionaries with string keys, data (as UTF-8 text) and
// JSONLiteSerializedData to JSON bytes. Objects it cannot write raise NSGenericException
// ("Cannot serialize data of type '%@'", "Could not serialize object '%@'"). Any thread.
#pragma once

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNull.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"

#include <string>

// Collections nested deeper than this are refused (a collection that contains itself).
inline constexpr size_t JSONLiteMaximumSerializeDepth = 512;

class JSONLiteDataSerializer : public NSObject {
    TN_DECLARE_CLASS(JSONLiteDataSerializer, NSObject)
public:
    // The shared "null", "false" and "true" blocks, made once.
    static void initialize();
    static rt::Ref<JSONLiteDataSerializer> serializer();

    rt::Ref<NSData> serializeObject(NSObject* object);
    rt::Ref<NSData> serializeNull(NSNull* null);
    rt::Ref<NSData> serializeNumber(NSNumber* number);
    rt::Ref<NSData> serializeString(NSString* string);
    rt::Ref<NSData> serializeArray(NSArray* array);
    rt::Ref<NSData> serializeDictionary(NSDictionary* dictionary);

    JSONLiteDataSerializer() noexcept = default;

private:
    void append(std::string& out, NSObject* object, size_t depth);
};
