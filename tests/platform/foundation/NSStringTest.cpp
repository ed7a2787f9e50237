#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"
#include "Raises.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

using tn_test::raisedReason;

namespace {

std::vector<std::string> strings(const NSArray* a) {
    std::vector<std::string> out;
    for (NSObject* o : *a) out.push_back(rt::as<NSString>(o)->utf8());
    return out;
}

}  // namespace

TEST(NSStringTest, LengthsAreUTF16Units) {
    EXPECT_EQ(NSString::with("ё")->length(), 1u);
    EXPECT_EQ(NSString::with("😀")->length(), 2u);
    EXPECT_EQ(NSString::with("a😀ё")->length(), 4u);
    auto emoji = NSString::with("😀");
    EXPECT_EQ(emoji->characterAtIndex(0), 0xD83D);
    EXPECT_EQ(emoji->characterAtIndex(1), 0xDE00);
    EXPECT_EQ(emoji->utf8(), "😀");
    EXPECT_EQ(NSString::with("")->length(), 0u);
}

TEST(NSStringTest, LoneSurrogatesAreKeptAndReplacedOnlyAtTheEdge) {
    const unichar units[] = {0xD800, u'a', 0xDC00};
    auto s = NSString::stringWithCharacters(units, 3);
    ASSERT_EQ(s->length(), 3u);
    EXPECT_EQ(s->characterAtIndex(0), 0xD800);
    EXPECT_EQ(s->characterAtIndex(2), 0xDC00);
    // Through substrings, mutable copies, formats and UTF-16 bytes the units survive.
    EXPECT_EQ(s->substringFromIndex(2)->characterAtIndex(0), 0xDC00);
    auto m = s->mutableStringCopy();
    m->appendString("b"_ns);
    EXPECT_EQ(m->view(), std::u16string_view(u"\xD800" u"a\xDC00" u"b", 4));
    EXPECT_TRUE(NSString::stringWithFormat("%@", s)->isEqualToString(s.get()));
    auto bytes = s->dataUsingEncoding(NSUTF16LittleEndianStringEncoding);
    ASSERT_TRUE(bytes);
    auto back = NSString::stringWithData(bytes.get(), NSUTF16LittleEndianStringEncoding);
    EXPECT_TRUE(back->isEqualToString(s.get()));
    // UTF-8 cannot hold them: the typed edge writes U+FFFD, a strict conversion refuses.
    EXPECT_EQ(s->utf8(), "\xEF\xBF\xBD" "a" "\xEF\xBF\xBD");
    EXPECT_FALSE(s->dataUsingEncoding(NSUTF8StringEncoding));
    EXPECT_FALSE(s->canBeConvertedToEncoding(NSUTF8StringEncoding));
    EXPECT_EQ(s->dataUsingEncoding(NSUTF8StringEncoding, true)->view(), "?a?");
    // A pair split by a search stays two units.
    auto pair = NSString::with("x😀");
    EXPECT_EQ(pair->substringWithRange(NSMakeRange(1, 1))->characterAtIndex(0), 0xD83D);
}

TEST(NSStringTest, IllFormedUTF8) {
    EXPECT_FALSE(NSString::stringWithUTF8String("a\xC3"));
    EXPECT_FALSE(NSString::stringWithUTF8String(nullptr));
    EXPECT_EQ(NSString::with("a\xC3")->utf8(), "a\xEF\xBF\xBD");
    EXPECT_FALSE(NSString::stringWithBytes("\xED\xA0\x80", 3, NSUTF8StringEncoding));
    EXPECT_TRUE(NSString::stringWithBytes("\xD1\x91", 2, NSUTF8StringEncoding)->equals("ё"));
    EXPECT_FALSE(NSString::stringWithBytes("\xD1", 1, NSASCIIStringEncoding));
    EXPECT_TRUE(NSString::stringWithBytes("\xE9", 1, NSISOLatin1StringEncoding)->equals("é"));
}

