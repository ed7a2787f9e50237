/*
 * Tests the block-based regex functions and the RXLBlockEnumerationHelper initialiser. The
 * functions covered enumerate matches, enumerate pieces between separator matches, and replace
 * matches with closure results, either into a new string or in place in a mutable one.
 * Parameterised tests run with subjects read in place and through copies. Recorder is the closure
 * used for enumeration: it stores what each call received, turning strings into UTF-8 or into
 * markers for null, and it can set *stop after a given number of calls. The cases cover captures
 * and unmatched groups, stopping, empty matches, agreement with componentsSeparatedByRegex, option
 * checks, calling back into the library from a closure, and error and exception paths.
 */
#include "RegexTestSupport.h"

#include "support/regex/RXLBlockEnumerationHelper.h"

using namespace RegexLibAdditions;
using tn_test::ns;
using tn_test::raisedBy;
using Strings = std::vector<std::string>;

namespace {

// Every test runs twice: subjects read in place, and through UTF-16 copies.
class RXLBlockEnumerationHelperTest : public tn_test::RegexModeTest {};

// The boolean parameter picks the subject mode, and the lambda turns it into the instance names
// Copied and InPlace.
INSTANTIATE_TEST_SUITE_P(Subjects, RXLBlockEnumerationHelperTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Copied" : "InPlace"; });

// One closure call as the closure saw it ("<null>" for a string that was not passed).
struct Call {
    Strings strings;
    std::vector<NSRange> ranges;
};

// Collects every closure call in order. Tests read calls directly, or through firstStrings for the
// whole match or piece.
class Recorder {
public:
    // SIZE_MAX is the default, so a plain Recorder never asks to stop.
    explicit Recorder(size_t stopAfter = SIZE_MAX) : stopAfter_(stopAfter) {}
    RXLEnumerationBlock block() {
        // Captures this. A temporary Recorder().block() passed to a call works because the
        // temporary lives until the end of that full expression.
        return [this](NSInteger count, NSString* const* strings, const NSRange* ranges, bool* stop) {
            Call call;
            for (NSInteger i = 0; i < count; ++i) {
                // "<null>" means the whole strings array was absent, as with RangesOnly. "<nil>"
                // means one entry of a present array was null. Ranges are read in both cases.
                call.strings.push_back(strings ? (strings[i] ? strings[i]->utf8() : "<nil>") : "<null>");
                call.ranges.push_back(ranges[i]);
            }
            calls.push_back(call);
            // Stop is requested once the number of calls reaches stopAfter_, so Recorder(1) is
            // expected to see exactly one call.
            if (calls.size() >= stopAfter_) *stop = true;
        };
    }
    // Takes element 0 of each call: the whole match, or the piece when enumerating by separator.
    // at() throws if a call had no strings.
    Strings firstStrings() const {
        Strings out;
        for (const Call& c : calls) out.push_back(c.strings.at(0));
        return out;
    }
    std::vector<Call> calls;

private:
    size_t stopAfter_;
};

// "(\d)(\d)?" on "a1b22c" gives two matches. The first is "1" at {1,1}; group 2 does not take
// part, so it arrives as "" with RXLNotFoundRange. The second is "22" at {3,2}, with groups {3,1}
// and {4,1}.
TEST_P(RXLBlockEnumerationHelperTest, EnumeratesEveryMatchWithItsCaptures) {
    Recorder r;
    EXPECT_TRUE(enumerateStringsMatchedByRegexUsingBlock(ns("a1b22c").get(), "(\\d)(\\d)?"_ns, r.block()));
    ASSERT_EQ(r.calls.size(), 2u);
    EXPECT_EQ(r.calls[0].strings, (Strings{"1", "1", ""}));
    EXPECT_EQ(r.calls[0].ranges, (std::vector<NSRange>{{1, 1}, {1, 1}, RXLNotFoundRange}));
    EXPECT_EQ(r.calls[1].strings, (Strings{"22", "2", "2"}));
    EXPECT_EQ(r.calls[1].ranges, (std::vector<NSRange>{{3, 2}, {3, 1}, {4, 1}}));
}

TEST_P(RXLBlockEnumerationHelperTest, StopsWhenAsked) {
    Recorder matches(1);
    EXPECT_TRUE(enumerateStringsMatchedByRegexUsingBlock(ns("a1b2c3").get(), "\\d"_ns, matches.block()));
    EXPECT_EQ(matches.firstStrings(), (Strings{"1"}));

    Recorder pieces(1);
    EXPECT_TRUE(enumerateStringsSeparatedByRegexUsingBlock(ns("a,b,c").get(), ","_ns, pieces.block()));
    EXPECT_EQ(pieces.firstStrings(), (Strings{"a"}));

    // Stopping on the first replacement keeps the rest of the subject unchanged, so only the first
    // digit becomes "#".
    auto replaced = stringByReplacingOccurrencesOfRegexUsingBlock(
        ns("a1b2c3").get(), "\\d"_ns, [](NSInteger, NSString* const*, const NSRange*, bool* stop) {
            *stop = true;
            return rt::Ref<NSString>("#"_ns);
        });
    EXPECT_EQ(replaced->utf8(), "a#b2c3");
}

// "x*" matches empty at each position that has no x, including the end. So "" gives one match and
// "ab" gives three. "xax" alternates x and empty: {0,1}, {1,0}, {2,1}, {3,0}. Recorder(10) caps a
// runaway loop.
TEST_P(RXLBlockEnumerationHelperTest, EmptyMatchesEndTheEnumeration) {
    struct Case {
        const char* subject;
        std::vector<NSRange> matches;
    };
    const Case cases[] = {
        {"", {{0, 0}}},
        {"ab", {{0, 0}, {1, 0}, {2, 0}}},
        {"xax", {{0, 1}, {1, 0}, {2, 1}, {3, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        Recorder r(10);
        EXPECT_TRUE(enumerateStringsMatchedByRegexUsingBlock(ns(c.subject).get(), "x*"_ns, r.block()));
        std::vector<NSRange> seen;
        for (const Call& call : r.calls) seen.push_back(call.ranges.at(0));
        EXPECT_EQ(seen, c.matches);
    }
    EXPECT_EQ(stringByReplacingOccurrencesOfRegexUsingBlock(
                  ns("ab").get(), "x*"_ns,
                  [](NSInteger, NSString* const*, const NSRange*, bool*) { return rt::Ref<NSString>("-"_ns); })
                  ->utf8(),
              "-a-b-");
}

// Every subject's pieces must equal the split result, including leading, doubled and trailing
// separators and the empty subject. An empty-matching separator splits "abc" into single letters.
TEST_P(RXLBlockEnumerationHelperTest, EnumeratesPiecesLikeTheSplit) {
    const char* subjects[] = {"a,,b,", "a,b", ",a", "abc", "a,,", ""};
    for (const char* subject : subjects) {
        SCOPED_TRACE(subject);
        Recorder r;
        EXPECT_TRUE(enumerateStringsSeparatedByRegexUsingBlock(ns(subject).get(), ","_ns, r.block()));
        EXPECT_EQ(r.firstStrings(), tn_test::texts(componentsSeparatedByRegex(ns(subject).get(), ","_ns).get()));
    }
    Recorder empties;
    EXPECT_TRUE(enumerateStringsSeparatedByRegexUsingBlock(ns("abc").get(), "x*"_ns, empties.block()));
    EXPECT_EQ(empties.firstStrings(), (Strings{"a", "b", "c"}));

    // The separator's captures follow each piece; the last piece comes alone.
    Recorder captures;
    // For "a1b" the first piece "a" comes with the separator's capture "1". The final piece "b"
    // has no separator after it, so it arrives alone with range {2,1}.
    EXPECT_TRUE(enumerateStringsSeparatedByRegexUsingBlock(ns("a1b").get(), "(\\d)"_ns, captures.block()));
    ASSERT_EQ(captures.calls.size(), 2u);
    EXPECT_EQ(captures.calls[0].strings, (Strings{"a", "1"}));
    EXPECT_EQ(captures.calls[1].strings, (Strings{"b"}));
    EXPECT_EQ(captures.calls[1].ranges, (std::vector<NSRange>{{2, 1}}));
}

TEST_P(RXLBlockEnumerationHelperTest, ReplacesThroughTheClosure) {
    auto angle = [](NSInteger, NSString* const* strings, const NSRange*, bool*) {
        return NSString::stringWithFormat("<%@>", strings[0]);
    };
    EXPECT_EQ(stringByReplacingOccurrencesOfRegexUsingBlock(ns("a1b22").get(), "\\d+"_ns, angle)->utf8(), "a<1>b<22>");
    EXPECT_EQ(stringByReplacingOccurrencesOfRegexUsingBlock(ns("abc").get(), "\\d+"_ns, angle)->utf8(), "abc");
    // A nil answer removes the match; a sub-range answers the range's text only.
    EXPECT_EQ(stringByReplacingOccurrencesOfRegexOptionsInRangeErrorEnumerationOptionsUsingBlock(
                  ns("a1-b2-c3").get(), "\\d"_ns, 0, NSMakeRange(3, 5), nullptr, 0,
                  [](NSInteger, NSString* const*, const NSRange*, bool*) { return rt::Ref<NSString>(); })
                  ->utf8(),
              "b-c");

    // Returns the number of replacements made in place. Here both digits are wrapped, so the
    // result is 2.
    auto m = NSMutableString::with("x1y2");
    EXPECT_EQ(replaceOccurrencesOfRegexUsingBlock(m.get(), "\\d"_ns, angle), 2);
    EXPECT_EQ(m->utf8(), "x<1>y<2>");
    // When nothing matches, the mutable string is not touched at all: its mutation count stays the
    // same.
    const uint64_t before = m->mutationCount();
    EXPECT_EQ(replaceOccurrencesOfRegexUsingBlock(m.get(), "z"_ns, angle), 0);
    EXPECT_EQ(m->mutationCount(), before);
    // Range {4,4} of "x<1>y<2>" is "y<2>", so only "<2>" matches. Capture 1 replaces it, giving
    // "x<1>y2" and a count of 1.
    EXPECT_EQ(replaceOccurrencesOfRegexOptionsInRangeErrorEnumerationOptionsUsingBlock(
                  m.get(), "<(\\d)>"_ns, 0, NSMakeRange(4, 4), nullptr, 0,
                  [](NSInteger, NSString* const* s, const NSRange*, bool*) { return rt::Ref<NSString>(s[1]); }),
              1);
    EXPECT_EQ(m->utf8(), "x<1>y2");
}

TEST_P(RXLBlockEnumerationHelperTest, EnumerationOptions) {
    auto s = ns("a1b2");
    Recorder rangesOnly;
    EXPECT_TRUE(enumerateStringsMatchedByRegexOptionsInRangeErrorEnumerationOptionsUsingBlock(
        s.get(), "\\d"_ns, 0, RXLWholeStringRange, nullptr, RXLRegexEnumerationRangesOnly, rangesOnly.block()));
    ASSERT_EQ(rangesOnly.calls.size(), 2u);
    // With RangesOnly the closure gets a null strings array but real ranges. The second digit is
    // at {3,1}.
    EXPECT_EQ(rangesOnly.calls[1].strings, (Strings{"<null>"}));
    EXPECT_EQ(rangesOnly.calls[1].ranges, (std::vector<NSRange>{{3, 1}}));

    // Reusable strings: one mutable object per position, holding the current match only.
    std::vector<NSString*> objects;
    Strings contents;
    // With ReusableStrings the same mutable object comes back in each call, holding only the
    // current match. The test therefore copies its text at once and compares the pointers.
    EXPECT_TRUE(enumerateStringsMatchedByRegexOptionsInRangeErrorEnumerationOptionsUsingBlock(
        s.get(), "[a-z]\\d"_ns, 0, RXLWholeStringRange, nullptr, RXLRegexEnumerationReusableStrings,
        [&](NSInteger, NSString* const* strings, const NSRange*, bool*) {
            objects.push_back(strings[0]);
            contents.push_back(strings[0]->utf8());
            EXPECT_TRUE(strings[0]->isKindOfClass(NSMutableString::staticClass()));
        }));
    EXPECT_EQ(contents, (Strings{"a1", "b2"}));
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0], objects[1]);

    // Three option sets are rejected. RangesOnly combined with ReusableStrings is invalid.
    // ReleaseReplacement is invalid on a plain enumeration. An unknown bit 1 is invalid on a
    // replacement. Each must raise NSInvalidArgumentException.
    const struct {
        const char* name;
        RXLRegexEnumerationOptions options;
        bool replace;
    } invalid[] = {
        {"RangesOnlyAndReusable", RXLRegexEnumerationRangesOnly | RXLRegexEnumerationReusableStrings, false},
        {"ReleaseOnEnumeration", RXLRegexEnumerationReleaseReplacement, false},
        {"UnknownBit", 1, true},
    };
    for (const auto& c : invalid) {
        SCOPED_TRACE(c.name);
        auto raised = raisedBy([&] {
            if (c.replace)
                stringByReplacingOccurrencesOfRegexOptionsInRangeErrorEnumerationOptionsUsingBlock(
                    s.get(), "\\d"_ns, 0, RXLWholeStringRange, nullptr, c.options,
                    [](NSInteger, NSString* const*, const NSRange*, bool*) { return rt::Ref<NSString>(); });
            else
                enumerateStringsMatchedByRegexOptionsInRangeErrorEnumerationOptionsUsingBlock(
                    s.get(), "\\d"_ns, 0, RXLWholeStringRange, nullptr, c.options, Recorder().block());
        });
        EXPECT_EQ(raised.name, "NSInvalidArgumentException");
        // Matched as a substring because the reason begins with a method name that differs between
        // enumerate and replace.
        EXPECT_NE(raised.reason.find("]: The RXLRegexEnumerationOptions argument is not valid."), std::string::npos);
    }
    // Releasing the closure's string is what a returned reference does anyway: accepted.
    EXPECT_EQ(stringByReplacingOccurrencesOfRegexOptionsInRangeErrorEnumerationOptionsUsingBlock(
                  s.get(), "\\d"_ns, 0, RXLWholeStringRange, nullptr, RXLRegexEnumerationReleaseReplacement,
                  [](NSInteger, NSString* const*, const NSRange*, bool*) { return rt::Ref<NSString>("#"_ns); })
                  ->utf8(),
              "a#b#");
}

// The closure calls the library again (stringByMatching) and overwrites the subject each time. The
// enumeration must still report all three original matches.
TEST_P(RXLBlockEnumerationHelperTest, ClosuresMayUseTheLibraryAndEditTheSubject) {
    auto m = NSMutableString::with("a1 b2 c3");
    Strings seen;
    EXPECT_TRUE(enumerateStringsMatchedByRegexUsingBlock(
        m.get(), "[a-z]\\d"_ns, [&](NSInteger, NSString* const* strings, const NSRange*, bool*) {
            seen.push_back(stringByMatching(strings[0], "\\d"_ns)->utf8());
            // The enumeration reads its own copy: editing the subject changes nothing for it.
            m->setString("zzz"_ns);
        }));
    EXPECT_EQ(seen, (Strings{"1", "2", "3"}));
}

// An uncompilable pattern "((" is reported in a different way by each function. Enumeration
// returns false and fills the NSError. In-place replacement returns -1. The string replacement
// returns a null reference.
TEST_P(RXLBlockEnumerationHelperTest, FailuresAndExceptions) {
    auto s = ns("abc");
    rt::Ref<NSError> error;
    EXPECT_FALSE(enumerateStringsMatchedByRegexOptionsInRangeErrorEnumerationOptionsUsingBlock(
        s.get(), "(("_ns, 0, RXLWholeStringRange, &error, 0, Recorder().block()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription()->utf8(), "There was an error compiling the regular expression.");
    auto m = NSMutableString::with("abc");
    EXPECT_EQ(replaceOccurrencesOfRegexUsingBlock(
                  m.get(), "(("_ns, [](NSInteger, NSString* const*, const NSRange*, bool*) { return rt::Ref<NSString>(); }),
              -1);
    EXPECT_FALSE(stringByReplacingOccurrencesOfRegexUsingBlock(
        s.get(), "(("_ns, [](NSInteger, NSString* const*, const NSRange*, bool*) { return rt::Ref<NSString>(); }));

    // The range starts at 1 with length NSUIntegerMax - 1, which ends far past the 3-unit subject.
    // The call must raise, with a reason naming the full selector.
    auto outOfRange = raisedBy([&] {
        enumerateStringsSeparatedByRegexOptionsInRangeErrorEnumerationOptionsUsingBlock(
            s.get(), ","_ns, 0, NSMakeRange(1, NSUIntegerMax - 1), nullptr, 0, Recorder().block());
    });
    EXPECT_EQ(outOfRange.reason,
              "*** -[NSString enumerateStringsSeparatedByRegex:options:inRange:error:enumerationOptions:usingBlock:]: "
              "Range or index out of bounds.");
    // A null regex raises rather than returning false, and the reason names the short selector.
    EXPECT_EQ(raisedBy([&] { enumerateStringsMatchedByRegexUsingBlock(s.get(), nullptr, Recorder().block()); }).reason,
              "*** -[NSString enumerateStringsMatchedByRegex:usingBlock:]: The regular expression argument is NULL.");

    // A closure that throws leaves the library usable.
    EXPECT_THROW(enumerateStringsMatchedByRegexUsingBlock(
                     s.get(), "b"_ns, [](NSInteger, NSString* const*, const NSRange*, bool*) { throw 7; }),
                 int);
    // After the closure's int was thrown through the enumeration, a fresh match must still
    // succeed.
    EXPECT_TRUE(isMatchedByRegex(s.get(), "b"_ns));
}

// Clears the string cache first, so the entry lookup below reflects only this helper. The helper's
// expression is bound to a copy of the subject, not to m itself, and keeps the given range {1,4}.
// "l+" has no groups.
TEST(RXLBlockEnumerationHelperInitTest, OwnsACloneBoundToACopyOfTheSubject) {
    RegexLibAdditions::clearStringCache();
    auto m = NSMutableString::with("hello");
    auto helper = RXLBlockEnumerationHelper::alloc()->initWithRegexOptionsStringRangeError("l+"_ns, 0, m.get(),
                                                                                         NSMakeRange(1, 4), nullptr);
    ASSERT_TRUE(helper);
    EXPECT_EQ(helper->cachedRegex().captureCount, 0);
    EXPECT_NE(helper->cachedRegex().setToString.get(), static_cast<NSString*>(m.get()));
    EXPECT_EQ(helper->cachedRegex().setToRange, NSMakeRange(1, 4));
    // The cache compiled the pattern once; the helper has its own expression.
    EXPECT_GE(rxl::inspect::entryIndex("l+"_ns, 0), 0);
    rt::Ref<NSError> error;
    // A pattern that does not compile makes the initialiser return null and fill the error.
    EXPECT_FALSE(RXLBlockEnumerationHelper::alloc()->initWithRegexOptionsStringRangeError("l("_ns, 0, m.get(),
                                                                                        NSMakeRange(0, 5), &error));
    EXPECT_TRUE(error);
    // Clears the cache again so that later tests start without this test's entry.
    RegexLibAdditions::clearStringCache();
}

}  // namespace
