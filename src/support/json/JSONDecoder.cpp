/*
 * Turns UTF-8 JSON bytes into arrays, dictionaries, strings, numbers and NSNull, using a
 * recursive-descent parser over one FJParseState owned by a JSONDecoder. JSONDecoder::parse resets
 * that state, points its token buffer and object stack at arrays on its own stack frame, and runs
 * Parser::parseDocument. nextToken scans one token at a time, while parseArray and parseObject
 * push finished values on the shared object stack and hand each completed run to a new collection.
 * String and number tokens go through a hash cache that lasts across parses of one decoder. Only
 * the first error of a parse is kept, and it becomes the NSError.
 */
#include "support/json/JSONDecoder.h"

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNull.h"
#include "platform/foundation/NSNumber.h"
#include "platform/runtime/Runtime.h"
#include "support/json/FJArray.h"
#include "support/json/FJDictionary.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <memory>
#include <mutex>

// --- Parse state

namespace {

// The token kinds nextToken produces; kTokenNone marks a failed scan.
enum TokenType : uint8_t {
    kTokenNone = 0,
    kTokenNumber = 1,
    kTokenString = 2,
    kTokenObjectBegin = 3,
    kTokenObjectEnd = 4,
    kTokenArrayBegin = 5,
    kTokenArrayEnd = 6,
    kTokenSeparator = 7,
    kTokenComma = 8,
    kTokenTrue = 9,
    kTokenFalse = 10,
    kTokenNull = 11,
};

// The type is part of every cache comparison, so a long long and a double with the same bits stay
// apart. It also offsets the probe step and seeds the number hash.
enum ValueType : uint8_t {
    kValueNone = 0,
    kValueString = 5,
    kValueLongLong = 7,
    kValueUnsignedLongLong = 11,
    kValueDouble = 13,
};

// kOnStack buffers point into parse()'s frame and are never freed; kMustFree marks buffers taken
// from malloc.
enum BufferFlags : uint32_t {
    kOnStack = 1,
    kOnHeap = 2,
    kMustFree = 4,
};

constexpr uint64_t kHashSeed = 0x539C1505u;
// Must stay a power of two, because probes mask the hash with count - 1. The owed list stores
// bucket indexes as uint16_t, which covers 1024.
constexpr size_t kCacheBuckets = 1024;
// Heap buffers grow in multiples of these units.
constexpr size_t kTokenBufferRounding = 4096;
constexpr size_t kObjectStackRounding = 2048;
// Sizes of the arrays parse() puts on its own frame; documents whose escaped strings and open
// elements fit in them allocate nothing.
constexpr size_t kStackTokenBuffer = 2048;
constexpr size_t kStackObjectEntries = 1024;

// The cache's hash of a token's value bytes. Eight bytes a step: a byte-serial hash would cost
// more than the rest of the scan for long strings.
inline uint32_t hashBytes(const uint8_t* p, size_t n) noexcept {
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    uint64_t h = kHashSeed ^ (n * kMul);
    auto load32 = [](const uint8_t* q) {
        uint32_t v;
        std::memcpy(&v, q, 4);
        return uint64_t{v};
    };
    // Example n = 12: the loop takes bytes 0..7, and the final load takes bytes 4..11. With n = 8
    // the loop is skipped and only the final load runs.
    if (n >= 8) {
        const uint8_t* last = p + n - 8;
        for (; p < last; p += 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            h = (h ^ w) * kMul;
            h ^= h >> 29;
        }
        // The last eight bytes, overlapping the ones before when the length is not a multiple.
        uint64_t w;
        std::memcpy(&w, last, 8);
        h = (h ^ w) * kMul;
    } else if (n >= 4) {
        h = (h ^ (load32(p) | (load32(p + n - 4) << 32))) * kMul;
    } else if (n) {
        h = (h ^ (uint64_t{p[0]} | (uint64_t{p[n / 2]} << 8) | (uint64_t{p[n - 1]} << 16))) * kMul;
    }
    // Folds the high bits into the 32 that are kept, since the cache takes both the bucket (low
    // bits) and the tag from them.
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return static_cast<uint32_t>(h);
}

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// The bytes of eight (little-endian) that end a run of string text: quotes, backslashes and
// control bytes, each marked by its top bit. A borrow can only mark a byte above a marked one,
// so the lowest mark is exact.
inline uint64_t textRunStops(uint64_t w) noexcept {
    // zeroByte marks zero bytes, and w ^ (kOnes * c) zeroes exactly the bytes equal to c. w -
    // kOnes * 0x20 borrows in each byte below 0x20, and & ~w then drops bytes of 0x80 and up, so
    // UTF-8 bytes never stop a run.
    auto zeroByte = [](uint64_t v) { return (v - kOnes) & ~v; };
    return (zeroByte(w ^ (kOnes * '"')) | zeroByte(w ^ (kOnes * '\\')) | (w - kOnes * 0x20)) & ~w & kHighBits;
}

// The end of the run of text from p: the first quote, backslash or control byte, or `end`.
// `nonASCII` tells whether the run holds any byte of 0x80 or more.
inline const uint8_t* textRunEnd(const uint8_t* p, const uint8_t* end, bool& nonASCII) noexcept {
    uint64_t seen = 0;
    // Words are read eight bytes at a time only on little-endian hosts, where the lowest set bit
    // belongs to the first byte in memory; elsewhere the byte loop below does all the work.
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            if (uint64_t stops = textRunStops(w)) {
                // Bit index of the first stop, rounded down to its byte. Example: a stop in byte 3
                // gives 31 & ~7 = 24, so three bytes precede it and only their low 24 bits join
                // seen.
                int before = std::countr_zero(stops) & ~7;
                // Skipped for a stop in byte 0, where a shift by 64 would be undefined.
                if (before) seen |= w & (~0ull >> (64 - before));
                nonASCII = (seen & kHighBits) != 0;
                return p + before / 8;
            }
            seen |= w;
            p += 8;
        }
    }
    // Handles the tail of fewer than eight bytes, or the whole input on big-endian hosts.
    for (; p < end && *p != '"' && *p != '\\' && *p >= 0x20; ++p) seen |= *p;
    nonASCII = (seen & kHighBits) != 0 || (seen & 0x80) != 0;
    return p;
}

// Checks the UTF-8 of [p, end) and counts the bytes that add no UTF-16 unit (continuation
// bytes, less one per four-byte sequence) into `unitless`; answers the first sequence that is
// ill-formed or cut off by `end`, or `end`.
inline const uint8_t* checkTextRun(const uint8_t* p, const uint8_t* end, size_t& unitless) noexcept {
    uint32_t cp = 0;
    while (p < end) {
        uint64_t w;
        // An all-ASCII word needs no check and adds no unitless bytes.
        if (end - p >= 8 && (std::memcpy(&w, p, 8), (w & kHighBits) == 0)) {
            p += 8;
            continue;
        }
        uint8_t c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // Two-byte sequences (Cyrillic among them) are never surrogates or non-characters.
        if (c >= 0xC2 && c <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            p += 2;
            ++unitless;
            continue;
        }
        // Three- and four-byte sequences, and any two-byte one that fails the quick test, get the
        // full check. A failure (0) or a cut-off (-1) ends the run there, for the caller to
        // handle.
        int n = fj::checkUTF8(p, end, &cp);
        if (n <= 0) return p;
        p += n;
        // A three-byte sequence is one unit, so two of its bytes add none; a four-byte sequence is
        // two units, so two of its four add none. Example: "é" adds 1, "€" adds 2, an emoji adds
        // 2.
        unitless += static_cast<size_t>(n == 4 ? 2 : n - 1);
    }
    return p;
}

// Example: roundUp(1100, 4096) = 4096; roundUp(4097, 4096) = 8192.
inline size_t roundUp(size_t n, size_t unit) noexcept { return (n + unit - 1) / unit * unit; }

// The bytes that may begin white space, a line break or a comment under some option.
constexpr auto kMayStartWhitespace = [] {
    // 0xC2 and 0xE2 lead U+0085 and U+2028/U+2029, and '/' may open a comment. For any byte not
    // marked, skipWhitespace returns at once.
    std::array<bool, 256> t{};
    for (uint8_t c : {' ', '\t', '\n', '\r', '/'}) t[c] = true;
    t[0xC2] = t[0xE2] = true;
    return t;
}();

const char* const kUnexpectedToken =
    "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'.";

}  // namespace

struct FJConstPtrRange {
    const uint8_t* ptr = nullptr;
    size_t length = 0;
};

struct FJPtrRange {
    uint8_t* ptr = nullptr;
    size_t length = 0;
};

// A byte buffer that starts on parse()'s frame and moves to the heap once it is outgrown.
struct FJManagedBuffer {
    FJPtrRange range;
    uint32_t flags = 0;
    size_t roundingUnit = 0;

    // Points at caller-owned memory, which release will not free.
    void useStack(uint8_t* bytes, size_t capacity) noexcept {
        range = {bytes, capacity};
        flags = kOnStack;
    }
    // Room for `wanted` bytes, keeping the first `keep`; false when memory ran out.
    bool grow(size_t wanted, size_t keep) noexcept {
        // The new size is rounded up to roundingUnit. Callers ask for 1024 bytes more than they
        // need, so with the 4096 unit one grow covers many later writes.
        size_t capacity = roundUp(wanted, roundingUnit);
        auto* bytes = static_cast<uint8_t*>(std::malloc(capacity));
        if (!bytes) return false;
        // The first keep bytes are copied from the old buffer, stack or heap, before that buffer
        // is released.
        if (keep) std::memcpy(bytes, range.ptr, keep);
        release();
        range = {bytes, capacity};
        flags = kOnHeap | kMustFree;
        return true;
    }
    void release() noexcept {
        if (flags & kMustFree) std::free(range.ptr);
        range = {};
        flags = 0;
    }
};

