/*
 * Turns a tree of strings, numbers, arrays, dictionaries and nulls into JSON text, returned as
 * data or a string. `serializeObject` makes a fresh `FJEncodeState` per call and runs an `Encoder`
 * over it. The encoder writes into a stack buffer that moves to the heap as it grows, and it
 * copies the earlier bytes of an object met again. Unsupported objects are replaced through a
 * formatter block or a delegate selector. Every step returns false on error, after `fail` has kept
 * only the first message. The result is built from the output bytes, and the state is dropped
 * before returning.
 */
#include "support/json/FJSerializer.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNull.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/Unicode.h"
#include "platform/runtime/Runtime.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Size of the stack buffer each call starts with.
constexpr size_t kStackOutput = 4096;
// Heap growth is rounded up to a multiple of this.
constexpr size_t kOutputRounding = 32768;
// Must stay a power of two: `encode` masks the slot index with `kEncodeCacheEntries - 1`.
constexpr size_t kEncodeCacheEntries = 1024;

// The first five values double as indexes into `fastClassLookup`.
enum Kind { kNone = -1, kString = 0, kNumber = 1, kArray = 2, kDictionary = 3, kNull = 4 };

// Remembers where an object's JSON was written. Offsets rather than pointers stay valid when the
// buffer moves to the heap.
struct FJEncodeCache {
    const NSObject* object = nullptr;  // not retained
    size_t offset = 0;
    size_t length = 0;
};

const char kHex[] = "0123456789abcdef";

}  // namespace

struct FJEncodeState {
    // The output: a stack buffer of the call, then heap memory in steps of 32768 bytes.
    char* out = nullptr;
    size_t capacity = 0;
    bool onHeap = false;
    size_t length = 0;
    // The last concrete classes seen as string, number, array, dictionary and null.
    rt::Class* fastClassLookup[5] = {};
    FJEncodeCache cache[kEncodeCacheEntries];
    FJSerializeOptionFlags serializeOptions = 0;
    FJEncodeOptionFlags encodeOption = 0;
    size_t depth = 0;
    // `depth` drives pretty-print indentation; `nesting` counts open collections for the depth
    // limit.
    size_t nesting = 0;
    // Once set, later failures keep the first error message.
    bool failed = false;
    std::string error;
    NSObject* delegate = nullptr;
    const FJFormatterSelector* selector = nullptr;
    const FJUnsupportedClassFormatter* block = nullptr;
    // Replacements made by the formatter live until the call ends: the cache above is keyed by
    // address, and a freed replacement's address could come back for another object.
    std::vector<rt::Ref<NSObject>> replacements;

    ~FJEncodeState() {
        if (onHeap) std::free(out);
    }
};

namespace {

class Encoder {
public:
    explicit Encoder(FJEncodeState& s) : s_(s) {}

    bool encode(NSObject* object);

    // Always returns false, so callers can `return fail(...)`.
    bool fail(std::string message) {
        if (!s_.failed) {
            s_.failed = true;
            s_.error = std::move(message);
        }
        return false;
    }

private:
    bool reserve(size_t n) {
        // Example: 4000 bytes written and 200 more needed gives (4200 + 32767) / 32768 × 32768 =
        // 32768 bytes.
        if (s_.capacity - s_.length >= n) return true;
        size_t wanted = (s_.length + n + kOutputRounding - 1) / kOutputRounding * kOutputRounding;
        char* bigger = s_.onHeap ? static_cast<char*>(std::realloc(s_.out, wanted)) : static_cast<char*>(std::malloc(wanted));
        if (!bigger) return fail("Unable to resize temporary buffer.");
        // The first move off the stack copies the bytes written so far; `realloc` keeps them
        // itself.
        if (!s_.onHeap) std::memcpy(bigger, s_.out, s_.length);
        s_.out = bigger;
        s_.capacity = wanted;
        s_.onHeap = true;
        return true;
    }
    // The `put` overloads do no bounds check; each caller must `reserve` first.
    void put(char c) { s_.out[s_.length++] = c; }
    void put(const char* text, size_t n) {
        std::memcpy(s_.out + s_.length, text, n);
        s_.length += n;
    }
    bool write(std::string_view text) {
        if (!reserve(text.size())) return false;
        put(text.data(), text.size());
        return true;
    }
    bool newlineAndIndent() {
        // One newline plus two spaces for each open level.
        if (!reserve(1 + 2 * s_.depth)) return false;
        put('\n');
        std::memset(s_.out + s_.length, ' ', 2 * s_.depth);
        s_.length += 2 * s_.depth;
        return true;
    }
    bool pretty() const { return s_.serializeOptions & FJWritePrettyPrinted; }
    bool open(char c) {
        if (!write(std::string_view(&c, 1))) return false;
        if (pretty()) {
            // The depth is raised before the newline, so the first member is indented one level
            // deeper than the bracket.
            ++s_.depth;
            return newlineAndIndent();
        }
        return true;
    }
    bool close(char c) {
        if (pretty()) {
            --s_.depth;
            if (!newlineAndIndent()) return false;
        }
        return write(std::string_view(&c, 1));
    }
    bool comma() {
        if (!write(",")) return false;
        return pretty() ? newlineAndIndent() : true;
    }
    bool colon() { return write(pretty() ? ": " : ":"); }