TEST(NSStringTest, CyrillicCaseMappingAndComparison) {
    auto s = NSString::with("Ёлка и Щука");
    EXPECT_EQ(s->uppercaseString()->utf8(), "ЁЛКА И ЩУКА");
    EXPECT_EQ(s->lowercaseString()->utf8(), "ёлка и щука");
    EXPECT_EQ(NSString::with("ёлка щука")->capitalizedString()->utf8(), "Ёлка Щука");
    EXPECT_EQ(NSString::with("ёлка")->caseInsensitiveCompare("ЁЛКА"_ns), NSOrderedSame);
    EXPECT_EQ(NSString::with("ёлка")->compare("ЁЛКА"_ns), NSOrderedDescending);
    EXPECT_EQ(NSString::with("абв")->compare("абг"_ns), NSOrderedAscending);
    EXPECT_EQ(NSString::with("Ягода")->caseInsensitiveCompare("арбуз"_ns), NSOrderedDescending);
    NSRange r = s->rangeOfString("ЩУК"_ns, NSCaseInsensitiveSearch);
    EXPECT_EQ(r, NSMakeRange(7, 3));
    EXPECT_EQ(NSString::with("Straße")->uppercaseString()->utf8(), "STRASSE");
}

TEST(NSStringTest, ComparisonOptions) {
    EXPECT_EQ(NSString::with("file10")->compare("file9"_ns), NSOrderedAscending);
    EXPECT_EQ(NSString::with("file10")->compare("file9"_ns, NSNumericSearch), NSOrderedDescending);
    EXPECT_EQ(NSString::with("file010")->compare("file10"_ns, NSNumericSearch), NSOrderedSame);
    // Composed and decomposed forms are equal unless the comparison is literal.
    auto composed = NSString::with("\xC3\xA9");
    auto decomposed = NSString::with("e\xCC\x81");
    EXPECT_EQ(composed->compare(decomposed.get()), NSOrderedSame);
    EXPECT_NE(composed->compare(decomposed.get(), NSLiteralSearch), NSOrderedSame);
    EXPECT_FALSE(composed->isEqualToString(decomposed.get()));
    EXPECT_EQ(NSString::with("b")->compare(nullptr), NSOrderedDescending);
}

TEST(NSStringTest, EqualityAndHashAgreeAcrossMutability) {
    auto a = NSString::with("ключ");
    auto m = NSMutableString::with("клю");
    m->appendUTF8("ч");
    EXPECT_TRUE(a->isEqual(m.get()));
    EXPECT_TRUE(m->isEqual(a.get()));
    EXPECT_EQ(a->hash(), m->hash());
    m->appendUTF8("!");
    EXPECT_FALSE(a->isEqual(m.get()));
    EXPECT_NE(a->hash(), m->hash());
    EXPECT_TRUE(a->equals("ключ"));
    EXPECT_FALSE(a->equals("клю"));
}

TEST(NSStringTest, CopyIdentityRules) {
    auto s = NSString::with("value");
    EXPECT_EQ(s->copy().get(), s.get());
    auto mc = s->mutableCopy();
    EXPECT_NE(mc.get(), s.get());
    EXPECT_TRUE(mc->isMemberOfClass(NSMutableString::staticClass()));
    auto m = NSMutableString::with("edit");
    auto frozen = m->copy();
    EXPECT_NE(frozen.get(), m.get());
    EXPECT_TRUE(frozen->isMemberOfClass(NSString::staticClass()));
    m->appendUTF8("ed");
    EXPECT_TRUE(rt::as<NSString>(frozen)->equals("edit"));
    EXPECT_EQ(rt::as<NSString>(frozen)->copy().get(), frozen.get());
}

TEST(NSStringTest, MutationCountMovesWithEveryEdit) {
    auto m = NSMutableString::string();
    EXPECT_EQ(NSString::with("x")->mutationCount(), 0u);
    uint64_t last = m->mutationCount();
    auto step = [&] {
        EXPECT_NE(m->mutationCount(), last);
        last = m->mutationCount();
    };
    m->appendUTF8("abc");
    step();
    m->insertStringAtIndex("-"_ns, 1);
    step();
    m->deleteCharactersInRange(NSMakeRange(0, 1));
    step();
    m->replaceCharactersInRangeWithString(NSMakeRange(0, 1), "zz"_ns);
    step();
    m->setString("q"_ns);
    step();
    EXPECT_EQ(m->utf8(), "q");
    // The units are reachable in place.
    EXPECT_EQ(m->characters()[0], u'q');
}

