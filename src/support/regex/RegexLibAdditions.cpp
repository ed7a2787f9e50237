/*
 * Turns every public regex call into one request to the rxl engine and converts what comes back.
 * Each public function picks a selector string, an op code and defaults (options 0,
 * RXLWholeStringRange, capture 0, no error slot) and passes them to a helper in the anonymous
 * namespace. The helper builds the request with request(), or an EnumerationRequest for closures,
 * and adds the out-pointers its op writes through: foundRange, replacedCount, or the key and
 * capture arrays. It then calls rxl::performRegexOp or rxl::performEnumerationUsingBlock and casts
 * the untyped result. The file keeps no state of its own; the caches live in rxl and are only
 * flushed from here.
 */
#include "support/regex/RegexLibAdditions.h"

#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSError.h"
#include "support/regex/RXLRegexEngine.h"

#include <array>

namespace RegexLibAdditions {

namespace {

using rxl::Caller;
using rxl::OpRequest;

// The variadic key lists take at most this many pairs.
constexpr size_t kMaxKeyPairs = 62;

// Casts with static_cast and no runtime type check, so the caller has to know that the op code it
// sent yields a T; a null result stays null.
template <class T>
rt::Ref<T> as(rt::Ref<NSObject> object) {
    return rt::Ref<T>(static_cast<T*>(object.get()));
}

// Shared builder for the OpRequest fields every non-closure op needs; callers then set the
// op-specific out-pointers. The subject is both the Caller's receiver and r.subject, and false
// marks an instance-style caller, where the class-level count functions below pass true.
OpRequest request(const char* selector, uint32_t op, const NSString* s, const NSString* regex, RXLRegexOptions options,
                  const NSRange& range, NSInteger capture, rt::Ref<NSError>* error) {
    OpRequest r;
    r.caller = Caller{s, false, selector};
    r.op = op;
    r.regex = regex;
    r.options = options;
    r.capture = capture;
    r.subject = s;
    // Stores the address of the range argument, which in every helper is that helper's own
    // by-value parameter. The request is therefore only usable until the helper returns, and each
    // helper calls the engine before returning.
    r.range = &range;
    r.error = error;
    return r;
}

// Used for splitting, component extraction and capture arrays. The op code alone decides what the
// engine builds; this helper only casts it to NSArray.
rt::Ref<NSArray> arrayOp(const char* selector, uint32_t op, const NSString* s, const NSString* regex,
                         RXLRegexOptions options, NSRange range, NSInteger capture, rt::Ref<NSError>* error) {
    return as<NSArray>(rxl::performRegexOp(request(selector, op, s, regex, options, range, capture, error)));
}

// The engine reports the match by writing through foundRange, and the return value of
// performRegexOp is ignored. If nothing is written, because there is no match or the call failed,
// the caller gets RXLNotFoundRange.
NSRange rangeOp(const char* selector, const NSString* s, const NSString* regex, RXLRegexOptions options, NSRange range,
                NSInteger capture, rt::Ref<NSError>* error) {
    NSRange found = RXLNotFoundRange;
    OpRequest r = request(selector, rxl::RegexOpRange, s, regex, options, range, capture, error);
    r.foundRange = &found;
    rxl::performRegexOp(r);
    return found;
}

rt::Ref<NSString> matchOp(const char* selector, const NSString* s, const NSString* regex, RXLRegexOptions options,
                          NSRange range, NSInteger capture, rt::Ref<NSError>* error) {
    // Only the location is compared against RXLNotFoundRange. For example, if the engine reports
    // {0,4} for capture 1 of "(\d{4})-\d\d" on "2024-05", substringWithRange returns "2024".
    const NSRange found = rangeOp(selector, s, regex, options, range, capture, error);
    if (found.location == RXLNotFoundRange.location) return nullptr;
    // found indexes into the whole subject s, not into the searched sub-range, so the substring is
    // taken from s directly.
    return s->substringWithRange(found);
}

// Capture is fixed at 0 because replacement works on whole matches; the template string is
// attached after request() because the builder has no slot for it.
rt::Ref<NSString> replaceOp(const char* selector, const NSString* s, const NSString* regex, const NSString* replacement,
                            RXLRegexOptions options, NSRange range, rt::Ref<NSError>* error) {
    OpRequest r = request(selector, rxl::RegexOpReplace, s, regex, options, range, 0, error);
    r.replacement = replacement;
    return as<NSString>(rxl::performRegexOp(r));
}

// count starts at -1 and only changes if the engine writes through replacedCount. Replace and
// InPlace are OR'd into one op word so the engine takes the in-place path for the same template
// replacement.
NSInteger replaceInPlaceOp(const char* selector, NSMutableString* s, const NSString* regex, const NSString* replacement,
                           RXLRegexOptions options, NSRange range, rt::Ref<NSError>* error) {
    NSInteger count = -1;
    OpRequest r = request(selector, rxl::RegexOpReplace | rxl::RegexOpInPlace, s, regex, options, range, 0, error);
    r.replacement = replacement;
    r.replacedCount = &count;
    rxl::performRegexOp(r);
    return count;
}

// keys and captures are parallel arrays of count entries, so key i receives capture i's text. This
// form passes them through unchecked; only the list form below stops at a nil key or at
// kMaxKeyPairs.
rt::Ref<NSObject> dictionaryOp(const char* selector, uint32_t op, const NSString* s, const NSString* regex,
                               RXLRegexOptions options, NSRange range, rt::Ref<NSError>* error,
                               const NSObject* const* keys, const int* captures, NSUInteger count) {
    OpRequest r = request(selector, op, s, regex, options, range, 0, error);
    r.keys = keys;
    r.captures = captures;
    r.keyCount = count;
    return rxl::performRegexOp(r);
}

// Copies an initializer list into fixed stack arrays so both entry points share the pointer form.
// The arrays are value-initialised to null and 0, and they outlive the call because dictionaryOp
// returns before they go out of scope.
rt::Ref<NSObject> dictionaryOp(const char* selector, uint32_t op, const NSString* s, const NSString* regex,
                               RXLRegexOptions options, NSRange range, rt::Ref<NSError>* error, KeysAndCaptures list) {
    std::array<const NSObject*, kMaxKeyPairs> keys{};
    std::array<int, kMaxKeyPairs> captures{};
    NSUInteger count = 0;
    for (const KeyAndCapture& pair : list) {
        // Stops at the first nil key or once 62 pairs are taken. For example,
        // {{a,1},{nil,2},{b,3}} yields count 1, and a 63rd pair is silently dropped.
        if (!pair.key.get() || count == kMaxKeyPairs) break;
        keys[count] = pair.key.get();
        captures[count++] = pair.capture;
    }
    return dictionaryOp(selector, op, s, regex, options, range, error, keys.data(), captures.data(), count);
}

// Closure counterpart of request(), but the range is stored by value here. Every caller in this
// file sets exactly one of enumerationBlock or replacementBlock and passes null for the other. The
// outcome carries success, count, the replaced text and the range it covers.
rxl::EnumerationOutcome enumerationOp(const char* selector, uint32_t op, rxl::BlockEnumerationOp blockOp,
                                      const NSString* s, const NSString* regex, RXLRegexOptions options, NSRange range,
                                      rt::Ref<NSError>* error, RXLRegexEnumerationOptions enumerationOptions,
                                      const RXLEnumerationBlock* enumerationBlock,
                                      const RXLReplacementBlock* replacementBlock) {
    rxl::EnumerationRequest r;
    r.caller = Caller{s, false, selector};
    r.op = op;
    r.regex = regex;
    r.options = options;
    r.subject = s;
    r.range = range;
    r.blockOp = blockOp;
    r.enumerationOptions = enumerationOptions;
    r.error = error;
    r.enumerationBlock = enumerationBlock;
    r.replacementBlock = replacementBlock;
    return rxl::performEnumerationUsingBlock(r);
}

// Asks the engine to build the replacement text with the closure, then writes it back into the
// receiver itself over out.range. It returns the engine's count whether or not anything was
// written.
NSInteger replaceInPlaceByBlock(const char* selector, NSMutableString* s, const NSString* regex,
                                RXLRegexOptions options, NSRange range, rt::Ref<NSError>* error,
                                RXLRegexEnumerationOptions enumerationOptions, const RXLReplacementBlock& block) {
    auto out = enumerationOp(selector, rxl::RegexOpFirstCaptures, rxl::BlockReplace, s, regex, options, range, error,
                             enumerationOptions, nullptr, &block);
    // The receiver is touched only on success with at least one replacement and a non-null text.
    // With a count of 0 the string stays as it was and 0 is returned.
    if (out.success && out.count > 0 && out.replaced) s->replaceCharactersInRangeWithString(out.range, out.replaced.get());
    return out.count;
}

}  // namespace

// --- Group counts and validity

NSInteger captureCountForRegex(const NSString* regex) {
    // Class-level form: the NSString class is the caller (flag true), the options are 0, and no
    // error slot is given.
    return rxl::captureCountForRegex(Caller{NSString::staticClass(), true, "captureCountForRegex:"}, regex, 0, nullptr);
}

// Same class-level caller as above, with the caller's options and error slot forwarded unchanged.
NSInteger captureCountForRegexOptionsError(const NSString* regex, RXLRegexOptions options, rt::Ref<NSError>* error) {
    return rxl::captureCountForRegex(Caller{NSString::staticClass(), true, "captureCountForRegex:options:error:"}, regex,
                                     options, error);
}

// Instance form: the pattern string is both the receiver recorded in Caller and the pattern to
// count.
NSInteger captureCount(const NSString* regex) {
    return rxl::captureCountForRegex(Caller{regex, false, "captureCount"}, regex, 0, nullptr);
}

NSInteger captureCountWithOptionsError(const NSString* regex, RXLRegexOptions options, rt::Ref<NSError>* error) {
    return rxl::captureCountForRegex(Caller{regex, false, "captureCountWithOptions:error:"}, regex, options, error);
}

// Validity is a count of anything but -1, so a pattern with no groups returns 0 and counts as
// valid.
bool isRegexValid(const NSString* regex) {
    return rxl::captureCountForRegex(Caller{regex, false, "isRegexValid"}, regex, 0, nullptr) != -1;
}

// Same test as isRegexValid, with the caller's options and error slot forwarded to the count.
bool isRegexValidWithOptionsError(const NSString* regex, RXLRegexOptions options, rt::Ref<NSError>* error) {
    return rxl::captureCountForRegex(Caller{regex, false, "isRegexValidWithOptions:error:"}, regex, options, error) != -1;
}

// --- Splitting

rt::Ref<NSArray> componentsSeparatedByRegex(const NSString* s, const NSString* regex) {
    // Split with whole-string range, options 0, capture 0 and no error slot.
    return arrayOp("componentsSeparatedByRegex:", rxl::RegexOpSplit, s, regex, 0, RXLWholeStringRange, 0, nullptr);
}

rt::Ref<NSArray> componentsSeparatedByRegexRange(const NSString* s, const NSString* regex, NSRange range) {
    // Split of only the given range, still with options 0 and no error slot.
    return arrayOp("componentsSeparatedByRegex:range:", rxl::RegexOpSplit, s, regex, 0, range, 0, nullptr);
}

rt::Ref<NSArray> componentsSeparatedByRegexOptionsRangeError(const NSString* s, const NSString* regex,
                                                             RXLRegexOptions options, NSRange range,
                                                             rt::Ref<NSError>* error) {
    return arrayOp("componentsSeparatedByRegex:options:range:error:", rxl::RegexOpSplit, s, regex, options, range, 0,
                   error);
}

// --- Matching and ranges

bool isMatchedByRegex(const NSString* s, const NSString* regex) {
    // A match test is a capture-0 range lookup: true whenever the engine reported a location other
    // than RXLNotFoundRange's.
    return rangeOp("isMatchedByRegex:", s, regex, 0, RXLWholeStringRange, 0, nullptr).location !=
           RXLNotFoundRange.location;
}

bool isMatchedByRegexInRange(const NSString* s, const NSString* regex, NSRange range) {
    // Same capture-0 range test as above, limited to the given range.
    return rangeOp("isMatchedByRegex:inRange:", s, regex, 0, range, 0, nullptr).location != RXLNotFoundRange.location;
}

bool isMatchedByRegexOptionsInRangeError(const NSString* s, const NSString* regex, RXLRegexOptions options,
                                         NSRange range, rt::Ref<NSError>* error) {
    // Forwards options and the error slot, so a pattern that fails to compile comes back as false.
    return rangeOp("isMatchedByRegex:options:inRange:error:", s, regex, options, range, 0, error).location !=
           RXLNotFoundRange.location;
}

NSRange rangeOfRegex(const NSString* s, const NSString* regex) {
    return rangeOp("rangeOfRegex:", s, regex, 0, RXLWholeStringRange, 0, nullptr);
}

// The capture number goes straight into the request; the engine alone decides what an out-of-range
// capture does.
NSRange rangeOfRegexCapture(const NSString* s, const NSString* regex, NSInteger capture) {
    return rangeOp("rangeOfRegex:capture:", s, regex, 0, RXLWholeStringRange, capture, nullptr);
}

NSRange rangeOfRegexInRange(const NSString* s, const NSString* regex, NSRange range) {
    // Range lookup within the given sub-range, for capture 0.
    return rangeOp("rangeOfRegex:inRange:", s, regex, 0, range, 0, nullptr);
}

NSRange rangeOfRegexOptionsInRangeCaptureError(const NSString* s, const NSString* regex, RXLRegexOptions options,
                                               NSRange range, NSInteger capture, rt::Ref<NSError>* error) {
    // Fully parameterised range lookup; the shorter forms above are this with defaults.
    return rangeOp("rangeOfRegex:options:inRange:capture:error:", s, regex, options, range, capture, error);
}

rt::Ref<NSString> stringByMatching(const NSString* s, const NSString* regex) {
    // Returns nullptr when there is no match, because matchOp sees the not-found location.
    return matchOp("stringByMatching:", s, regex, 0, RXLWholeStringRange, 0, nullptr);
}

rt::Ref<NSString> stringByMatchingCapture(const NSString* s, const NSString* regex, NSInteger capture) {
    // Text of one capture of the first match, found over the whole string.
    return matchOp("stringByMatching:capture:", s, regex, 0, RXLWholeStringRange, capture, nullptr);
}

rt::Ref<NSString> stringByMatchingInRange(const NSString* s, const NSString* regex, NSRange range) {
    // Text of the first match within the given range; the substring itself is still cut from the
    // whole subject.
    return matchOp("stringByMatching:inRange:", s, regex, 0, range, 0, nullptr);
}

rt::Ref<NSString> stringByMatchingOptionsInRangeCaptureError(const NSString* s, const NSString* regex,
                                                             RXLRegexOptions options, NSRange range, NSInteger capture,
                                                             rt::Ref<NSError>* error) {
    // Fully parameterised text lookup; the shorter forms above are this with defaults.
    return matchOp("stringByMatching:options:inRange:capture:error:", s, regex, options, range, capture, error);
}

// --- Replacing

rt::Ref<NSString> stringByReplacingOccurrencesOfRegexWithString(const NSString* s, const NSString* regex,
                                                                const NSString* replacement) {
    // The template is forwarded unparsed; the engine interprets it.
    return replaceOp("stringByReplacingOccurrencesOfRegex:withString:", s, regex, replacement, 0, RXLWholeStringRange,
                     nullptr);
}

rt::Ref<NSString> stringByReplacingOccurrencesOfRegexWithStringRange(const NSString* s, const NSString* regex,
                                                                     const NSString* replacement, NSRange range) {
    // Same template replacement, limited to the given range.
    return replaceOp("stringByReplacingOccurrencesOfRegex:withString:range:", s, regex, replacement, 0, range, nullptr);
}

rt::Ref<NSString> stringByReplacingOccurrencesOfRegexWithStringOptionsRangeError(const NSString* s,
                                                                                 const NSString* regex,
                                                                                 const NSString* replacement,
                                                                                 RXLRegexOptions options, NSRange range,
                                                                                 rt::Ref<NSError>* error) {
    // Fully parameterised template replacement, forwarding options and the error slot.
    return replaceOp("stringByReplacingOccurrencesOfRegex:withString:options:range:error:", s, regex, replacement,
                     options, range, error);
}

// --- Extracting

rt::Ref<NSArray> componentsMatchedByRegex(const NSString* s, const NSString* regex) {
    // Capture 0 by default, so each element is the text of a whole match.
    return arrayOp("componentsMatchedByRegex:", rxl::RegexOpComponents, s, regex, 0, RXLWholeStringRange, 0, nullptr);
}

rt::Ref<NSArray> componentsMatchedByRegexCapture(const NSString* s, const NSString* regex, NSInteger capture) {
    // Same per-match extraction, with the given capture instead of capture 0.
    return arrayOp("componentsMatchedByRegex:capture:", rxl::RegexOpComponents, s, regex, 0, RXLWholeStringRange,
                   capture, nullptr);
}

rt::Ref<NSArray> componentsMatchedByRegexRange(const NSString* s, const NSString* regex, NSRange range) {
    // Whole-match texts within the given range.
    return arrayOp("componentsMatchedByRegex:range:", rxl::RegexOpComponents, s, regex, 0, range, 0, nullptr);
}

rt::Ref<NSArray> componentsMatchedByRegexOptionsRangeCaptureError(const NSString* s, const NSString* regex,
                                                                  RXLRegexOptions options, NSRange range,
                                                                  NSInteger capture, rt::Ref<NSError>* error) {
    // Fully parameterised per-match extraction; the shorter forms above are this with defaults.
    return arrayOp("componentsMatchedByRegex:options:range:capture:error:", rxl::RegexOpComponents, s, regex, options,
                   range, capture, error);
}

rt::Ref<NSArray> captureComponentsMatchedByRegex(const NSString* s, const NSString* regex) {
    // RegexOpFirstCaptures with capture 0: the engine collects the captures of the first match
    // only.
    return arrayOp("captureComponentsMatchedByRegex:", rxl::RegexOpFirstCaptures, s, regex, 0, RXLWholeStringRange, 0,
                   nullptr);
}

rt::Ref<NSArray> captureComponentsMatchedByRegexRange(const NSString* s, const NSString* regex, NSRange range) {
    // First-match captures within the given range.
    return arrayOp("captureComponentsMatchedByRegex:range:", rxl::RegexOpFirstCaptures, s, regex, 0, range, 0, nullptr);
}

rt::Ref<NSArray> captureComponentsMatchedByRegexOptionsRangeError(const NSString* s, const NSString* regex,
                                                                  RXLRegexOptions options, NSRange range,
                                                                  rt::Ref<NSError>* error) {
    // First-match captures with options and the error slot forwarded.
    return arrayOp("captureComponentsMatchedByRegex:options:range:error:", rxl::RegexOpFirstCaptures, s, regex, options,
                   range, 0, error);
}

rt::Ref<NSArray> arrayOfCaptureComponentsMatchedByRegex(const NSString* s, const NSString* regex) {
    // AllCaptures combined with GroupByMatch asks for the captures of every match, grouped into
    // one array per match.
    return arrayOp("arrayOfCaptureComponentsMatchedByRegex:", rxl::RegexOpAllCaptures | rxl::RegexOpGroupByMatch, s,
                   regex, 0, RXLWholeStringRange, 0, nullptr);
}

rt::Ref<NSArray> arrayOfCaptureComponentsMatchedByRegexRange(const NSString* s, const NSString* regex, NSRange range) {
    // Same grouped captures, limited to the given range.
    return arrayOp("arrayOfCaptureComponentsMatchedByRegex:range:", rxl::RegexOpAllCaptures | rxl::RegexOpGroupByMatch,
                   s, regex, 0, range, 0, nullptr);
}

rt::Ref<NSArray> arrayOfCaptureComponentsMatchedByRegexOptionsRangeError(const NSString* s, const NSString* regex,
                                                                         RXLRegexOptions options, NSRange range,
                                                                         rt::Ref<NSError>* error) {
    // Same grouped captures, with options and the error slot forwarded.
    return arrayOp("arrayOfCaptureComponentsMatchedByRegex:options:range:error:",
                   rxl::RegexOpAllCaptures | rxl::RegexOpGroupByMatch, s, regex, options, range, 0, error);
}

// --- Dictionaries

rt::Ref<NSDictionary> dictionaryByMatchingRegexWithKeysAndCaptures(const NSString* s, const NSString* regex,
                                                                   KeysAndCaptures keysAndCaptures) {
    // RegexOpDictionary returns a single dictionary; the result is cast to NSDictionary.
    return as<NSDictionary>(dictionaryOp("dictionaryByMatchingRegex:withKeysAndCaptures:", rxl::RegexOpDictionary, s,
                                         regex, 0, RXLWholeStringRange, nullptr, keysAndCaptures));
}

rt::Ref<NSDictionary> dictionaryByMatchingRegexRangeWithKeysAndCaptures(const NSString* s, const NSString* regex,
                                                                        NSRange range, KeysAndCaptures keysAndCaptures) {
    // Single-dictionary form within the given range.
    return as<NSDictionary>(dictionaryOp("dictionaryByMatchingRegex:range:withKeysAndCaptures:",
                                         rxl::RegexOpDictionary, s, regex, 0, range, nullptr, keysAndCaptures));
}

rt::Ref<NSDictionary> dictionaryByMatchingRegexOptionsRangeErrorWithKeysAndCaptures(
    const NSString* s, const NSString* regex, RXLRegexOptions options, NSRange range, rt::Ref<NSError>* error,
    KeysAndCaptures keysAndCaptures) {
    // Single-dictionary form with options and the error slot forwarded.
    return as<NSDictionary>(dictionaryOp("dictionaryByMatchingRegex:options:range:error:withKeysAndCaptures:",
                                         rxl::RegexOpDictionary, s, regex, options, range, error, keysAndCaptures));
}

// Takes raw parallel arrays, so there is no nil-key stop and no 62-pair limit here.
rt::Ref<NSDictionary> dictionaryByMatchingRegexOptionsRangeErrorWithKeysForCapturesCount(
    const NSString* s, const NSString* regex, RXLRegexOptions options, NSRange range, rt::Ref<NSError>* error,
    const NSObject* const* keys, const int* captures, NSUInteger count) {
    // The raw arrays go to dictionaryOp as they are and are only read during this call.
    return as<NSDictionary>(dictionaryOp("dictionaryByMatchingRegex:options:range:error:withKeys:forCaptures:count:",
                                         rxl::RegexOpDictionary, s, regex, options, range, error, keys, captures,
                                         count));
}

rt::Ref<NSArray> arrayOfDictionariesByMatchingRegexWithKeysAndCaptures(const NSString* s, const NSString* regex,
                                                                       KeysAndCaptures keysAndCaptures) {
    // RegexOpDictionaries returns an array of dictionaries, one per match, and is cast to NSArray.
    return as<NSArray>(dictionaryOp("arrayOfDictionariesByMatchingRegex:withKeysAndCaptures:",
                                    rxl::RegexOpDictionaries, s, regex, 0, RXLWholeStringRange, nullptr,
                                    keysAndCaptures));
}

rt::Ref<NSArray> arrayOfDictionariesByMatchingRegexRangeWithKeysAndCaptures(const NSString* s, const NSString* regex,
                                                                            NSRange range,
                                                                            KeysAndCaptures keysAndCaptures) {
    // Array-of-dictionaries form within the given range.
    return as<NSArray>(dictionaryOp("arrayOfDictionariesByMatchingRegex:range:withKeysAndCaptures:",
                                    rxl::RegexOpDictionaries, s, regex, 0, range, nullptr, keysAndCaptures));
}

rt::Ref<NSArray> arrayOfDictionariesByMatchingRegexOptionsRangeErrorWithKeysAndCaptures(
    const NSString* s, const NSString* regex, RXLRegexOptions options, NSRange range, rt::Ref<NSError>* error,
    KeysAndCaptures keysAndCaptures) {
    // Array-of-dictionaries form with options and the error slot forwarded.
    return as<NSArray>(dictionaryOp("arrayOfDictionariesByMatchingRegex:options:range:error:withKeysAndCaptures:",
                                    rxl::RegexOpDictionaries, s, regex, options, range, error, keysAndCaptures));
}

// Raw-array variant of the per-match dictionaries, again without the list form's limits.
rt::Ref<NSArray> arrayOfDictionariesByMatchingRegexOptionsRangeErrorWithKeysForCapturesCount(
    const NSString* s, const NSString* regex, RXLRegexOptions options, NSRange range, rt::Ref<NSError>* error,
    const NSObject* const* keys, const int* captures, NSUInteger count) {
    // Cast to NSArray because the Dictionaries op code was sent.
    return as<NSArray>(
        dictionaryOp("arrayOfDictionariesByMatchingRegex:options:range:error:withKeys:forCaptures:count:",
                     rxl::RegexOpDictionaries, s, regex, options, range, error, keys, captures, count));
}

// --- The caches

void clearStringCache() { rxl::flushAll(); }

// Drops only what rxl keeps for this subject; clearStringCache above flushes everything.
void flushCachedRegexData(const NSString* s) { rxl::flushSubject(s); }

// --- Closures

bool enumerateStringsMatchedByRegexUsingBlock(const NSString* s, const NSString* regex,
                                              const RXLEnumerationBlock& block) {
    // Enumeration over match captures, keeping only the success flag of the outcome.
    return enumerationOp("enumerateStringsMatchedByRegex:usingBlock:", rxl::RegexOpFirstCaptures, rxl::BlockEnumerate,
                         s, regex, 0, RXLWholeStringRange, nullptr, 0, &block, nullptr)
        .success;
}

bool enumerateStringsMatchedByRegexOptionsInRangeErrorEnumerationOptionsUsingBlock(
    const NSString* s, const NSString* regex, RXLRegexOptions options, NSRange range, rt::Ref<NSError>* error,
    RXLRegexEnumerationOptions enumerationOptions, const RXLEnumerationBlock& block) {
    // Same enumeration, with options, error slot and enumeration options forwarded.
    return enumerationOp("enumerateStringsMatchedByRegex:options:inRange:error:enumerationOptions:usingBlock:",
                         rxl::RegexOpFirstCaptures, rxl::BlockEnumerate, s, regex, options, range, error,
                         enumerationOptions, &block, nullptr)
        .success;
}

bool enumerateStringsSeparatedByRegexUsingBlock(const NSString* s, const NSString* regex,
                                                const RXLEnumerationBlock& block) {
    // Same closure path as above, but the Split op makes the engine enumerate the pieces between
    // matches.
    return enumerationOp("enumerateStringsSeparatedByRegex:usingBlock:", rxl::RegexOpSplit, rxl::BlockEnumerate, s,
                         regex, 0, RXLWholeStringRange, nullptr, 0, &block, nullptr)
        .success;
}

bool enumerateStringsSeparatedByRegexOptionsInRangeErrorEnumerationOptionsUsingBlock(
    const NSString* s, const NSString* regex, RXLRegexOptions options, NSRange range, rt::Ref<NSError>* error,
    RXLRegexEnumerationOptions enumerationOptions, const RXLEnumerationBlock& block) {
    // Fully parameterised split enumeration.
    return enumerationOp("enumerateStringsSeparatedByRegex:options:inRange:error:enumerationOptions:usingBlock:",
                         rxl::RegexOpSplit, rxl::BlockEnumerate, s, regex, options, range, error, enumerationOptions,
                         &block, nullptr)
        .success;
}

rt::Ref<NSString> stringByReplacingOccurrencesOfRegexUsingBlock(const NSString* s, const NSString* regex,
                                                                const RXLReplacementBlock& block) {
    // Only the replaced text is kept from the outcome; success and count are dropped.
    return enumerationOp("stringByReplacingOccurrencesOfRegex:usingBlock:", rxl::RegexOpFirstCaptures,
                         rxl::BlockReplace, s, regex, 0, RXLWholeStringRange, nullptr, 0, nullptr, &block)
        .replaced;
}

rt::Ref<NSString> stringByReplacingOccurrencesOfRegexOptionsInRangeErrorEnumerationOptionsUsingBlock(
    const NSString* s, const NSString* regex, RXLRegexOptions options, NSRange range, rt::Ref<NSError>* error,
    RXLRegexEnumerationOptions enumerationOptions, const RXLReplacementBlock& block) {
    // Fully parameterised closure replacement returning the new text.
    return enumerationOp("stringByReplacingOccurrencesOfRegex:options:inRange:error:enumerationOptions:usingBlock:",
                         rxl::RegexOpFirstCaptures, rxl::BlockReplace, s, regex, options, range, error,
                         enumerationOptions, nullptr, &block)
        .replaced;
}

// --- Editing in place

NSInteger replaceOccurrencesOfRegexWithString(NSMutableString* s, const NSString* regex, const NSString* replacement) {
    // Template replacement in place over the whole string, returning the replacement count.
    return replaceInPlaceOp("replaceOccurrencesOfRegex:withString:", s, regex, replacement, 0, RXLWholeStringRange,
                            nullptr);
}

NSInteger replaceOccurrencesOfRegexWithStringRange(NSMutableString* s, const NSString* regex,
                                                   const NSString* replacement, NSRange range) {
    // In-place template replacement limited to the given range.
    return replaceInPlaceOp("replaceOccurrencesOfRegex:withString:range:", s, regex, replacement, 0, range, nullptr);
}

NSInteger replaceOccurrencesOfRegexWithStringOptionsRangeError(NSMutableString* s, const NSString* regex,
                                                               const NSString* replacement, RXLRegexOptions options,
                                                               NSRange range, rt::Ref<NSError>* error) {
    // Fully parameterised in-place template replacement.
    return replaceInPlaceOp("replaceOccurrencesOfRegex:withString:options:range:error:", s, regex, replacement, options,
                            range, error);
}

NSInteger replaceOccurrencesOfRegexUsingBlock(NSMutableString* s, const NSString* regex,
                                              const RXLReplacementBlock& block) {
    // Closure replacement in place, with enumeration options 0 and no error slot.
    return replaceInPlaceByBlock("replaceOccurrencesOfRegex:usingBlock:", s, regex, 0, RXLWholeStringRange, nullptr, 0,
                                 block);
}

NSInteger replaceOccurrencesOfRegexOptionsInRangeErrorEnumerationOptionsUsingBlock(
    NSMutableString* s, const NSString* regex, RXLRegexOptions options, NSRange range, rt::Ref<NSError>* error,
    RXLRegexEnumerationOptions enumerationOptions, const RXLReplacementBlock& block) {
    // Fully parameterised closure replacement that edits the receiver through
    // replaceInPlaceByBlock.
    return replaceInPlaceByBlock("replaceOccurrencesOfRegex:options:inRange:error:enumerationOptions:usingBlock:", s,
                                 regex, options, range, error, enumerationOptions, block);
}

}  // namespace RegexLibAdditions
