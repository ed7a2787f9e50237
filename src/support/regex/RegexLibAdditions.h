// Regular expressions on every string (the platform's NSString(RegexLibAdditions) and
// NSMutableString(RegexLibAdditions) categories): group counts and validity, matching, ranges,
// extraction, splitting, dictionaries from caller keys to captures, replacement by an ICU
// template, and enumeration or replacement through closures.
//
//     auto year = RegexLibAdditions::stringByMatchingCapture(date, "(\\d{4})-\\d\\d"_ns, 1);
//     auto words = RegexLibAdditions::componentsSeparatedByRegex(line, "\\s+"_ns);
//
// The subject is the first argument (the pattern itself for the count and validity operations).
// Ranges are UTF-16 units; RXLWholeStringRange is the whole subject, and a range reaching past
// the subject raises NSRangeException. An invalid pattern is not an exception: the operation
// answers nil, NO, RXLNotFoundRange or -1 and fills the error slot when one is given. Missing
// arguments and bad captures raise (NSInvalidArgumentException, with the prefix
// "*** -[NSString selector]: "); ICU failing while matching raises "RXLICURegexException" with
// the error dictionary as user information.
//
// Any thread. Compiled patterns are cached process-wide, so reusing a pattern object is cheap.
// Closure operations run their closure without the library's lock: it may use the library too.
#pragma once

#include "support/regex/RXLRegex.h"

#include <initializer_list>

class NSArray;
class NSError;
class NSMutableString;