TEST(NSStringTest, UnitsWrittenInPlaceBehaveAsAnyString) {
    const std::u16string text = u"Ночь \U0001F3B5 night";
    auto s = NSString::withUnitsWrittenBy(text.size(), [&](unichar* units) { text.copy(units, text.size()); });
    auto plain = NSString::withUTF16(text);
    EXPECT_TRUE(s->isMemberOfClass(NSString::staticClass()));
    EXPECT_EQ(s->length(), text.size());
    EXPECT_EQ(s->view(), text);
    EXPECT_EQ(std::u16string_view(s->characters(), s->length()), text);
    EXPECT_TRUE(s->isEqual(plain.get()) && plain->isEqual(s.get()));
    EXPECT_EQ(s->hash(), plain->hash());
    EXPECT_EQ(s->utf8(), plain->utf8());
    EXPECT_EQ(s->mutationCount(), 0u);
    EXPECT_EQ(s->copy().get(), s.get());
    EXPECT_EQ(s->substringFromIndex(0).get(), s.get());
    EXPECT_EQ(s->substringWithRange(NSMakeRange(0, 4))->utf8(), "Ночь");
    EXPECT_EQ(s->characterAtIndex(5), u'\xD83C');
    EXPECT_FALSE(raisedReason(rt::NSRangeException, [&] { s->characterAtIndex(text.size()); }).empty());

    // An edited copy leaves the original as it was.
    auto m = s->mutableStringCopy();
    m->appendUTF8("!");
    EXPECT_EQ(m->length(), text.size() + 1);
    EXPECT_EQ(s->view(), text);

    bool called = false;
    auto none = NSString::withUnitsWrittenBy(0, [&](unichar*) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(none.get(), NSString::empty());
}

TEST(NSStringTest, LiteralConstantsAreSharedAndImmortal) {
    NSString* a = "shared"_ns;
    NSString* b = "shared"_ns;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->retainCount(), UINT64_MAX);
    static rt::StringConstant key("NSSomeKey");
    EXPECT_EQ(key.get(), key.get());
    EXPECT_TRUE(key->equals("NSSomeKey"));
}

TEST(NSStringTest, RangeExceptionMessages) {
    auto s = NSString::with("abc");
    EXPECT_EQ(raisedReason(rt::NSRangeException, [&] { s->substringWithRange(NSMakeRange(2, 5)); }),
              "-[NSString substringWithRange:]: Range {2, 5} out of bounds; string length 3");
    EXPECT_EQ(raisedReason(rt::NSRangeException, [&] { s->substringFromIndex(4); }),
              "-[NSString substringFromIndex:]: Index 4 out of bounds; string length 3");
    EXPECT_EQ(raisedReason(rt::NSRangeException, [&] { s->characterAtIndex(3); }),
              "-[NSString characterAtIndex:]: Range or index out of bounds");
    auto m = NSMutableString::with("ab");
    EXPECT_EQ(raisedReason(rt::NSRangeException, [&] { m->deleteCharactersInRange(NSMakeRange(1, 2)); }),
              "-[NSMutableString deleteCharactersInRange:]: Range or index out of bounds");
    EXPECT_EQ(raisedReason(rt::NSInvalidArgumentException, [&] { s->stringByAppendingString(nullptr); }),
              "*** -[NSString stringByAppendingString:]: nil argument");
    EXPECT_EQ(s->substringToIndex(3)->utf8(), "abc");
    EXPECT_EQ(s->substringWithRange(NSMakeRange(3, 0))->utf8(), "");
}