// Three parallel arrays with one slot per pending element: values, keys (null for array elements)
// and the keys' hashes. index is the first free slot, and each open collection owns the slots from
// where it began.
struct FJObjectStack {
    NSObject** values = nullptr;
    NSObject** keys = nullptr;
    NSUInteger* keyHashes = nullptr;
    size_t capacity = 0;
    size_t index = 0;
    size_t roundingUnit = 0;
    uint32_t flags = 0;

    void useStack(NSObject** v, NSObject** k, NSUInteger* h, size_t n) noexcept {
        values = v;
        keys = k;
        keyHashes = h;
        capacity = n;
        index = 0;
        flags = kOnStack;
    }
    bool grow() noexcept {
        // Doubling: growing by a fixed step would copy the stack over and over for long arrays.
        size_t wanted = roundUp(std::max(capacity * 2, capacity + 128), roundingUnit);
        auto* v = static_cast<NSObject**>(std::malloc(wanted * sizeof(NSObject*)));
        auto* k = static_cast<NSObject**>(std::malloc(wanted * sizeof(NSObject*)));
        auto* h = static_cast<NSUInteger*>(std::malloc(wanted * sizeof(NSUInteger)));
        // All three arrays are taken or none: on a partial failure the new arrays are freed and
        // the old stack stays in use.
        if (!v || !k || !h) {
            std::free(v);
            std::free(k);
            std::free(h);
            return false;
        }
        // Only the filled slots, up to index, carry over; the others are written before they are
        // read.
        std::memcpy(v, values, index * sizeof(NSObject*));
        std::memcpy(k, keys, index * sizeof(NSObject*));
        std::memcpy(h, keyHashes, index * sizeof(NSUInteger));
        size_t keep = index;
        release();
        values = v;
        keys = k;
        keyHashes = h;
        capacity = wanted;
        index = keep;
        flags = kOnHeap | kMustFree;
        return true;
    }
    void release() noexcept {
        if (flags & kMustFree) {
            std::free(values);
            std::free(keys);
            std::free(keyHashes);
        }
        values = keys = nullptr;
        keyHashes = nullptr;
        capacity = index = 0;
        flags = 0;
    }
};

// Value bytes up to this length are kept in the item itself: every key and number, most short
// strings. Longer ones keep a heap copy that the item reuses.
constexpr size_t kCacheInlineBytes = 24;
// References a hit takes from the count at a time (doubling per parse up to the largest), so a
// key met thousands of times costs a few locked additions instead of one each.
constexpr uint32_t kFirstGrant = 8;
constexpr uint32_t kLargestGrant = 4096;

// One line of the cache: the object, and the bytes it was made from.
struct alignas(64) FJTokenCacheItem {
    // One reference of the cache's own, plus `credit` taken ahead for hits of the current parse.
    NSObject* object = nullptr;
    // The object's hash as a dictionary key. It is 0 until parseObject first needs it, and reset
    // whenever the bucket takes a new object.
    NSUInteger objectHash = 0;
    // Kept when the bucket later holds short bytes, so that a later long value can reuse the
    // allocation.
    uint8_t* heapBytes = nullptr;
    uint32_t length = 0;
    uint32_t heapCapacity = 0;
    uint32_t credit = 0;
    // Size of the last batch taken: 8, then doubling up to 4096 within a parse; back to 0 once the
    // credit is returned.
    uint16_t grant = 0;
    uint8_t type = kValueNone;
    bool owed = false;  // listed for the credit to be given back when the parse ends
    // Holds values of at most 24 bytes: every number (its 8 raw bytes) and short strings.
    uint8_t inlineBytes[kCacheInlineBytes];

    // The length alone tells where the bytes live.
    const uint8_t* bytes() const noexcept { return length <= kCacheInlineBytes ? inlineBytes : heapBytes; }
    // Gives back the references taken ahead and not handed out.
    void returnCredit() noexcept {
        // releaseBy drops all the unused references in one call.
        if (credit) object->releaseBy(credit);
        credit = 0;
        grant = 0;
    }
    // Drops the cache's own reference and the heap copy, then resets every field. The bucket's tag
    // lives in FJTokenCache and is cleared there.
    void clear() noexcept {
        returnCredit();
        if (object) object->release();
        std::free(heapBytes);
        *this = FJTokenCacheItem{};
    }
};
// Keeps each item at exactly 64 bytes, so the array of alignas(64) items has no padding between
// them.
static_assert(sizeof(FJTokenCacheItem) == 64);

// The buckets' hashes sit apart from the items, so that a probe reads one small hot array and
// touches an item only when its hash matches or the item is filled. A tag of 0 marks an empty
// bucket. The platform's aging of buckets never runs (an entry's age is only ever set to 0), so
// the replacement candidate is the first occupied bucket probed and no ages are kept.
struct FJTokenCache {
    // items is null until init allocates it; from then on count is kCacheBuckets.
    FJTokenCacheItem* items = nullptr;
    size_t count = 0;
    uint32_t tags[kCacheBuckets] = {};
    // Items holding credit during the current parse.
    uint16_t owed[kCacheBuckets] = {};
    size_t owedCount = 0;

    // Setting the low bit keeps every tag nonzero, so a hash of 0 cannot look like an empty
    // bucket.
    static uint32_t tagOf(uint32_t hash) noexcept { return hash | 1; }
    // Runs at the end of each parse. Because the owed flag keeps an item from being listed twice,
    // the list never exceeds the 1024 buckets.
    void returnCredit() noexcept {
        for (size_t i = 0; i < owedCount; ++i) {
            FJTokenCacheItem& item = items[owed[i]];
            item.returnCredit();
            item.owed = false;
        }
        owedCount = 0;
    }
    // Empties every bucket but keeps the item array, so the decoder can go on parsing.
    void clear() noexcept {
        if (!items) return;
        returnCredit();
        for (size_t i = 0; i < count; ++i) items[i].clear();
        std::fill(std::begin(tags), std::end(tags), 0u);
    }
};

// Filled from fjCollectionClasses at init; the function pointer makes the NSNumber for values
// above INT64_MAX.
struct FJObjCImpCache {
    rt::Class* numberClass = nullptr;
    rt::Ref<NSNumber> (*numberWithUnsignedLongLong)(unsigned long long) = nullptr;
};

// bytes points into the input, into the token buffer for strings with escapes, or at number itself
// for numbers. It stays valid only until the next token is scanned.
struct FJTokenValue {
    FJConstPtrRange bytes;
    uint8_t type = kValueNone;
    uint32_t hash = 0;
    // A string's length in UTF-16 units.
    size_t units = 0;
    union {
        int64_t longLongValue;
        uint64_t unsignedLongLongValue;
        double doubleValue = 0;
    } number;
    // Set by cachedObject when the object lives in the cache, or was just put there; nextToken
    // clears it.
    FJTokenCacheItem* cacheItem = nullptr;
};

struct FJParseToken {
    FJConstPtrRange text;
    uint8_t type = kTokenNone;
    FJTokenValue value;
    FJManagedBuffer buffer;
};

// One per decoder. parse resets the per-parse fields, while cache and impCache last until
// releaseState.
struct FJParseState {
    uint32_t parseOptions = 0;
    FJConstPtrRange input;
    // Scan position, current line (from 1) and the offset where that line starts. The token fields
    // hold where the current token began, for error positions.
    size_t index = 0, line = 1, lineStart = 0;
    size_t tokenIndex = 0, tokenLine = 1, tokenLineStart = 0;
    FJParseToken token;
    FJObjectStack objectStack;
    FJTokenCache cache;
    FJObjCImpCache impCache;
    // The first error of the current parse.
    bool hasError = false;
    std::string errorMessage;
    size_t errorIndex = 0, errorLine = 0;
    bool mutableCollections = false;
    // Count of arrays and objects open now, checked against FJMaximumParseDepth.
    size_t depth = 0;

    // Cache items hold references, so the cache is cleared before its memory is freed; the buffers
    // free only what came from malloc.
    ~FJParseState() {
        if (cache.items) {
            cache.clear();
            std::free(cache.items);
        }
        token.buffer.release();
        objectStack.release();
    }
};

// --- Load-time set-up