    Kind kindOf(const NSObject* object);
    bool encodeString(const NSString* string);
    bool encodeNumber(const NSNumber* number);
    bool encodeArray(const NSArray* array);
    bool encodeDictionary(const NSDictionary* dictionary);

    FJEncodeState& s_;
};

// Classes seen before are matched by identity; otherwise the class checks run in order and the
// concrete class is remembered for its kind. A class matching none is not remembered and is
// checked again each time.
Kind Encoder::kindOf(const NSObject* object) {
    rt::Class* cls = object->isa();
    for (int k = 0; k < 5; ++k) {
        if (s_.fastClassLookup[k] == cls) return static_cast<Kind>(k);
    }
    Kind kind = kNone;
    if (object->isKindOfClass(NSString::staticClass())) kind = kString;
    else if (object->isKindOfClass(NSNumber::staticClass())) kind = kNumber;
    else if (object->isKindOfClass(NSDictionary::staticClass())) kind = kDictionary;
    else if (object->isKindOfClass(NSArray::staticClass())) kind = kArray;
    else if (object->isKindOfClass(NSNull::staticClass())) kind = kNull;
    if (kind != kNone) s_.fastClassLookup[kind] = cls;
    return kind;
}

bool Encoder::encode(NSObject* object) {
    // Mixes several bit ranges of the address into a 1024-entry index. A collision just overwrites
    // the entry, and a mismatch falls through to normal encoding.
    FJEncodeCache& entry = s_.cache[((((uintptr_t)object >> 21) ^ ((uintptr_t)object >> 9)) + ((uintptr_t)object >> 4)) &
                                    (kEncodeCacheEntries - 1)];
    if (entry.object == object) {
        if (!reserve(entry.length)) return false;
        // An object met again reuses its earlier output, copied from inside the same buffer after
        // `reserve` has made room.
        std::memcpy(s_.out + s_.length, s_.out + entry.offset, entry.length);
        s_.length += entry.length;
        return true;
    }
    Kind kind = kindOf(object);
    if (kind == kNone) {
        rt::Ref<NSObject> replacement;
        // The block is preferred when set; the delegate's selector is used only without one.
        if (s_.block && *s_.block) replacement = (*s_.block)(object);
        else if (s_.delegate && s_.selector) replacement = rt::Ref<NSObject>(rt::send(s_.delegate, *s_.selector, object));
        if (!replacement)
            return fail(fj::format("Unable to serialize object class %s.", object->isa()->name().c_str()));
        // The replacement must be a supported kind itself, so formatters cannot chain into one
        // another.
        if (kindOf(replacement.get()) == kNone)
            return fail(fj::format("Unable to serialize object class %s that was returned by the unsupported class "
                                   "formatter.  Original object class was %s.",
                                   replacement->isa()->name().c_str(), object->isa()->name().c_str()));
        // Kept alive until the call ends so its address cannot be reused by another object while
        // the cache still names it.
        s_.replacements.push_back(replacement);
        return encode(replacement.get());
    }
    size_t start = s_.length;
    bool ok;
    switch (kind) {
    case kArray:
    case kDictionary: {
        // A collection that (through others) contains itself fails here instead of recursing forever.
        if (s_.nesting >= FJMaximumSerializeDepth)
            return fail(fj::format("Unable to serialize object: collections are nested deeper than %zu levels.",
                                   FJMaximumSerializeDepth));
        ++s_.nesting;
        ok = kind == kArray ? encodeArray(static_cast<const NSArray*>(object))
                            : encodeDictionary(static_cast<const NSDictionary*>(object));
        --s_.nesting;
        // Collections return here without a cache entry, so only scalars' output is ever reused.
        return ok;
    }
    case kNull: ok = write("null"); break;
    case kNumber: ok = encodeNumber(static_cast<const NSNumber*>(object)); break;
    case kString: ok = encodeString(static_cast<const NSString*>(object)); break;
    default: ok = false;
    }
    if (ok) entry = FJEncodeCache{object, start, s_.length - start};
    return ok;
}

bool Encoder::encodeNumber(const NSNumber* number) {
    // Booleans are handled before the type code, so they print as literals instead of digits.
    if (number->isBoolean()) return write(number->boolValue() ? "true" : "false");
    char buf[64];
    char* end = buf;
    switch (number->typeCode()) {
    case 'B': case 'C': case 'I': case 'L': case 'Q': case 'S':
        // Unsigned type codes go through the 64-bit unsigned value, so large values keep every
        // digit.
        end = std::to_chars(buf, buf + sizeof buf, number->unsignedLongLongValue()).ptr;
        break;
    case 'c': case 'i': case 'l': case 'q': case 's':
        end = std::to_chars(buf, buf + sizeof buf, number->longLongValue()).ptr;
        break;
    case 'd': case 'f': {
        double d = number->doubleValue();
        // JSON has no NaN or infinity, so non-finite values fail instead of being written.
        if (!std::isfinite(d)) return fail("Floating point values must be finite.  JSON does not support NaN or Infinity.");
        // As "%.17g" writes it in the C locale, whatever the program's locale is.
        end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 17).ptr;
        break;
    }
    default: {
        char code = number->typeCode();
        return fail(fj::format("NSNumber conversion error, unknown type.  Type: '%c' / 0x%2.2x", code,
                               static_cast<unsigned char>(code)));
    }
    }
    return write(std::string_view(buf, static_cast<size_t>(end - buf)));
}