TEST(NSStringTest, Searching) {
    auto s = NSString::with("one two one two");
    const auto none = NSMakeRange(static_cast<NSUInteger>(NSNotFound), 0);
    EXPECT_EQ(s->rangeOfString("two"_ns), NSMakeRange(4, 3));
    EXPECT_EQ(s->rangeOfString("two"_ns, NSBackwardsSearch), NSMakeRange(12, 3));
    EXPECT_EQ(s->rangeOfString("two"_ns, NSAnchoredSearch), none);
    EXPECT_EQ(s->rangeOfString("ONE"_ns, NSAnchoredSearch | NSCaseInsensitiveSearch), NSMakeRange(0, 3));
    EXPECT_EQ(s->rangeOfString("two"_ns, NSAnchoredSearch | NSBackwardsSearch), NSMakeRange(12, 3));
    EXPECT_EQ(s->rangeOfString("one"_ns, 0, NSMakeRange(1, 14)), NSMakeRange(8, 3));
    EXPECT_EQ(s->rangeOfString(""_ns), none);
    EXPECT_EQ(s->rangeOfString("three"_ns), none);
    EXPECT_TRUE(s->hasPrefix("one"_ns));
    EXPECT_TRUE(s->hasSuffix("two"_ns));
    EXPECT_FALSE(s->hasPrefix(""_ns));
    EXPECT_TRUE(s->containsString(" one "_ns));
    auto digits = NSCharacterSet::decimalDigitCharacterSet();
    auto text = NSString::with("ab12c3");
    EXPECT_EQ(text->rangeOfCharacterFromSet(digits), NSMakeRange(2, 1));
    EXPECT_EQ(text->rangeOfCharacterFromSet(digits, NSBackwardsSearch), NSMakeRange(5, 1));
    EXPECT_EQ(text->rangeOfCharacterFromSet(digits, NSAnchoredSearch), none);
}

TEST(NSStringTest, DiacriticInsensitiveSearchMatchesLettersWhateverTheirMarks) {
    const auto none = NSMakeRange(static_cast<NSUInteger>(NSNotFound), 0);
    const NSStringCompareOptions cd = NSCaseInsensitiveSearch | NSDiacriticInsensitiveSearch;
    struct Case {
        const char* hay;
        const char* needle;
        NSStringCompareOptions options;
        NSRange found;
    };
    const Case cases[] = {
        {"Елка", "ёлка", cd, {0, 4}},
        {"Ёлка зимой", "елка", cd, {0, 4}},
        {"Ёлка зимой", "елка", NSDiacriticInsensitiveSearch, none},
        {"Ёлка зимой", "Елка", NSDiacriticInsensitiveSearch, {0, 4}},
        {"Ёлка", "елка", NSCaseInsensitiveSearch, none},
        {"naïve café", "CAFE", cd, {6, 4}},
        // A letter written with a separate mark: the mark belongs to the match.
        {"cafe\u0301 noir", "café", cd, {0, 5}},
        {"Мой ёж и йод", "ЕЖ И ИОД", cd, {4, 8}},
        {"ёлка ёлка", "елка", cd | NSBackwardsSearch, {5, 4}},
        {"😀ёж", "еж", cd, {2, 2}},
        {"ёж", "жук", cd, none},
    };
    for (const Case& c : cases) {
        auto hay = NSString::with(c.hay);
        EXPECT_EQ(hay->rangeOfString(NSString::with(c.needle).get(), c.options), c.found) << c.hay << " / " << c.needle;
    }
}