namespace RegexLibAdditions {

// A caller key and the capture whose text goes under it (the dictionary operations).
struct KeyAndCapture {
    rt::Obj key;
    int capture = 0;
};
// Pairs up to the first nil key; at most 62 are taken.
using KeysAndCaptures = std::initializer_list<KeyAndCapture>;

// Group counts and validity: -1 / NO when the pattern does not compile
NSInteger captureCountForRegex(const NSString* regex);
NSInteger captureCountForRegexOptionsError(const NSString* regex, RXLRegexOptions options, rt::Ref<NSError>* error);
NSInteger captureCount(const NSString* regex);
NSInteger captureCountWithOptionsError(const NSString* regex, RXLRegexOptions options, rt::Ref<NSError>* error);
bool isRegexValid(const NSString* regex);
bool isRegexValidWithOptionsError(const NSString* regex, RXLRegexOptions options, rt::Ref<NSError>* error);

// Splitting: the pieces between matches, each separator's captures after the piece before it;
// empty pieces at the end are dropped
rt::Ref<NSArray> componentsSeparatedByRegex(const NSString* s, const NSString* regex);
rt::Ref<NSArray> componentsSeparatedByRegexRange(const NSString* s, const NSString* regex, NSRange range);
rt::Ref<NSArray> componentsSeparatedByRegexOptionsRangeError(const NSString* s, const NSString* regex,
                                                             RXLRegexOptions options, NSRange range,
                                                             rt::Ref<NSError>* error);

// Matching and ranges: the first match, or one capture of it (RXLNotFoundRange when absent or
// when the capture took no part)
bool isMatchedByRegex(const NSString* s, const NSString* regex);
bool isMatchedByRegexInRange(const NSString* s, const NSString* regex, NSRange range);
bool isMatchedByRegexOptionsInRangeError(const NSString* s, const NSString* regex, RXLRegexOptions options,
                                         NSRange range, rt::Ref<NSError>* error);
NSRange rangeOfRegex(const NSString* s, const NSString* regex);
NSRange rangeOfRegexCapture(const NSString* s, const NSString* regex, NSInteger capture);
NSRange rangeOfRegexInRange(const NSString* s, const NSString* regex, NSRange range);
NSRange rangeOfRegexOptionsInRangeCaptureError(const NSString* s, const NSString* regex, RXLRegexOptions options,
                                               NSRange range, NSInteger capture, rt::Ref<NSError>* error);
rt::Ref<NSString> stringByMatching(const NSString* s, const NSString* regex);
rt::Ref<NSString> stringByMatchingCapture(const NSString* s, const NSString* regex, NSInteger capture);
rt::Ref<NSString> stringByMatchingInRange(const NSString* s, const NSString* regex, NSRange range);
rt::Ref<NSString> stringByMatchingOptionsInRangeCaptureError(const NSString* s, const NSString* regex,
                                                             RXLRegexOptions options, NSRange range, NSInteger capture,
                                                             rt::Ref<NSError>* error);

// Replacing by an ICU template ("$1", "\\$"): the text of the range with every match in it
// replaced (only the range's text: a sub-range gives the sub-range's result)
rt::Ref<NSString> stringByReplacingOccurrencesOfRegexWithString(const NSString* s, const NSString* regex,
                                                                const NSString* replacement);
rt::Ref<NSString> stringByReplacingOccurrencesOfRegexWithStringRange(const NSString* s, const NSString* regex,
                                                                     const NSString* replacement, NSRange range);
rt::Ref<NSString> stringByReplacingOccurrencesOfRegexWithStringOptionsRangeError(const NSString* s,
                                                                                 const NSString* regex,
                                                                                 const NSString* replacement,
                                                                                 RXLRegexOptions options, NSRange range,
                                                                                 rt::Ref<NSError>* error);

// Extracting texts ("" for an empty capture or one that took no part)
// One capture's text per match.
rt::Ref<NSArray> componentsMatchedByRegex(const NSString* s, const NSString* regex);
rt::Ref<NSArray> componentsMatchedByRegexCapture(const NSString* s, const NSString* regex, NSInteger capture);
rt::Ref<NSArray> componentsMatchedByRegexRange(const NSString* s, const NSString* regex, NSRange range);
rt::Ref<NSArray> componentsMatchedByRegexOptionsRangeCaptureError(const NSString* s, const NSString* regex,
                                                                  RXLRegexOptions options, NSRange range,
                                                                  NSInteger capture, rt::Ref<NSError>* error);
// Every capture's text (0 to the group count) of the first match.
rt::Ref<NSArray> captureComponentsMatchedByRegex(const NSString* s, const NSString* regex);
rt::Ref<NSArray> captureComponentsMatchedByRegexRange(const NSString* s, const NSString* regex, NSRange range);
rt::Ref<NSArray> captureComponentsMatchedByRegexOptionsRangeError(const NSString* s, const NSString* regex,
                                                                  RXLRegexOptions options, NSRange range,
                                                                  rt::Ref<NSError>* error);
// One such array per match.
rt::Ref<NSArray> arrayOfCaptureComponentsMatchedByRegex(const NSString* s, const NSString* regex);
rt::Ref<NSArray> arrayOfCaptureComponentsMatchedByRegexRange(const NSString* s, const NSString* regex, NSRange range);
rt::Ref<NSArray> arrayOfCaptureComponentsMatchedByRegexOptionsRangeError(const NSString* s, const NSString* regex,
                                                                         RXLRegexOptions options, NSRange range,
                                                                         rt::Ref<NSError>* error);

// Dictionaries from caller keys to capture texts; a capture that took no part leaves its key out
// First match (an empty dictionary without one).
rt::Ref<NSDictionary> dictionaryByMatchingRegexWithKeysAndCaptures(const NSString* s, const NSString* regex,
                                                                   KeysAndCaptures keysAndCaptures);
rt::Ref<NSDictionary> dictionaryByMatchingRegexRangeWithKeysAndCaptures(const NSString* s, const NSString* regex,
                                                                        NSRange range, KeysAndCaptures keysAndCaptures);
rt::Ref<NSDictionary> dictionaryByMatchingRegexOptionsRangeErrorWithKeysAndCaptures(
    const NSString* s, const NSString* regex, RXLRegexOptions options, NSRange range, rt::Ref<NSError>* error,
    KeysAndCaptures keysAndCaptures);
rt::Ref<NSDictionary> dictionaryByMatchingRegexOptionsRangeErrorWithKeysForCapturesCount(
    const NSString* s, const NSString* regex, RXLRegexOptions options, NSRange range, rt::Ref<NSError>* error,
    const NSObject* const* keys, const int* captures, NSUInteger count);
// One dictionary per match.
rt::Ref<NSArray> arrayOfDictionariesByMatchingRegexWithKeysAndCaptures(const NSString* s, const NSString* regex,
                                                                       KeysAndCaptures keysAndCaptures);
rt::Ref<NSArray> arrayOfDictionariesByMatchingRegexRangeWithKeysAndCaptures(const NSString* s, const NSString* regex,
                                                                            NSRange range,
                                                                            KeysAndCaptures keysAndCaptures);
rt::Ref<NSArray> arrayOfDictionariesByMatchingRegexOptionsRangeErrorWithKeysAndCaptures(
    const NSString* s, const NSString* regex, RXLRegexOptions options, NSRange range, rt::Ref<NSError>* error,
    KeysAndCaptures keysAndCaptures);
rt::Ref<NSArray> arrayOfDictionariesByMatchingRegexOptionsRangeErrorWithKeysForCapturesCount(
    const NSString* s, const NSString* regex, RXLRegexOptions options, NSRange range, rt::Ref<NSError>* error,
    const NSObject* const* keys, const int* captures, NSUInteger count);

// The caches: everything, or what is kept for one subject
void clearStringCache();
void flushCachedRegexData(const NSString* s);

// Closures: enumeration answers YES on success; replacement answers the new text of the range
// (the range's text unchanged without a match, nil on failure)
bool enumerateStringsMatchedByRegexUsingBlock(const NSString* s, const NSString* regex, const RXLEnumerationBlock& block);
bool enumerateStringsMatchedByRegexOptionsInRangeErrorEnumerationOptionsUsingBlock(
    const NSString* s, const NSString* regex, RXLRegexOptions options, NSRange range, rt::Ref<NSError>* error,
    RXLRegexEnumerationOptions enumerationOptions, const RXLEnumerationBlock& block);
// Once per piece, the last included; the separator's captures follow the piece.
bool enumerateStringsSeparatedByRegexUsingBlock(const NSString* s, const NSString* regex,
                                                const RXLEnumerationBlock& block);
bool enumerateStringsSeparatedByRegexOptionsInRangeErrorEnumerationOptionsUsingBlock(
    const NSString* s, const NSString* regex, RXLRegexOptions options, NSRange range, rt::Ref<NSError>* error,
    RXLRegexEnumerationOptions enumerationOptions, const RXLEnumerationBlock& block);
rt::Ref<NSString> stringByReplacingOccurrencesOfRegexUsingBlock(const NSString* s, const NSString* regex,
                                                                const RXLReplacementBlock& block);
rt::Ref<NSString> stringByReplacingOccurrencesOfRegexOptionsInRangeErrorEnumerationOptionsUsingBlock(
    const NSString* s, const NSString* regex, RXLRegexOptions options, NSRange range, rt::Ref<NSError>* error,
    RXLRegexEnumerationOptions enumerationOptions, const RXLReplacementBlock& block);

// Editing a mutable string in place: the number of replacements (of closure calls), -1 on
// failure; the receiver's range is replaced only when something was replaced
NSInteger replaceOccurrencesOfRegexWithString(NSMutableString* s, const NSString* regex, const NSString* replacement);
NSInteger replaceOccurrencesOfRegexWithStringRange(NSMutableString* s, const NSString* regex,
                                                   const NSString* replacement, NSRange range);
NSInteger replaceOccurrencesOfRegexWithStringOptionsRangeError(NSMutableString* s, const NSString* regex,
                                                               const NSString* replacement, RXLRegexOptions options,
                                                               NSRange range, rt::Ref<NSError>* error);
NSInteger replaceOccurrencesOfRegexUsingBlock(NSMutableString* s, const NSString* regex,
                                              const RXLReplacementBlock& block);
NSInteger replaceOccurrencesOfRegexOptionsInRangeErrorEnumerationOptionsUsingBlock(
    NSMutableString* s, const NSString* regex, RXLRegexOptions options, NSRange range, rt::Ref<NSError>* error,
    RXLRegexEnumerationOptions enumerationOptions, const RXLReplacementBlock& block);

}  // namespace RegexLibAdditions