bool Encoder::encodeString(const NSString* string) {
    const bool quotes = !(s_.encodeOption & FJEncodeWithoutQuotes);
    const bool escapeSlash = s_.serializeOptions & FJWriteEscapeSlashes;
    const bool escapeNonASCII = s_.serializeOptions & FJWriteEscapeNonASCII;
    std::u16string_view units = string->view();
    // The worst case: six bytes per unit and the quotes.
    if (!reserve(units.size() * 6 + 2)) return false;
    if (quotes) put('"');
    auto escapeUnit = [&](uint32_t u) {
        char e[6] = {'\\', 'u', kHex[(u >> 12) & 15], kHex[(u >> 8) & 15], kHex[(u >> 4) & 15], kHex[u & 15]};
        put(e, 6);
    };
    const size_t n = units.size();
    for (size_t i = 0; i < n; ++i) {
        char16_t u = units[i];
        if (u < 0x80) {
            switch (u) {
            case '"': put("\\\"", 2); break;
            case '\\': put("\\\\", 2); break;
            case '/':
                if (escapeSlash) put("\\/", 2);
                else put('/');
                break;
            case 0x08: put("\\b", 2); break;
            case 0x09: put("\\t", 2); break;
            case 0x0A: put("\\n", 2); break;
            case 0x0C: put("\\f", 2); break;
            case 0x0D: put("\\r", 2); break;
            default:
                if (u < 0x20) escapeUnit(u);
                else put(static_cast<char>(u));
            }
            continue;
        }
        uint32_t cp = u;
        if (rt::isHighSurrogate(u) && i + 1 < n && rt::isLowSurrogate(units[i + 1])) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            cp = 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        } else if (rt::isSurrogate(u)) {
            // An unpaired surrogate has no UTF-8 form.
            put('?');
            continue;
        }
        if (escapeNonASCII) {
            if (cp > 0xFFFF) {
                // Splits the code point back into an escaped pair. For example, U+1F600 becomes
                // D83D (0xF600 >> 10 = 0x3D) and DE00 (low ten bits 0x200).
                escapeUnit(0xD800 + ((cp - 0x10000) >> 10));
                escapeUnit(0xDC00 + (cp & 0x3FF));
            } else {
                escapeUnit(cp);
            }
        } else {
            // Writes straight into the reserved space and advances by the byte count `writeUTF8`
            // returns.
            s_.length += fj::writeUTF8(reinterpret_cast<uint8_t*>(s_.out + s_.length), cp);
        }
    }
    if (quotes) put('"');
    return true;
}

bool Encoder::encodeArray(const NSArray* array) {
    if (!open('[')) return false;
    bool first = true;
    // The array's own iterator raises the platform's mutation exception if a formatter edits it.
    for (NSObject* element : *array) {
        // A separator is written before every element except the first.
        if (!first && !comma()) return false;
        first = false;
        if (!encode(element)) return false;
    }
    return close(']');
}

bool Encoder::encodeDictionary(const NSDictionary* dictionary) {
    if (!open('{')) return false;
    bool first = true;
    // Writes one "key: value" member, with a separator before every member except the first.
    auto pair = [&](NSObject* key, NSObject* value) {
        if (!first && !comma()) return false;
        first = false;
        if (!encode(key) || !colon()) return false;
        return encode(value);
    };
    // Compact output follows the dictionary's own enumeration order; pretty output sorts the keys
    // so the text is stable.
    if (!pretty()) {
        for (auto [key, value] : *dictionary) {
            if (!rt::as<NSString>(key)) return fail("Key must be a string object.");
            if (!pair(key, value)) return false;
        }
    } else {
        std::vector<NSString*> keys;
        keys.reserve(dictionary->count());
        for (auto [key, value] : *dictionary) {
            auto* k = rt::as<NSString>(key);
            if (!k) return fail("Key must be a string object.");
            keys.push_back(k);
        }
        // A stable sort keeps keys that compare equal in enumeration order.
        std::stable_sort(keys.begin(), keys.end(),
                         [](const NSString* a, const NSString* b) { return a->compare(b) == NSOrderedAscending; });
        for (NSString* key : keys) {
            rt::Ref<NSObject> value(dictionary->objectForKey(key));
            // A key whose value is gone by lookup time is skipped rather than written without a
            // value.
            if (!value) continue;
            if (!pair(key, value.get())) return false;
        }
    }
    return close('}');
}

}  // namespace