namespace {

// Filled once, by the load hook or by the first fjCollectionClasses call; call_once runs
// recordCollectionClasses exactly once, whichever of them comes first.
FJCollectionClasses gClasses;
std::once_flag gClassesOnce;

void recordCollectionClasses() {
    rt::AutoreleasePool pool;
    // A class registered at run time under that name is preferred, and the built-in FJArray is
    // used without one; dictionaries follow the same rule.
    gClasses.arrayClass = rt::Class::named("FJArray");
    if (!gClasses.arrayClass) gClasses.arrayClass = FJArray::staticClass();
    gClasses.arrayInstanceSize = std::max<size_t>(sizeof(FJArray), 16);
    gClasses.dictionaryClass = rt::Class::named("FJDictionary");
    if (!gClasses.dictionaryClass) gClasses.dictionaryClass = FJDictionary::staticClass();
    gClasses.dictionaryInstanceSize = std::max<size_t>(sizeof(FJDictionary), 16);
    gClasses.numberClass = NSNumber::staticClass();
    gClasses.numberWithUnsignedLongLong = &NSNumber::numberWithUnsignedLongLong;
}

void fjCollectionClassLoadInit() { std::call_once(gClassesOnce, recordCollectionClasses); }

const rt::LoadHook loadHook(0, "FleetJSON.fjCollectionClassLoadInit", &fjCollectionClassLoadInit);

// The C locale for number conversion, whatever the program's locale is.
locale_t cLocale() {
    // Created on first use and never freed. Within this code only strtod_l uses it, so the parse
    // result does not depend on the program's locale.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

// Calls the set-up again so that the table is filled even when this runs before the load hook.
const FJCollectionClasses& fjCollectionClasses() {
    fjCollectionClassLoadInit();
    return gClasses;
}

// --- The parser

namespace {

// Writes the UTF-16 form of well-formed UTF-8 at out.
void widenUTF8(const uint8_t* p, const uint8_t* e, unichar* out) noexcept {
    // Text comes in runs of ASCII and of two-byte sequences (words of Cyrillic between spaces
    // and punctuation); each run gets a loop of its own.
    while (p < e) {
        uint64_t word;
        // Eight ASCII bytes at a time become eight units.
        while (e - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080ull) == 0)) {
            for (int i = 0; i < 8; ++i) out[i] = p[i];
            out += 8;
            p += 8;
        }
        while (p < e && *p < 0x80) *out++ = *p++;
        // Four two-byte sequences at a time: leads in the even bytes, the continuations in the
        // odd ones, each pair one 16-bit unit.
        while (std::endian::native == std::endian::little && e - p >= 8 &&
               (std::memcpy(&word, p, 8), (word & 0xC0E0C0E0C0E0C0E0ull) == 0x80C080C080C080C0ull)) {
            // Example: "д" is D0 B4, and its lane gives ((0xD0 & 0x1F) << 6) | (0xB4 & 0x3F) =
            // 0x400 | 0x34 = 0x434.
            uint64_t pairs = ((word & 0x001F001F001F001Full) << 6) | ((word >> 8) & 0x003F003F003F003Full);
            // Stores the four 16-bit lanes as four units in memory order, which is correct only on
            // the little-endian hosts this loop runs on.
            std::memcpy(out, &pairs, 8);
            out += 4;
            p += 8;
        }
        // Reads p[1] without a bound check: the input is well-formed, so every lead byte has its
        // continuation.
        while (p < e && (*p & 0xE0) == 0xC0) {
            *out++ = static_cast<unichar>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        }
        // A byte below 0xE0 here is ASCII or a two-byte lead, which the loops above take on the
        // next round.
        if (p >= e || *p < 0xE0) continue;
        uint8_t c = *p;
        if (c < 0xF0) {
            *out++ = static_cast<unichar>(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            p += 3;
        } else {
            uint32_t cp = ((c & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
            // Example U+1F600: 0x1F600 - 0x10000 = 0xF600, which gives 0xD800 + 0x3D = 0xD83D and
            // 0xDC00 + 0x200 = 0xDE00.
            cp -= 0x10000;
            *out++ = static_cast<unichar>(0xD800 + (cp >> 10));
            *out++ = static_cast<unichar>(0xDC00 + (cp & 0x3FF));
            p += 4;
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Powers of ten that the x87 extended format holds exactly (5^27 < 2^64).
constexpr auto kExactPowersOfTen = [] {
    // 10^0 through 10^27; since 10^27 = 2^27 × 5^27, only 5^27 needs significand bits.
    std::array<long double, 28> t{};
    long double v = 1;
    for (auto& x : t) {
        x = v;
        v *= 10;
    }
    return t;
}();
#endif

// A well-formed decimal number (digits from `first`, after any sign, to `last`) as the nearest
// double, for the common case: at most 19 significant digits and a decimal exponent of at most
// 27 either way. The significand and the power of ten are exact in the 64-bit significand of the
// extended format, so the quotient or product is rounded once there; the second rounding to a
// double agrees with the exact value's except when the extended result lies within one unit of
// a halfway point between doubles, and those few are left to the full conversion (false).
bool decimalToDouble(const uint8_t* first, const uint8_t* last, bool negative, double* out) noexcept {
#if defined(__x86_64__) || defined(__i386__)
    // Relies on the x87 format's 64-bit significand; on other targets the function always answers
    // false.
    static_assert(std::numeric_limits<long double>::digits == 64);
    uint64_t m = 0;
    int digits = 0;
    int exp10 = 0;
    const uint8_t* q = first;
    for (; q < last && *q >= '0' && *q <= '9'; ++q) {
        // Leading zeros add no significant digit: "0.00123" gives m = 123 with three digits.
        if (m == 0 && *q == '0') continue;
        if (++digits > 19) return false;
        m = m * 10 + static_cast<uint64_t>(*q - '0');
    }
    if (q < last && *q == '.') {
        for (++q; q < last && *q >= '0' && *q <= '9'; ++q) {
            // Every fraction digit moves the decimal point, zero or not: in "0.00123", exp10 ends
            // at -5, so the value is 123 × 10^-5.
            --exp10;
            if (m == 0 && *q == '0') continue;
            if (++digits > 19) return false;
            m = m * 10 + static_cast<uint64_t>(*q - '0');
        }
    }
    if (q < last && (*q == 'e' || *q == 'E')) {
        ++q;
        bool negativeExponent = false;
        if (q < last && (*q == '+' || *q == '-')) negativeExponent = *q++ == '-';
        int e = 0;
        for (; q < last; ++q) {
            // scanNumber has already checked that these are digits. Stopping past 1000 keeps e
            // from overflowing, and such exponents are far outside the fast range anyway.
            if (e > 1000) return false;
            e = e * 10 + (*q - '0');
        }
        exp10 += negativeExponent ? -e : e;
    }
    // Zero with any exponent is exact, and the sign is kept: "-0.0e5" gives -0.0.
    if (m == 0) {
        *out = negative ? -0.0 : 0.0;
        return true;
    }
    if (exp10 < -27 || exp10 > 27) return false;
    long double r = static_cast<long double>(m);
    if (exp10 >= 0) r *= kExactPowersOfTen[static_cast<size_t>(exp10)];
    else r /= kExactPowersOfTen[static_cast<size_t>(-exp10)];
    // On x87, the long double's first 8 bytes are its explicit 64-bit significand. A double keeps
    // the top 53 of those bits, so the low 11 decide the rounding, with 0x400 exactly halfway.
    uint64_t significand;
    std::memcpy(&significand, &r, sizeof significand);
    uint64_t low = significand & 0x7FF;
    // Within one of 0x400, the extended result may already sit on the wrong side of halfway, so
    // the full conversion decides.
    if (low >= 0x3FF && low <= 0x401) return false;
    double d = static_cast<double>(r);
    *out = negative ? -d : d;
    return true;
#else
    (void)first, (void)last, (void)negative, (void)out;
    return false;
#endif
}

// Walks one FJParseState's input. All its positions live in the state, so a Parser is made per
// parse and holds nothing of its own beyond the input bounds.
class Parser {
public:
    explicit Parser(FJParseState& s) : s_(s), in_(s.input.ptr), end_(s.input.ptr + s.input.length) {}

    NSObject* parseDocument();

private:
    // Errors: only the first one of a parse is kept.
    void recordError(std::string message, size_t index, size_t line) {
        if (s_.hasError) return;
        s_.hasError = true;
        s_.errorMessage = std::move(message);
        s_.errorIndex = index;
        s_.errorLine = line;
    }
    // Points at the start of the current token.
    void errorAtToken(std::string message) { recordError(std::move(message), s_.tokenIndex, s_.tokenLine); }
    // Points at the scan position itself, for input that ends before a token could start.
    void errorAtEnd(std::string message) { recordError(std::move(message), s_.index, s_.line); }

    bool atEnd() const noexcept { return in_ + s_.index >= end_; }
    void lineBreakAt(size_t next) noexcept {
        ++s_.line;
        s_.lineStart = next;
    }
    // The length of a Unicode line break at p (option 2), else 0.
    size_t unicodeLineBreak(const uint8_t* p) const noexcept {
        // U+0085 is C2 85; U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
        if (p[0] == 0xC2 && p + 1 < end_ && p[1] == 0x85) return 2;
        if (p[0] == 0xE2 && p + 2 < end_ && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) return 3;
        return 0;
    }
    // Compact JSON has no white space between tokens: the common case answers at once.
    void skipWhitespace() noexcept {
        const uint8_t* p = in_ + s_.index;
        // A byte that cannot start white space returns without entering the loop; at the end of
        // input the loop itself returns at once.
        if (p < end_ && !kMayStartWhitespace[*p]) return;
        skipWhitespaceRun();
    }
    void skipWhitespaceRun() noexcept;
    // The end of the run of ASCII digits starting at p, eight bytes at a time where it can.
    const uint8_t* skipDigits(const uint8_t* p) const noexcept {
        while (std::endian::native == std::endian::little && end_ - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            // Digits become 0..9; the high bit marks every byte that became anything else.
            uint64_t t = word ^ 0x3030303030303030ull;
            // (t & 0x7F) + 0x76 sets the high bit for values of 10 and up, and | t catches bytes
            // that already had it. Example: '.' gives 0x2E ^ 0x30 = 0x1E, and 0x1E + 0x76 = 0x94
            // has the high bit set.
            uint64_t other = (((t & 0x7F7F7F7F7F7F7F7Full) + 0x7676767676767676ull) | t) & 0x8080808080808080ull;
            // countr_zero / 8 is the index of the first non-digit byte.
            if (other) return p + (std::countr_zero(other) >> 3);
            p += 8;
        }
        while (p < end_ && static_cast<unsigned>(*p - '0') < 10) ++p;
        return p;
    }
    // The value of the digits from q to last (at most 19 of them, so it cannot overflow); q
    // ends at last.
    static uint64_t readDigits(const uint8_t*& q, const uint8_t* last) noexcept {
        uint64_t value = 0;
        for (; std::endian::native == std::endian::little && last - q >= 8; q += 8) {
            uint64_t v;
            std::memcpy(&v, q, 8);
            // Eight digits at once: pairs, then fours, then the eight (first digit in the low byte).
            v -= 0x3030303030303030ull;
            // Example "12345678": after subtracting '0' the bytes are 1..8, and v * 10 + (v >> 8)
            // leaves 12, 34, 56, 78 in bytes 0, 2, 4, 6. The first product gathers 12 × 10^6 + 56
            // × 100 in its high half, the second 34 × 10^4 + 78, and their sum shifted right by 32
            // is 12345678.
            v = v * 10 + (v >> 8);
            v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
                 (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
            value = value * 100000000 + v;
        }
        // The remaining fewer-than-eight digits, or all of them on big-endian hosts.
        for (; q < last; ++q) value = value * 10 + static_cast<unsigned>(*q - '0');
        return value;
    }
    // After white space: takes the one-byte token `c` when it is next, as nextToken would,
    // without the rest of a token's set-up (only a token that is allowed here is taken so).
    bool takeByte(uint8_t c) noexcept {
        const uint8_t* p = in_ + s_.index;
        // Sets only the token position, so a later errorAtToken points at this byte; the token's
        // type and text keep their earlier values.
        if (p >= end_ || *p != c) return false;
        s_.tokenIndex = s_.index;
        s_.tokenLine = s_.line;
        s_.tokenLineStart = s_.lineStart;
        ++s_.index;
        return true;
    }
    bool nextToken();
    bool scanString();
    bool scanNumber();
    bool finishNumber(const uint8_t* end);
    NSObject* parseValue();
    NSObject* parseArray();
    NSObject* parseObject();
    NSObject* cachedObject(FJTokenValue& v);
    NSObject* makeObject(const FJTokenValue& v);
    std::string tokenText() const {
        return std::string(reinterpret_cast<const char*>(s_.token.text.ptr), s_.token.text.length);
    }
    void expectation(const char* first, const char* second, unsigned state);
    bool ensureTokenBuffer(size_t used) {
        // Keeps at least 16 free bytes, more than the four that one escape or UTF-8 sequence
        // writes, so a loop round can write without a check of its own. Growth keeps the used
        // bytes and adds 1024.
        if (s_.token.buffer.range.length - used >= 16) return true;
        if (s_.token.buffer.grow(used + 1024, used)) return true;
        errorAtToken("Internal error: Unable to add UTF8 sequence to internal string buffer. " +
                     std::string(__FILE__) + " line #" + std::to_string(__LINE__));
        return false;
    }

    FJParseState& s_;
    const uint8_t* in_;
    const uint8_t* end_;
};

void Parser::skipWhitespaceRun() noexcept {
    const uint32_t options = s_.parseOptions;
    for (;;) {
        const uint8_t* p = in_ + s_.index;
        if (p >= end_) return;
        switch (*p) {
        case ' ':
        case '\t':
            ++s_.index;
            continue;
        case '\n':
            ++s_.index;
            lineBreakAt(s_.index);
            continue;
        case '\r':
            // CR LF counts as one line break, and so does a lone CR.
            s_.index += (p + 1 < end_ && p[1] == '\n') ? 2 : 1;
            lineBreakAt(s_.index);
            continue;
        case 0xC2:
        case 0xE2:
            // Without FJParseUnicodeLineBreaks these bytes end the white space, and nextToken then
            // reports them.
            if (options & FJParseUnicodeLineBreaks) {
                if (size_t n = unicodeLineBreak(p)) {
                    s_.index += n;
                    lineBreakAt(s_.index);
                    continue;
                }
            }
            return;
        case '/':
            // Without FJParseAllowComments, or with '/' as the last byte, the '/' is left for
            // nextToken, which rejects it.
            if (!(options & FJParseAllowComments) || p + 1 >= end_) return;
            if (p[1] == '*') {
                // An unclosed block comment runs to the end of the input.
                s_.index += 2;
                for (;;) {
                    const uint8_t* q = in_ + s_.index;
                    if (q >= end_) return;
                    if (q[0] == '*' && q + 1 < end_ && q[1] == '/') {
                        s_.index += 2;
                        break;
                    }
                    // Line breaks inside a block comment still count lines, so later error lines
                    // stay correct.
                    if (q[0] == '\n') {
                        ++s_.index;
                        lineBreakAt(s_.index);
                    } else if (q[0] == '\r') {
                        s_.index += (q + 1 < end_ && q[1] == '\n') ? 2 : 1;
                        lineBreakAt(s_.index);
                    } else if (size_t n = (options & FJParseUnicodeLineBreaks) ? unicodeLineBreak(q) : 0) {
                        s_.index += n;
                        lineBreakAt(s_.index);
                    } else {
                        ++s_.index;
                    }
                }
                continue;
            }
            if (p[1] == '/') {
                s_.index += 2;
                for (;;) {
                    const uint8_t* q = in_ + s_.index;
                    // A line comment stops before its line break, which the outer loop then
                    // counts.
                    if (q >= end_ || *q == '\n' || *q == '\r') break;
                    if ((options & FJParseUnicodeLineBreaks) && unicodeLineBreak(q)) break;
                    ++s_.index;
                }
                continue;
            }
            return;
        default:
            return;
        }
    }
}

bool Parser::nextToken() {
    skipWhitespace();
    s_.tokenIndex = s_.index;
    s_.tokenLine = s_.line;
    s_.tokenLineStart = s_.lineStart;
    FJParseToken& t = s_.token;
    // Cleared so that a value from the previous token is never taken for this one; punctuation and
    // literals leave it empty.
    t.value.type = kValueNone;
    t.value.cacheItem = nullptr;
    const uint8_t* p = in_ + s_.index;
    // At the end of input the token is empty, and the error is the generic unexpected-token
    // message.
    if (p >= end_) {
        t.type = kTokenNone;
        t.text = {p, 0};
        errorAtToken(kUnexpectedToken);
        return false;
    }
    auto one = [&](TokenType type) {
        t.type = type;
        t.text = {p, 1};
        ++s_.index;
        return true;
    };
    // A literal must be spelled out and followed by at least one more byte.
    auto literal = [&](const char* word, size_t n, TokenType type) {
        // The > needs one byte after the word, so "true" as the last four bytes fails; a valid
        // document always ends with ']' or '}', so this costs nothing there. The byte after the
        // word is not checked: "truex" gives true and then fails on 'x'.
        if (static_cast<size_t>(end_ - p) > n && std::memcmp(p, word, n) == 0) {
            t.type = type;
            t.text = {p, n};
            s_.index += n;
            return true;
        }
        t.type = kTokenNone;
        t.text = {p, 1};
        errorAtToken(kUnexpectedToken);
        return false;
    };
    switch (*p) {
    case '{': return one(kTokenObjectBegin);
    case '}': return one(kTokenObjectEnd);
    case '[': return one(kTokenArrayBegin);
    case ']': return one(kTokenArrayEnd);
    case ':': return one(kTokenSeparator);
    case ',': return one(kTokenComma);
    case 't': return literal("true", 4, kTokenTrue);
    case 'f': return literal("false", 5, kTokenFalse);
    case 'n': return literal("null", 4, kTokenNull);
    case '"':
        // scanString records its own, more precise message in most failures. The generic "Invalid
        // string." remains only for input cut off inside the string, because only the first error
        // is kept.
        if (scanString()) return true;
        errorAtToken("Invalid string.");
        return false;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        return scanNumber();
    default:
        t.type = kTokenNone;
        t.text = {p, 1};
        errorAtToken(kUnexpectedToken);
        return false;
    }
}

bool Parser::scanString() {
    FJParseToken& t = s_.token;
    const uint8_t* start = in_ + s_.index;
    const uint8_t* p = start + 1;
    uint32_t cp = 0;
    // Bytes that add no UTF-16 unit: continuation bytes, less one per four-byte sequence.
    size_t unitless = 0;
    const uint32_t options = s_.parseOptions;

    // Fast pass: text without escapes is taken straight from the input. The run up to the first
    // quote, backslash or control byte is found eight bytes at a time, then its UTF-8 checked.
    {
        bool nonASCII = false;
        const uint8_t* stop = textRunEnd(p, end_, nonASCII);
        // stop is the first quote, backslash or control byte; bad is where the run's UTF-8 first
        // fails, or stop when all of it is well-formed.
        const uint8_t* bad = nonASCII ? checkTextRun(p, stop, unitless) : stop;
        p = bad;
        // A clean run ended by a quote is the whole string, and its bytes point into the input
        // without a copy.
        if (bad == stop && stop < end_) {
            uint8_t c = *stop;
            if (c == '"') {
                t.type = kTokenString;
                t.text = {start, static_cast<size_t>(p + 1 - start)};
                t.value.type = kValueString;
                t.value.bytes = {start + 1, static_cast<size_t>(p - start - 1)};
                // Example "aé😀": 7 bytes, unitless 1 + 2 = 3, so 4 UTF-16 units.
                t.value.units = t.value.bytes.length - unitless;
                t.value.hash = hashBytes(t.value.bytes.ptr, t.value.bytes.length);
                s_.index = static_cast<size_t>(p + 1 - in_);
                return true;
            }
            // A control byte is an error right here, so the slow pass never sees it as the first
            // byte.
            if (c < 0x20) {
                errorAtToken(fj::format("Invalid character < 0x20 found in string: 0x%2.2x.", c));
                return false;
            }
        } else if (bad == stop) {
            return false;
        }
        // A backslash or a sequence to look at closely: the slow pass takes over there.
    }

    // Slow pass: escapes and bad sequences are resolved into the token buffer.
    FJManagedBuffer& buf = t.buffer;
    // w counts the bytes written to the buffer, starting with the clean prefix before p.
    size_t w = static_cast<size_t>(p - start - 1);
    // The 2048-byte stack buffer serves when the prefix plus 16 bytes fits; otherwise a heap
    // buffer is taken. Nothing needs keeping, since the prefix is copied from the input next.
    if (buf.range.length < w + 16 && !buf.grow(w + 1024, 0)) {
        errorAtToken("Internal error: Unable to resize temporary buffer. " + std::string(__FILE__) + " line #" +
                     std::to_string(__LINE__));
        return false;
    }
    std::memcpy(buf.range.ptr, start + 1, w);
    // Writes a decoded code point and counts its unitless bytes the same way the checks above do.
    auto put = [&](uint32_t codePoint) {
        size_t n = fj::writeUTF8(buf.range.ptr + w, codePoint);
        w += n;
        unitless += n == 4 ? 2 : n - 1;
    };
    auto hex4 = [&](const uint8_t* q, uint32_t* unit) {
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i) {
            if (q + i >= end_) return false;
            uint8_t d = q[i];
            uint32_t v;
            if (d >= '0' && d <= '9') v = d - '0';
            else if (d >= 'a' && d <= 'f') v = d - 'a' + 10;
            else if (d >= 'A' && d <= 'F') v = d - 'A' + 10;
            else {
                errorAtToken(fj::format(
                    "Unexpected character found in \\u Unicode escape sequence.  Found '%c', expected [0-9a-fA-F].", d));
                return false;
            }
            u = (u << 4) | v;
        }
        *unit = u;
        return true;
    };
    const bool replace = options & FJParseReplaceInvalidUnicode;
    for (;;) {
        // Every round starts with at least 16 free bytes, enough for the longest single write
        // below.
        if (!ensureTokenBuffer(w)) return false;
        if (p >= end_) return false;
        uint8_t c = *p;
        if (c == '"') break;
        if (c < 0x20) {
            errorAtToken(fj::format("Invalid character < 0x20 found in string: 0x%2.2x.", c));
            return false;
        }
        if (c >= 0x80) {
            if (c >= 0xC2 && c <= 0xDF && p + 1 < end_ && (p[1] & 0xC0) == 0x80) {
                buf.range.ptr[w] = c;
                buf.range.ptr[w + 1] = p[1];
                w += 2;
                p += 2;
                ++unitless;
                continue;
            }
            int n = fj::checkUTF8(p, end_, &cp);
            if (n > 0) {
                for (int i = 0; i < n; ++i) buf.range.ptr[w + static_cast<size_t>(i)] = p[i];
                w += static_cast<size_t>(n);
                p += n;
                unitless += static_cast<size_t>(n == 4 ? 2 : n - 1);
            } else if (n < 0) {
                errorAtToken("End of buffer reached while parsing UTF8 in \"\" string.");
                return false;
            } else if (replace) {
                put(0xFFFD);
                p += fj::illFormedLength(p, end_);
            } else {
                errorAtToken("Illegal UTF8 sequence found in \"\" string.");
                return false;
            }
            continue;
        }
        if (c != '\\') {
            // A run of text up to the next escape, copied at once as far as its UTF-8 holds.
            bool nonASCII = false;
            const uint8_t* stop = textRunEnd(p, end_, nonASCII);
            // good may stop early at a bad sequence, which the c >= 0x80 branch then takes on the
            // next round.
            const uint8_t* good = nonASCII ? checkTextRun(p, stop, unitless) : stop;
            size_t n = static_cast<size_t>(good - p);
            // The run can be longer than the 16 spare bytes, so its room is checked separately,
            // keeping the w bytes already written.
            if (buf.range.length - w < n + 16 && !buf.grow(w + n + 1024, w)) {
                errorAtToken("Internal error: Unable to add UTF8 sequence to internal string buffer. " +
                             std::string(__FILE__) + " line #" + std::to_string(__LINE__));
                return false;
            }
            std::memcpy(buf.range.ptr + w, p, n);
            w += n;
            p = good;
            continue;
        }
        // A backslash as the last byte is cut-off input, reported as "Invalid string."
        if (p + 1 >= end_) return false;
        uint8_t e = p[1];
        uint8_t simple = 0;
        switch (e) {
        case '"': simple = 0x22; break;
        case '\\': simple = 0x5C; break;
        case '/': simple = 0x2F; break;
        case 'b': simple = 0x08; break;
        case 'f': simple = 0x0C; break;
        case 'n': simple = 0x0A; break;
        case 'r': simple = 0x0D; break;
        case 't': simple = 0x09; break;
        case 'u': break;
        default:
            errorAtToken("Invalid escape sequence found in \"\" string.");
            return false;
        }
        if (simple) {
            buf.range.ptr[w++] = simple;
            p += 2;
            continue;
        }
        uint32_t unit = 0;
        if (p + 2 >= end_) return false;
        if (!hex4(p + 2, &unit)) return false;
        p += 6;
        uint32_t code = unit;
        bool illegal = false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (p + 1 < end_ && p[0] == '\\' && p[1] == 'u') {
                uint32_t low = 0;
                if (!hex4(p + 2, &low)) return false;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    p += 6;
                } else if (replace) {
                    // The second escape is read again on its own.
                    code = 0xFFFD;
                } else {
                    illegal = true;
                }
            } else if (replace) {
                code = 0xFFFD;
            } else {
                errorAtToken("Required a second \\u Unicode escape sequence following a surrogate \\u Unicode escape sequence.");
                return false;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (replace) code = 0xFFFD;
            else illegal = true;
        }
        if (!illegal && (code == 0 || fj::isNonCharacter(code))) {
            if (replace) code = 0xFFFD;
            else illegal = true;
        }
        if (illegal) {
            errorAtToken("Illegal \\u Unicode escape sequence.");
            return false;
        }
        put(code);
    }
    t.type = kTokenString;
    t.text = {start, static_cast<size_t>(p + 1 - start)};
    t.value.type = kValueString;
    // The value points into the token buffer, so it has to become an object before the next token
    // is scanned.
    t.value.bytes = {buf.range.ptr, w};
    t.value.units = w - unitless;
    t.value.hash = hashBytes(buf.range.ptr, w);
    s_.index = static_cast<size_t>(p + 1 - in_);
    return true;
}

bool Parser::scanNumber() {
    FJParseToken& t = s_.token;
    const uint8_t* start = in_ + s_.index;
    const uint8_t* p = start;
    auto digit = [&](const uint8_t* q) { return q < end_ && *q >= '0' && *q <= '9'; };
    auto invalid = [&] {
        t.type = kTokenNone;
        // The error's text covers the bytes seen so far, at least one.
        t.text = {start, static_cast<size_t>(std::max(p, start + 1) - start)};
        errorAtToken("Invalid number.");
        return false;
    };
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    if (!digit(p)) return invalid();
    const uint8_t* digits = p;
    // A leading 0 takes no further digits: in "[01]" the number is 0, and the 1 then fails as
    // "Unexpected value."
    if (*p == '0') ++p;
    else p = skipDigits(p);
    const uint8_t* digitsEnd = p;
    bool isDouble = false;
    if (p < end_ && *p == '.') {
        ++p;
        // A fraction needs a digit, so "1." and "1.e5" fail.
        if (!digit(p)) return invalid();
        p = skipDigits(p);
        isDouble = true;
    }
    if (p < end_ && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end_ && (*p == '+' || *p == '-')) ++p;
        if (!digit(p)) return invalid();
        while (digit(p)) ++p;
        isDouble = true;
    }
    // A number must be followed by something: at the end of the input it may have been cut off.
    if (p >= end_) return invalid();
    t.type = kTokenNumber;
    t.text = {start, static_cast<size_t>(p - start)};
    const char* first = reinterpret_cast<const char*>(start);
    const char* last = reinterpret_cast<const char*>(p);
    auto text = [&] { return std::string(first, last); };
    FJTokenValue& v = t.value;
    // "-0" is read as a double, so it keeps its sign as -0.0 instead of becoming the integer 0.
    if (isDouble || (negative && digitsEnd - digits == 1 && *digits == '0')) {
        double d = 0;
        // Most doubles take the fast path; the rest go to from_chars, which reads the text
        // including its sign.
        if (decimalToDouble(digits, p, negative, &d)) {
            v.type = kValueDouble;
            v.number.doubleValue = d;
            return finishNumber(p);
        }
        auto [ptr, ec] = std::from_chars(first, last, d);
        if (ec == std::errc::result_out_of_range) {
            // Which way it went out of range, as the C library reports it.
            double c = strtod_l(text().c_str(), nullptr, cLocale());
            errorAtToken(fj::format("The value '%s' could not be represented as a 'double' due to %s.", text().c_str(),
                                    c == 0 ? "underflow" : "overflow"));
            return false;
        }
        if (ec != std::errc()) {
            errorAtToken("Invalid number.");
            return false;
        }
        // The scan above already bounded the token, so bytes from_chars leaves over mean the two
        // disagree and the token fails.
        if (ptr != last) {
            errorAtToken("The conversion function did not consume all of the number tokens characters.");
            return false;
        }
        v.type = kValueDouble;
        v.number.doubleValue = d;
    } else if (negative) {
        // Up to 18 digits cannot pass 2^63; only longer runs are checked digit by digit.
        const uint8_t* q = digits;
        // Example "-9223372036854775808" (19 digits): the first 18 give 922337203685477580, and ×
        // 10 + 8 makes 2^63, which becomes INT64_MIN. Anything one larger in magnitude fails.
        uint64_t magnitude = readDigits(q, digits + std::min<ptrdiff_t>(digitsEnd - digits, 18));
        for (; q < digitsEnd; ++q) {
            uint64_t next = magnitude * 10 + static_cast<uint64_t>(*q - '0');
            // The first test keeps magnitude * 10 from wrapping before next is compared.
            if (magnitude > (std::numeric_limits<uint64_t>::max() - 9) / 10 || next > (1ull << 63)) {
                errorAtToken(fj::format("The value '%s' exceeded the minimum value that could be represented: %lld.",
                                        text().c_str(), std::numeric_limits<long long>::min()));
                return false;
            }
            magnitude = next;
        }
        v.type = kValueLongLong;
        v.number.longLongValue = magnitude == (1ull << 63) ? std::numeric_limits<int64_t>::min()
                                                            : -static_cast<int64_t>(magnitude);
    } else {
        // Up to 19 digits cannot pass 2^64 - 1; a longer run is checked without dividing per digit.
        constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
        const uint8_t* q = digits;
        // Example "18446744073709551616": the first 19 digits give 1844674407370955161 = kMax /
        // 10, and the last digit 6 exceeds kMax % 10 = 5, so it fails; a last digit of 5 gives
        // 2^64 - 1.
        uint64_t value = readDigits(q, digits + std::min<ptrdiff_t>(digitsEnd - digits, 19));
        for (; q < digitsEnd; ++q) {
            unsigned d = static_cast<unsigned>(*q - '0');
            if (value > kMax / 10 || (value == kMax / 10 && d > kMax % 10)) {
                errorAtToken(fj::format("The value '%s' exceeded the maximum value that could be represented: %llu.",
                                        text().c_str(), std::numeric_limits<unsigned long long>::max()));
                return false;
            }
            value = value * 10 + d;
        }
        v.type = kValueUnsignedLongLong;
        v.number.unsignedLongLongValue = value;
    }
    return finishNumber(p);
}

bool Parser::finishNumber(const uint8_t* p) {
    FJTokenValue& v = s_.token.value;
    // The stored binary value is what the cache compares and hashes.
    v.bytes = {reinterpret_cast<const uint8_t*>(&v.number), 8};
    uint64_t raw;
    // Example: "1.0" and "1.00" give the same double bits, so they share one cached NSNumber.
    std::memcpy(&raw, &v.number, 8);
    // The type is mixed into the seed, so equal bits of a long long and a double land in different
    // buckets.
    uint64_t h = (raw ^ (kHashSeed + v.type)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
    v.hash = static_cast<uint32_t>(h);
    s_.index = static_cast<size_t>(p - in_);
    return true;
}

// Answers a new object with one reference (+1), or null after recording an error.
NSObject* Parser::makeObject(const FJTokenValue& v) {
    switch (v.type) {
    case kValueString: {
        // The bytes are well-formed UTF-8 by now, and the scan counted their units.
        const uint8_t* p = v.bytes.ptr;
        const uint8_t* e = p + v.bytes.length;
        // The string is made with exactly units UTF-16 units and filled in place by widenUTF8; the
        // result is passed on as the +1 reference.
        return NSString::withUnitsWrittenBy(v.units, [p, e](unichar* out) { widenUTF8(p, e, out); }).leak();
    }
    case kValueLongLong: return NSNumber::numberWithLongLong(v.number.longLongValue).leak();
    case kValueUnsignedLongLong:
        // Values up to INT64_MAX become signed numbers, so "5" and "-5" both make long long
        // NSNumbers; only larger values use the unsigned factory.
        if (v.number.unsignedLongLongValue <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return NSNumber::numberWithLongLong(static_cast<long long>(v.number.unsignedLongLongValue)).leak();
        return s_.impCache.numberWithUnsignedLongLong(v.number.unsignedLongLongValue).leak();
    case kValueDouble: return NSNumber::numberWithDouble(v.number.doubleValue).leak();
    default:
        errorAtToken("Internal error: Unknown token value type. " + std::string(__FILE__) + " line #" +
                     std::to_string(__LINE__));
        return nullptr;
    }
}

// Answers an owned reference (+1).
NSObject* Parser::cachedObject(FJTokenValue& v) {
    // The empty string bypasses the cache and answers the shared NSString::empty, with a reference
    // taken for the caller.
    if (v.type == kValueString && v.bytes.length == 0) {
        NSObject* empty = NSString::empty();
        empty->retain();
        return empty;
    }
    FJTokenCache& cache = s_.cache;
    const size_t mask = cache.count - 1;
    // Up to four buckets are probed, spaced by a step built from the type and the length, so
    // colliding hashes of different lengths follow different paths. Example: a 3-byte string (type
    // 5) steps by 11.
    const size_t step = static_cast<size_t>(v.type) + v.bytes.length + 3;
    const uint32_t tag = FJTokenCache::tagOf(v.hash);
    size_t target = SIZE_MAX;
    for (size_t i = 0; i < 4; ++i) {
        size_t b = (v.hash + step * i) & mask;
        uint32_t t = cache.tags[b];
        // An empty bucket ends the probe: the value is not cached, and the new object goes into
        // that bucket.
        if (t == 0) {
            target = b;
            break;
        }
        // Tags are compared first, and only a matching tag costs a read of the item and a byte
        // comparison.
        if (t == tag) {
            FJTokenCacheItem& item = cache.items[b];
            if (item.length == v.bytes.length && item.type == v.type &&
                std::memcmp(item.bytes(), v.bytes.ptr, v.bytes.length) == 0) {
                v.cacheItem = &item;
                // A hit takes references in batches. The first hit of a parse retains by 8 and
                // hands one out, leaving credit 7; when those run out the next batch is 16, then
                // 32, up to 4096. The item is listed as owed once, so the end of the parse gives
                // back what is left.
                if (!item.credit) {
                    item.grant = static_cast<uint16_t>(item.grant ? std::min<uint32_t>(item.grant * 2u, kLargestGrant) : kFirstGrant);
                    item.object->retainBy(item.grant);
                    item.credit = item.grant;
                    if (!item.owed) {
                        item.owed = true;
                        cache.owed[cache.owedCount++] = static_cast<uint16_t>(b);
                    }
                }
                --item.credit;
                return item.object;
            }
        }
        // When all four buckets are filled and none matches, the first bucket probed is replaced.
        if (target == SIZE_MAX) target = b;
    }
    NSObject* object = makeObject(v);
    // makeObject has recorded the error, and nothing is cached.
    if (!object) return object;
    FJTokenCacheItem& item = cache.items[target];
    // Values of up to 24 bytes go inline. A longer value needs a heap copy of at least its length,
    // reallocated to no less than 64 bytes.
    if (v.bytes.length > kCacheInlineBytes && v.bytes.length > item.heapCapacity) {
        size_t capacity = std::max<size_t>(v.bytes.length, 64);
        auto* bytes = static_cast<uint8_t*>(std::realloc(item.heapBytes, capacity));
        if (!bytes) {
            // The bucket empties; it stays listed if it owes references of this parse.
            item.returnCredit();
            if (item.object) item.object->release();
            item.object = nullptr;
            cache.tags[target] = 0;
            // The caller still gets the new object's +1; it is just not cached.
            return object;
        }
        item.heapBytes = bytes;
        item.heapCapacity = static_cast<uint32_t>(capacity);
    }
    // The replaced object loses its unused credit and the cache's reference; references already
    // handed out stay with their holders.
    if (item.object) {
        item.returnCredit();
        item.object->release();
    }
    item.length = static_cast<uint32_t>(v.bytes.length);
    std::memcpy(v.bytes.length <= kCacheInlineBytes ? item.inlineBytes : item.heapBytes, v.bytes.ptr, v.bytes.length);
    item.object = object;
    // Made just now: nothing else can reach it yet.
    object->retainUnpublished();
    // The new object's hash is not known yet; parseObject fills it in when the value is first used
    // as a key.
    item.objectHash = 0;
    item.type = v.type;
    cache.tags[target] = tag;
    // Lets parseObject reach the item's stored key hash.
    v.cacheItem = &item;
    return object;
}

// state uses the parsers' bits: 1 a value (or string key) may come, 2 a comma, 4 the closing
// bracket. Example: state 6 in an array gives "Expected a comma or a ']', not 'x'".
void Parser::expectation(const char* first, const char* second, unsigned state) {
    const char* alternatives[3];
    int n = 0;
    if (state & 1) alternatives[n++] = first;
    if (state & 2) alternatives[n++] = "a comma";
    if (state & 4) alternatives[n++] = second;
    std::string text = tokenText();
    int len = static_cast<int>(text.size());
    if (n == 1) errorAtToken(fj::format("Expected %s, not '%*.*s'", alternatives[0], len, len, text.c_str()));
    else if (n == 2)
        errorAtToken(fj::format("Expected %s or %s, not '%*.*s'", alternatives[0], alternatives[1], len, len, text.c_str()));
    else if (n == 3)
        errorAtToken(fj::format("Expected %s, %s, or %s, not '%*.*s", alternatives[0], alternatives[1], alternatives[2],
                                len, len, text.c_str()));
}

// The current token is a value token; answers +1 or null.
NSObject* Parser::parseValue() {
    // Strings and numbers go through the cache, and containers recurse. true and false come from
    // numberWithBool and null is the shared NSNull; none of these three is cached here.
    switch (s_.token.type) {
    case kTokenNumber:
    case kTokenString: return cachedObject(s_.token.value);
    case kTokenArrayBegin:
    case kTokenObjectBegin: {
        // Hostile nesting fails here instead of running the stack out.
        if (s_.depth >= FJMaximumParseDepth) {
            errorAtToken(fj::format("The maximum nesting depth of %zu was exceeded.", FJMaximumParseDepth));
            return nullptr;
        }
        ++s_.depth;
        NSObject* o = s_.token.type == kTokenArrayBegin ? parseArray() : parseObject();
        // Restored on failure too, since both outcomes return through here.
        --s_.depth;
        return o;
    }
    case kTokenTrue: return NSNumber::numberWithBool(true).leak();
    case kTokenFalse: return NSNumber::numberWithBool(false).leak();
    case kTokenNull: {
        NSObject* null = NSNull::null();
        null->retain();
        return null;
    }
    default:
        errorAtToken("Internal error: Unknown token type. " + std::string(__FILE__) + " line #" + std::to_string(__LINE__));
        return nullptr;
    }
}

// The token types that can start a value; anything else in a value position goes to expectation.
inline bool isValueToken(uint8_t type) {
    return type == kTokenNumber || type == kTokenString || type == kTokenObjectBegin || type == kTokenArrayBegin ||
           type == kTokenTrue || type == kTokenFalse || type == kTokenNull;
}

// Pushes each element's +1 reference on the object stack from first, and on ']' turns that run
// into one array. state bits are 1 for a value, 2 for a comma and 4 for ']'. It starts at 5,
// becomes 6 after a value and 1 after a comma, so "[]" and "[1,2]" pass while "[," and "[1,]"
// fail.
NSObject* Parser::parseArray() {
    FJObjectStack& st = s_.objectStack;
    const size_t first = st.index;
    unsigned state = 5;
    // Releases only this array's entries; enclosing collections release their own as the failure
    // returns through them.
    auto fail = [&]() -> NSObject* {
        for (size_t i = first; i < st.index; ++i) st.values[i]->release();
        st.index = first;
        return nullptr;
    };
    for (;;) {
        skipWhitespace();
        // Input that ends inside the array fails here, with the scan position rather than a
        // token's.
        if (atEnd()) {
            errorAtEnd("Reached the end of the buffer.");
            return fail();
        }
        // A comma after a value is taken without setting up a full token.
        if ((state & 2) && takeByte(',')) {
            state = 1;
            continue;
        }
        // Four free slots are kept before every token, and one element needs only one.
        if (st.capacity - st.index < 4 && !st.grow()) {
            errorAtToken(fj::format("Internal error: [array] objectsIndex > %zu, resize failed? %s line ", st.capacity - 4,
                                    __FILE__) +
                         std::to_string(__LINE__));
            return fail();
        }
        if (!nextToken()) return fail();
        uint8_t type = s_.token.type;
        if (isValueToken(type)) {
            if (!(state & 1)) {
                errorAtToken("Unexpected value.");
                return fail();
            }
            NSObject* value = parseValue();
            if (!value) {
                // parseValue has already recorded its own error, and since only the first counts,
                // this message is not the one reported.
                errorAtToken("Internal error: Object == NULL");
                return fail();
            }
            // Array slots have a null key, which the end-of-parse reset relies on to skip the key
            // release.
            st.keys[st.index] = nullptr;
            st.values[st.index++] = value;
            state = 6;
        } else if (type == kTokenComma) {
            if (!(state & 2)) {
                errorAtToken("Unexpected ','.");
                return fail();
            }
            state = 1;
        } else if (type == kTokenArrayEnd) {
            if (!(state & 4)) {
                errorAtToken("Unexpected ']'.");
                return fail();
            }
            size_t count = st.index - first;
            // The run is popped without releasing it: the values pointer and count go to
            // FJArray::arrayByTakingObjects, and neither fail nor the final reset sees these slots
            // again.
            st.index = first;
            return FJArray::arrayByTakingObjects(st.values + first, count, s_.mutableCollections).leak();
        } else {
            expectation("a value", "a ']'", state);
            return fail();
        }
    }
}

// Works like parseArray, with bit 1 meaning a string key may come. Each pair is read as key, ':',
// value, and pushed as key, value and key hash in the same slot.
NSObject* Parser::parseObject() {
    FJObjectStack& st = s_.objectStack;
    const size_t first = st.index;
    unsigned state = 5;
    auto fail = [&]() -> NSObject* {
        for (size_t i = first; i < st.index; ++i) {
            st.keys[i]->release();
            st.values[i]->release();
        }
        st.index = first;
        return nullptr;
    };
    for (;;) {
        skipWhitespace();
        if (atEnd()) {
            errorAtEnd("Reached the end of the buffer.");
            return fail();
        }
        if ((state & 2) && takeByte(',')) {
            state = 1;
            continue;
        }
        if (st.capacity - st.index < 4 && !st.grow()) {
            errorAtToken(fj::format("Internal error: [dictionary] objectsIndex > %zu, resize failed? %s line #%ld",
                                    st.capacity - 4, __FILE__, static_cast<long>(__LINE__)));
            return fail();
        }
        if (!nextToken()) return fail();
        uint8_t type = s_.token.type;
        if (type == kTokenString) {
            if (!(state & 1)) {
                errorAtToken("Unexpected string.");
                return fail();
            }
            unsigned pairState = state;
            FJTokenValue& kv = s_.token.value;
            // The key comes through the cache too, so a key met before, in this parse or an
            // earlier one of the same decoder, is the same NSString object.
            NSObject* key = cachedObject(kv);
            if (!key) {
                errorAtToken("Internal error: Key == NULL.");
                return fail();
            }
            // kv is the token's value, which the next scan overwrites, so the hash is taken now.
            NSUInteger keyHash;
            // The key's hash is computed once per cached item and reused on every hit; an uncached
            // key is hashed each time.
            if (kv.cacheItem) {
                if (!kv.cacheItem->objectHash) kv.cacheItem->objectHash = key->hash();
                keyHash = kv.cacheItem->objectHash;
            } else {
                keyHash = key->hash();
            }
            // Until the pair is pushed the key is held only here, so every failure below releases
            // it.
            auto dropKey = [&]() -> NSObject* {
                key->release();
                return fail();
            };
            skipWhitespace();
            // A ':' right after the key is taken byte-wise; anything else is scanned as a token to
            // produce a proper error.
            if (!takeByte(':')) {
                if (!nextToken()) return dropKey();
                if (s_.token.type != kTokenSeparator) {
                    errorAtToken("Expected ':'.");
                    return dropKey();
                }
            }
            skipWhitespace();
            if (atEnd()) {
                errorAtEnd("Reached the end of the buffer.");
                return dropKey();
            }
            if (!nextToken()) return dropKey();
            // The message uses the state from before the key, so {"a":} reports "Expected a value
            // or a '}', not '}'".
            if (!isValueToken(s_.token.type)) {
                expectation("a value", "a '}'", pairState);
                return dropKey();
            }
            NSObject* value = parseValue();
            if (!value) {
                errorAtToken("Internal error: Object == NULL.");
                return dropKey();
            }
            st.keys[st.index] = key;
            st.values[st.index] = value;
            st.keyHashes[st.index] = keyHash;
            ++st.index;
            state = 6;
        } else if (type == kTokenComma) {
            if (!(state & 2)) {
                errorAtToken("Unexpected ','.");
                return fail();
            }
            state = 1;
        } else if (type == kTokenObjectEnd) {
            if (!(state & 4)) {
                errorAtToken("Unexpected '}'.");
                return fail();
            }
            size_t count = st.index - first;
            st.index = first;
            // Keys, values and hashes go to FJDictionary::dictionaryByTakingPairs together, and
            // duplicate keys reach it unmerged, in input order.
            return FJDictionary::dictionaryByTakingPairs(st.keys + first, st.values + first, st.keyHashes + first, count,
                                                         s_.mutableCollections)
                .leak();
        } else {
            expectation("a \"STRING\"", "a '}'", state);
            return fail();
        }
    }
}

NSObject* Parser::parseDocument() {
    // recordError keeps the first message, so empty input reports "Reached the end of the buffer."
    if (s_.input.length == 0) {
        errorAtEnd("Reached the end of the buffer.");
        errorAtEnd("Unable to parse JSON.");
        return nullptr;
    }
    if (!nextToken()) {
        if (s_.index == s_.input.length) errorAtEnd("Reached the end of the buffer.");
        errorAtEnd("Unable to parse JSON.");
        return nullptr;
    }
    // Only an array or an object may be the top level.
    if (s_.token.type != kTokenArrayBegin && s_.token.type != kTokenObjectBegin) {
        errorAtToken("Expected either '[' or '{'.");
        return nullptr;
    }
    NSObject* result = parseValue();
    if (!result) return nullptr;
    skipWhitespace();
    // After the value, only white space (and comments when allowed) may remain unless
    // FJParseAllowTrailingText is set; the error then points past that white space.
    if (!(s_.parseOptions & FJParseAllowTrailingText) && !atEnd()) {
        recordError("A valid JSON object was parsed but there were additional non-white-space characters remaining.",
                    s_.index, s_.line);
        // The parsed document is released, since the call fails.
        result->release();
        return nullptr;
    }
    return result;
}

}  // namespace

// --- JSONDecoder

TN_DEFINE_CLASS(JSONDecoder) {}

JSONDecoder::JSONDecoder() noexcept = default;

JSONDecoder::~JSONDecoder() = default;

rt::Ref<JSONDecoder> JSONDecoder::decoder() { return decoderWithParseOptions(FJParseStrict); }

rt::Ref<JSONDecoder> JSONDecoder::decoderWithParseOptions(FJParseOptionFlags options) {
    return alloc()->initWithParseOptions(options);
}

rt::Ref<JSONDecoder> JSONDecoder::init() { return initWithParseOptions(FJParseStrict); }

// Options of 16 or more raise NSInvalidArgumentException before any allocation. A failed
// allocation answers null, and the unique_ptr frees a state that was already made.
rt::Ref<JSONDecoder> JSONDecoder::initWithParseOptions(FJParseOptionFlags options) {
    rt::Ref<JSONDecoder> self(this);
    if (options >= 16) rt::raise(rt::NSInvalidArgumentException, "Invalid parse options.");
    auto state = std::unique_ptr<FJParseState>(new (std::nothrow) FJParseState());
    if (!state) return nullptr;
    state->parseOptions = static_cast<uint32_t>(options);
    state->token.buffer.roundingUnit = kTokenBufferRounding;
    state->objectStack.roundingUnit = kObjectStackRounding;
    const FJCollectionClasses& classes = fjCollectionClasses();
    state->impCache.numberClass = classes.numberClass;
    state->impCache.numberWithUnsignedLongLong = classes.numberWithUnsignedLongLong;
    state->cache.count = kCacheBuckets;
    // 1024 items of 64 bytes each, aligned as the type requires and then default-constructed in
    // place.
    state->cache.items = static_cast<FJTokenCacheItem*>(
        std::aligned_alloc(alignof(FJTokenCacheItem), kCacheBuckets * sizeof(FJTokenCacheItem)));
    if (state->cache.items) std::uninitialized_default_construct_n(state->cache.items, kCacheBuckets);
    // The unique_ptr frees the state, and its destructor skips the null cache.
    if (!state->cache.items) return nullptr;
    parseState_ = std::move(state);
    return self;
}

FJParseOptionFlags JSONDecoder::parseOptions() const noexcept { return parseState_ ? parseState_->parseOptions : 0; }

// After this the decoder cannot parse: the parse methods raise NSInternalInconsistencyException.
void JSONDecoder::releaseState() noexcept { parseState_.reset(); }

// Drops every cached object and key hash, so the next parse starts with an empty cache.
void JSONDecoder::clearCache() {
    if (!parseState_) return;
    parseState_->cache.clear();
}

rt::Ref<NSObject> JSONDecoder::objectWithUTF8StringLengthError(const char* string, NSUInteger length,
                                                               rt::Ref<NSError>* error) {
    // The state is checked before the string, so a released decoder raises the inconsistency even
    // when the string is null.
    if (!parseState_) rt::raise(rt::NSInternalInconsistencyException, "parseState is NULL.");
    if (!string) rt::raise(rt::NSInvalidArgumentException, "The string argument is NULL.");
    return parse(reinterpret_cast<const uint8_t*>(string), length, false, error);
}

rt::Ref<NSObject> JSONDecoder::mutableObjectWithUTF8StringLengthError(const char* string, NSUInteger length,
                                                                      rt::Ref<NSError>* error) {
    if (!parseState_) rt::raise(rt::NSInternalInconsistencyException, "parseState is NULL.");
    if (!string) rt::raise(rt::NSInvalidArgumentException, "The string argument is NULL.");
    return parse(reinterpret_cast<const uint8_t*>(string), length, true, error);
}

rt::Ref<NSObject> JSONDecoder::objectWithDataError(const NSData* jsonData, rt::Ref<NSError>* error) {
    // Here the data is checked before the state, the reverse of the string entry points.
    if (!jsonData) rt::raise(rt::NSInvalidArgumentException, "The jsonData argument is NULL.");
    if (!parseState_) rt::raise(rt::NSInternalInconsistencyException, "parseState is NULL.");
    static const uint8_t none = 0;
    // Empty data may have no bytes pointer, so a static byte gives parse a valid address with
    // length 0, which then fails with "Reached the end of the buffer."
    const auto* bytes = jsonData->length() ? static_cast<const uint8_t*>(jsonData->bytes()) : &none;
    return parse(bytes, jsonData->length(), false, error);
}

rt::Ref<NSObject> JSONDecoder::mutableObjectWithDataError(const NSData* jsonData, rt::Ref<NSError>* error) {
    if (!jsonData) rt::raise(rt::NSInvalidArgumentException, "The jsonData argument is NULL.");
    if (!parseState_) rt::raise(rt::NSInternalInconsistencyException, "parseState is NULL.");
    static const uint8_t none = 0;
    const auto* bytes = jsonData->length() ? static_cast<const uint8_t*>(jsonData->bytes()) : &none;
    return parse(bytes, jsonData->length(), true, error);
}

// Each call resets positions and errors but keeps the cache, so a decoder reused across documents
// shares cached keys and values between them.
rt::Ref<NSObject> JSONDecoder::parse(const uint8_t* bytes, size_t length, bool mutableCollections,
                                     rt::Ref<NSError>* error) {
    FJParseState& s = *parseState_;
    s.input = {bytes, length};
    s.index = s.tokenIndex = 0;
    s.line = s.tokenLine = 1;
    s.lineStart = s.tokenLineStart = 0;
    s.hasError = false;
    s.errorMessage.clear();
    s.mutableCollections = mutableCollections;
    s.depth = 0;

    // The token buffer and object stack start on this frame; grow moves them to the heap only when
    // a document needs more.
    uint8_t tokenBuffer[kStackTokenBuffer];
    NSObject* values[kStackObjectEntries];
    NSObject* keys[kStackObjectEntries];
    NSUInteger hashes[kStackObjectEntries];
    s.token.buffer.useStack(tokenBuffer, sizeof tokenBuffer);
    s.objectStack.useStack(values, keys, hashes, kStackObjectEntries);

    // Runs on every way out of parse, after the result and the error have been built.
    struct Reset {
        FJParseState& s;
        ~Reset() {
            // The references taken ahead for cache hits and not handed out go back.
            s.cache.returnCredit();
            // Whatever an interrupted parse left on the stack is released with its buffers.
            for (size_t i = 0; i < s.objectStack.index; ++i) {
                if (s.objectStack.keys[i]) s.objectStack.keys[i]->release();
                if (s.objectStack.values[i]) s.objectStack.values[i]->release();
            }
            s.token.buffer.release();
            s.objectStack.release();
            s.token.value = FJTokenValue{};
            s.token.text = {};
            s.input = {};
            s.index = s.tokenIndex = 0;
            s.line = s.tokenLine = 1;
            s.lineStart = s.tokenLineStart = 0;
            s.depth = 0;
        }
    } reset{s};

    Parser parser(s);
    // adopt takes over the +1 reference that parseDocument answers.
    rt::Ref<NSObject> result = rt::adopt(parser.parseDocument());
    if (!result && error) {
        // A failure with no recorded message gets the generic one at the current scan position.
        if (!s.hasError) {
            s.hasError = true;
            s.errorMessage = "Unable to parse JSON.";
            s.errorIndex = s.index;
            s.errorLine = s.line;
        }
        // FJAtIndexKey holds the byte offset from the start of the input where the error was
        // recorded, and FJLineNumberKey the line, counted from 1.
        auto info = NSDictionary::with({
            {NSLocalizedDescriptionKey, NSString::with(s.errorMessage)},
            {FJAtIndexKey, NSNumber::numberWithUnsignedLong(s.errorIndex)},
            {FJLineNumberKey, NSNumber::numberWithUnsignedLong(s.errorLine)},
        });
        *error = NSError::errorWithDomain(FJErrorDomain, -1, info.get());
    }
    // Cleared so that a later parse starts without an error; without an error pointer the message
    // is simply dropped.
    s.hasError = false;
    s.errorMessage.clear();
    return result;
}
