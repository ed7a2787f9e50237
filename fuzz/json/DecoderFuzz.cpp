// Feeds arbitrary bytes to the JSON decoder under every option set (the first byte picks the
// options and whether collections are mutable). Whatever decodes must encode again and decode
// to an equal value.
#include "FuzzTarget.h"

#include "platform/runtime/Runtime.h"
#include "support/json/FleetJSONDeserializing.h"
#include "support/json/FleetJSONSerializing.h"
#include "support/json/FJDictionary.h"
#include "support/json/JSONDecoder.h"

#include <cstdint>

// Every pair the platform operations list is found through the decoder's own table too.
static void checkTables(NSObject* value) {
    if (auto* array = rt::as<NSArray>(value)) {
        for (NSObject* element : *array) checkTables(element);
    } else if (auto* dictionary = rt::as<FJDictionary>(value)) {
        NSUInteger listed = 0;
        for (auto [key, object] : *static_cast<NSDictionary*>(dictionary)) {
            TN_FUZZ_CHECK(dictionary->objectForKey(key) == object);
            checkTables(object);
            ++listed;
        }
        TN_FUZZ_CHECK(listed == dictionary->count() && dictionary->keyEnumerator()->allObjects()->count() == listed);
    }
}

TN_FUZZ_TARGET(json_decoder) {
    if (size == 0) return 0;
    rt::AutoreleasePool pool;
    FJParseOptionFlags options = data[0] & 15;
    bool mutableCollections = data[0] & 16;
    const char* text = reinterpret_cast<const char*>(data + 1);
    static rt::Ref<JSONDecoder> shared = JSONDecoder::decoderWithParseOptions(0);
    auto decoder = options ? JSONDecoder::decoderWithParseOptions(options) : shared;
    rt::Ref<NSError> error;
    auto value = mutableCollections ? decoder->mutableObjectWithUTF8StringLengthError(text, size - 1, &error)
                                    : decoder->objectWithUTF8StringLengthError(text, size - 1, &error);
    if (!value) {
        TN_FUZZ_CHECK(error);
        return 0;
    }
    checkTables(value.get());
    FJSerializeOptionFlags writeOptions = (data[0] >> 5) & 3;
    rt::Ref<NSData> written;
    if (auto* array = rt::as<NSArray>(value)) written = FleetJSONSerializing::JSONDataWithOptionsError(array, writeOptions, &error);
    else written = FleetJSONSerializing::JSONDataWithOptionsError(rt::as<NSDictionary>(value), writeOptions, &error);
    TN_FUZZ_CHECK(written);
    auto again = FleetJSONDeserializing::objectFromJSONData(written.get());
    TN_FUZZ_CHECK(again && again->isEqual(value.get()));
    return 0;
}