TN_DEFINE_CLASS(FJSerializer) {}

FJSerializer::FJSerializer() noexcept = default;

FJSerializer::~FJSerializer() = default;

// Frees the per-call state, including any heap output still owned by it.
void FJSerializer::releaseState() noexcept { state_.reset(); }

rt::Ref<NSObject> FJSerializer::serializeObjectWithNewSerializer(NSObject* object, FJSerializeOptionFlags options,
                                                                 FJEncodeOptionFlags encodeOption,
                                                                 const FJUnsupportedClassFormatter& block,
                                                                 NSObject* delegate, const FJFormatterSelector* selector,
                                                                 rt::Ref<NSError>* error) {
    return alloc()->serializeObject(object, options, encodeOption, block, delegate, selector, error);
}

rt::Ref<NSObject> FJSerializer::serializeObject(NSObject* object, FJSerializeOptionFlags options,
                                                FJEncodeOptionFlags encodeOption, const FJUnsupportedClassFormatter& block,
                                                NSObject* delegate, const FJFormatterSelector* selector,
                                                rt::Ref<NSError>* error) {
    // Drops any state a previous call left behind before building a fresh one.
    releaseState();
    state_.reset(new (std::nothrow) FJEncodeState());
    if (!state_) rt::raise(rt::NSMallocException, "Unable to allocate state structure.");
    if (error) *error = nullptr;
    if (delegate && !selector)
        rt::raise(rt::NSInvalidArgumentException, "The delegate argument is not NULL, but the selector argument is NULL.");
    if (delegate && !delegate->respondsToSelector(*selector))
        rt::raise(rt::NSInvalidArgumentException,
                  "The serializeUnsupportedClassesUsingDelegate: delegate does not respond to the selector argument.");

    FJEncodeState& s = *state_;
    // The stack buffer lives only for this call, so the state is released before returning and
    // never outlives it.
    char stackOutput[kStackOutput];
    s.out = stackOutput;
    s.capacity = sizeof stackOutput;
    s.serializeOptions = options;
    s.encodeOption = encodeOption;
    s.delegate = delegate;
    s.selector = selector;
    s.block = &block;

    Encoder encoder(s);
    rt::Ref<NSObject> result;
    bool ok = true;
    // The checks below only record an error; encoding is skipped once one is recorded.
    if (!object) {
        ok = encoder.fail("Unable to serialize object class (null).");
    } else if ((encodeOption & FJEncodeCollectionsOnly) && !object->isKindOfClass(NSArray::staticClass()) &&
               !object->isKindOfClass(NSDictionary::staticClass())) {
        ok = encoder.fail(fj::format("Unable to serialize object class %s, expected a NSArray or NSDictionary.",
                                     object->isa()->name().c_str()));
    } else if ((encodeOption & FJEncodeStringsOnly) && !object->isKindOfClass(NSString::staticClass())) {
        ok = encoder.fail(fj::format("Unable to serialize object class %s, expected a NSString.", object->isa()->name().c_str()));
    }
    if (ok) ok = encoder.encode(object);
    if (ok) {
        // The low three bits of the encode options choose the result type.
        switch (encodeOption & 7) {
        case FJEncodeAsData:
            if (s.onHeap) {
                // The heap buffer is handed to the data object; clearing `onHeap` keeps the
                // state's destructor from freeing it a second time.
                result = NSData::dataWithBytesNoCopy(s.out, s.length, true);
                s.onHeap = false;
            } else {
                // Stack output must be copied, since the buffer dies with this call.
                result = NSData::dataWithBytes(s.out, s.length);
            }
            if (!result) encoder.fail("Unable to create NSData object");
            break;
        case FJEncodeAsString:
            result = NSString::with(std::string_view(s.out, s.length));
            if (!result) encoder.fail("Unable to create NSString object");
            break;
        default: encoder.fail("Unknown encode as type."); break;
        }
    }
    // The error is filled in only when no result was produced and the caller asked for one.
    if (!result && error) *error = fj::makeError(s.failed ? s.error : "Unknown encode as type.");
    releaseState();
    return result;
}
