/*
 * Implements the JSON writer and reader declared in the header. Writing recurses from
 * appendValueIntoError into the array, dictionary and string appenders, which share depth_ through
 * enterCollection and append straight into one mutable string; a failure returns false up the
 * chain and the top-level call answers nil. Reading points input_ at the UTF-8 bytes with c_ at
 * zero, then scanValueError dispatches on each value's first byte to the rest-of scanners, which
 * decode strings into the text_ scratch buffer and cache object keys in keys_. Each top-level call
 * resets depth_, and each read clears input_, text_ and keys_ before returning, so one call must
 * finish before the next starts.
 */
#include "ads/util/AK_JSONCoder.h"

#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSDecimalNumber.h"
#include "platform/runtime/Runtime.h"

#include <array>
#include <cmath>
#include <cstring>

namespace {

// Lets the writer ask an arbitrary object for its text; respondsTo is checked before the selector
// is sent.
const rt::Sel<NSString*()> stringValueSel("stringValue");

// The bytes at which a run of plain string text stops: the double quote, the backslash and the
// control bytes (NUL included, which ended the text where this reader began).
constexpr std::array<bool, 256> kStringStops = [] {
    std::array<bool, 256> t{};
    // Bytes of 0x80 and up are not stops, so multi-byte UTF-8 stays in the fast run and is checked
    // afterwards by appendUTF8Run.
    for (int b = 0; b < 32; ++b) t[static_cast<size_t>(b)] = true;
    t['"'] = true;
    t['\\'] = true;
    return t;
}();

// The C library's space class.
constexpr std::array<bool, 256> kSpaces = [] {
    std::array<bool, 256> t{};
    // Vertical tab and form feed are skipped between tokens as well as the space, tab, newline and
    // carriage return.
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) t[c] = true;
    return t;
}();

// The message goes under NSLocalizedDescriptionKey and, when given, the causing error under
// NSUnderlyingErrorKey; capacity 2 covers both.
rt::Ref<NSError> makeError(NSInteger code, rt::Ref<NSString> message, NSError* underlying = nullptr) {
    rt::Ref<NSMutableDictionary> info = NSMutableDictionary::dictionaryWithCapacity(2);
    info->setObjectForKey(message.get(), NSLocalizedDescriptionKey);
    if (underlying) info->setObjectForKey(underlying, NSUnderlyingErrorKey);
    return NSError::errorWithDomain(NSString::with(AK_JSONCoder::kErrorDomain).get(), code, info.get());
}

// A null error pointer is allowed and then no error is built; the result is always false, so
// callers can write `return fail(...)` or `ok = fail(...)`.
bool fail(rt::Ref<NSError>* error, NSInteger code, rt::Ref<NSString> message, NSError* underlying = nullptr) {
    if (error) *error = makeError(code, std::move(message), underlying);
    return false;
}

bool fail(rt::Ref<NSError>* error, NSInteger code, const char* message, NSError* underlying = nullptr) {
    return fail(error, code, NSString::with(message), underlying);
}

