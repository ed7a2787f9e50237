/*
 * Parses JSON by recursive descent over the byte scanner. scanJSONObjectError looks at the first
 * byte and either hands off to the dictionary, array, string or number scan or matches a literal,
 * and the collection scans call it back for each value. Every scan notes its start and, on
 * failure, puts the location back there and reports one code through failWith. Nested scans get a
 * null error, so only the outer code reaches the caller. depth_ is raised and lowered around each
 * nested collection to bound recursion, and setData turns UTF-16 and UTF-32 input into UTF-8
 * first.
 */
#include "support/json/JSONLiteScanner.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNull.h"
#include "platform/foundation/Unicode.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(JSONLiteScanner) {}

namespace {

// Messages for the codes of JSONLiteScannerError; any other code gets the general text.
const char* messageFor(NSInteger code) {
    switch (code) {
    case -1: return "Could not scan dictionary. Dictionary that does not start with '{' character.";
    case -2: return "Could not scan dictionary. Failed to scan a key.";
    case -3: return "Could not scan dictionary. Key was not terminated with a ':' character.";
    case -4: return "Could not scan dictionary. Failed to scan a value.";
    case -5: return "Could not scan dictionary. Key value pairs not delimited with a ',' character.";
    case -6: return "Could not scan dictionary. Dictionary not terminated by a '}' character.";
    case -7: return "Could not scan array. Array not started by a '{' character.";
    case -8: return "Could not scan array. Could not scan a value.";
    case -9:
    case -10: return "Could not scan array. Array not terminated by a ']' character.";
    case -11: return "Could not scan string constant. String not started by a '\"' character.";
    case -12: return "Could not scan string constant. Unicode character could not be decoded.";
    case -13: return "Could not scan string constant. Unknown escape code.";
    case -14: return "Could not scan number constant.";
    case -15: return "Could not scan value. No value starts at this character.";
    case -16: return "Could not scan string constant. String not terminated by a '\"' character.";
    case -17: return "Could not scan value. Arrays and dictionaries are nested too deeply.";
    default: return "Could not scan.";
    }
}

// Writes the error only when the caller asked for one. It always answers false, so a failing path
// can return it directly.
bool failWith(NSInteger code, rt::Ref<NSError>* error) {
    if (error) *error = NSError::errorWithDomain(std::string_view(JSONLiteScannerErrorDomain.utf8), code, messageFor(code));
    return false;
}

// Returns -1 for any byte that is not a hexadecimal digit.
int hexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

rt::Ref<JSONLiteScanner> JSONLiteScanner::init() {
    JSONLiteDataScanner::init();
    return rt::Ref<JSONLiteScanner>(this);
}

void JSONLiteScanner::setData(NSData* data) {
    // JSON starts with two ASCII characters, so the zero bytes among the first four tell the
    // encoding. Data shorter than four bytes is used as it is.
    if (data && data->length() >= 4) {
        const auto* b = static_cast<const uint8_t*>(data->bytes());
        NSStringEncoding encoding = 0;
        // Examples: 00 00 00 5B is UTF-32 big-endian and 00 5B 00 31 ("[1") is UTF-16 big-endian;
        // 5B 00 31 00 is UTF-16 little-endian and 5B 00 00 00 is UTF-32 little-endian.
        if (b[0] == 0 && b[2] == 0 && b[3] != 0) encoding = b[1] == 0 ? NSUTF32BigEndianStringEncoding : NSUTF16BigEndianStringEncoding;
        else if (b[0] != 0 && b[1] == 0 && b[2] != 0 && b[3] == 0) encoding = NSUTF16LittleEndianStringEncoding;
        else if (b[0] != 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) encoding = NSUTF32LittleEndianStringEncoding;
        if (encoding) {
            // When the text does not decode in the guessed encoding, the original bytes are
            // scanned instead.
            if (auto text = NSString::stringWithData(data, encoding)) {
                auto utf8 = NSData::dataWithBytes(text->utf8());
                JSONLiteDataScanner::setData(utf8.get());
                return;
            }
        }
    }
    JSONLiteDataScanner::setData(data);
}

bool JSONLiteScanner::scanJSONObjectError(rt::Ref<NSObject>* object, rt::Ref<NSError>* error) {
    skipWhitespace();
    // The location after the white space, restored when no value starts here.
    NSUInteger start = scanLocation();
    // A byte that starts no value is an error, never a success without a value.
    auto none = [&] {
        setScanLocation(start);
        return failWith(JSONLiteScannerNoValue, error);
    };
    if (isAtEnd()) return none();
    auto literal = [&](const char* word, NSObject* value) {
        // Only the word is matched and the bytes after it are left for the caller; a partial word
        // such as "tru" is no value.
        if (!scanUTF8StringIntoString(word, nullptr)) return none();
        if (object) *object = rt::Ref<NSObject>(value);
        return true;
    };
    switch (currentCharacter()) {
    case '{':
    case '[': {
        // Checked before the bracket is read, so the location stays at the bracket on this error.
        if (depth_ >= JSONLiteMaximumDepth) return failWith(JSONLiteScannerTooDeep, error);
        ++depth_;
        bool ok;
        if (currentCharacter() == '{') {
            rt::Ref<NSDictionary> d;
            ok = scanJSONDictionaryError(&d, error);
            if (ok && object) *object = d;
        } else {
            rt::Ref<NSArray> a;
            ok = scanJSONArrayError(&a, error);
            if (ok && object) *object = a;
        }
        // Lowered on success and failure alike, so the count matches the nesting of the scan in
        // progress.
        --depth_;
        return ok;
    }
    case '"':
    // A single quote is sent to the string scan, which needs a double quote and so fails with
    // JSONLiteScannerStringNotStarted.
    case '\'': {
        rt::Ref<NSString> s;
        if (!scanJSONStringConstantError(&s, error)) return false;
        if (object) *object = s;
        return true;
    }
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    // The number scan reads the whole run of number characters, so forms such as "-.5" or "1e5"
    // are accepted when they convert to a double.
    case '5': case '6': case '7': case '8': case '9': {
        rt::Ref<NSNumber> n;
        if (!scanJSONNumberConstantError(&n, error)) return false;
        if (object) *object = n;
        return true;
    }
    case 't': return literal("true", NSNumber::numberWithBool(true).get());
    case 'f': return literal("false", NSNumber::numberWithBool(false).get());
    case 'n': return literal("null", NSNull::null());
    default: return none();
    }
}

bool JSONLiteScanner::scanJSONDictionaryError(rt::Ref<NSDictionary>* dictionary, rt::Ref<NSError>* error) {
    NSUInteger start = scanLocation();
    auto fail = [&](NSInteger code) {
        setScanLocation(start);
        return failWith(code, error);
    };
    if (!scanCharacter('{')) return fail(JSONLiteScannerDictionaryNotStarted);
    auto pairs = NSMutableDictionary::dictionary();
    for (;;) {
        // Checked both before and after the white space, so "{}" and "{ }" both end the loop with
        // no pair.
        if (currentCharacter() == '}') break;
        skipWhitespace();
        if (currentCharacter() == '}') break;
        rt::Ref<NSString> key;
        // The nested scans get a null error, so the caller sees only this dictionary's code, for
        // instance -2 when the key is not a string.
        if (!scanJSONStringConstantError(&key, nullptr)) return fail(JSONLiteScannerDictionaryKeyFailed);
        skipWhitespace();
        if (!scanCharacter(':')) return fail(JSONLiteScannerDictionaryColonMissing);
        rt::Ref<NSObject> value;
        if (!scanJSONObjectError(&value, nullptr)) return fail(JSONLiteScannerDictionaryValueFailed);
        pairs->setObjectForKey(value.get(), key.get());
        skipWhitespace();
        if (!scanCharacter(',')) {
            if (currentCharacter() == '}') break;
            return fail(JSONLiteScannerDictionaryCommaMissing);
        }
        skipWhitespace();
        // A comma followed by '}' ends the dictionary, so a trailing comma is accepted.
        if (currentCharacter() == '}') break;
    }
    // The loop breaks only when the current byte is '}', so this read consumes it.
    if (!scanCharacter('}')) return fail(JSONLiteScannerDictionaryNotTerminated);
    // The mutable pairs are copied into an immutable dictionary for the result.
    if (dictionary) *dictionary = NSDictionary::dictionaryWithDictionary(pairs.get());
    return true;
}

bool JSONLiteScanner::scanJSONArrayError(rt::Ref<NSArray>* array, rt::Ref<NSError>* error) {
    NSUInteger start = scanLocation();
    auto fail = [&](NSInteger code) {
        setScanLocation(start);
        return failWith(code, error);
    };
    if (!scanCharacter('[')) return fail(JSONLiteScannerArrayNotStarted);
    std::vector<rt::Ref<NSObject>> values;
    // At the end of the data the current byte reads as 0, which is not ']'. The loop then tries a
    // value and fails with -8 instead of looping.
    skipWhitespace();
    while (currentCharacter() != ']') {
        rt::Ref<NSObject> value;
        if (!scanJSONObjectError(&value, nullptr)) return fail(JSONLiteScannerArrayValueFailed);
        values.push_back(std::move(value));
        skipWhitespace();
        // Example: "[1,]" reads 1 and the comma, then sees ']' and ends; "[1 2]" has neither a
        // comma nor a ']' after 1 and fails with -9.
        bool comma = scanCharacter(',');
        skipWhitespace();
        if (!comma && currentCharacter() != ']') return fail(JSONLiteScannerArrayCommaMissing);
    }
    skipWhitespace();
    if (!scanCharacter(']')) return fail(JSONLiteScannerArrayNotTerminated);
    if (array) *array = NSArray::arrayWithVector(std::move(values));
    return true;
}

bool JSONLiteScanner::scanNotQuoteCharactersIntoString(rt::Ref<NSString>* into) {
    // current_ moves only after the run proves well-formed, so a failure leaves the location
    // alone.
    const uint8_t* p = current_;
    while (p < end_ && *p != '"' && *p != '\\') ++p;
    // An empty run, at a quote, a backslash or the end, answers NO.
    if (p == current_) return false;
    std::string_view run(reinterpret_cast<const char*>(current_), static_cast<size_t>(p - current_));
    if (!rt::isValidUTF8(run)) return false;
    if (into) *into = NSString::with(run);
    current_ = p;
    return true;
}

bool JSONLiteScanner::scanJSONStringConstantError(rt::Ref<NSString>* string, rt::Ref<NSError>* error) {
    // The start recorded below comes after the white space, so a failure leaves the white space
    // consumed.
    skipWhitespace();
    NSUInteger start = scanLocation();
    auto fail = [&](NSInteger code) {
        setScanLocation(start);
        return failWith(code, error);
    };
    if (!scanCharacter('"')) return fail(JSONLiteScannerStringNotStarted);
    std::u16string units;
    for (;;) {
        // Reaching the end of the data before the closing quote, in text or after a backslash,
        // gives -16.
        if (isAtEnd()) return fail(JSONLiteScannerStringNotTerminated);
        uint8_t c = currentCharacter();
        if (c == '"') {
            scanCharacter();
            break;
        }
        if (c != '\\') {
            const uint8_t* p = current_;
            while (p < end_ && *p != '"' && *p != '\\') ++p;
            std::string_view run(reinterpret_cast<const char*>(current_), static_cast<size_t>(p - current_));
            // Ill-formed UTF-8 is an error, not text with replacement characters.
            if (!rt::appendUTF8AsUTF16(units, run)) return fail(JSONLiteScannerStringBadUnicode);
            current_ = p;
            continue;
        }
        scanCharacter();
        if (isAtEnd()) return fail(JSONLiteScannerStringNotTerminated);
        uint8_t e = scanCharacter();
        switch (e) {
        case '"':
        case '\\':
        case '/': units.push_back(e); break;
        case 'b': units.push_back(u'\b'); break;
        case 'f': units.push_back(u'\f'); break;
        case 'n': units.push_back(u'\n'); break;
        case 'r': units.push_back(u'\r'); break;
        case 't': units.push_back(u'\t'); break;
        case 'u': {
            if (end_ - current_ < 4) return fail(JSONLiteScannerStringBadUnicode);
            uint32_t unit = 0;
            for (int i = 0; i < 4; ++i) {
                int v = hexValue(current_[i]);
                if (v < 0) return fail(JSONLiteScannerStringBadUnicode);
                unit = (unit << 4) | static_cast<uint32_t>(v);
            }
            current_ += 4;
            units.push_back(static_cast<char16_t>(unit));
            break;
        }
        default: return fail(JSONLiteScannerStringBadEscape);
        }
    }
    // The UTF-16 units become the string in one step at the closing quote.
    if (string) *string = NSString::withUTF16(std::move(units));
    return true;
}

bool JSONLiteScanner::scanJSONNumberConstantError(rt::Ref<NSNumber>* number, rt::Ref<NSError>* error) {
    NSUInteger start = scanLocation();
    // scanNumber reads the number characters and converts them as a double. On failure the
    // location is put back before -14 is reported.
    if (!scanNumber(number)) {
        setScanLocation(start);
        return failWith(JSONLiteScannerNumberFailed, error);
    }
    return true;
}