TEST(NSStringTest, SplittingTrimmingReplacing) {
    EXPECT_EQ(strings(NSString::with(",a,,b,")->componentsSeparatedByString(","_ns).get()),
              (std::vector<std::string>{"", "a", "", "b", ""}));
    EXPECT_EQ(strings(NSString::with("")->componentsSeparatedByString(","_ns).get()), (std::vector<std::string>{""}));
    EXPECT_EQ(strings(NSString::with("a=1&b=2")->componentsSeparatedByCharactersInSet(
                  NSCharacterSet::characterSetWithCharactersInString("=&").get()).get()),
              (std::vector<std::string>{"a", "1", "b", "2"}));
    auto ws = NSCharacterSet::whitespaceAndNewlineCharacterSet();
    EXPECT_EQ(NSString::with(" \t\n ёж \u2028")->stringByTrimmingCharactersInSet(ws)->utf8(), "ёж");
    EXPECT_EQ(NSString::with("   ")->stringByTrimmingCharactersInSet(ws)->utf8(), "");
    EXPECT_EQ(NSString::with("aXbxc")->stringByReplacingOccurrencesOfString("x"_ns, "-"_ns)->utf8(), "aXb-c");
    EXPECT_EQ(NSString::with("aXbxc")->stringByReplacingOccurrencesOfString("x"_ns, "-"_ns, NSCaseInsensitiveSearch)->utf8(),
              "a-b-c");
    EXPECT_EQ(NSString::with("aaaa")->stringByReplacingOccurrencesOfString("aa"_ns, "b"_ns)->utf8(), "bb");
    EXPECT_EQ(NSString::with("abc")->stringByReplacingCharactersInRange(NSMakeRange(1, 1), "ЖЖ"_ns)->utf8(), "aЖЖc");
    auto m = NSMutableString::with("a.b.c");
    EXPECT_EQ(m->replaceOccurrencesOfString("."_ns, "::"_ns, NSBackwardsSearch, NSMakeRange(0, m->length())), 2u);
    EXPECT_EQ(m->utf8(), "a::b::c");
}

TEST(NSStringTest, NumericValues) {
    struct Case {
        const char* text;
        int i;
        long long ll;
        double d;
        bool b;
    };
    const Case cases[] = {
        {"42", 42, 42, 42.0, true},
        {"  -17abc", -17, -17, -17.0, true},
        {"+3.75e2x", 3, 3, 375.0, true},
        {"abc", 0, 0, 0.0, false},
        {"", 0, 0, 0.0, false},
        {"99999999999", INT_MAX, 99999999999LL, 99999999999.0, true},
        {"-99999999999999999999", INT_MIN, LLONG_MIN, -1e20, true},
        {"-0.0", 0, 0, 0.0, false},
        {"0.5", 0, 0, 0.5, false},
        {"YES", 0, 0, 0.0, true},
        {" true", 0, 0, 0.0, true},
        {"007", 7, 7, 7.0, true},
        {"1e", 1, 1, 1.0, true},
    };
    for (const Case& c : cases) {
        auto s = NSString::with(c.text);
        EXPECT_EQ(s->intValue(), c.i) << c.text;
        EXPECT_EQ(s->longLongValue(), c.ll) << c.text;
        EXPECT_DOUBLE_EQ(s->doubleValue(), c.d) << c.text;
        EXPECT_EQ(s->boolValue(), c.b) << c.text;
    }
    EXPECT_TRUE(std::isinf(NSString::with("1e999")->doubleValue()));
}

TEST(NSStringTest, PercentEscapes) {
    auto s = NSString::with("a b&c/ё%#");
    EXPECT_EQ(s->stringByAddingPercentEscapesUsingEncoding(NSUTF8StringEncoding)->utf8(), "a%20b&c/%D1%91%25#");
    // The query-value form escapes the URL's reserved characters too.
    auto value = s->stringByAddingPercentEscapes(nullptr, "!*'();:@&=+$,/?%#[]"_ns, NSUTF8StringEncoding);
    EXPECT_EQ(value->utf8(), "a%20b%26c%2F%D1%91%25%23");
    EXPECT_EQ(NSString::with("-._~")->stringByAddingPercentEscapes(nullptr, "!*'();:@&=+$,/?%#[]"_ns, NSUTF8StringEncoding)->utf8(),
              "-._~");
    EXPECT_EQ(NSString::with("%D1%91%20x")->stringByReplacingPercentEscapesUsingEncoding(NSUTF8StringEncoding)->utf8(), "ё x");
    EXPECT_FALSE(NSString::with("%G1")->stringByReplacingPercentEscapesUsingEncoding(NSUTF8StringEncoding));
    EXPECT_FALSE(NSString::with("%D1")->stringByReplacingPercentEscapesUsingEncoding(NSUTF8StringEncoding));
}