// Answers 0 to 15 for a hex digit of either case, e.g. 'B' gives 11, and -1 for any other byte,
// which scanHexQuadError rejects.
int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends the UTF-16 form of a run of UTF-8; false at the first ill-formed sequence (overlong
// forms, encoded surrogates and values above U+10FFFF included).
bool appendUTF8Run(std::u16string& out, const unsigned char* p, const unsigned char* end) {
    // Grows by one unit per byte up front: UTF-8 never needs more UTF-16 units than bytes (four
    // bytes give at most two units), so w never passes the end, and the tail is trimmed at the
    // end.
    size_t base = out.size();
    out.resize(base + static_cast<size_t>(end - p));
    char16_t* w = out.data() + base;
    while (p < end) {
        unsigned char b = *p;
        if (b < 0x80) {
            *w++ = b;
            ++p;
            continue;
        }
        // cont(i) holds when byte i exists and lies in [lo, hi]; the narrowed second-byte ranges
        // reject overlong forms (E0 needs A0..BF), encoded surrogates (ED needs 80..9F) and values
        // past U+10FFFF (F4 needs 80..8F).
        auto cont = [&](ptrdiff_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
            return end - p > i && p[i] >= lo && p[i] <= hi;
        };
        char32_t cp;
        // Lead bytes C0 and C1 could only start overlong two-byte forms, so they fall to the final
        // branch and fail, as do stray continuation bytes and F5 and up.
        if (b >= 0xC2 && b <= 0xDF) {
            if (!cont(1)) return false;
            // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            cp = (char32_t(b & 0x1F) << 6) | (p[1] & 0x3F);
            p += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            unsigned char lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
            if (!cont(1, lo, hi) || !cont(2)) return false;
            cp = (char32_t(b & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            p += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            unsigned char lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
            if (!cont(1, lo, hi) || !cont(2) || !cont(3)) return false;
            cp = (char32_t(b & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
                 (p[3] & 0x3F);
            p += 4;
        } else {
            return false;
        }
        // Code points above the basic plane become a surrogate pair; e.g. U+1F600 minus 0x10000 is
        // 0xF600, giving 0xD83D and 0xDE00.
        if (cp < 0x10000) {
            *w++ = static_cast<char16_t>(cp);
        } else {
            cp -= 0x10000;
            *w++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *w++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
    }
    // Drops the units reserved but not written, e.g. one of the two reserved for a two-byte
    // sequence.
    out.resize(static_cast<size_t>(w - out.data()));
    return true;
}

// Lets strings with no quote, backslash or unit below 0x20 be copied in one piece without the
// escaping loop.
bool needsEscapes(std::u16string_view units) {
    for (char16_t u : units)
        if (u < 0x20 || u == u'"' || u == u'\\') return true;
    return false;
}

}  // namespace

TN_DEFINE_CLASS(AK_JSONCoder) {}

rt::Ref<AK_JSONCoder> AK_JSONCoder::init() {
    // Also puts the limit back to its default when init is called on an instance whose limit was
    // changed.
    maxDepth_ = kDefaultMaxDepth;
    return rt::Ref<AK_JSONCoder>(this);
}

// Writing

rt::Ref<NSString> AK_JSONCoder::stringWithObjectAllowScalarError(const NSObject* value, bool allowScalar,
                                                                 rt::Ref<NSError>* error) {
    // A failed write returns without unwinding depth_, so resetting here keeps an earlier failure
    // from shrinking this call's nesting allowance.
    depth_ = 0;
    // A nil value fails here as not JSON when scalars are not allowed; with scalars allowed it
    // reaches the nil branch of appendValueIntoError.
    if (!allowScalar && !rt::as<NSDictionary>(value) && !rt::as<NSArray>(value)) {
        fail(error, AK_JSONErrorNotJSON, "Not valid type for JSON");
        return nullptr;
    }
    rt::Ref<NSMutableString> out = NSMutableString::stringWithCapacity(128);
    if (!appendValueIntoError(value, out.get(), error)) return nullptr;
    return out;
}

rt::Ref<NSString> AK_JSONCoder::stringWithFragmentError(const NSObject* value, rt::Ref<NSError>* error) {
    return stringWithObjectAllowScalarError(value, true, error);
}

rt::Ref<NSString> AK_JSONCoder::stringWithObjectError(const NSObject* value, rt::Ref<NSError>* error) {
    return stringWithObjectAllowScalarError(value, false, error);
}

// Writes a newline then two spaces per level; e.g. at depth_ 2 that is "\n" followed by four
// spaces.
void AK_JSONCoder::indent(NSMutableString* into) const {
    std::u16string s(1 + 2 * static_cast<size_t>(depth_), u' ');
    s[0] = u'\n';
    into->appendCharacters(s.data(), s.size());
}

// The depth rises before the check, so with the default of 512 the 513th nested collection fails;
// a limit of 0 skips the check entirely.
bool AK_JSONCoder::enterCollection(rt::Ref<NSError>* error) {
    ++depth_;
    if (maxDepth_ && depth_ > maxDepth_) return fail(error, AK_JSONErrorTooDeep, "Nested too deep");
    return true;
}

bool AK_JSONCoder::appendValueIntoError(const NSObject* value, NSMutableString* into, rt::Ref<NSError>* error) {
    // Collections and strings are tested first; among numbers, booleans are checked before
    // anything else so they come out as the literals true and false.
    if (const NSDictionary* d = rt::as<NSDictionary>(value)) return appendDictionaryIntoError(d, into, error);
    if (const NSArray* a = rt::as<NSArray>(value)) return appendArrayIntoError(a, into, error);
    if (const NSString* s = rt::as<NSString>(value)) return appendStringIntoError(s, into, error);
    if (const NSNumber* n = rt::as<NSNumber>(value)) {
        if (n->isBoolean()) {
            into->appendUTF8(n->boolValue() ? "true" : "false");
            return true;
        }
        // NaN and the infinities have no JSON form; their text would make the output unreadable.
        if (n->isFloatingPoint() && !std::isfinite(n->doubleValue()))
            return fail(error, AK_JSONErrorUnsupported,
                        NSString::stringWithFormat("JSON serialisation not supported for %@", n));
        // Finite non-boolean numbers are written as their stringValue text, unquoted.
        into->appendString(n->stringValue().get());
        return true;
    }
    if (rt::as<NSNull>(value)) {
        into->appendUTF8("null");
        return true;
    }
    // A null value cannot be described, so it fails before the stringValue fallback.
    if (!value) return fail(error, AK_JSONErrorUnsupported, "JSON serialisation not supported for (null)");
    rt::Ref<NSString> text;
    // Any other object is written as a quoted JSON string: its stringValue if it answers one,
    // otherwise its description.
    if (rt::respondsTo(value, stringValueSel)) text = rt::Ref<NSString>(rt::send(value, stringValueSel));
    else text = NSString::with(value->description());
    if (!text)
        return fail(error, AK_JSONErrorUnsupported,
                    NSString::stringWithFormat("JSON serialisation not supported for %@",
                                               NSString::with(value->getClass()->name()).get()));
    return appendStringIntoError(text.get(), into, error);
}

bool AK_JSONCoder::appendArrayIntoError(const NSArray* array, NSMutableString* into, rt::Ref<NSError>* error) {
    // A collection nested too deep, or holding itself, stops here instead of recursing on.
    if (!enterCollection(error)) return false;
    into->appendCharacters(u"[", 1);
    bool first = true;
    for (NSObject* element : *array) {
        // The comma goes before every element but the first, so no trailing comma is ever written.
        if (!first) into->appendCharacters(u",", 1);
        first = false;
        if (humanReadable_) indent(into);
        if (!appendValueIntoError(element, into, error)) return false;
    }
    // depth_ falls only on success; the early returns above leave it raised, which the next
    // top-level call resets.
    --depth_;
    // An empty array stays "[]" even when human-readable, with no newline inside.
    if (humanReadable_ && array->count()) indent(into);
    into->appendCharacters(u"]", 1);
    return true;
}

bool AK_JSONCoder::appendDictionaryIntoError(const NSDictionary* dictionary, NSMutableString* into,
                                             rt::Ref<NSError>* error) {
    if (!enterCollection(error)) return false;
    into->appendCharacters(u"{", 1);
    // Every key is checked before any member is written; on failure the partial text is discarded
    // because the top-level call answers nil.
    rt::Ref<NSArray> keys = dictionary->allKeys();
    for (NSObject* key : *keys)
        if (!rt::as<NSString>(key)) return fail(error, AK_JSONErrorUnsupported, "JSON object key must be string");
    // The casts in the comparator rest on the check above, which guarantees every key is a string.
    if (sortKeys_)
        keys = keys->sortedArrayUsingComparator([](NSObject* a, NSObject* b) {
            return static_cast<NSString*>(a)->compare(static_cast<NSString*>(b));
        });
    bool first = true;
    for (NSObject* key : *keys) {
        if (!first) into->appendCharacters(u",", 1);
        first = false;
        if (humanReadable_) indent(into);
        // The result is not checked because appendStringIntoError always returns true.
        appendStringIntoError(static_cast<NSString*>(key), into, error);
        if (humanReadable_) into->appendCharacters(u" : ", 3);
        else into->appendCharacters(u":", 1);
        // Failures are collected separately so that anything other than too-deep is replaced by an
        // Unsupported error naming the key, e.g. NaN under key x gives "Unsupported value for key
        // x in object", with no underlying error attached.
        rt::Ref<NSError> inner;
        if (!appendValueIntoError(dictionary->objectForKey(key), into, &inner)) {
            // Too deep stays too deep: the cause is the nesting, not this value.
            if (inner && inner->code() == AK_JSONErrorTooDeep) {
                if (error) *error = inner;
                return false;
            }
            return fail(error, AK_JSONErrorUnsupported,
                        NSString::stringWithFormat("Unsupported value for key %@ in object", key));
        }
    }
    --depth_;
    if (humanReadable_ && dictionary->count()) indent(into);
    into->appendCharacters(u"}", 1);
    return true;
}

bool AK_JSONCoder::appendStringIntoError(const NSString* text, NSMutableString* into, rt::Ref<NSError>*) {
    std::u16string_view units = text->view();
    if (!needsEscapes(units)) {
        std::u16string quoted;
        quoted.reserve(units.size() + 2);
        quoted += u'"';
        quoted += units;
        quoted += u'"';
        into->appendCharacters(quoted.data(), quoted.size());
        return true;
    }
    std::u16string out;
    out.reserve(units.size() + 16);
    out += u'"';
    for (char16_t u : units) {
        switch (u) {
        case u'"': out += u"\\\""; break;
        case u'\\': out += u"\\\\"; break;
        case u'\b': out += u"\\b"; break;
        case u'\t': out += u"\\t"; break;
        case u'\n': out += u"\\n"; break;
        case u'\f': out += u"\\f"; break;
        case u'\r': out += u"\\r"; break;
        default:
            if (u < 0x20) {
                static const char16_t kHex[] = u"0123456789abcdef";
                out += u"\\u00";
                out += kHex[u >> 4];
                out += kHex[u & 0xF];
            } else {
                out += u;
            }
        }
    }
    out += u'"';
    into->appendCharacters(out.data(), out.size());
    return true;
}

// Reading

rt::Ref<NSObject> AK_JSONCoder::objectWithStringAllowScalarError(const NSString* text, bool allowScalar,
                                                                 rt::Ref<NSError>* error) {
    // nil text fails with the NilInput code before any conversion to bytes.
    if (!text) {
        fail(error, AK_JSONErrorNilInput, "Input was 'nil'");
        return nullptr;
    }
    // The byte copy must live for the whole read, since input_ and the keys in keys_ point into
    // it; both are cleared before returning.
    std::string bytes = text->utf8();
    return objectWithUTF8AllowScalarError(bytes, allowScalar, error);
}

rt::Ref<NSObject> AK_JSONCoder::fragmentWithStringError(const NSString* text, rt::Ref<NSError>* error) {
    return objectWithStringAllowScalarError(text, true, error);
}

rt::Ref<NSObject> AK_JSONCoder::objectWithStringError(const NSString* text, rt::Ref<NSError>* error) {
    return objectWithStringAllowScalarError(text, false, error);
}

rt::Ref<NSObject> AK_JSONCoder::objectWithUTF8AllowScalarError(std::string_view bytes, bool allowScalar,
                                                               rt::Ref<NSError>* error) {
    // Resets all read state so each call starts at depth 0 and byte 0 of its own input.
    depth_ = 0;
    input_ = bytes;
    c_ = 0;
    rt::Ref<NSObject> value;
    bool ok = scanValueError(&value, error);
    // Only whitespace may follow the value; e.g. "[1] x" fails with Garbage.
    if (ok && !scanIsAtEnd()) ok = fail(error, AK_JSONErrorGarbage, "Garbage after JSON");
    // Scalars such as "3" or "\"a\"" read successfully but are rejected here unless scalars are
    // allowed.
    if (ok && !allowScalar && !rt::as<NSDictionary>(value) && !rt::as<NSArray>(value))
        ok = fail(error, AK_JSONErrorNotJSON, "Valid fragment, but not JSON");
    // Clears the views before the bytes they point into can go away, and drops the scratch text
    // and the key cache so nothing carries over to the next read.
    input_ = {};
    text_.clear();
    keys_.clear();
    if (!ok) return nullptr;
    return value;
}

void AK_JSONCoder::skipWhiteSpace() {
    while (c_ < input_.size() && kSpaces[static_cast<unsigned char>(input_[c_])]) ++c_;
}

// Skips whitespace first, so trailing whitespace counts as the end.
bool AK_JSONCoder::scanIsAtEnd() {
    skipWhiteSpace();
    return c_ >= input_.size();
}

bool AK_JSONCoder::scanValueError(rt::Ref<NSObject>* value, rt::Ref<NSError>* error) {
    skipWhiteSpace();
    // Empty or all-whitespace input ends here with EndOfInput.
    if (c_ >= input_.size()) return fail(error, AK_JSONErrorEndOfInput, "Unexpected end of string");
    char ch = input_[c_++];
    switch (ch) {
    case '"':
        // The opening quote is already consumed; scanRestOfStringError leaves the decoded units in
        // text_ and c_ just past the closing quote.
        if (!scanRestOfStringError(error)) return false;
        *value = NSMutableString::withUTF16(text_);
        return true;
    case '[': return scanRestOfArrayError(value, error);
    case '{': return scanRestOfDictionaryError(value, error);
    case 't': return scanRestOfTrueError(value, error);
    case 'f': return scanRestOfFalseError(value, error);
    case 'n': return scanRestOfNullError(value, error);
    case '+': return fail(error, AK_JSONErrorNumber, "Leading + disallowed in number");
    default:
        if (ch == '-' || (ch >= '0' && ch <= '9')) {
            // Steps back so scanNumberError sees the minus sign or first digit itself.
            --c_;
            return scanNumberError(value, error);
        }
        return fail(error, AK_JSONErrorSyntax, "Unrecognised leading character");
    }
}

bool AK_JSONCoder::scanLiteral(std::string_view rest, NSObject* result, const char* message, rt::Ref<NSObject>* value,
                               rt::Ref<NSError>* error) {
    // substr stops at the end of input, so a truncated literal such as "tr" compares unequal and
    // fails instead of reading past the end.
    if (input_.substr(c_, rest.size()) != rest) return fail(error, AK_JSONErrorSyntax, message);
    c_ += rest.size();
    *value = rt::Ref<NSObject>(result);
    return true;
}

bool AK_JSONCoder::scanRestOfTrueError(rt::Ref<NSObject>* value, rt::Ref<NSError>* error) {
    return scanLiteral("rue", NSNumber::numberWithBool(true).get(), "Expected 'true'", value, error);
}

bool AK_JSONCoder::scanRestOfFalseError(rt::Ref<NSObject>* value, rt::Ref<NSError>* error) {
    return scanLiteral("alse", NSNumber::numberWithBool(false).get(), "Expected 'false'", value, error);
}

bool AK_JSONCoder::scanRestOfNullError(rt::Ref<NSObject>* value, rt::Ref<NSError>* error) {
    return scanLiteral("ull", NSNull::null(), "Expected 'null'", value, error);
}

bool AK_JSONCoder::scanRestOfArrayError(rt::Ref<NSObject>* value, rt::Ref<NSError>* error) {
    if (!enterCollection(error)) return false;
    rt::Ref<NSMutableArray> array = NSMutableArray::array();
    for (;;) {
        skipWhiteSpace();
        if (c_ >= input_.size()) return fail(error, AK_JSONErrorEndOfInput, "End of input while parsing array");
        if (input_[c_] == ']') {
            ++c_;
            // depth_ falls only on the closing bracket; error returns leave it raised, and the
            // next read resets it.
            --depth_;
            *value = std::move(array);
            return true;
        }
        rt::Ref<NSObject> element;
        rt::Ref<NSError> inner;
        // Element failures are rewrapped as Syntax with the element's error underneath, so e.g. a
        // too-deep array inside an array arrives as Syntax with TooDeep as its underlying error.
        if (!scanValueError(&element, &inner))
            return fail(error, AK_JSONErrorSyntax, "Expected value while parsing array", inner.get());
        array->addObject(element.get());
        skipWhiteSpace();
        if (c_ < input_.size() && input_[c_] == ',') {
            ++c_;
            skipWhiteSpace();
            // A comma directly before the closing bracket fails, e.g. "[1,]".
            if (c_ < input_.size() && input_[c_] == ']')
                return fail(error, AK_JSONErrorTrailingComma, "Trailing comma disallowed in array");
        }
    }
}

bool AK_JSONCoder::scanRestOfDictionaryError(rt::Ref<NSObject>* value, rt::Ref<NSError>* error) {
    if (!enterCollection(error)) return false;
    rt::Ref<NSMutableDictionary> dictionary = NSMutableDictionary::dictionary();
    for (;;) {
        if (c_ >= input_.size()) return fail(error, AK_JSONErrorEndOfInput, "End of input while parsing object");
        skipWhiteSpace();
        if (c_ < input_.size() && input_[c_] == '}') {
            ++c_;
            --depth_;
            *value = std::move(dictionary);
            return true;
        }
        // Keys must be quoted strings; the increment skips the opening quote before the string
        // scan.
        if (c_ >= input_.size() || input_[c_] != '"') return fail(error, AK_JSONErrorSyntax, "Object key string expected");
        ++c_;
        size_t keyStart = c_;
        rt::Ref<NSError> inner;
        if (!scanRestOfStringError(&inner))
            return fail(error, AK_JSONErrorSyntax, "Object key string expected", inner.get());
        // Keys are cached by their raw bytes between the quotes (c_ - 1 excludes the closing
        // quote); e.g. in {"a":1} the view is the single byte a, and later objects with the same
        // key bytes reuse one string.
        rt::Ref<NSString>& key = keys_[input_.substr(keyStart, c_ - 1 - keyStart)];
        if (!key)
            key = NSString::withUnitsWrittenBy(
                text_.size(), [this](unichar* units) { std::memcpy(units, text_.data(), text_.size() * sizeof(unichar)); });
        skipWhiteSpace();
        if (c_ >= input_.size() || input_[c_] != ':')
            return fail(error, AK_JSONErrorSyntax, "Expected ':' separating key and value");
        ++c_;
        rt::Ref<NSObject> member;
        if (!scanValueError(&member, &inner))
            return fail(error, AK_JSONErrorSyntax, NSString::stringWithFormat("Object value expected for key: %@", key.get()),
                        inner.get());
        // A repeated key replaces the earlier value, so the last occurrence wins.
        dictionary->setObjectForKey(member.get(), key.get());
        skipWhiteSpace();
        if (c_ < input_.size() && input_[c_] == ',') {
            ++c_;
            skipWhiteSpace();
            if (c_ < input_.size() && input_[c_] == '}')
                return fail(error, AK_JSONErrorTrailingComma, "Trailing comma disallowed in object");
        }
    }
}

// Each pass copies a run of plain bytes into text_, then handles the byte that stopped it: a
// closing quote, a backslash escape or a control byte.
bool AK_JSONCoder::scanRestOfStringError(rt::Ref<NSError>* error) {
    text_.clear();
    const auto* data = reinterpret_cast<const unsigned char*>(input_.data());
    const size_t n = input_.size();
    for (;;) {
        size_t start = c_;
        bool ascii = true;
        // ascii records whether the run held any byte of 0x80 or more; pure-ASCII runs are widened
        // byte for byte without UTF-8 decoding.
        while (c_ < n && !kStringStops[data[c_]]) {
            ascii &= data[c_] < 0x80;
            ++c_;
        }
        if (c_ > start) {
            if (ascii) {
                size_t base = text_.size();
                text_.resize(base + (c_ - start));
                for (size_t i = start; i < c_; ++i) text_[base + i - start] = data[i];
            } else if (!appendUTF8Run(text_, data + start, data + c_)) {
                // Ill-formed UTF-8 is an error: dropping the run would pass shortened text on
                // as if it were what was sent.
                return fail(error, AK_JSONErrorUnicode, "Broken unicode character");
            }
        }
        // Reaching the end of input inside a string is reported with the same message as a NUL
        // byte.
        if (c_ >= n) return fail(error, AK_JSONErrorControlCharacter, "Unescaped control character '0x0'");
        unsigned char ch = data[c_];
        if (ch == '"') {
            ++c_;
            return true;
        }
        // The only stops left are control bytes below 0x20, reported by value; e.g. a raw tab
        // gives '0x9'.
        if (ch != '\\')
            return fail(error, AK_JSONErrorControlCharacter,
                        NSString::stringWithFormat("Unescaped control character '0x%x'", static_cast<unsigned>(ch)));
        ++c_;
        if (c_ >= n) return fail(error, AK_JSONErrorEndOfInput, "Unexpected EOF while parsing string");
        unsigned char esc = data[c_++];
        switch (esc) {
        case '"': text_ += u'"'; break;
        case '\\': text_ += u'\\'; break;
        // An escaped slash decodes to a plain slash; the writer never escapes it.
        case '/': text_ += u'/'; break;
        case 'b': text_ += u'\b'; break;
        case 'f': text_ += u'\f'; break;
        case 'n': text_ += u'\n'; break;
        case 'r': text_ += u'\r'; break;
        case 't': text_ += u'\t'; break;
        case 'u': {
            rt::Ref<NSError> inner;
            char16_t unit = 0;
            // scanUnicodeCharError appends the decoded unit or pair to text_ itself.
            if (!scanUnicodeCharError(&unit, &inner))
                return fail(error, AK_JSONErrorUnicode, "Broken unicode character", inner.get());
            break;
        }
        default:
            return fail(error, AK_JSONErrorEscape,
                        NSString::stringWithFormat("Illegal escape sequence '0x%x'", static_cast<unsigned>(esc)));
        }
    }
}

bool AK_JSONCoder::scanUnicodeCharError(char16_t* unit, rt::Ref<NSError>* error) {
    char16_t high = 0;
    if (!scanHexQuadError(&high, error)) return false;
    *unit = high;
    if (high < 0xD800 || high >= 0xE000) {
        text_ += high;
        return true;
    }
    // A unit in DC00..DFFF is a low surrogate with no high one before it, so it is rejected.
    if (high >= 0xDC00) return fail(error, AK_JSONErrorUnicode, "Invalid high character in surrogate pair");
    char16_t low = 0;
    rt::Ref<NSError> inner;
    if (input_.substr(c_, 2) != "\\u")
        return fail(error, AK_JSONErrorUnicode, "Missing low character in surrogate pair");
    c_ += 2;
    if (!scanHexQuadError(&low, &inner))
        return fail(error, AK_JSONErrorUnicode, "Missing low character in surrogate pair", inner.get());
    if (low < 0xDC00 || low > 0xDFFF) return fail(error, AK_JSONErrorUnicode, "Invalid low surrogate char");
    text_ += high;
    text_ += low;
    return true;
}

bool AK_JSONCoder::scanHexQuadError(char16_t* unit, rt::Ref<NSError>* error) {
    // c_ never exceeds the input size here, so the subtraction cannot wrap; fewer than four bytes
    // left fails.
    if (input_.size() - c_ < 4) return fail(error, AK_JSONErrorUnicode, "Missing hex quad");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
        int h = hexValue(static_cast<unsigned char>(input_[c_]));
        if (h < 0) return fail(error, AK_JSONErrorUnicode, "Missing hex digit in quad");
        // Example: "00e9" accumulates 0, 0, 14, 9 into 0x00E9.
        v = v << 4 | static_cast<unsigned>(h);
        ++c_;
    }
    *unit = static_cast<char16_t>(v);
    return true;
}

// Entered with c_ on a minus or a digit. Checks the JSON number grammar, then gives the exact text
// to NSDecimalNumber; e.g. "-0.5e3" is accepted as a whole.
bool AK_JSONCoder::scanNumberError(rt::Ref<NSObject>* value, rt::Ref<NSError>* error) {
    const size_t n = input_.size();
    size_t start = c_;
    auto digit = [&] { return c_ < n && input_[c_] >= '0' && input_[c_] <= '9'; };
    if (input_[c_] == '-') {
        ++c_;
        if (!digit()) return fail(error, AK_JSONErrorNumber, "No digits after initial minus");
    }
    // A zero followed by another digit fails, e.g. "01" and, after the minus is skipped, "-01";
    // "0" and "0.5" pass.
    if (input_[c_] == '0' && c_ + 1 < n && input_[c_ + 1] >= '0' && input_[c_ + 1] <= '9')
        return fail(error, AK_JSONErrorNumber, "Leading 0 disallowed in number");
    while (digit()) ++c_;
    if (c_ < n && input_[c_] == '.') {
        ++c_;
        if (!digit()) return fail(error, AK_JSONErrorNumber, "No digits after decimal point");
        while (digit()) ++c_;
    }
    if (c_ < n && (input_[c_] == 'e' || input_[c_] == 'E')) {
        ++c_;
        if (c_ < n && (input_[c_] == '+' || input_[c_] == '-')) ++c_;
        if (!digit()) return fail(error, AK_JSONErrorNumber, "No digits after exponent");
        while (digit()) ++c_;
    }
    // Only the checked span is parsed; e.g. in "12," the span is "12" and the comma is left for
    // the enclosing array or object.
    rt::Ref<NSDecimalNumber> number = NSDecimalNumber::decimalNumberWithUTF8(input_.substr(start, c_ - start));
    if (number->isNotANumber()) return fail(error, AK_JSONErrorNumber, "Failed creating decimal instance");
    *value = std::move(number);
    return true;
}
