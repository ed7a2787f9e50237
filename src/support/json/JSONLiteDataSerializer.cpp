/*
 * Writes object graphs as JSON bytes in one recursive pass that appends to a std::string, checking
 * types in a fixed order and counting how deeply collections nest. serializeObject hands NSNull
 * and the boolean constants the shared "null", "false" and "true" blocks, which initialize makes
 * once, and builds text for everything else. Each typed serialize method forwards to it.
 * JSONLiteSerializer wraps a data serializer and decodes its bytes as UTF-8, and
 * JSONLiteSerializedData carries prewritten bytes that append copies in unchanged. Failures raise
 * NSGenericException and return no partial output.
 */
#include "support/json/JSONLiteDataSerializer.h"

#include "platform/runtime/Runtime.h"
#include "support/json/JSONLiteSerializedData.h"
#include "support/json/JSONLiteSerializer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

TN_DEFINE_CLASS(JSONLiteDataSerializer) {}
TN_DEFINE_CLASS(JSONLiteSerializer) {}
TN_DEFINE_CLASS(JSONLiteSerializedData) {}

namespace {

// Shared blocks, set once under gShared by initialize and never released; they are null until
// then.
NSData* gNull = nullptr;
NSData* gFalse = nullptr;
NSData* gTrue = nullptr;
std::once_flag gShared;

NSData* constantData(const char* text, size_t n) {
    // The bytes point at the string literal, which lives for the whole program, so no copy is
    // taken. leak() gives up the reference and makeImmortal keeps the block alive.
    NSData* d = NSData::dataWithBytesNoCopy(const_cast<char*>(text), n, false).leak();
    d->makeImmortal();
    return d;
}

[[noreturn]] void cannotSerialize(const NSObject* object) {
    rt::raise(rt::NSGenericException, "Cannot serialize data of type '" + object->isa()->name() + "'");
}

// Its description would be as deep as the nesting: the class name stands in for it.
[[noreturn]] void tooDeep(const NSObject* object) {
    rt::raise(rt::NSGenericException, "Could not serialize object '" + object->isa()->name() + "': nested deeper than " +
                                          std::to_string(JSONLiteMaximumSerializeDepth) + " levels");
}

// Uses the object's full description, unlike tooDeep.
[[noreturn]] void couldNotSerialize(const NSObject* object) {
    rt::raise(rt::NSGenericException, "Could not serialize object '" + object->description() + "'");
}

void appendString(std::string& out, const NSString* string) {
    static const char hex[] = "0123456789abcdef";
    // Escaping works on UTF-8 bytes. A byte of 0x80 or above is never below 0x20, so multibyte
    // characters are copied as they are.
    std::string utf8 = string->utf8();
    // Room for the text and both quotes; escapes may still grow the string.
    out.reserve(out.size() + utf8.size() + 2);
    out.push_back('"');
    for (unsigned char c : utf8) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        // A slash is escaped too, which JSON allows but does not require.
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Raw control characters are not JSON.
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

void appendNumber(std::string& out, const NSNumber* number) {
    // The boolean constants are the one representation of true and false.
    if (number->isBoolean()) {
        out += number->boolValue() ? "true" : "false";
        return;
    }
    char buf[64];
    char* end;
    if (number->isFloatingPoint()) {
        double d = number->doubleValue();
        // Infinity and NaN have no JSON form and raise with the number's description.
        if (!std::isfinite(d)) couldNotSerialize(number);
        // The number's own text ("%.16g", "%.7g" for floats), written the same in every locale.
        end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, number->typeCode() == 'f' ? 7 : 16).ptr;
        // "1e+22" without its plus sign: the scanner's number characters have none, so the
        // library could not read back what it wrote.
        if (char* plus = std::find(buf, end, '+'); plus != end) end = std::copy(plus + 1, end, plus);
    } else if (number->isUnsigned()) {
        // Unsigned values go through unsignedLongLongValue, so values above the signed range keep
        // their digits.
        end = std::to_chars(buf, buf + sizeof buf, number->unsignedLongLongValue()).ptr;
    } else {
        end = std::to_chars(buf, buf + sizeof buf, number->longLongValue()).ptr;
    }
    // to_chars writes no terminator; only the bytes up to end are appended.
    out.append(buf, static_cast<size_t>(end - buf));
}

rt::Ref<NSData> toData(std::string&& bytes) { return NSData::dataWithBytes(bytes.data(), bytes.size()); }

}  // namespace

void JSONLiteDataSerializer::initialize() {
    // call_once makes the three blocks exactly once, even when several threads call serializer or
    // serializeObject at the same time.
    std::call_once(gShared, [] {
        gNull = constantData("null", 4);
        gFalse = constantData("false", 5);
        gTrue = constantData("true", 4);
    });
}

rt::Ref<JSONLiteDataSerializer> JSONLiteDataSerializer::serializer() {
    initialize();
    return alloc();
}

