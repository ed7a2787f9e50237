/*
 * Converts between JSON bytes and Foundation objects with rapidjson. Reading parses the whole text
 * iteratively and checks the top-level kind. Builder then turns the tree into NSNull, NSNumber,
 * NSString, array and dictionary objects, which are immutable unless mutable containers are
 * requested. Writing walks an object graph with the templated write into a compact writer or a
 * pretty writer with two-space indent, and wraps the text in NSData. Both directions stop past
 * kMaximumDepth and report failures through an optional NSError out-parameter in the Cocoa error
 * domain.
 */
#include "platform/foundation/NSJSONSerialization.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNull.h"
#include "platform/foundation/NSNumber.h"
#include "platform/runtime/Runtime.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <string>

TN_DEFINE_CLASS(NSJSONSerialization) {}

namespace {

// error may be null; then the caller sees the failure only through the null result.
void report(rt::Ref<NSError>* error, NSInteger code, const std::string& text) {
    if (error) *error = NSError::errorWithDomain(NSCocoaErrorDomain.get()->utf8(), code, text);
}

struct Builder {
    bool mutableContainers{false};
    // Set when a branch goes past kMaximumDepth, so the caller can tell that failure from any
    // other null result.
    bool tooDeep{false};

    rt::Ref<NSObject> make(const rapidjson::Value& v, unsigned depth) {
        // The top-level value is depth 0 and each array or object adds one, so failure starts at
        // depth kMaximumDepth + 1.
        if (depth > NSJSONSerialization::kMaximumDepth) {
            tooDeep = true;
            return nullptr;
        }
        switch (v.GetType()) {
        case rapidjson::kNullType: return rt::Ref<NSObject>(NSNull::null());
        case rapidjson::kFalseType: return NSNumber::numberWithBool(false);
        case rapidjson::kTrueType: return NSNumber::numberWithBool(true);
        case rapidjson::kStringType: return NSString::with(std::string_view(v.GetString(), v.GetStringLength()));
        case rapidjson::kNumberType:
            // Integers that fit int64 stay signed, and larger ones up to the uint64 maximum become
            // unsigned. Everything else becomes a double, including numbers written with a
            // fraction or exponent and integers beyond uint64.
            if (v.IsInt64()) return NSNumber::numberWithLongLong(v.GetInt64());
            if (v.IsUint64()) return NSNumber::numberWithUnsignedLongLong(v.GetUint64());
            return NSNumber::numberWithDouble(v.GetDouble());
        case rapidjson::kArrayType: {
            rt::Ref<NSMutableArray> array = NSMutableArray::arrayWithCapacity(v.Size());
            for (const rapidjson::Value& item : v.GetArray()) {
                rt::Ref<NSObject> made = make(item, depth + 1);
                // A null child means something failed further down; the failure passes up
                // unchanged and the partly built container is discarded.
                if (!made) return nullptr;
                array->addObject(made.get());
            }
            if (mutableContainers) return array;
            return NSArray::arrayWithArray(array.get());
        }
        case rapidjson::kObjectType: {
            rt::Ref<NSMutableDictionary> dictionary = NSMutableDictionary::dictionaryWithCapacity(v.MemberCount());
            for (const auto& member : v.GetObject()) {
                rt::Ref<NSObject> made = make(member.value, depth + 1);
                if (!made) return nullptr;
                rt::Ref<NSString> key =
                    NSString::with(std::string_view(member.name.GetString(), member.name.GetStringLength()));
                dictionary->setObjectForKey(made.get(), key.get());
            }
            if (mutableContainers) return dictionary;
            return NSDictionary::dictionaryWithDictionary(dictionary.get());
        }
        }
        return nullptr;
    }
};

// Works with both Writer and PrettyWriter. It returns false with why set when a value cannot be
// written or is nested too deep; when the rapidjson writer itself returns false, why stays empty.
template <class Writer>
bool write(Writer& w, const NSObject* object, unsigned depth, std::string* why) {
    if (depth > NSJSONSerialization::kMaximumDepth) {
        *why = "nesting too deep";
        return false;
    }
    // A null pointer and NSNull both write null.
    if (!object || rt::as<NSNull>(object)) return w.Null();
    if (auto* text = rt::as<NSString>(object)) {
        std::string utf8 = text->utf8();
        return w.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
    }
    if (auto* number = rt::as<NSNumber>(object)) {
        // Booleans are tested first so they come out as true/false rather than 1/0.
        if (number->isBoolean()) return w.Bool(number->boolValue());
        if (number->isFloatingPoint()) {
            double d = number->doubleValue();
            if (!std::isfinite(d)) {
                *why = "number is not finite";
                return false;
            }
            // Whole doubles with magnitude below 9e15 print as integers, so 3.0 writes 3 while 2.5
            // and 1e16 stay doubles; the bound is below 2^53, so every such value converts to
            // int64 exactly.
            if (d == std::floor(d) && std::fabs(d) < 9.0e15) return w.Int64(static_cast<int64_t>(d));
            return w.Double(d);
        }
        // Type code 'Q' is unsigned long long and is written unsigned, so values above INT64_MAX
        // keep their magnitude; every other integer type goes through int64.
        if (number->typeCode() == 'Q') return w.Uint64(number->unsignedLongLongValue());
        return w.Int64(number->longLongValue());
    }
    if (auto* array = rt::as<NSArray>(object)) {
        w.StartArray();
        for (NSObject* item : *array) {
            if (!write(w, item, depth + 1, why)) return false;
        }
        return w.EndArray();
    }
    if (auto* dictionary = rt::as<NSDictionary>(object)) {
        w.StartObject();
        for (auto [key, value] : *dictionary) {
            // A key that is not a string fails the whole write, since JSON object names must be
            // strings.
            auto* name = rt::as<NSString>(key);
            if (!name) {
                *why = "dictionary key is not a string";
                return false;
            }
            std::string utf8 = name->utf8();
            w.Key(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
            if (!write(w, value, depth + 1, why)) return false;
        }
        return w.EndObject();
    }
    *why = "value of class " + std::string(object->getClass()->name()) + " cannot be written";
    return false;
}

}  // namespace

rt::Ref<NSObject> NSJSONSerialization::JSONObjectWithData(const NSData* data, NSUInteger options,
                                                          rt::Ref<NSError>* error) {
    if (!data) {
        report(error, kReadErrorCode, "No data.");
        return nullptr;
    }
    rapidjson::Document document;
    std::string_view text = data->view();
    // Iterative parsing: a hostile depth of brackets must not run the stack out.
    document.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
    // The message carries rapidjson's English error text and the byte offset where parsing failed.
    if (document.HasParseError()) {
        report(error, kReadErrorCode,
               std::string("The data couldn’t be read because it isn’t in the correct format: ") +
                   rapidjson::GetParseError_En(document.GetParseError()) + " (at offset " +
                   std::to_string(document.GetErrorOffset()) + ")");
        return nullptr;
    }
    // Without NSJSONReadingAllowFragments, a bare scalar at the top level, such as 42 or "x", is
    // rejected.
    if (!(options & NSJSONReadingAllowFragments) && !document.IsObject() && !document.IsArray()) {
        report(error, kReadErrorCode, "JSON text did not start with array or object and option to allow fragments not set.");
        return nullptr;
    }
    // The brace initializer sets only mutableContainers; tooDeep starts false.
    Builder builder{(options & NSJSONReadingMutableContainers) != 0};
    rt::Ref<NSObject> made = builder.make(document, 0);
    // The message gives the depth reason when Builder flagged it and a generic one otherwise.
    if (!made) report(error, kReadErrorCode, builder.tooDeep ? "Too many nested arrays or dictionaries." : "Invalid value.");
    return made;
}

rt::Ref<NSData> NSJSONSerialization::dataWithJSONObject(const NSObject* object, NSUInteger options,
                                                        rt::Ref<NSError>* error) {
    rapidjson::StringBuffer buffer;
    std::string why;
    bool ok;
    if (options & NSJSONWritingPrettyPrinted) {
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 2);
        // A null object fails without running write, so why stays empty and the message ends in
        // "nil".
        ok = object && write(writer, object, 0, &why);
    } else {
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        ok = object && write(writer, object, 0, &why);
    }
    if (!ok) {
        report(error, kWriteErrorCode, "Invalid object for JSON: " + (why.empty() ? std::string("nil") : why));
        return nullptr;
    }
    // The data holds exactly GetSize bytes of output, with no trailing NUL.
    return NSData::dataWithBytes(std::string_view(buffer.GetString(), buffer.GetSize()));
}

bool NSJSONSerialization::isValidJSONObject(const NSObject* object) {
    // Only an array or dictionary is accepted at the top level; the rest is checked by running a
    // full write and discarding the bytes.
    if (!rt::as<NSArray>(object) && !rt::as<NSDictionary>(object)) return false;
    return dataWithJSONObject(object) != nullptr;
}
