// Feeds arbitrary bytes to the second JSON library's deserializer (any value, and the typed
// forms). Whatever it reads must serialize and be read back.
#include "FuzzTarget.h"

#include "platform/runtime/Runtime.h"
#include "support/json/JSONLiteDeserializer.h"
#include "support/json/JSONLiteSerializer.h"

#include <cstdint>

TN_FUZZ_TARGET(json_lite) {
    rt::AutoreleasePool pool;
    auto bytes = NSData::dataWithBytes(data, size);
    auto deserializer = JSONLiteDeserializer::deserializer();
    rt::Ref<NSError> error;
    deserializer->deserializeAsArrayError(bytes.get(), &error);
    deserializer->deserializeAsDictionaryError(bytes.get(), &error);
    error = nullptr;
    auto value = deserializer->deserializeError(bytes.get(), &error);
    if (!value) {
        TN_FUZZ_CHECK(error);
        return 0;
    }
    auto written = JSONLiteDataSerializer::serializer()->serializeObject(value.get());
    TN_FUZZ_CHECK(written);
    rt::Ref<NSError> again;
    TN_FUZZ_CHECK(deserializer->deserializeError(written.get(), &again));
    return 0;
}
