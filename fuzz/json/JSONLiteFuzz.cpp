// Feeds arbitrary bytes to the second JSON library's deserializer (any value, and the typed
// forms). Whatever it reads must serialize and be read back.
#include "platform/runtime/Runtime.h"
#include "support/json/JSONLiteDeserializer.h"
#include "support/json/JSONLiteSerializer.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rt::bootstrap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rt::AutoreleasePool pool;
    auto bytes = NSData::dataWithBytes(data, size);
    auto deserializer = JSONLiteDeserializer::deserializer();
    rt::Ref<NSError> error;
    deserializer->deserializeAsArrayError(bytes.get(), &error);
    deserializer->deserializeAsDictionaryError(bytes.get(), &error);
    error = nullptr;
    auto value = deserializer->deserializeError(bytes.get(), &error);
    if (!value) {
        if (!error) std::abort();
        return 0;
    }
    auto written = JSONLiteDataSerializer::serializer()->serializeObject(value.get());
    if (!written) std::abort();
    rt::Ref<NSError> again;
    if (!deserializer->deserializeError(written.get(), &again)) std::abort();
    return 0;
}
