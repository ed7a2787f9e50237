/*
 * Tests the regex string functions of RegexLibAdditions, which run on ICU: splitting, matching,
 * capture extraction, dictionaries, replacement and how each reports errors. The fixture passes
 * each test's bool parameter to rxl::inspect::setCopiesSubjects, so every check runs once reading
 * the subject's UTF-16 units in place and once through copies. The string cache is cleared before
 * and after each run. Results come back through texts(), which flattens arrays into string
 * vectors, and raisedBy catches raised exceptions so their name, reason and user info can be
 * compared. All ranges count UTF-16 units.
 */
#include "RegexTestSupport.h"

#include <unicode/utypes.h>

using namespace RegexLibAdditions;
using tn_test::ns;
using tn_test::ns16;
using tn_test::raisedBy;
using tn_test::texts;
using Strings = std::vector<std::string>;

namespace {

// Every test runs twice: subjects read in place, and through the UTF-16 copies.
class RegexLibAdditionsTest : public tn_test::RegexModeTest {};

// The name generator turns the bool parameter into an "InPlace" or "Copied" suffix, so a failing
// run shows which subject mode it used.
INSTANTIATE_TEST_SUITE_P(Subjects, RegexLibAdditionsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Copied" : "InPlace"; });

// One row of the split table: a name for the failure trace, the subject and pattern as UTF-8, and
// the expected pieces in order.
struct SplitCase {
    const char* name;
    const char* subject;
    const char* regex;
    Strings pieces;
};

// The rows fix the split rules. Empty pieces at the start and between adjacent separators are
// kept, but trailing empty pieces are dropped, so ",," and "" give no pieces. Each separator's
// captures follow the piece before it, and a group that took no part gives "". Empty matches split
// between characters without adding empty pieces. For example, "a-b" with "(-)|(\+)" gives "a",
// then "-" for group 1, "" for group 2, then "b".
const SplitCase kSplitCases[] = {
    {"Plain", "a,b,c", ",", {"a", "b", "c"}},
    {"LeadingSeparator", ",a", ",", {"", "a"}},
    {"AdjacentSeparators", "a,,b", ",", {"a", "", "b"}},
    {"TrailingSeparators", "a,b,,", ",", {"a", "b"}},
    {"OnlySeparators", ",,", ",", {}},
    {"EmptySubject", "", ",", {}},
    {"NoMatch", "abc", ",", {"abc"}},
    {"Captures", "a1b2c", "(\\d)", {"a", "1", "b", "2", "c"}},
    // The separator that ends the text goes with its captures.
    {"CapturesOfTrailingSeparator", "a1b2", "(\\d)", {"a", "1", "b"}},
    {"CaptureThatTookNoPart", "a-b", "(-)|(\\+)", {"a", "-", "", "b"}},
    {"EmptyMatches", "abc", "x*", {"a", "b", "c"}},
    {"EmptyAndLongMatches", "a b  c", "\\s*", {"a", "b", "c"}},
};

// All rows run in one test. SCOPED_TRACE labels each failure with the row's name, and because
// EXPECT_EQ does not stop the loop, later rows are still checked.
TEST_P(RegexLibAdditionsTest, SplitTable) {
    for (const SplitCase& c : kSplitCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texts(componentsSeparatedByRegex(ns(c.subject).get(), ns(c.regex).get()).get()), c.pieces);
    }
}

// Range (2,3) covers "a,b" inside "x,a,b,y". The outer letters and the commas at 1 and 5 fall
// outside it, so only two pieces come back.
TEST_P(RegexLibAdditionsTest, SplitWithinRangeSeesOnlyTheRange) {
    auto s = ns("x,a,b,y");
    EXPECT_EQ(texts(componentsSeparatedByRegexRange(s.get(), ","_ns, NSMakeRange(2, 3)).get()), (Strings{"a", "b"}));
}

// In "xacx" the pattern "a(b)?c" matches at 1 with length 2, and group 1 does not take part. The
// range form answers RXLNotFoundRange and the string form answers nil, while both array forms put
// "" in that group's slot.
TEST_P(RegexLibAdditionsTest, CaptureThatTookNoPart) {
    auto s = ns("xacx");
    const auto regex = ns("a(b)?c");
    EXPECT_EQ(rangeOfRegexCapture(s.get(), regex.get(), 0), NSMakeRange(1, 2));
    EXPECT_EQ(rangeOfRegexCapture(s.get(), regex.get(), 1), RXLNotFoundRange);
    EXPECT_FALSE(stringByMatchingCapture(s.get(), regex.get(), 1));
    EXPECT_EQ(texts(captureComponentsMatchedByRegex(s.get(), regex.get()).get()), (Strings{"ac", ""}));
    EXPECT_EQ(texts(componentsMatchedByRegexCapture(s.get(), regex.get(), 1).get()), (Strings{""}));
}

TEST_P(RegexLibAdditionsTest, RangesCountUTF16UnitsAroundSurrogatePairs) {
    // "a", U+1F600 as a surrogate pair, "b".
    auto s = ns16(u"a\U0001F600b");
    // The string is four units long: "a" at 0, the pair at 1 and 2, "b" at 3.
    ASSERT_EQ(s->length(), 4u);
    EXPECT_EQ(rangeOfRegex(s.get(), "b"_ns), NSMakeRange(3, 1));
    EXPECT_EQ(rangeOfRegex(s.get(), "\\x{1F600}"_ns), NSMakeRange(1, 2));
    // "." takes the whole surrogate pair (two units) when the range starts on the pair's first
    // unit.
    EXPECT_EQ(rangeOfRegexInRange(s.get(), "."_ns, NSMakeRange(1, 3)), NSMakeRange(1, 2));
    // A range that starts inside the pair hands ICU the lone low surrogate.
    EXPECT_EQ(rangeOfRegexInRange(s.get(), "."_ns, NSMakeRange(2, 2)), NSMakeRange(2, 1));
    EXPECT_EQ(texts(componentsSeparatedByRegex(s.get(), "\\x{1F600}"_ns).get()), (Strings{"a", "b"}));
    // Three dashes come out, one per code point, not one per UTF-16 unit.
    EXPECT_EQ(stringByReplacingOccurrencesOfRegexWithString(s.get(), "."_ns, "-"_ns)->utf8(), "---");
    EXPECT_EQ(std::u16string(stringByMatchingInRange(s.get(), ".+"_ns, NSMakeRange(1, 2))->view()), u"\U0001F600");
}

// Each range is checked against the four-unit "abcd". A range is valid when it ends at or before
// the length, so (4,0) is the empty range at the end. A length of NSUIntegerMax from location 0 is
// taken as the whole string. Invalid ranges raise NSRangeException with the method's name as a
// prefix.
TEST_P(RegexLibAdditionsTest, RangeChecksRefuseRangesPastTheEnd) {
    auto s = ns("abcd");
    struct Case {
        NSRange range;
        bool valid;
    };
    const Case cases[] = {
        {{0, 4}, true},
        {{4, 0}, true},
        {{0, NSUIntegerMax}, true},
        {{5, 0}, false},
        {{3, 2}, false},
        // All ones reaches to the end, which is only right from location 0.
        {{1, NSUIntegerMax}, false},
        // location + length wraps around to 1: still out of bounds.
        {{2, NSUIntegerMax - 0}, false},
        {{2, NSUIntegerMax - 1}, false},
        {{NSUIntegerMax, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.range.location) + "," + std::to_string(c.range.length));
        // The match result is ignored. Only whether the call raised matters, and raisedBy catches
        // the exception so the loop goes on to the next row.
        auto raised = raisedBy([&] { isMatchedByRegexInRange(s.get(), "d"_ns, c.range); });
        EXPECT_EQ(raised.raised, !c.valid);
        if (raised.raised) {
            EXPECT_EQ(raised.name, "NSRangeException");
            EXPECT_EQ(raised.reason, "*** -[NSString isMatchedByRegex:inRange:]: Range or index out of bounds.");
        }
    }
}

TEST_P(RegexLibAdditionsTest, InvalidPatternAnswersEmptyAndFillsTheError) {
    auto s = ns("abc");
    auto regex = ns("a(b");
    rt::Ref<NSError> error;
    EXPECT_FALSE(isMatchedByRegexOptionsInRangeError(s.get(), regex.get(), 0, RXLWholeStringRange, &error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->domain()->isEqualToString(RXLICURegexErrorDomain));
    EXPECT_EQ(error->code(), U_REGEX_MISMATCHED_PAREN);
    NSDictionary* info = error->userInfo();
    EXPECT_EQ(texts(info->allKeys().get()),
              (Strings{"RXLICURegexRegex", "RXLICURegexRegexOptions", "RXLICURegexErrorCode", "RXLICURegexErrorName",
                       "RXLICURegexSubjectString", "RXLICURegexSubjectRange", "RXLICURegexLine", "RXLICURegexOffset",
                       "RXLICURegexPreContext", "RXLICURegexPostContext", "NSLocalizedFailureReason",
                       "NSLocalizedDescription"}));
    EXPECT_EQ(info->objectForKey(RXLICURegexRegexErrorKey)->description(), "a(b");
    EXPECT_EQ(info->objectForKey(RXLICURegexErrorNameErrorKey)->description(), "U_REGEX_MISMATCHED_PAREN");
    EXPECT_EQ(info->objectForKey(RXLICURegexSubjectStringErrorKey)->description(), "abc");
    EXPECT_EQ(info->objectForKey(NSLocalizedFailureReasonErrorKey)->description(),
              "The error U_REGEX_MISMATCHED_PAREN occurred at line 1, column 3: a(b<<HERE>>");
    EXPECT_EQ(error->localizedDescription()->utf8(), "There was an error compiling the regular expression.");

    // The other families give their empty answers, and no entry is left behind.
    EXPECT_EQ(captureCountForRegex(regex.get()), -1);
    EXPECT_FALSE(isRegexValid(regex.get()));
    EXPECT_EQ(rangeOfRegex(s.get(), regex.get()), RXLNotFoundRange);
    EXPECT_FALSE(componentsMatchedByRegex(s.get(), regex.get()));
    EXPECT_FALSE(stringByReplacingOccurrencesOfRegexWithString(s.get(), regex.get(), "x"_ns));
    EXPECT_EQ(rxl::inspect::compiledEntries(), 0);
    // An invalid pattern with a bad range still raises for the range.
    EXPECT_TRUE(raisedBy([&] { isMatchedByRegexInRange(s.get(), regex.get(), NSMakeRange(9, 0)); }).raised);
}

TEST_P(RegexLibAdditionsTest, CountsAndValidity) {
    rt::Ref<NSError> error;
    // The three groups are counted even though two of them are nested and optional. The error
    // stays null on success.
    EXPECT_EQ(captureCountForRegexOptionsError("(a)(b(c))?"_ns, 0, &error), 3);
    EXPECT_FALSE(error);
    EXPECT_EQ(captureCount("x"_ns), 0);
    EXPECT_TRUE(isRegexValid("[a-z]+"_ns));
    // The same error reference is reused and is now filled with the missing-bracket code.
    EXPECT_FALSE(isRegexValidWithOptionsError("[ab"_ns, 0, &error));
    EXPECT_EQ(error->code(), U_REGEX_MISSING_CLOSE_BRACKET);
    // Options reach ICU: caseless matching.
    EXPECT_TRUE(isMatchedByRegexOptionsInRangeError(ns("ABC").get(), "b"_ns, RXLCaseless, RXLWholeStringRange, nullptr));
    // Without RXLCaseless, "b" does not match "ABC", which shows that the option reaches ICU.
    EXPECT_FALSE(isMatchedByRegex(ns("ABC").get(), "b"_ns));
}

// Each row gives a call, the expected exception name and the exact reason. The reason starts with
// "*** -[Class selector]:" for instance calls and with "+[...]" for class calls such as
// captureCountForRegex. A nil subject prints as <NULL> and raises NSInternalInconsistencyException
// instead. Capture indexes above the pattern's group count, or below zero, are refused. The key
// form names the bad capture value and its position in the list.
TEST_P(RegexLibAdditionsTest, ArgumentErrorsRaiseWithThePrefix) {
    auto s = ns("abc");
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* exception;
        const char* reason;
    };
    const Case cases[] = {
        {"NilRegex", [&] { isMatchedByRegex(s.get(), nullptr); }, "NSInvalidArgumentException",
         "*** -[NSString isMatchedByRegex:]: The regular expression argument is NULL."},
        {"NilSubject", [&] { componentsMatchedByRegex(nullptr, "a"_ns); }, "NSInternalInconsistencyException",
         "*** -[<NULL> componentsMatchedByRegex:]: The match string argument is NULL."},
        {"NilReplacement", [&] { stringByReplacingOccurrencesOfRegexWithString(s.get(), "a"_ns, nullptr); },
         "NSInvalidArgumentException",
         "*** -[NSString stringByReplacingOccurrencesOfRegex:withString:]: The replacement string argument is NULL."},
        {"ClassOperation", [&] { captureCountForRegex(nullptr); }, "NSInvalidArgumentException",
         "*** +[NSString captureCountForRegex:]: The regular expression argument is NULL."},
        {"CaptureTooLarge", [&] { rangeOfRegexCapture(s.get(), "(a)"_ns, 2); }, "NSInvalidArgumentException",
         "*** -[NSString rangeOfRegex:capture:]: The capture argument is not valid."},
        {"NegativeCapture", [&] { componentsMatchedByRegexCapture(s.get(), "(a)"_ns, -1); },
         "NSInvalidArgumentException",
         "*** -[NSString componentsMatchedByRegex:capture:]: The capture argument is not valid."},
        {"KeyCaptureTooLarge",
         [&] { dictionaryByMatchingRegexWithKeysAndCaptures(s.get(), "(a)"_ns, {{"k", 1}, {"v", 3}}); },
         "NSInvalidArgumentException",
         "*** -[NSString dictionaryByMatchingRegex:withKeysAndCaptures:]: The capture argument 3 (capture 2 of 2) for "
         "key 'v' is not valid."},
        {"NilKeyArray",
         [&] {
             const int captures[] = {1};
             // The keys array is null while the count is 1, so the call raises before any
             // matching.
             dictionaryByMatchingRegexOptionsRangeErrorWithKeysForCapturesCount(s.get(), "(a)"_ns, 0,
                                                                                RXLWholeStringRange, nullptr, nullptr,
                                                                                captures, 1);
         },
         "NSInvalidArgumentException",
         "*** -[NSString dictionaryByMatchingRegex:options:range:error:withKeys:forCaptures:count:]: The keys argument "
         "is NULL."},
        {"NilKeyInArray",
         [&] {
             const NSObject* keys[] = {"k"_ns, nullptr};
             const int captures[] = {1, 1};
             // In the counted array form a null key raises and names its position ("key 2 of 2").
             // In the Dictionaries test, by contrast, a nil key in the initializer-list form ends
             // the list.
             arrayOfDictionariesByMatchingRegexOptionsRangeErrorWithKeysForCapturesCount(
                 s.get(), "(a)"_ns, 0, RXLWholeStringRange, nullptr, keys, captures, 2);
         },
         "NSInvalidArgumentException",
         "*** -[NSString arrayOfDictionariesByMatchingRegex:options:range:error:withKeys:forCaptures:count:]: The "
         "capture key (key 2 of 2) is NULL."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ASSERT_TRUE stops at the first row that did not raise, so an empty name and reason are
        // never compared.
        auto raised = raisedBy(c.call);
        ASSERT_TRUE(raised.raised);
        EXPECT_EQ(raised.name, c.exception);
        EXPECT_EQ(raised.reason, c.reason);
    }
    // A mutable receiver is named by its own class.
    auto m = NSMutableString::with("abc");
    // The prefix takes its class from the receiver, here NSMutableString.
    EXPECT_EQ(raisedBy([&] { replaceOccurrencesOfRegexWithString(m.get(), "(a)"_ns, nullptr); }).reason,
              "*** -[NSMutableString replaceOccurrencesOfRegex:withString:]: The replacement string argument is NULL.");
}

// "(b)" has only one group, so "$2" makes ICU fail during the replacement, not while compiling.
// The result is RXLICURegexException, whose reason carries ICU's error number and name. Its user
// info holds the replacement string and a replaced count of -1.
TEST_P(RegexLibAdditionsTest, ICUFailureWhileMatchingRaisesWithTheErrorDictionary) {
    // The template names a group the pattern does not have.
    auto raised = raisedBy([&] { stringByReplacingOccurrencesOfRegexWithString(ns("abc").get(), "(b)"_ns, "$2"_ns); });
    ASSERT_TRUE(raised.raised);
    EXPECT_EQ(raised.name, "RXLICURegexException");
    EXPECT_EQ(raised.reason, "*** -[NSString stringByReplacingOccurrencesOfRegex:withString:]: ICU regular expression "
                             "error #8, U_INDEX_OUTOFBOUNDS_ERROR.");
    ASSERT_TRUE(raised.userInfo);
    EXPECT_EQ(raised.userInfo->objectForKey(RXLICURegexReplacementStringErrorKey)->description(), "$2");
    EXPECT_EQ(raised.userInfo->objectForKey(RXLICURegexReplacedCountErrorKey)->description(), "-1");
    EXPECT_EQ(raised.userInfo->objectForKey(NSLocalizedFailureReasonErrorKey)->description(),
              "The error U_INDEX_OUTOFBOUNDS_ERROR occurred.");
}

TEST_P(RegexLibAdditionsTest, MatchingAndExtracting) {
    // Unit positions in the subject: "k1=v1" is 0 to 4, "k2=v22" is 7 to 12 and "x" is 15, so the
    // length is 16.
    auto s = ns("k1=v1; k2=v22; x");
    const auto pair = ns("(\\w+)=(\\w+)");
    EXPECT_TRUE(isMatchedByRegex(s.get(), pair.get()));
    // Range (14,2) covers only " x", which has no "=", so there is no match.
    EXPECT_FALSE(isMatchedByRegexInRange(s.get(), pair.get(), NSMakeRange(14, 2)));
    // Range (6,10) runs from 6 to 16. The first match is "k2=v22" at 7, and capture 2, "v22", sits
    // at 10 with length 3.
    EXPECT_EQ(rangeOfRegexOptionsInRangeCaptureError(s.get(), pair.get(), 0, NSMakeRange(6, 10), 2, nullptr),
              NSMakeRange(10, 3));
    EXPECT_EQ(stringByMatching(s.get(), pair.get())->utf8(), "k1=v1");
    EXPECT_EQ(texts(componentsMatchedByRegex(s.get(), "\\d+"_ns).get()), (Strings{"1", "1", "2", "22"}));
    EXPECT_EQ(texts(componentsMatchedByRegexCapture(s.get(), pair.get(), 2).get()), (Strings{"v1", "v22"}));
    EXPECT_EQ(texts(captureComponentsMatchedByRegex(s.get(), pair.get()).get()), (Strings{"k1=v1", "k1", "v1"}));
    // Each match's captures come back as an inner array, shown by texts() as
    // "[whole|group1|group2]".
    EXPECT_EQ(texts(arrayOfCaptureComponentsMatchedByRegex(s.get(), pair.get()).get()),
              (Strings{"[k1=v1|k1|v1]", "[k2=v22|k2|v22]"}));
    // Range (7,7) covers exactly "k2=v22", so only the second pair is seen.
    EXPECT_EQ(texts(arrayOfCaptureComponentsMatchedByRegexRange(s.get(), pair.get(), NSMakeRange(7, 7)).get()),
              (Strings{"[k2=v22|k2|v22]"}));
    // Without a match: empty arrays, a nil string.
    EXPECT_EQ(arrayOfCaptureComponentsMatchedByRegex(s.get(), "z"_ns)->count(), 0u);
    EXPECT_EQ(captureComponentsMatchedByRegex(s.get(), "z"_ns)->count(), 0u);
    EXPECT_FALSE(stringByMatching(s.get(), "z"_ns));
    // The same pattern object asked again answers the same.
    EXPECT_EQ(rangeOfRegex(s.get(), pair.get()), NSMakeRange(0, 5));
    EXPECT_EQ(rangeOfRegex(s.get(), pair.get()), NSMakeRange(0, 5));
}

TEST_P(RegexLibAdditionsTest, EmptyMatchIsFoundAgainWhenAskedAgain) {
    // A repeated identical call must answer like the first one, even when the match is empty and
    // sits at the end of the text.
    auto s = ns("");
    EXPECT_TRUE(isMatchedByRegex(s.get(), "x*"_ns));
    EXPECT_TRUE(isMatchedByRegex(s.get(), "x*"_ns));
    auto t = ns("ab");
    // (2,0) is the empty range at the end of "ab". The empty match there is expected at location 2
    // on both calls.
    EXPECT_EQ(rangeOfRegexInRange(t.get(), "x*"_ns, NSMakeRange(2, 0)), NSMakeRange(2, 0));
    EXPECT_EQ(rangeOfRegexInRange(t.get(), "x*"_ns, NSMakeRange(2, 0)), NSMakeRange(2, 0));
}

TEST_P(RegexLibAdditionsTest, Dictionaries) {
    auto s = ns("key=;");
    // Against "key=;", group 2 matches an empty string and group 3 (the optional "!") takes no
    // part.
    auto d = dictionaryByMatchingRegexWithKeysAndCaptures(s.get(), "(\\w+)=(\\w*)(!)?"_ns,
                                                          {{"k", 1}, {"v", 2}, {"bang", 3}});
    // An empty capture maps to ""; one that took no part leaves its key out.
    EXPECT_EQ(texts(d->allKeys().get()), (Strings{"k", "v"}));
    EXPECT_EQ(d->objectForKey("k"_ns)->description(), "key");
    EXPECT_EQ(d->objectForKey("v"_ns)->description(), "");
    // Without a match the answer is an empty dictionary, not nil.
    EXPECT_EQ(dictionaryByMatchingRegexWithKeysAndCaptures(s.get(), "z(.)"_ns, {{"k", 1}})->count(), 0u);
    // A nil key ends the list.
    auto cut = dictionaryByMatchingRegexWithKeysAndCaptures(s.get(), "(\\w+)=(\\w*)"_ns,
                                                            {{"k", 1}, {nullptr, 0}, {"v", 2}});
    EXPECT_EQ(texts(cut->allKeys().get()), (Strings{"k"}));

    // "c" has no "=digit" after it, so only two dictionaries come back, one for each "x=n" pair.
    auto list = arrayOfDictionariesByMatchingRegexWithKeysAndCaptures(ns("a=1,b=2,c").get(), "(\\w)=(\\d)"_ns,
                                                                      {{"name", 1}, {"value", 2}});
    ASSERT_EQ(list->count(), 2u);
    auto* second = rt::as<NSDictionary>(list->objectAtIndex(1));
    EXPECT_EQ(second->objectForKey("name"_ns)->description(), "b");
    EXPECT_EQ(second->objectForKey("value"_ns)->description(), "2");
    // Without a match the array form answers an empty array.
    EXPECT_EQ(arrayOfDictionariesByMatchingRegexWithKeysAndCaptures(ns("x").get(), "(\\d)"_ns, {{"n", 1}})->count(), 0u);

    const NSObject* keys[] = {"whole"_ns, "digit"_ns};
    const int captures[] = {0, 1};
    // The keys and capture numbers are parallel arrays of length 2. Capture 0 maps to the whole
    // match, which in "ab12" is first "b1".
    auto fromArrays = dictionaryByMatchingRegexOptionsRangeErrorWithKeysForCapturesCount(
        ns("ab12").get(), "[a-z](\\d)"_ns, 0, RXLWholeStringRange, nullptr, keys, captures, 2);
    EXPECT_EQ(fromArrays->objectForKey("whole"_ns)->description(), "b1");
    EXPECT_EQ(fromArrays->objectForKey("digit"_ns)->description(), "1");
}

TEST_P(RegexLibAdditionsTest, ReplaceByTemplate) {
    auto s = ns("john smith, ann lee");
    // "$2 $1" swaps the two words in each match.
    EXPECT_EQ(stringByReplacingOccurrencesOfRegexWithString(s.get(), "(\\w+) (\\w+)"_ns, "$2 $1"_ns)->utf8(),
              "smith john, lee ann");
    // The template \$ yields a literal dollar sign for each word.
    EXPECT_EQ(stringByReplacingOccurrencesOfRegexWithString(s.get(), "\\w+"_ns, "\\$"_ns)->utf8(), "$ $, $ $");
    // Everything replaced by nothing, and no match at all.
    EXPECT_EQ(stringByReplacingOccurrencesOfRegexWithString(s.get(), ".*"_ns, ""_ns)->utf8(), "");
    // Without a match the answer has the same text as the subject.
    EXPECT_TRUE(stringByReplacingOccurrencesOfRegexWithString(s.get(), "z"_ns, "y"_ns)->isEqualToString(s.get()));
}

TEST_P(RegexLibAdditionsTest, ReplaceInASubRangeAnswersOnlyTheRangesText) {
    auto s = ns("abc-abc");
    const NSRange tail = NSMakeRange(4, 3);
    // With a range, the string form answers only the range's text after replacement ("aXc"), not
    // the whole subject.
    EXPECT_EQ(stringByReplacingOccurrencesOfRegexWithStringRange(s.get(), "b"_ns, "X"_ns, tail)->utf8(), "aXc");
    EXPECT_EQ(stringByReplacingOccurrencesOfRegexWithStringRange(s.get(), "z"_ns, "X"_ns, tail)->utf8(), "abc");

    auto m = NSMutableString::with("abc-abc");
    // The mutable form edits only inside the range, leaves the text before it as it was, and
    // returns one replacement.
    EXPECT_EQ(replaceOccurrencesOfRegexWithStringRange(m.get(), "b"_ns, "X"_ns, tail), 1);
    EXPECT_EQ(m->utf8(), "abc-aXc");
}

TEST_P(RegexLibAdditionsTest, ReplaceOutgrowingTheFirstBufferTakesASecondPass) {
    // 20 units, each replaced by 10: far beyond L + L/2 + 2R + 16.
    auto s = ns(std::string(20, 'a'));
    // With L = 20 and R = 10 the first bound is 20 + 10 + 20 + 16 = 66 units, but the output needs
    // 200.
    auto out = stringByReplacingOccurrencesOfRegexWithString(s.get(), "a"_ns, ns(std::string(10, 'b')).get());
    EXPECT_EQ(out->utf8(), std::string(200, 'b'));
}

TEST_P(RegexLibAdditionsTest, ReplaceInPlace) {
    auto m = NSMutableString::with("one two three");
    // "(\w)(\w*)" with "$2$1" moves each word's first letter to the end ("one" becomes "neo"), and
    // the return value counts the three replacements.
    EXPECT_EQ(replaceOccurrencesOfRegexWithString(m.get(), "(\\w)(\\w*)"_ns, "$2$1"_ns), 3);
    EXPECT_EQ(m->utf8(), "neo wot hreet");

    // No match: 0, and the string is not even touched.
    const uint64_t before = m->mutationCount();
    EXPECT_EQ(replaceOccurrencesOfRegexWithString(m.get(), "\\d"_ns, "x"_ns), 0);
    EXPECT_EQ(m->utf8(), "neo wot hreet");
    EXPECT_EQ(m->mutationCount(), before);

    rt::Ref<NSError> error;
    // The pattern "(" does not compile, so the call returns -1, fills the error and leaves the
    // string as it was.
    EXPECT_EQ(replaceOccurrencesOfRegexWithStringOptionsRangeError(m.get(), "("_ns, "x"_ns, 0, RXLWholeStringRange,
                                                                   &error),
              -1);
    EXPECT_TRUE(error);
    EXPECT_EQ(m->utf8(), "neo wot hreet");
}

}  // namespace