void JSONLiteDataSerializer::append(std::string& out, NSObject* object, size_t depth) {
    // A null element or value anywhere raises; NSNull is the only way to write null.
    if (!object) rt::raise(rt::NSGenericException, "Could not serialize object '(null)'");
    // NSNull is matched by identity with the shared instance.
    if (object == NSNull::null()) {
        out += "null";
    } else if (auto* n = rt::as<NSNumber>(object)) {
        appendNumber(out, n);
    } else if (auto* s = rt::as<NSString>(object)) {
        appendString(out, s);
    } else if (auto* a = rt::as<NSArray>(object)) {
        // depth counts the collections that enclose this one. The top collection is at 0, so the
        // 513th nested level raises, as does an array or dictionary that contains itself.
        if (depth >= JSONLiteMaximumSerializeDepth) tooDeep(object);
        out.push_back('[');
        bool first = true;
        for (NSObject* element : *a) {
            // Commas go only between elements, so an empty array writes [].
            if (!first) out.push_back(',');
            first = false;
            append(out, element, depth + 1);
        }
        out.push_back(']');
    } else if (auto* d = rt::as<NSDictionary>(object)) {
        if (depth >= JSONLiteMaximumSerializeDepth) tooDeep(object);
        out.push_back('{');
        bool first = true;
        for (auto [key, value] : *d) {
            auto* k = rt::as<NSString>(key);
            // A non-string key raises, and the text written so far is lost with the exception.
            if (!k) cannotSerialize(key);
            if (!first) out.push_back(',');
            first = false;
            appendString(out, k);
            out.push_back(':');
            append(out, value, depth + 1);
        }
        out.push_back('}');
    } else if (auto* data = rt::as<NSData>(object)) {
        // Data is written as a JSON string of its UTF-8 text; bytes that are not UTF-8 raise.
        auto text = NSString::stringWithData(data, NSUTF8StringEncoding);
        if (!text) couldNotSerialize(object);
        appendString(out, text.get());
    } else if (auto* serialized = rt::as<JSONLiteSerializedData>(object)) {
        // The stored bytes are copied in unchanged. With no data, nothing is written in the
        // value's place.
        if (serialized->data()) out.append(serialized->data()->view());
    } else {
        cannotSerialize(object);
    }
}

rt::Ref<NSData> JSONLiteDataSerializer::serializeObject(NSObject* object) {
    initialize();
    // Shortcut: the shared block is returned and no string is built.
    if (object == NSNull::null()) return rt::Ref<NSData>(gNull);
    if (auto* n = rt::as<NSNumber>(object); n && n->isBoolean()) return rt::Ref<NSData>(n->boolValue() ? gTrue : gFalse);
    std::string out;
    append(out, object, 0);
    // Reached when nothing was appended, for instance for a JSONLiteSerializedData with no data at
    // the top.
    if (out.empty()) couldNotSerialize(object);
    return toData(std::move(out));
}

// Each typed method forwards to serializeObject, so all of them share its checks.
rt::Ref<NSData> JSONLiteDataSerializer::serializeNull(NSNull* null) { return serializeObject(null); }
rt::Ref<NSData> JSONLiteDataSerializer::serializeNumber(NSNumber* number) { return serializeObject(number); }
rt::Ref<NSData> JSONLiteDataSerializer::serializeString(NSString* string) { return serializeObject(string); }
rt::Ref<NSData> JSONLiteDataSerializer::serializeArray(NSArray* array) { return serializeObject(array); }
rt::Ref<NSData> JSONLiteDataSerializer::serializeDictionary(NSDictionary* dictionary) { return serializeObject(dictionary); }

// --- JSONLiteSerializer

rt::Ref<JSONLiteSerializer> JSONLiteSerializer::serializer() { return alloc()->init(); }

rt::Ref<JSONLiteSerializer> JSONLiteSerializer::init() {
    // Each string serializer owns its own data serializer, which also runs initialize.
    serializer_ = JSONLiteDataSerializer::serializer();
    return rt::Ref<JSONLiteSerializer>(this);
}

rt::Ref<NSString> JSONLiteSerializer::serializeObject(NSObject* object) {
    auto data = serializer_->serializeObject(object);
    // The bytes are decoded as UTF-8 into the returned string; an exception from the data
    // serializer passes through.
    return NSString::stringWithData(data.get(), NSUTF8StringEncoding);
}
rt::Ref<NSString> JSONLiteSerializer::serializeArray(NSArray* array) { return serializeObject(array); }
rt::Ref<NSString> JSONLiteSerializer::serializeDictionary(NSDictionary* dictionary) { return serializeObject(dictionary); }

// --- JSONLiteSerializedData

rt::Ref<JSONLiteSerializedData> JSONLiteSerializedData::initWithData(const NSData* data) {
    // Holds the result of copy() rather than the caller's object; null data gives an object with
    // no data.
    data_ = data ? rt::static_ref_cast<NSData>(data->copy()) : nullptr;
    return rt::Ref<JSONLiteSerializedData>(this);
}
