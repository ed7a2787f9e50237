/*
 * Parses JSON data into values by making one JSONLiteScanner per call through scannerFor and
 * asking it for a value, a dictionary or an array. The scanner's error reaches the caller through
 * the same out-parameter.
 */
#include "support/json/JSONLiteDeserializer.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(JSONLiteDeserializer) {}

namespace {

rt::Ref<JSONLiteScanner> scannerFor(NSData* data, rt::Ref<NSError>* error) {
    // Nil and empty data stop here, before any scanner is made.
    if (!data || data->length() == 0) {
        if (error) *error = NSError::errorWithDomain(JSONLiteDeserializerErrorDomain, -1);
        return nullptr;
    }
    // setData lets the scanner re-encode UTF-16 and UTF-32 input before any scan.
    auto scanner = JSONLiteScanner::alloc()->init();
    scanner->setData(data);
    return scanner;
}

}  // namespace

rt::Ref<JSONLiteDeserializer> JSONLiteDeserializer::deserializer() { return alloc(); }

rt::Ref<NSObject> JSONLiteDeserializer::deserializeError(NSData* data, rt::Ref<NSError>* error) {
    auto scanner = scannerFor(data, error);
    rt::Ref<NSObject> value;
    // scanJSONObjectError skips leading white space itself.
    if (!scanner || !scanner->scanJSONObjectError(&value, error)) return nullptr;
    return value;
}

rt::Ref<NSDictionary> JSONLiteDeserializer::deserializeAsDictionaryError(NSData* data, rt::Ref<NSError>* error) {
    auto scanner = scannerFor(data, error);
    rt::Ref<NSDictionary> value;
    if (!scanner) return nullptr;
    // The dictionary and array scans begin by reading their bracket, so leading white space is
    // skipped first.
    scanner->skipWhitespace();
    if (!scanner->scanJSONDictionaryError(&value, error)) return nullptr;
    return value;
}

rt::Ref<NSArray> JSONLiteDeserializer::deserializeAsArrayError(NSData* data, rt::Ref<NSError>* error) {
    auto scanner = scannerFor(data, error);
    rt::Ref<NSArray> value;
    if (!scanner) return nullptr;
    scanner->skipWhitespace();
    if (!scanner->scanJSONArrayError(&value, error)) return nullptr;
    return value;
}

namespace NSDictionary_JSONLite {
rt::Ref<NSObject> dictionaryWithJSONDataError(NSData* data, rt::Ref<NSError>* error) {
    // A fresh deserializer for each call.
    return JSONLiteDeserializer::deserializer()->deserializeError(data, error);
}
}  // namespace NSDictionary_JSONLite
