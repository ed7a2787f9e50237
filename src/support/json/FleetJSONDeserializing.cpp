/*
 * Decodes JSON held in an NSString or NSData, using a fresh JSONDecoder for each call, so no token
 * cache outlives the call. A string is first re-encoded from UTF-16 to UTF-8. Both paths then pick
 * the immutable or mutable parse and free the decoder's parse state before answering. Each public
 * entry point only fixes the options (0 when not given), the mutability, and whether an error is
 * reported.
 */
#include "support/json/FleetJSONDeserializing.h"

#include "platform/foundation/Unicode.h"

namespace FleetJSONDeserializing {

namespace {

rt::Ref<NSObject> fromString(const NSString* string, FJParseOptionFlags options, bool mutableCollections,
                             rt::Ref<NSError>* error) {
    // Null only when the decoder's state could not be allocated; the caller then gets nil with no
    // error set. Options of 16 or more raise inside decoderWithParseOptions.
    auto decoder = JSONDecoder::decoderWithParseOptions(options);
    if (!decoder) return nullptr;
    std::string utf8;
    if (string) {
        // The UTF-8 string is sized from the UTF-16 text so that the append fits in one
        // allocation.
        utf8.reserve(rt::utf8LengthOfUTF16(string->characters(), string->length()));
        if (!rt::appendUTF16AsUTF8(utf8, string->characters(), string->length())) {
            if (error)
                *error = fj::makeError("An error occurred converting the contents of a NSString to UTF8.");
            return nullptr;
        }
    }
    // A nil string passes a null pointer, which the decoder rejects by raising
    // NSInvalidArgumentException instead of answering nil. An empty string passes a valid pointer
    // of length 0 and fails with "Reached the end of the buffer."
    const char* bytes = string ? utf8.data() : nullptr;
    auto result = mutableCollections ? decoder->mutableObjectWithUTF8StringLengthError(bytes, utf8.size(), error)
                                     : decoder->objectWithUTF8StringLengthError(bytes, utf8.size(), error);
    // Frees the parse state and its 1024-bucket token cache now, not when the decoder itself goes
    // away.
    decoder->releaseState();
    return result;
}

rt::Ref<NSObject> fromData(const NSData* data, FJParseOptionFlags options, bool mutableCollections,
                           rt::Ref<NSError>* error) {
    auto decoder = JSONDecoder::decoderWithParseOptions(options);
    if (!decoder) return nullptr;
    // A nil data raises NSInvalidArgumentException inside the decoder.
    auto result = mutableCollections ? decoder->mutableObjectWithDataError(data, error) : decoder->objectWithDataError(data, error);
    decoder->releaseState();
    return result;
}

}  // namespace

rt::Ref<NSObject> objectFromJSONString(const NSString* string) { return fromString(string, 0, false, nullptr); }
rt::Ref<NSObject> objectFromJSONStringWithParseOptions(const NSString* string, FJParseOptionFlags options) {
    return fromString(string, options, false, nullptr);
}
rt::Ref<NSObject> objectFromJSONStringWithParseOptionsError(const NSString* string, FJParseOptionFlags options,
                                                            rt::Ref<NSError>* error) {
    return fromString(string, options, false, error);
}
rt::Ref<NSObject> mutableObjectFromJSONString(const NSString* string) { return fromString(string, 0, true, nullptr); }
rt::Ref<NSObject> mutableObjectFromJSONStringWithParseOptions(const NSString* string, FJParseOptionFlags options) {
    return fromString(string, options, true, nullptr);
}
rt::Ref<NSObject> mutableObjectFromJSONStringWithParseOptionsError(const NSString* string, FJParseOptionFlags options,
                                                                   rt::Ref<NSError>* error) {
    return fromString(string, options, true, error);
}

rt::Ref<NSObject> objectFromJSONData(const NSData* data) { return fromData(data, 0, false, nullptr); }
rt::Ref<NSObject> objectFromJSONDataWithParseOptions(const NSData* data, FJParseOptionFlags options) {
    return fromData(data, options, false, nullptr);
}
rt::Ref<NSObject> objectFromJSONDataWithParseOptionsError(const NSData* data, FJParseOptionFlags options,
                                                          rt::Ref<NSError>* error) {
    return fromData(data, options, false, error);
}
rt::Ref<NSObject> mutableObjectFromJSONData(const NSData* data) { return fromData(data, 0, true, nullptr); }
rt::Ref<NSObject> mutableObjectFromJSONDataWithParseOptions(const NSData* data, FJParseOptionFlags options) {
    return fromData(data, options, true, nullptr);
}
rt::Ref<NSObject> mutableObjectFromJSONDataWithParseOptionsError(const NSData* data, FJParseOptionFlags options,
                                                                 rt::Ref<NSError>* error) {
    return fromData(data, options, true, error);
}

}  // namespace FleetJSONDeserializing
