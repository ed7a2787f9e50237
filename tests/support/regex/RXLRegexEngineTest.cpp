#include "RegexTestSupport.h"

#include <atomic>
#include <future>
#include <thread>

using namespace RegexLibAdditions;
using tn_test::ns;
using tn_test::raisedBy;
namespace inspect = rxl::inspect;

// A mutable string whose hash never changes: an edit in place keeps both hash and length.
class SameHashString : public NSMutableString {
    TN_DECLARE_CLASS(SameHashString, NSMutableString)
public:
    NSUInteger hash() const override { return 7; }
    SameHashString() noexcept = default;
};
TN_DEFINE_CLASS(SameHashString) {}

namespace {

class RXLRegexEngineTest : public tn_test::RegexCacheTest {};
class RXLRegexEngineModeTest : public tn_test::RegexModeTest {};

INSTANTIATE_TEST_SUITE_P(Subjects, RXLRegexEngineModeTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Copied" : "InPlace"; });

// `count` distinct patterns that fall into the same cache set.
std::vector<rt::Ref<NSString>> patternsOfOneSet(size_t count) {
    std::vector<rt::Ref<NSString>> out;
    int set = -1;
    for (int i = 0; out.size() < count; ++i) {
        auto p = ns("p" + std::to_string(i) + "q");
        const int s = inspect::setOf(p.get(), 0);
        if (set < 0) set = s;
        if (s == set) out.push_back(p);
    }
    return out;
}

TEST_F(RXLRegexEngineTest, EvictsTheLeastRecentWayOfTheSet) {
    auto p = patternsOfOneSet(6);
    auto subject = ns("p1q");
    for (int i = 0; i < 4; ++i) isMatchedByRegex(subject.get(), p[i].get());
    int index[4];
    for (int i = 0; i < 4; ++i) index[i] = inspect::entryIndex(p[i].get(), 0);
    // Four ways of one set, one pattern each.
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(index[i], 0);
        EXPECT_EQ(index[i] / 4, index[0] / 4);
        for (int j = 0; j < i; ++j) EXPECT_NE(index[i], index[j]);
    }

    // The fifth replaces the first, the least recent.
    isMatchedByRegex(subject.get(), p[4].get());
    EXPECT_EQ(inspect::entryIndex(p[0].get(), 0), -1);
    EXPECT_EQ(inspect::entryIndex(p[4].get(), 0), index[0]);

    // Using the second again makes the third the least recent; an equal pattern object hits.
    isMatchedByRegex(subject.get(), ns(p[1]->utf8()).get());
    isMatchedByRegex(subject.get(), p[5].get());
    EXPECT_EQ(inspect::entryIndex(p[1].get(), 0), index[1]);
    EXPECT_EQ(inspect::entryIndex(p[2].get(), 0), -1);
    EXPECT_EQ(inspect::entryIndex(p[5].get(), 0), index[2]);
    EXPECT_EQ(inspect::compiledEntries(), 4);

    // The same pattern with other options is another entry.
    isMatchedByRegexOptionsInRangeError(subject.get(), p[3].get(), RXLCaseless, RXLWholeStringRange, nullptr);
    EXPECT_GE(inspect::entryIndex(p[3].get(), RXLCaseless), 0);
    EXPECT_EQ(inspect::compiledEntries(), 5);
}

TEST_P(RXLRegexEngineModeTest, AStringEditedInPlaceIsMatchedAgainstItsNewText) {
    auto s = SameHashString::alloc();
    s->setString("cat"_ns);
    EXPECT_EQ(rangeOfRegex(s.get(), "a"_ns), NSMakeRange(1, 1));
    s->setString("cta"_ns);
    ASSERT_EQ(s->hash(), 7u);
    EXPECT_EQ(rangeOfRegex(s.get(), "a"_ns), NSMakeRange(2, 1));
    EXPECT_EQ(tn_test::texts(componentsSeparatedByRegex(s.get(), "t"_ns).get()),
              (std::vector<std::string>{"c", "a"}));

    // A longer edit too, through every kind of operation.
    s->appendString("aa"_ns);
    EXPECT_EQ(componentsMatchedByRegex(s.get(), "a"_ns)->count(), 3u);
    EXPECT_EQ(replaceOccurrencesOfRegexWithString(s.get(), "a"_ns, "o"_ns), 3);
    EXPECT_EQ(s->utf8(), "ctooo");
    EXPECT_TRUE(isMatchedByRegex(s.get(), "^ctooo$"_ns));
}

TEST_P(RXLRegexEngineModeTest, EntriesStayBoundUntilTheSubjectIsFlushed) {
    auto s = ns("abc abc");
    EXPECT_TRUE(isMatchedByRegex(s.get(), "b"_ns));
    EXPECT_TRUE(inspect::isBound(s.get()));
    // Flushing an equal string of another object forgets this one too.
    flushCachedRegexData(ns("abc abc").get());
    EXPECT_FALSE(inspect::isBound(s.get()));
    EXPECT_EQ(inspect::buffersHolding(s.get()), 0);
    EXPECT_EQ(inspect::compiledEntries(), 1);
    EXPECT_TRUE(isMatchedByRegex(s.get(), "c$"_ns));

    // An in-place replacement forgets the subject it is about to change.
    auto m = NSMutableString::with("abc");
    EXPECT_TRUE(isMatchedByRegex(m.get(), "b"_ns));
    EXPECT_EQ(replaceOccurrencesOfRegexWithString(m.get(), "b"_ns, "x"_ns), 1);
    EXPECT_FALSE(inspect::isBound(m.get()));
    EXPECT_EQ(inspect::buffersHolding(m.get()), 0);

    clearStringCache();
    EXPECT_EQ(inspect::compiledEntries(), 0);
    EXPECT_FALSE(inspect::isBound(s.get()));
}

TEST_F(RXLRegexEngineTest, CopiesComeFromFourShortAndFourSizedBuffers) {
    inspect::setCopiesSubjects(true);
    std::vector<rt::Ref<NSString>> shortOnes;
    for (int i = 0; i < 5; ++i) shortOnes.push_back(ns("subject " + std::to_string(i)));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(isMatchedByRegex(shortOnes[i].get(), "\\d"_ns));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(inspect::buffersHolding(shortOnes[i].get()), 1);
    // A fifth short subject takes the least recent copy.
    EXPECT_TRUE(isMatchedByRegex(shortOnes[4].get(), "\\d"_ns));
    EXPECT_EQ(inspect::buffersHolding(shortOnes[0].get()), 0);
    EXPECT_EQ(inspect::buffersHolding(shortOnes[4].get()), 1);

    // 2048 units and more go to the sized group and leave the short ones alone.
    auto longOne = ns(std::string(3000, 'a') + "b");
    EXPECT_EQ(rangeOfRegex(longOne.get(), "b"_ns), NSMakeRange(3000, 1));
    EXPECT_EQ(inspect::buffersHolding(longOne.get()), 1);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(inspect::buffersHolding(shortOnes[i].get()), 1);
    // Another pattern over the same subject shares its copy.
    EXPECT_EQ(componentsMatchedByRegex(longOne.get(), "a{1000}"_ns)->count(), 3u);
    EXPECT_EQ(inspect::buffersHolding(longOne.get()), 1);

    inspect::setCopiesSubjects(false);
    clearStringCache();
    EXPECT_EQ(inspect::buffersHolding(longOne.get()), 0);
}

TEST_F(RXLRegexEngineTest, TheLockIsFreeAfterAnException) {
    auto s = ns("abc");
    EXPECT_TRUE(raisedBy([&] { isMatchedByRegexInRange(s.get(), "b"_ns, NSMakeRange(2, 2)); }).raised);
    EXPECT_TRUE(raisedBy([&] { rangeOfRegexCapture(s.get(), "b"_ns, 1); }).raised);
    EXPECT_TRUE(raisedBy([&] { stringByReplacingOccurrencesOfRegexWithString(s.get(), "b"_ns, "$1"_ns); }).raised);
    ASSERT_TRUE(inspect::lock().try_lock());
    inspect::lock().unlock();
    EXPECT_TRUE(isMatchedByRegex(s.get(), "b"_ns));
}

TEST_F(RXLRegexEngineTest, ThreadsShareTheCache) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    auto pattern = ns("(\\d+)-(\\d+)");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const std::string a = std::to_string(t * 1000 + i);
                auto s = ns("x " + a + "-" + std::to_string(i) + " y");
                auto first = stringByMatchingCapture(s.get(), pattern.get(), 1);
                auto pieces = componentsSeparatedByRegex(s.get(), "-"_ns);
                if (!first || first->utf8() != a || pieces->count() != 2) ++wrong;
                // Each thread also churns patterns of its own.
                if (!isMatchedByRegex(s.get(), ns("^x " + a).get())) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