TEST(NSStringTest, PathOperations) {
    struct Case {
        const char* path;
        const char* last;
        const char* extension;
        const char* withoutExtension;
        const char* withoutLast;
    };
    const Case cases[] = {
        {"/tmp/scratch.tiff", "scratch.tiff", "tiff", "/tmp/scratch", "/tmp"},
        {"/tmp/lock/", "lock", "", "/tmp/lock", "/tmp"},
        {"/tmp/", "tmp", "", "/tmp", "/"},
        {"/", "/", "", "/", "/"},
        {"scratch.tar.gz", "scratch.tar.gz", "gz", "scratch.tar", ""},
        {"Songs/123.MP3", "123.MP3", "MP3", "Songs/123", "Songs"},
        {".hidden", ".hidden", "", ".hidden", ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        auto p = NSString::with(c.path);
        EXPECT_EQ(p->lastPathComponent()->utf8(), c.last) << c.path;
        EXPECT_EQ(p->pathExtension()->utf8(), c.extension) << c.path;
        EXPECT_EQ(p->stringByDeletingPathExtension()->utf8(), c.withoutExtension) << c.path;
        EXPECT_EQ(p->stringByDeletingLastPathComponent()->utf8(), c.withoutLast) << c.path;
    }
    EXPECT_EQ(NSString::with("/tmp")->stringByAppendingPathComponent("a.mp3"_ns)->utf8(), "/tmp/a.mp3");
    EXPECT_EQ(NSString::with("/tmp/")->stringByAppendingPathComponent("a"_ns)->utf8(), "/tmp/a");
    EXPECT_EQ(NSString::with("")->stringByAppendingPathComponent("a"_ns)->utf8(), "a");
    EXPECT_EQ(NSString::with("123")->stringByAppendingPathExtension("mp3"_ns)->utf8(), "123.mp3");
    EXPECT_EQ(NSString::with("/a/Documents/../iTunesMetadata.plist")->stringByStandardizingPath()->utf8(),
              "/a/iTunesMetadata.plist");
    EXPECT_EQ(NSString::with("/a//./b/")->stringByStandardizingPath()->utf8(), "/a/b");
    EXPECT_EQ(strings(NSString::with("/tmp/scratch/")->pathComponents().get()),
              (std::vector<std::string>{"/", "tmp", "scratch", "/"}));
    EXPECT_EQ(strings(NSString::with("tmp//x")->pathComponents().get()), (std::vector<std::string>{"tmp", "x"}));
}

TEST(NSStringTest, EncodingsRoundTrip) {
    auto s = NSString::with("Ёж 😀");
    for (NSStringEncoding e : {NSUTF8StringEncoding, NSUTF16StringEncoding, NSUTF16BigEndianStringEncoding,
                               NSUTF16LittleEndianStringEncoding, NSUTF32StringEncoding, NSUTF32BigEndianStringEncoding,
                               NSUTF32LittleEndianStringEncoding}) {
        auto d = s->dataUsingEncoding(e);
        ASSERT_TRUE(d) << e;
        auto back = NSString::stringWithData(d.get(), e);
        ASSERT_TRUE(back) << e;
        EXPECT_TRUE(back->isEqualToString(s.get())) << e;
    }
    EXPECT_EQ(s->lengthOfBytesUsingEncoding(NSUTF8StringEncoding), 9u);
    EXPECT_FALSE(s->dataUsingEncoding(NSASCIIStringEncoding));
    EXPECT_EQ(s->dataUsingEncoding(NSASCIIStringEncoding, true)->view(), "?? ?");
}

TEST(NSStringTest, RuntimeMethodsAnswerForStrings) {
    auto s = NSString::with("12");
    EXPECT_EQ(rt::send(s.get(), rt::Sel<NSUInteger()>("length")), 2u);
    EXPECT_EQ(rt::send(s.get(), rt::Sel<int()>("intValue")), 12);
    EXPECT_EQ(rt::send(s.get(), rt::Sel<NSComparisonResult(NSObject*)>("compare:"), "13"_ns), NSOrderedAscending);
    rt::AutoreleasePool pool;
    EXPECT_STREQ(rt::send(s.get(), rt::Sel<const char*()>("UTF8String")), "12");
    EXPECT_EQ(rt::send(s.get(), rt::Sel<NSString*()>("description")), s.get());
}
