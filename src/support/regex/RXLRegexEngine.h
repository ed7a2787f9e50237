// The engine of the regular-expression library, shared by the string operations and the
// closure enumerator: one process-wide cache of compiled ICU expressions (13 sets of 4 ways,
// each entry able to stay bound to the last subject it searched), a cache of UTF-16 copies for
// subjects whose units are not used in place, the search, find-all and replace steps over ICU's
// `uregex`, the error dictionaries, and the flushes.
//
// Threads: any. One lock guards every shared structure and is held for the whole of an
// operation (lookup, binding, matching, building the result); exceptions found while it is held
// are raised after it is released. The engine is made on first use and never destroyed.
//
// Not a public interface: the string operations (RegexLibAdditions.h) are. Tests include it to
// look at the cache.
#pragma once

#include "support/regex/RXLRegex.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class NSError;
class NSMutableString;
struct URegularExpression;

namespace rxl {

// Operation codes: the low four bits name the operation, higher bits modify it.
enum RegexOp : uint32_t {
    RegexOpSplit = 1,            // the text between matches, then each separator's captures
    RegexOpReplace = 2,          // every match replaced by a template
    RegexOpRange = 3,            // the range of the first match, or of one capture in it
    RegexOpComponents = 4,       // one capture's text per match
    RegexOpAllCaptures = 5,      // every capture's text of every match
    RegexOpFirstCaptures = 6,    // every capture's text of the first match
    RegexOpDictionary = 7,       // caller keys to capture texts, first match
    RegexOpDictionaries = 8,     // the same, one dictionary per match
    RegexOpMask = 0xF,
    RegexOpInPlace = 16,         // with RegexOpReplace: the subject is edited
    RegexOpGroupByMatch = 32,    // with RegexOpAllCaptures: one array per match
};

// Who called: the prefix of every exception, "*** -[NSString isMatchedByRegex:]: ...".
struct Caller {
    const NSObject* receiver = nullptr;
    bool receiverIsClass = false;
    const char* selector = nullptr;
};

// One UTF-16 copy of a subject.
struct UTF16Buffer {
    rt::Ref<NSString> string;
    NSUInteger hash = 0;
    NSUInteger length = 0;
    uint64_t mutations = 0;
    const unichar* uniChar = nullptr;
    std::vector<unichar> storage;

    bool holds(const NSString* s, NSUInteger h, NSUInteger len, uint64_t mut) const noexcept {
        return string.get() == s && length == len && hash == h && mutations == mut;
    }
};

// One compiled expression, possibly bound to a subject range. Ranges are in subject units.
struct CachedRegex {
    // The pattern
    rt::Ref<NSString> regexString;
    NSUInteger regexHash = 0;
    RXLRegexOptions options = 0;
    URegularExpression* icu = nullptr;
    int32_t captureCount = -1;

