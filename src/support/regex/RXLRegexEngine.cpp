/*
 * Keeps one process-wide engine behind a single mutex: a cache of compiled ICU expressions in 13
 * sets of 4 ways, plus pools of UTF-16 copies of subjects. Each operation locks, looks up or
 * compiles the pattern, checks and binds the subject range, runs, and trims scratch storage. It
 * raises any pending exception only after the lock is released. lookup tries the last-used entry,
 * then a 64-slot index keyed by pattern address and options, then the set chosen by hash. A miss
 * evicts the set's least recent way. Subjects without direct units are copied into buffers shared
 * by all entries. Flushes and per-subject releases clear this state.
 */
#include "support/regex/RXLRegexEngine.h"

#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSAssertionHandler.h"
#include "platform/foundation/NSError.h"
#include "platform/runtime/Class.h"

#include <unicode/uregex.h>
#include <unicode/utypes.h>

#include <atomic>
#include <climits>
#include <new>

// Units and option bits are passed to ICU unchanged, which these assertions rely on.
static_assert(std::is_same_v<UChar, unichar>, "ICU's units are the strings' units");
static_assert(RXLUnixLines == UREGEX_UNIX_LINES && RXLCaseless == UREGEX_CASE_INSENSITIVE &&
              RXLComments == UREGEX_COMMENTS && RXLMultiline == UREGEX_MULTILINE && RXLLiteral == UREGEX_LITERAL &&
              RXLDotAll == UREGEX_DOTALL && RXLUnicodeWordBoundaries == UREGEX_UWORD);

namespace rxl {
namespace {

// 13 × 4 = 52 compiled entries in all. The index below stores entry numbers, so every entry number
// fits its uint8_t slots.
constexpr int kSets = 13;
constexpr int kWays = 4;
constexpr int kEntries = kSets * kWays;
constexpr int kIndexSlots = 64;
// Subjects shorter than this share the four fixed copies; longer ones the four sized to fit.
constexpr NSUInteger kFixedBufferUnits = 2048;
// ICU takes int32_t lengths and offsets, so every length is checked against this value.
constexpr NSUInteger kIntMax = INT32_MAX;
// Scratch storage kept between operations; anything larger goes back at the end of one.
constexpr size_t kKeptScratchRanges = 4096;
constexpr size_t kKeptScratchUnits = 64 * 1024;

// Only the location marks "none"; the length is ignored.
bool isNone(NSRange r) noexcept { return r.location == RXLNotFoundRange.location; }

// Where a search goes on after a match: its end, or one unit further after an empty match.
NSUInteger nextAfter(NSRange match) noexcept { return NSMaxRange(match) + (match.length == 0 ? 1 : 0); }

// Which of four ways was used least recently: one 4-bit row per way, bits 4w to 4w+3. Using way
// w sets its row and clears bit (3 - w) in every row; the least recent way has an empty row.
// The start value orders the ways 0, 1, 2, 3 from most to least recent.
class Recency {
public:
    // Worked example: from the start value 0x0137, using way 3 gives 0xF137 and then 0xE026. The
    // rows are now 6, 2, 0 and E, so leastRecent answers way 2.
    void use(int way) noexcept {
        word_ = static_cast<uint16_t>(word_ | (0xF << (4 * way)));
        word_ = static_cast<uint16_t>(word_ & ~(0x1111 << (3 - way)));
    }
    // Scans from way 3 downward for an empty row. If no row is empty, it answers way 3.
    int leastRecent() const noexcept {
        for (int way = kWays - 1; way >= 0; --way)
            if (((word_ >> (4 * way)) & 0xF) == 0) return way;
        return kWays - 1;
    }

private:
    // Rows 7, 3, 1 and 0 for ways 0 to 3, so the first eviction in a fresh set takes way 3.
    uint16_t word_ = 0x0137;
};

struct Engine {
    std::mutex mutex;
    CachedRegex entries[kEntries];
    Recency setRecency[kSets];
    // Zero-initialised, so every slot first names entry 0. lookup checks the entry's pattern and
    // options before trusting it.
    uint8_t index[kIndexSlots] = {};
    // Matched by pattern pointer and options only. A different string object with the same text
    // goes through the slower paths.
    CachedRegex* lastUsed = nullptr;
    UTF16Buffer fixed[kWays];
    Recency fixedRecency;
    UTF16Buffer sized[kWays];
    Recency sizedRecency;
    // Scratch storage of the operation in progress
    std::vector<NSRange> ranges;
    std::vector<unichar> units;
    // When set, directUnits answers null and every subject is converted into a buffer.
    std::atomic<bool> copiesSubjects{false};