    // The subject it is bound to
    rt::Ref<NSString> setToString;
    NSUInteger setToHash = 0;
    NSUInteger setToLength = 0;
    uint64_t setToMutations = 0;
    bool setToNeedsConversion = false;
    const unichar* setToUniChar = nullptr;
    NSRange setToRange = RXLNotFoundRange;
    // The last search and what it found, answered again from memory
    NSRange lastFindRange = RXLNotFoundRange;
    NSRange lastMatchRange = RXLNotFoundRange;
    UTF16Buffer* buffer = nullptr;
};

// An exception found while the lock is held, raised once it is released.
struct Pending {
    const char* name = nullptr;
    std::string reason;
    rt::Ref<NSDictionary> userInfo;
};

// The state of one find-all pass.
struct FindAll {
    std::vector<NSRange>* ranges = nullptr;
    NSRange searched{};
    size_t matchLimit = SIZE_MAX;
    int32_t capture = 0;
    // Out: matches found, where the next piece or match starts, where the next search starts
    // (past the end when nothing more can match), and the final piece a split added.
    size_t matches = 0;
    NSUInteger position = 0;
    NSUInteger nextSearch = 0;
    size_t addedAfterLastSplitMatch = 0;
};

// The facts an error dictionary is made from; each entry only when it is known.
struct ErrorFacts {
    const NSString* regex = nullptr;
    RXLRegexOptions options = 0;
    int status = 0;
    const NSString* subject = nullptr;
    std::optional<NSRange> range;
    const NSString* replacement = nullptr;
    const NSString* replaced = nullptr;
    std::optional<NSInteger> replacedCount;
    std::optional<RXLRegexEnumerationOptions> enumerationOptions;
    // The compiler's position of a pattern error (line -1 when unknown).
    int32_t line = -1;
    int32_t offset = -1;
    std::u16string preContext;
    std::u16string postContext;
    // Extra entries at the end (such as a localized description).
    NSString* extraKey = nullptr;
    NSString* extraValue = nullptr;
};
rt::Ref<NSDictionary> errorDictionary(const ErrorFacts& facts);

// "*** -[NSString isMatchedByRegex:]: " followed by the message.
std::string exceptionPrefix(const Caller& caller);
[[noreturn]] void raise(const Caller& caller, const char* name, const std::string& message,
                        rt::Ref<NSDictionary> userInfo = nullptr);
[[noreturn]] void raise(const Caller& caller, Pending pending);
// A broken invariant of the library, through the platform's assertion handler.
[[noreturn]] void assertionFailure(const char* function, const char* file, int line, const std::string& message);
// "ICU regular expression error #8, U_INDEX_OUTOFBOUNDS_ERROR.", the reason of an ICU failure.
std::string icuErrorReason(int status);

// The checked form of a requested range: all ones reaches to the end; NSRangeException text when
// it does not lie within a subject of `length` units or the subject is too long for ICU.
std::optional<Pending> checkRange(NSRange& range, NSUInteger length);

// Steps shared by the cache's entries and the enumerator's private one.
// One search from `search`; false on a miss or an ICU error.
bool searchStep(CachedRegex& entry, NSRange search, NSRange& match, int& status);
// Fills `pass.ranges` for a find-all operation code (split, components, captures, dictionaries).
bool findRanges(CachedRegex& entry, uint32_t op, FindAll& pass, int& status);
// Hands ICU the units of `range` (subject coordinates), forgetting the remembered search.
bool setRange(CachedRegex& entry, NSRange range, int& status);
// Forgets the subject; with `resetText` ICU is pointed at an empty text first.
void unbind(CachedRegex& entry, bool resetText);
// Whether the library reads this subject's units in place (else through a UTF-16 copy).
const unichar* directUnits(const NSString* subject) noexcept;

// The operation frame of every non-closure string operation.
struct OpRequest {
    Caller caller;
    uint32_t op = 0;
    const NSString* regex = nullptr;
    RXLRegexOptions options = 0;
    NSInteger capture = 0;
    const NSString* subject = nullptr;
    const NSRange* range = nullptr;
    const NSString* replacement = nullptr;
    rt::Ref<NSError>* error = nullptr;
    // Out: code 3's range; codes 2 and 18's replacement count.
    NSRange* foundRange = nullptr;
    NSInteger* replacedCount = nullptr;
    // Codes 7 and 8.
    NSUInteger keyCount = 0;
    const NSObject* const* keys = nullptr;
    const int* captures = nullptr;
};
rt::Ref<NSObject> performRegexOp(const OpRequest& request);

// The group count of a pattern, -1 when it does not compile (the error slot says why).
NSInteger captureCountForRegex(const Caller& caller, const NSString* regex, RXLRegexOptions options,
                               rt::Ref<NSError>* error);

// The closure operations' frame.
enum BlockEnumerationOp { BlockEnumerate = 1, BlockReplace = 2 };
struct EnumerationRequest {
    Caller caller;
    uint32_t op = RegexOpFirstCaptures;  // or RegexOpSplit
    const NSString* regex = nullptr;
    RXLRegexOptions options = 0;
    const NSString* subject = nullptr;
    NSRange range = RXLWholeStringRange;
    BlockEnumerationOp blockOp = BlockEnumerate;
    RXLRegexEnumerationOptions enumerationOptions = 0;
    rt::Ref<NSError>* error = nullptr;
    const RXLEnumerationBlock* enumerationBlock = nullptr;
    const RXLReplacementBlock* replacementBlock = nullptr;
};
struct EnumerationOutcome {
    rt::Ref<NSString> replaced;
    NSInteger count = -1;
    bool success = false;
    // The range that was enumerated, all ones resolved.
    NSRange range{};
};
EnumerationOutcome performEnumerationUsingBlock(const EnumerationRequest& request);

// The enumerator's start: under the lock, the cached (or newly compiled) expression of the
// pattern, cloned for the caller; null when the pattern does not compile (error slot filled).
// `captureCount` and `hash` describe the pattern.
URegularExpression* cloneCachedRegex(const NSString* regex, RXLRegexOptions options, rt::Ref<NSError>* error,
                                     const NSString* subject, NSRange range, int32_t& captureCount,
                                     NSUInteger& hash, std::optional<Pending>& pending);

// Flushes
// Every entry and every UTF-16 copy (the low-memory flush and clearStringCache).
void flushAll();
// The same, only when the lock is free at once; false when it is busy.
bool tryFlushAll();
// Unbinds every entry bound to the subject and drops every copy of it (the same object, or a
// string of equal length and hash).
void flushSubject(const NSString* subject);

// Looking at the cache (tests)
namespace inspect {
// The entry index (set * 4 + way) that holds this pattern compiled with these options, or -1.
int entryIndex(const NSString* regex, RXLRegexOptions options);
// How many entries hold a compiled expression.
int compiledEntries();
// How many UTF-16 copies hold the subject.
int buffersHolding(const NSString* subject);
// Whether an entry is bound to the subject.
bool isBound(const NSString* subject);
// Every subject goes through the UTF-16 copies while set (as for strings that expose no units).
void setCopiesSubjects(bool copies);
// The lock itself, to hold it from a test thread.
std::mutex& lock();
// The cache set of a pattern with options.
int setOf(const NSString* regex, RXLRegexOptions options);
}  // namespace inspect

}  // namespace rxl