    // The four fixed buffers are allocated once. Sized buffers grow to fit and are freed by a full
    // flush.
    Engine() {
        for (auto& b : fixed) b.storage.resize(kFixedBufferUnits);
    }
};

Engine& engine() {
    // Allocated on first use and never destroyed.
    static Engine* const shared = new Engine();
    return *shared;
}

// Detaches an ICU expression from a subject's units without leaving it pointing at them.
const unichar kEmptyUnits[1] = {0};

// Keeps a reference to the same string object; it makes no copy.
rt::Ref<NSString> retained(const NSString* s) { return rt::Ref<NSString>(const_cast<NSString*>(s)); }

rt::Ref<NSString> immutableCopy(const NSString* s) {
    rt::Ref<NSObject> c = s->copy();
    return rt::Ref<NSString>(static_cast<NSString*>(c.get()));
}

rt::Ref<NSString> emptyString() { return rt::Ref<NSString>(NSString::empty()); }

// --- Exceptions

Pending pendingRange(const char* message) { return Pending{rt::NSRangeException, message, nullptr}; }
Pending pendingArgument(std::string message) {
    return Pending{rt::NSInvalidArgumentException, std::move(message), nullptr};
}
Pending pendingInternal(const char* message) { return Pending{rt::NSInternalInconsistencyException, message, nullptr}; }

// --- Entries and buffers

void releaseBuffer(UTF16Buffer& b, bool freeStorage) {
    b.string = nullptr;
    b.hash = 0;
    b.length = 0;
    b.mutations = 0;
    b.uniChar = nullptr;
    // Swapping with an empty vector releases the capacity. When freeStorage is false, the
    // allocation stays for reuse.
    if (freeStorage) std::vector<unichar>().swap(b.storage);
}

void clearEntry(CachedRegex& e) {
    // The expression goes, so the text it pointed at no longer matters.
    unbind(e, false);
    if (e.icu) uregex_close(e.icu);
    e.icu = nullptr;
    e.regexString = nullptr;
    e.regexHash = 0;
    e.options = 0;
    e.captureCount = -1;
}

bool samePattern(const CachedRegex& e, const NSString* regex) {
    // Pointer identity is checked first; content comparison is the fallback.
    return e.regexString && (e.regexString.get() == regex || e.regexString->isEqualToString(regex));
}

size_t indexSlot(const NSString* regex, RXLRegexOptions o) {
    // Worked example: a pattern at address 0x1000 with options 2 gives 256 + 2 + 0 = 258, which
    // lands in slot 258 % 64 = 2.
    return ((reinterpret_cast<uintptr_t>(regex) / 16) + o + (o / 16)) % kIndexSlots;
}

// Makes the entry the last used, points the index slot at it, and marks its way as most recent in
// its set.
void hit(Engine& g, CachedRegex* e, size_t slot) {
    const int i = static_cast<int>(e - g.entries);
    g.lastUsed = e;
    g.index[slot] = static_cast<uint8_t>(i);
    g.setRecency[i / kWays].use(i % kWays);
}

void compileError(const NSString* regex, RXLRegexOptions o, UErrorCode status, const UParseError& pe,
                  const NSString* subject, std::optional<NSRange> range, rt::Ref<NSError>* error) {
    // A null error slot means the caller wants no error object; the compile failure still yields a
    // null entry.
    if (!error) return;
    ErrorFacts f;
    f.regex = regex;
    f.options = o;
    f.status = status;
    f.subject = subject;
    f.range = range;
    f.line = pe.line;
    f.offset = pe.offset;
    f.preContext = pe.preContext;
    f.postContext = pe.postContext;
    f.extraKey = NSLocalizedDescriptionKey;
    f.extraValue = "There was an error compiling the regular expression."_ns;
    *error = NSError::errorWithDomain(RXLICURegexErrorDomain, status, errorDictionary(f).get());
}

// The cached expression of a pattern, compiled on a miss; null when it does not compile.
CachedRegex* lookup(Engine& g, const NSString* regex, RXLRegexOptions o, const NSString* subject,
                    std::optional<NSRange> range, rt::Ref<NSError>* error, std::optional<Pending>& pending) {
    // Fast path: same pattern pointer, same options, still compiled.
    if (g.lastUsed && g.lastUsed->regexString.get() == regex && g.lastUsed->options == o && g.lastUsed->icu)
        return g.lastUsed;
    g.lastUsed = nullptr;

    const size_t slot = indexSlot(regex, o);
    CachedRegex* e = &g.entries[g.index[slot]];
    if (e->icu && e->options == o && samePattern(*e, regex)) {
        hit(g, e, slot);
        return e;
    }

    // The set depends on the pattern's hash and the options, not on its address, so equal patterns
    // from different strings meet in the same set.
    const NSUInteger hash = regex->hash();
    const int set = static_cast<int>((hash ^ o) % kSets);
    for (int way = 0; way < kWays; ++way) {
        e = &g.entries[set * kWays + way];
        if (e->icu && e->regexHash == hash && e->options == o && samePattern(*e, regex)) {
            hit(g, e, slot);
            return e;
        }
    }

    // The victim is cleared before the length check, so a too-long pattern still leaves that way
    // empty.
    e = &g.entries[set * kWays + g.setRecency[set].leastRecent()];
    clearEntry(*e);
    if (regex->length() >= kIntMax) {
        pending = pendingRange("Regex string length exceeds INT_MAX");
        return nullptr;
    }
    // The cached pattern is an immutable copy, so later edits to the caller's string cannot change
    // the key.
    e->regexString = immutableCopy(regex);
    e->regexHash = hash;
    e->options = o;
    UParseError pe{};
    // errorDictionary treats line -1 as "no position", so position keys are added only when ICU
    // fills them.
    pe.line = -1;
    pe.offset = -1;
    UErrorCode status = U_ZERO_ERROR;
    e->icu = uregex_open(regex->characters(), static_cast<int32_t>(regex->length()), o, &pe, &status);
    // A failure in either compiling or counting groups clears the entry and reports through the
    // error slot.
    if (U_SUCCESS(status)) e->captureCount = uregex_groupCount(e->icu, &status);
    if (U_FAILURE(status)) {
        clearEntry(*e);
        compileError(regex, o, status, pe, subject, range, error);
        return nullptr;
    }
    hit(g, e, slot);
    return e;
}

// A UTF-16 copy holding the subject: the entry's own, another of its group, or the group's
// least recent one filled anew. Null when no storage can be had.
UTF16Buffer* bufferFor(Engine& g, CachedRegex& e, const NSString* s, NSUInteger hash, NSUInteger length,
                       uint64_t mutations) {
    // Subjects under 2048 units use the preallocated fixed group; longer ones use the sized group.
    const bool fixed = length < kFixedBufferUnits;
    UTF16Buffer* group = fixed ? g.fixed : g.sized;
    Recency& recency = fixed ? g.fixedRecency : g.sizedRecency;
    int way = -1;
    // The entry's own buffer is tried first, but only if it lies in the group this length selects.
    if (e.buffer && e.buffer >= group && e.buffer < group + kWays && e.buffer->holds(s, hash, length, mutations))
        way = static_cast<int>(e.buffer - group);
    for (int w = 0; way < 0 && w < kWays; ++w)
        if (group[w].holds(s, hash, length, mutations)) way = w;
    if (way < 0) {
        way = recency.leastRecent();
        UTF16Buffer& b = group[way];
        // The least recent buffer is reused. Its storage is kept and only grown when too small.
        releaseBuffer(b, false);
        try {
            if (b.storage.size() < length) b.storage.resize(length);
        } catch (const std::bad_alloc&) {
            // Running out of memory yields null, and bindEntry turns that into an assertion
            // failure.
            return nullptr;
        }
        s->getCharacters(b.storage.data(), NSMakeRange(0, length));
        b.string = retained(s);
        b.hash = hash;
        b.length = length;
        b.mutations = mutations;
        b.uniChar = b.storage.data();
    }
    recency.use(way);
    return &group[way];
}

// Binds a cached entry to the subject's (checked) range.
bool bindEntry(Engine& g, CachedRegex& e, const NSString* subject, NSRange range, int& status) {
    const NSUInteger length = subject->length();
    const NSUInteger hash = subject->hash();
    const uint64_t mutations = subject->mutationCount();
    // A string edited in place is another subject, even when its hash and length stay the same.
    if (!(e.setToString.get() == subject && e.setToLength == length && e.setToHash == hash &&
          e.setToMutations == mutations)) {
        unbind(e, false);
        e.setToString = retained(subject);
        e.setToHash = hash;
        e.setToLength = length;
        e.setToMutations = mutations;
        e.setToNeedsConversion = directUnits(subject) == nullptr;
    }
    if (!e.setToNeedsConversion) {
        const unichar* units = directUnits(subject);
        if (!units) {
            e.setToNeedsConversion = true;
        } else if (units != e.setToUniChar) {
            e.setToUniChar = units;
            e.setToRange = RXLNotFoundRange;
        }
    }
    if (e.setToNeedsConversion) {
        UTF16Buffer* b = bufferFor(g, e, subject, hash, length, mutations);
        if (!b) {
            // The entry is detached first so it keeps no pointer into storage it failed to fill.
            unbind(e, true);
            assertionFailure(__func__, __FILE__, __LINE__, "Failed to set up UTF16 buffer.");
        }
        e.buffer = b;
        if (b->uniChar != e.setToUniChar) {
            e.setToUniChar = b->uniChar;
            e.setToRange = RXLNotFoundRange;
        }
    }
    return setRange(e, range, status);
}

// Empties every entry and buffer. Fixed buffers keep their allocation; sized ones give it back.
void flushLocked(Engine& g) {
    g.lastUsed = nullptr;
    std::vector<NSRange>().swap(g.ranges);
    std::vector<unichar>().swap(g.units);
    for (auto& e : g.entries) clearEntry(e);
    for (auto& b : g.fixed) releaseBuffer(b, false);
    for (auto& b : g.sized) releaseBuffer(b, true);
}

void trimScratch(Engine& g) {
    // Scratch vectors over 4096 ranges or 65536 units are released; smaller ones stay for the next
    // operation.
    if (g.ranges.capacity() > kKeptScratchRanges) std::vector<NSRange>().swap(g.ranges);
    if (g.units.capacity() > kKeptScratchUnits) std::vector<unichar>().swap(g.units);
}

// --- Matching

NSRange groupRange(CachedRegex& e, int32_t group, UErrorCode& st) {
    // ICU offsets are relative to the bound range, so the range's location is added back. A group
    // that took no part reports a negative start and becomes RXLNotFoundRange.
    const int32_t start = uregex_start(e.icu, group, &st);
    const int32_t end = uregex_end(e.icu, group, &st);
    if (U_FAILURE(st) || start < 0 || end < start) return RXLNotFoundRange;
    return NSMakeRange(e.setToRange.location + static_cast<NSUInteger>(start), static_cast<NSUInteger>(end - start));
}

void appendGroups(CachedRegex& e, std::vector<NSRange>& out, UErrorCode& st) {
    // Groups 1 through captureCount, in order. Appending stops at the first ICU failure.
    for (int32_t group = 1; group <= e.captureCount && U_SUCCESS(st); ++group) out.push_back(groupRange(e, group, st));
}

// Code 3: the first match in the bound range, or one capture of it.
NSRange findRange(CachedRegex& e, int32_t capture, int& status) {
    NSRange match;
    // The search covers the whole bound range and reuses searchStep's cached result when the same
    // range was just searched.
    if (!searchStep(e, e.setToRange, match, status)) return RXLNotFoundRange;
    if (capture == 0) return match;
    UErrorCode st = U_ZERO_ERROR;
    NSRange r = groupRange(e, capture, st);
    if (U_FAILURE(st)) status = st;
    return r;
}

rt::Ref<NSString> textOf(const CachedRegex& e, NSRange r) {
    // No range or an empty range gives the empty string, never null.
    if (isNone(r) || r.length == 0) return emptyString();
    return NSString::stringWithCharacters(e.setToUniChar + r.location, r.length);
}

rt::Ref<NSObject> stringsResult(const CachedRegex& e, const std::vector<NSRange>& ranges, bool grouped) {
    std::vector<rt::Ref<NSObject>> strings;
    strings.reserve(ranges.size());
    for (NSRange r : ranges) strings.push_back(textOf(e, r));
    if (!grouped) return NSArray::arrayWithVector(std::move(strings));
    // Worked example: with 2 groups each match has 3 ranges, so 6 ranges become two arrays of 3
    // strings. A partial tail of fewer than per ranges is not grouped.
    const size_t per = static_cast<size_t>(e.captureCount) + 1;
    std::vector<rt::Ref<NSObject>> matches;
    matches.reserve(strings.size() / per);
    for (size_t i = 0; i + per <= strings.size(); i += per)
        matches.push_back(NSArray::arrayWithVector(std::vector<rt::Ref<NSObject>>(
            strings.begin() + static_cast<long>(i), strings.begin() + static_cast<long>(i + per))));
    return NSArray::arrayWithVector(std::move(matches));
}

rt::Ref<NSObject> dictionariesResult(const CachedRegex& e, const std::vector<NSRange>& ranges, const OpRequest& r,
                                     bool first) {
    const size_t per = static_cast<size_t>(e.captureCount) + 1;
    std::vector<rt::Ref<NSObject>> dictionaries;
    for (size_t m = 0; m + per <= ranges.size(); m += per) {
        auto d = NSMutableDictionary::dictionary();
        for (NSUInteger k = 0; k < r.keyCount; ++k) {
            // captures[k] selects a group within each match's block of ranges. Captures that took
            // no part are left out of the dictionary, not stored as "".
            const NSRange range = ranges[m + static_cast<size_t>(r.captures[k])];
            if (isNone(range)) continue;
            d->setObjectForKey(textOf(e, range).get(), r.keys[k]);
        }
        dictionaries.push_back(d->copy());
        if (first) break;
    }
    // With first, the answer is the first match's dictionary, or an empty dictionary when nothing
    // matched.
    if (first) return dictionaries.empty() ? rt::Ref<NSObject>(NSDictionary::dictionary()) : dictionaries.front();
    return NSArray::arrayWithVector(std::move(dictionaries));
}

// One replace pass into `capacity` units; false with `overflow` when they were too few.
struct ReplacePass {
    // Summed in 64 bits: many replacements may need more than ICU's one-call limit.
    int64_t needed = 0;
    NSInteger count = 0;
    bool overflow = false;
};

ReplacePass replacePass(CachedRegex& e, const unichar* replacement, int32_t replacementLength, unichar* out,
                        int32_t capacity, UErrorCode& st) {
    ReplacePass pass;
    e.lastFindRange = e.lastMatchRange = RXLNotFoundRange;
    // Restarts matching at the start of the bound text. On an empty range ICU reports an index
    // error here, which is cleared so the pass can still run.
    uregex_reset(e.icu, 0, &st);
    if (st == U_INDEX_OUTOFBOUNDS_ERROR && e.setToRange.length == 0) st = U_ZERO_ERROR;
    auto noteOverflow = [&] {
        // On overflow ICU stops writing but still adds the full length to needed. The pass goes
        // on, so needed ends as the exact total.
        if (st == U_BUFFER_OVERFLOW_ERROR || st == U_STRING_NOT_TERMINATED_WARNING) {
            pass.overflow = true;
            st = U_ZERO_ERROR;
        }
    };
    UChar* dest = out;
    int32_t left = capacity;
    while (U_SUCCESS(st) && uregex_findNext(e.icu, &st)) {
        pass.needed += uregex_appendReplacement(e.icu, replacement, replacementLength, &dest, &left, &st);
        ++pass.count;
        noteOverflow();
    }
    if (U_SUCCESS(st)) {
        pass.needed += uregex_appendTail(e.icu, &dest, &left, &st);
        noteOverflow();
    }
    return pass;
}

// Codes 2 and 18: the requested range with every match replaced by the template.
rt::Ref<NSString> replaceAll(Engine& g, CachedRegex& e, const NSString* subject, const NSString* replacement,
                             bool inPlace, NSInteger& count, int& status, std::optional<Pending>& pending) {
    const NSUInteger L = subject->length();
    const NSUInteger R = replacement->length();
    // Refuses lengths that would push the capacity estimate or ICU's int32_t arguments past the
    // limit, before anything is allocated.
    if (R > kIntMax - 1 || L / 2 + 2 * R >= kIntMax) {
        pending = pendingRange("Replacement string length exceeds INT_MAX.");
        return nullptr;
    }
    const unichar* repl = replacement->characters();
    // Worked example: a 100-unit subject with a 10-unit template gets 100 + 50 + 20 + 16 = 186
    // units for the first pass.
    NSUInteger capacity = L + L / 2 + 2 * R + 16;
    UErrorCode st = U_ZERO_ERROR;
    g.units.resize(capacity);
    ReplacePass pass = replacePass(e, repl, static_cast<int32_t>(R), g.units.data(),
                                   static_cast<int32_t>(std::min<NSUInteger>(capacity, kIntMax)), st);
    if (U_SUCCESS(st) && pass.needed >= static_cast<int64_t>(kIntMax) - 4) {
        pending = pendingInternal("Replaced string length exceeds INT_MAX.");
        return nullptr;
    }
    if (U_SUCCESS(st) && pass.overflow) {
        // When the estimate was too small, a second pass runs with the exact total plus 8.
        capacity = static_cast<NSUInteger>(pass.needed) + 8;
        g.units.resize(capacity);
        pass = replacePass(e, repl, static_cast<int32_t>(R), g.units.data(), static_cast<int32_t>(capacity), st);
    }
    if (U_FAILURE(st) || pass.overflow) {
        // If the pass still overflowed, it is reported as ICU's buffer-overflow status.
        status = U_FAILURE(st) ? st : U_BUFFER_OVERFLOW_ERROR;
        count = -1;
        return nullptr;
    }
    count = pass.count;
    const NSUInteger written = static_cast<NSUInteger>(pass.needed);
    rt::Ref<NSString> result;
    if (written == 0) result = emptyString();
    else if (written == L && pass.count == 0) result = inPlace ? nullptr : immutableCopy(subject);
    else result = NSString::stringWithCharacters(g.units.data(), written);
    // Any pooled copy of the subject and the entry's binding are dropped, since performRegexOp is
    // about to rewrite the subject.
    if (inPlace && pass.count > 0) {
        // The subject is about to change: nothing may keep reading its old units.
        const NSUInteger hash = subject->hash();
        for (UTF16Buffer* group : {g.fixed, g.sized})
            for (int w = 0; w < kWays; ++w)
                if (group[w].holds(subject, hash, L, subject->mutationCount())) releaseBuffer(group[w], false);
        unbind(e, true);
    }
    return result;
}

}  // namespace

// --- Shared steps

const unichar* directUnits(const NSString* subject) noexcept {
    // Null whenever copiesSubjects is set, which forces conversion into a buffer.
    return engine().copiesSubjects.load(std::memory_order_relaxed) ? nullptr : subject->characters();
}

void unbind(CachedRegex& e, bool resetText) {
    // With resetText, ICU is pointed at kEmptyUnits, so it keeps no pointer into the subject's
    // units or a buffer.
    if (resetText && e.icu) {
        UErrorCode st = U_ZERO_ERROR;
        uregex_setText(e.icu, kEmptyUnits, 0, &st);
    }
    e.setToString = nullptr;
    e.setToHash = 0;
    e.setToLength = 0;
    e.setToMutations = 0;
    e.setToNeedsConversion = false;
    e.setToUniChar = nullptr;
    e.setToRange = e.lastFindRange = e.lastMatchRange = RXLNotFoundRange;
    e.buffer = nullptr;
}

bool setRange(CachedRegex& e, NSRange range, int& status) {
    // The same range on the same units is a no-op, keeping ICU's matcher and the cached last
    // match. bindEntry resets setToRange whenever the units move.
    if (e.setToRange == range) return true;
    e.lastFindRange = e.lastMatchRange = RXLNotFoundRange;
    e.setToRange = range;
    UErrorCode st = U_ZERO_ERROR;
    // Only the range's units are passed, so ICU's offsets count from range.location.
    uregex_setText(e.icu, e.setToUniChar + range.location, static_cast<int32_t>(range.length), &st);
    if (U_FAILURE(st)) {
        status = st;
        unbind(e, true);
        return false;
    }
    return true;
}

// Worked example: {2, NSUIntegerMax} on length 5 becomes {2, 3}. {4, 3} fails, because 3 is more
// than 5 − 4.
std::optional<Pending> checkRange(NSRange& range, NSUInteger length) {
    if (range.length == NSUIntegerMax) range.length = length;
    // Checked without adding location and length, which could wrap.
    if (range.location > length || range.length > length - range.location)
        return pendingRange("Range or index out of bounds.");
    // Checked after the range so that an out-of-bounds range raises the range message first.
    if (length >= kIntMax) return pendingRange("String length exceeds INT_MAX.");
    return std::nullopt;
}

bool searchStep(CachedRegex& e, NSRange search, NSRange& match, int& status) {
    // Repeating the last search answers its cached result. An empty cached match is searched again
    // instead, so ICU's position stays in step.
    if (search == e.lastFindRange) {
        if (isNone(e.lastMatchRange)) return false;
        if (e.lastMatchRange.length > 0) {
            match = e.lastMatchRange;
            return true;
        }
    }
    UErrorCode st = U_ZERO_ERROR;
    bool found;
    // When the search starts where the last match leaves off, findNext continues from ICU's own
    // position. Any other start searches afresh from the range-relative offset.
    if (!isNone(e.lastMatchRange) && search.location == nextAfter(e.lastMatchRange))
        found = uregex_findNext(e.icu, &st);
    else
        found = uregex_find(e.icu, static_cast<int32_t>(search.location - e.setToRange.location), &st);
    e.lastFindRange = search;
    if (found && U_SUCCESS(st)) {
        const int32_t start = uregex_start(e.icu, 0, &st);
        const int32_t end = uregex_end(e.icu, 0, &st);
        if (U_SUCCESS(st)) {
            e.lastMatchRange = NSMakeRange(e.setToRange.location + static_cast<NSUInteger>(start),
                                           static_cast<NSUInteger>(end - start));
            match = e.lastMatchRange;
            return true;
        }
    }
    // On failure or no match the cache is cleared, so the next call searches afresh.
    e.lastFindRange = e.lastMatchRange = RXLNotFoundRange;
    if (U_FAILURE(st)) status = st;
    return false;
}

bool findRanges(CachedRegex& e, uint32_t op, FindAll& f, int& status) {
    std::vector<NSRange>& out = *f.ranges;
    out.clear();
    const NSUInteger end = NSMaxRange(f.searched);
    NSUInteger pos = f.searched.location;
    NSUInteger next = pos;
    size_t keep = 0;
    f.matches = 0;
    f.addedAfterLastSplitMatch = 0;
    UErrorCode st = U_ZERO_ERROR;
    // Past an empty match at the end nothing more can match: the search stops there.
    while (next <= end && f.matches < f.matchLimit) {
        NSRange m;
        if (!searchStep(e, NSMakeRange(next, end - next), m, status)) break;
        next = nextAfter(m);
        // An empty separator right where the current piece starts would only produce an empty
        // piece, so it is skipped.
        if (op == RegexOpSplit && m.length == 0 && m.location == pos) continue;
        switch (op) {
        case RegexOpSplit:
            out.push_back(NSMakeRange(pos, m.location - pos));
            // keep marks the output size right after the last non-empty piece.
            if (m.location > pos) keep = out.size();
            appendGroups(e, out, st);
            break;
        case RegexOpComponents:
            out.push_back(f.capture == 0 ? m : groupRange(e, f.capture, st));
            break;
        case RegexOpAllCaptures:
        case RegexOpFirstCaptures:
        case RegexOpDictionary:
        case RegexOpDictionaries:
            out.push_back(m);
            appendGroups(e, out, st);
            break;
        default:
            assertionFailure(__func__, __FILE__, __LINE__, "Unknown regexOp.");
        }
        if (U_FAILURE(st)) break;
        pos = NSMaxRange(m);
        ++f.matches;
    }
    f.position = pos;
    f.nextSearch = next;
    if (U_FAILURE(st)) status = st;
    // Only a positive (failing) status stops here. Warnings still return the ranges.
    if (status > U_ZERO_ERROR) return false;
    if (op == RegexOpSplit) {
        // If the subject ends right at a separator, output is cut back to keep. Otherwise the rest
        // after the last separator is added as a final piece.
        if (pos == end) {
            out.resize(keep);
        } else {
            out.push_back(NSMakeRange(pos, end - pos));
            f.addedAfterLastSplitMatch = 1;
        }
    }
    return true;
}

// --- Errors

std::string exceptionPrefix(const Caller& c) {
    // Builds a prefix such as "*** -[Class selector]: ", using + when the receiver is a class and
    // placeholders when receiver or selector is null.
    std::string cls = "<NULL>";
    if (c.receiver)
        cls = c.receiverIsClass ? static_cast<const rt::Class*>(c.receiver)->name() : c.receiver->getClass()->name();
    return std::string("*** ") + (c.receiverIsClass ? '+' : '-') + "[" + cls + " " +
           (c.selector ? c.selector : ":NULL:") + "]: ";
}

void raise(const Caller& caller, const char* name, const std::string& message, rt::Ref<NSDictionary> userInfo) {
    throw RegexException(name, exceptionPrefix(caller) + message, std::move(userInfo));
}

void raise(const Caller& caller, Pending pending) {
    raise(caller, pending.name, pending.reason, std::move(pending.userInfo));
}

void assertionFailure(const char* function, const char* file, int line, const std::string& message) {
    NSAssertionHandler::currentHandler()->handleFailureInFunction(function, file, line, NSString::with(message).get());
}

std::string icuErrorReason(int status) {
    return "ICU regular expression error #" + std::to_string(status) + ", " +
           u_errorName(static_cast<UErrorCode>(status)) + ".";
}

// Always written: the pattern, options, status code and its ICU name. Subject, range, replacement,
// count and enumeration options are written only when present.
rt::Ref<NSDictionary> errorDictionary(const ErrorFacts& f) {
    auto d = NSMutableDictionary::dictionary();
    if (f.regex) d->setObjectForKey(immutableCopy(f.regex).get(), RXLICURegexRegexErrorKey);
    else d->setObjectForKey("<NULL regex>"_ns, RXLICURegexRegexErrorKey);
    d->setObjectForKey(NSNumber::numberWithUnsignedInt(f.options).get(), RXLICURegexRegexOptionsErrorKey);
    d->setObjectForKey(NSNumber::numberWithInt(f.status).get(), RXLICURegexErrorCodeErrorKey);
    auto name = NSString::with(u_errorName(static_cast<UErrorCode>(f.status)));
    d->setObjectForKey(name.get(), RXLICURegexErrorNameErrorKey);
    if (f.subject) d->setObjectForKey(immutableCopy(f.subject).get(), RXLICURegexSubjectStringErrorKey);
    if (f.range) d->setObjectForKey(NSValue::valueWithRange(*f.range).get(), RXLICURegexSubjectRangeErrorKey);
    if (f.replacement)
        d->setObjectForKey(immutableCopy(f.replacement).get(), RXLICURegexReplacementStringErrorKey);
    if (f.replaced) d->setObjectForKey(immutableCopy(f.replaced).get(), RXLICURegexReplacedStringErrorKey);
    if (f.replacedCount)
        d->setObjectForKey(NSNumber::numberWithInteger(*f.replacedCount).get(), RXLICURegexReplacedCountErrorKey);
    if (f.enumerationOptions)
        d->setObjectForKey(NSNumber::numberWithUnsignedInteger(*f.enumerationOptions).get(),
                           RXLICURegexEnumerationOptionsErrorKey);
    rt::Ref<NSString> reason;
    // The position keys and the "<<HERE>>" reason are used only when the compiler gave a line.
    if (f.line != -1) {
        auto pre = NSString::withUTF16(f.preContext);
        auto post = NSString::withUTF16(f.postContext);
        d->setObjectForKey(NSNumber::numberWithInt(f.line).get(), RXLICURegexLineErrorKey);
        d->setObjectForKey(NSNumber::numberWithInt(f.offset).get(), RXLICURegexOffsetErrorKey);
        d->setObjectForKey(pre.get(), RXLICURegexPreContextErrorKey);
        d->setObjectForKey(post.get(), RXLICURegexPostContextErrorKey);
        reason = NSString::stringWithFormat("The error %@ occurred at line %d, column %d: %@<<HERE>>%@", name.get(),
                                            f.line, f.offset, pre.get(), post.get());
    } else {
        reason = NSString::stringWithFormat("The error %@ occurred.", name.get());
    }
    d->setObjectForKey(reason.get(), NSLocalizedFailureReasonErrorKey);
    if (f.extraKey && f.extraValue) d->setObjectForKey(f.extraValue, f.extraKey);
    rt::Ref<NSObject> copy = d->copy();
    return rt::Ref<NSDictionary>(static_cast<NSDictionary*>(copy.get()));
}

// --- Operations

rt::Ref<NSObject> performRegexOp(const OpRequest& r) {
    // The operation code is in the masked bits; RegexOpInPlace and RegexOpGroupByMatch ride in the
    // others.
    const uint32_t op = r.op & RegexOpMask;
    const bool inPlace = op == RegexOpReplace && (r.op & RegexOpInPlace);
    if (r.error) *r.error = nullptr;
    if (!r.regex) raise(r.caller, rt::NSInvalidArgumentException, "The regular expression argument is NULL.");
    if (!r.subject) raise(r.caller, rt::NSInternalInconsistencyException, "The match string argument is NULL.");
    if (!r.range) raise(r.caller, rt::NSInternalInconsistencyException, "The match range argument is NULL.");
    if (op == RegexOpReplace && !r.replacement)
        raise(r.caller, rt::NSInvalidArgumentException, "The replacement string argument is NULL.");
    if (op == RegexOpDictionary || op == RegexOpDictionaries) {
        if (!r.keys) raise(r.caller, rt::NSInvalidArgumentException, "The keys argument is NULL.");
        if (!r.captures) raise(r.caller, rt::NSInvalidArgumentException, "The captures argument is NULL.");
    }

    NSRange range = *r.range;
    std::optional<Pending> pending;
    int status = U_ZERO_ERROR;
    rt::Ref<NSObject> result;
    NSRange found = RXLNotFoundRange;
    NSInteger replaced = -1;
    Engine& g = engine();
    {
        // Everything that touches the shared engine runs inside this scope. Exceptions are raised
        // only after it ends, so the mutex is never held while raising.
        std::lock_guard<std::mutex> hold(g.mutex);
        CachedRegex* e = lookup(g, r.regex, r.options, r.subject, *r.range, r.error, pending);
        // The range is checked only when lookup raised nothing, so a lookup problem is reported
        // first.
        if (!pending) pending = checkRange(range, r.subject->length());
        // A failed bind leaves a positive status, which skips the operation and is raised after
        // unlocking.
        if (e && !pending) bindEntry(g, *e, r.subject, range, status);
        if (e && !pending && (op == RegexOpRange || op == RegexOpComponents) &&
            (r.capture < 0 || r.capture > e->captureCount))
            pending = pendingArgument("The capture argument is not valid.");
        if (e && !pending && (op == RegexOpDictionary || op == RegexOpDictionaries)) {
            for (NSUInteger k = 0; k < r.keyCount && !pending; ++k) {
                if (!r.keys[k]) {
                    pending = pendingArgument("The capture key (key " + std::to_string(k + 1) + " of " +
                                              std::to_string(r.keyCount) + ") is NULL.");
                } else if (r.captures[k] < 0 || r.captures[k] > e->captureCount) {
                    pending = pendingArgument("The capture argument " + std::to_string(r.captures[k]) + " (capture " +
                                              std::to_string(k + 1) + " of " + std::to_string(r.keyCount) +
                                              ") for key '" + r.keys[k]->description() + "' is not valid.");
                }
            }
        }
        if (e && !pending && status <= U_ZERO_ERROR) {
            switch (op) {
            case RegexOpRange:
                found = findRange(*e, static_cast<int32_t>(r.capture), status);
                break;
            case RegexOpReplace:
                result = replaceAll(g, *e, r.subject, r.replacement, inPlace, replaced, status, pending);
                break;
            case RegexOpSplit:
            case RegexOpComponents:
            case RegexOpAllCaptures:
            case RegexOpFirstCaptures:
            case RegexOpDictionary:
            case RegexOpDictionaries: {
                FindAll pass;
                pass.ranges = &g.ranges;
                pass.searched = range;
                pass.capture = static_cast<int32_t>(r.capture);
                if (op == RegexOpFirstCaptures || op == RegexOpDictionary) pass.matchLimit = 1;
                if (findRanges(*e, op, pass, status)) {
                    if (op == RegexOpDictionary || op == RegexOpDictionaries)
                        result = dictionariesResult(*e, g.ranges, r, op == RegexOpDictionary);
                    else
                        result = stringsResult(*e, g.ranges, op == RegexOpAllCaptures && (r.op & RegexOpGroupByMatch));
                }
                break;
            }
            default:
                assertionFailure(__func__, __FILE__, __LINE__, "Unknown regexOp code.");
            }
        }
        // Runs on every path through the locked scope, including failures.
        trimScratch(g);
    }
    // The output slots are written before any raise, so the caller sees them even when an
    // exception follows.
    if (r.foundRange) *r.foundRange = found;
    if (r.replacedCount) *r.replacedCount = replaced;
    if (pending) raise(r.caller, std::move(*pending));
    if (status > U_ZERO_ERROR) {
        ErrorFacts f;
        f.regex = r.regex;
        f.options = r.options;
        f.status = status;
        f.subject = r.subject;
        f.range = range;
        if (op == RegexOpReplace) {
            f.replacement = r.replacement;
            f.replacedCount = replaced;
        }
        auto info = errorDictionary(f);
        raise(r.caller, RXLICURegexException, icuErrorReason(status), info);
    }
    if (inPlace && replaced > 0 && result) {
        // Only a mutable subject is rewritten. The replaced text goes over the requested range,
        // leaving text outside it as it was.
        auto* mutableSubject = rt::as<NSMutableString>(r.subject);
        if (mutableSubject) mutableSubject->replaceCharactersInRangeWithString(range, static_cast<NSString*>(result.get()));
    }
    return result;
}

NSInteger captureCountForRegex(const Caller& caller, const NSString* regex, RXLRegexOptions options,
                               rt::Ref<NSError>* error) {
    if (error) *error = nullptr;
    if (!regex) raise(caller, rt::NSInvalidArgumentException, "The regular expression argument is NULL.");
    std::optional<Pending> pending;
    NSInteger count = -1;
    Engine& g = engine();
    {
        std::lock_guard<std::mutex> hold(g.mutex);
        // Compiles or finds the pattern without any subject, so only the pattern's own errors can
        // be reported. The count is -1 when it does not compile.
        if (CachedRegex* e = lookup(g, regex, options, nullptr, std::nullopt, error, pending)) count = e->captureCount;
    }
    if (pending) raise(caller, std::move(*pending));
    return count;
}

URegularExpression* cloneCachedRegex(const NSString* regex, RXLRegexOptions options, rt::Ref<NSError>* error,
                                     const NSString* subject, NSRange range, int32_t& captureCount,
                                     NSUInteger& hash, std::optional<Pending>& pending) {
    Engine& g = engine();
    std::lock_guard<std::mutex> hold(g.mutex);
    CachedRegex* e = lookup(g, regex, options, subject, range, error, pending);
    if (!e) return nullptr;
    UErrorCode st = U_ZERO_ERROR;
    // The clone has its own matching state, so the caller can use it after the lock is released.
    URegularExpression* clone = uregex_clone(e->icu, &st);
    if (U_FAILURE(st)) {
        if (clone) uregex_close(clone);
        pending = Pending{RXLICURegexException, icuErrorReason(st), nullptr};
        return nullptr;
    }
    captureCount = e->captureCount;
    hash = e->regexHash;
    return clone;
}

// --- Flushes

void flushAll() {
    Engine& g = engine();
    std::lock_guard<std::mutex> hold(g.mutex);
    flushLocked(g);
}

bool tryFlushAll() {
    Engine& g = engine();
    // Never waits: answers false when another thread holds the lock, and the caller retries later.
    std::unique_lock<std::mutex> hold(g.mutex, std::try_to_lock);
    if (!hold.owns_lock()) return false;
    flushLocked(g);
    return true;
}

void flushSubject(const NSString* subject) {
    if (!subject) return;
    const NSUInteger length = subject->length();
    const NSUInteger hash = subject->hash();
    Engine& g = engine();
    std::lock_guard<std::mutex> hold(g.mutex);
    // Matches the same object, or any string with equal length and hash, so equal text in another
    // object is released too.
    auto same = [&](const NSString* s, NSUInteger h, NSUInteger len) {
        return s && (s == subject || (len == length && h == hash));
    };
    for (auto& e : g.entries)
        if (same(e.setToString.get(), e.setToHash, e.setToLength)) unbind(e, true);
    for (UTF16Buffer* group : {g.fixed, g.sized})
        for (int w = 0; w < kWays; ++w)
            if (same(group[w].string.get(), group[w].hash, group[w].length)) releaseBuffer(group[w], false);
}

// --- Inspection

namespace inspect {

// Scans every entry directly, ignoring the index and the last-used pointer.
int entryIndex(const NSString* regex, RXLRegexOptions options) {
    Engine& g = engine();
    std::lock_guard<std::mutex> hold(g.mutex);
    for (int i = 0; i < kEntries; ++i)
        if (g.entries[i].icu && g.entries[i].options == options && samePattern(g.entries[i], regex)) return i;
    return -1;
}

int compiledEntries() {
    Engine& g = engine();
    std::lock_guard<std::mutex> hold(g.mutex);
    int n = 0;
    for (auto& e : g.entries) n += e.icu != nullptr;
    return n;
}

int buffersHolding(const NSString* subject) {
    Engine& g = engine();
    std::lock_guard<std::mutex> hold(g.mutex);
    int n = 0;
    for (UTF16Buffer* group : {g.fixed, g.sized})
        for (int w = 0; w < kWays; ++w) n += group[w].string.get() == subject;
    return n;
}

bool isBound(const NSString* subject) {
    Engine& g = engine();
    std::lock_guard<std::mutex> hold(g.mutex);
    for (auto& e : g.entries)
        if (e.setToString.get() == subject) return true;
    return false;
}

void setCopiesSubjects(bool copies) { engine().copiesSubjects.store(copies, std::memory_order_relaxed); }

std::mutex& lock() { return engine().mutex; }

// Uses the same hash and options as lookup's set choice, so callers can predict which entries will
// compete.
int setOf(const NSString* regex, RXLRegexOptions options) {
    return static_cast<int>((regex->hash() ^ options) % kSets);
}

}  // namespace inspect

}  // namespace rxl
