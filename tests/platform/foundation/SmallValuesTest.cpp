/*
 * Exercises small Foundation value classes: NSError, NSUUID, the assertion macros, NSIndexPath,
 * NSScanner, NSDate and NSCache. Each test builds values through the public class methods and
 * checks their results and descriptions. Raised exceptions go through raisedReason, which checks
 * the exception's name and hands back its reason. The NSDate test drives the process clock by hand
 * and sets it back to real time at its end, because other tests read the same clock. The NSCache
 * test registers a delegate class that records the description of each object the cache lets go.
 */
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"
#include "Raises.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <set>
#include <string>
#include <vector>

using tn_test::raisedReason;

TEST(NSErrorTest, DescriptionsAndKeys) {
    auto e = NSError::errorWithDomain("FJErrorDomain", -1, "Unable to parse JSON.");
    EXPECT_TRUE(e->domain()->equals("FJErrorDomain"));
    EXPECT_EQ(e->code(), -1);
    EXPECT_EQ(e->localizedDescription()->utf8(), "Unable to parse JSON.");
    EXPECT_TRUE(e->userInfo()->objectForKey("NSLocalizedDescription"_ns));
    auto bare = NSError::errorWithDomain("KeychainUtilsErrorDomain"_ns, -2000);
    // Without user info, the description is a fixed sentence that embeds the domain and code, and
    // it uses the typographic apostrophe U+2019.
    EXPECT_EQ(bare->localizedDescription()->utf8(), "The operation couldn\u2019t be completed. (KeychainUtilsErrorDomain error -2000.)");
    EXPECT_EQ(bare->userInfo()->count(), 0u);
    EXPECT_FALSE(bare->localizedFailureReason());
    auto posix = NSError::errorWithDomain(NSPOSIXErrorDomain, ENOENT);
    // ENOENT in the POSIX domain is described with the system's error text, so only a substring of
    // it is checked.
    EXPECT_NE(posix->localizedDescription()->utf8().find("No such file or directory"), std::string::npos);
    auto wrapped = NSError::errorWithDomain(NSCocoaErrorDomain, 4,
                                            NSDictionary::with({{NSUnderlyingErrorKey, posix}, {NSFilePathErrorKey, "/x"}}).get());
    // underlyingError hands back the very object stored under NSUnderlyingErrorKey, so pointers
    // are compared.
    EXPECT_EQ(wrapped->underlyingError(), posix.get());
    EXPECT_TRUE(e->isEqual(NSError::errorWithDomain("FJErrorDomain", -1, "Unable to parse JSON.").get()));
    EXPECT_FALSE(e->isEqual(bare.get()));
    // The description lists the domain, the code, the quoted localized description and then the
    // user info in braces.
    EXPECT_EQ(e->description(),
              "Error Domain=FJErrorDomain Code=-1 \"Unable to parse JSON.\" UserInfo={NSLocalizedDescription=Unable to parse JSON.}");
}

TEST(NSUUIDTest, RandomVersionFourInUpperCase) {
    std::set<std::string> seen;
    // Fifty random UUIDs are drawn; the set below proves that no two were equal.
    for (int i = 0; i < 50; ++i) {
        std::string s = NSUUID::UUID()->UUIDString()->utf8();
        ASSERT_EQ(s.size(), 36u);
        EXPECT_EQ(s[8], '-');
        // Index 14 is the version digit, which must be 4 for a random UUID.
        EXPECT_EQ(s[14], '4');
        // Index 19 holds the variant nibble, which may only be 8, 9, A or B.
        EXPECT_NE(std::string("89AB").find(s[19]), std::string::npos) << s;
        EXPECT_EQ(s.find_first_of("abcdef"), std::string::npos) << s;
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 50u);
    // Lowercase input is accepted, and it is printed back in uppercase below.
    auto parsed = NSUUID::UUIDWithUUIDString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"_ns);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->UUIDString()->utf8(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_TRUE(parsed->isEqual(NSUUID::UUIDWithUUIDString(parsed->UUIDString().get()).get()));
    // A string without hyphens is rejected, and so is one with a non-hex letter on the next line.
    EXPECT_FALSE(NSUUID::UUIDWithUUIDString("E621E1F8C36C495A93FC0C247A3E6E5F"_ns));
    EXPECT_FALSE(NSUUID::UUIDWithUUIDString("G621E1F8-C36C-495A-93FC-0C247A3E6E5F"_ns));
}

TEST(NSAssertionHandlerTest, ParameterAndGeneralAssertionsRaise) {
    NSObject* block = nil;
    // NSParameterAssert's reason quotes the condition's source text after a fixed prefix.
    EXPECT_EQ(raisedReason(rt::NSInternalInconsistencyException, [&] { NSParameterAssert(block != nil); }),
              "Invalid parameter not satisfying: block != nil");
    int count = 0;
    // NSAssert formats its message as a format string, so %d and %@ take the trailing arguments.
    EXPECT_EQ(raisedReason(rt::NSInternalInconsistencyException, [&] { NSAssert(count > 0, "%d items, %@", count, "none"_ns); }),
              "0 items, none");
    // A condition that holds raises nothing and lets the test end normally.
    NSParameterAssert(count == 0);
}

TEST(NSIndexPathTest, SectionsRowsAndOrder) {
    // The row comes first and the section second, so the path is {1, 3}.
    auto p = NSIndexPath::indexPathForRowInSection(3, 1);
    EXPECT_EQ(p->section(), 1);
    EXPECT_EQ(p->row(), 3);
    EXPECT_EQ(p->length(), 2u);
    // Asking for a position past the length gives NSNotFound, not an exception.
    EXPECT_EQ(p->indexAtPosition(2), static_cast<NSUInteger>(NSNotFound));
    EXPECT_TRUE(p->isEqual(NSIndexPath::with({1, 3}).get()));
    EXPECT_EQ(p->hash(), NSIndexPath::with({1, 3})->hash());
    // Paths compare index by index: 1 is less than 2, so {1, 3} is ascending against {2, 0}.
    EXPECT_EQ(p->compare(NSIndexPath::indexPathForRowInSection(0, 2).get()), NSOrderedAscending);
    // {1} is a prefix of {1, 3}, and the longer path orders after it.
    EXPECT_EQ(p->compare(NSIndexPath::indexPathWithIndex(1).get()), NSOrderedDescending);
    EXPECT_EQ(p->indexPathByAddingIndex(7)->indexAtPosition(2), 7u);
    EXPECT_TRUE(p->indexPathByRemovingLastIndex()->isEqual(NSIndexPath::indexPathWithIndex(1).get()));
    EXPECT_NE(p->description().find("{length = 2, path = 1 - 3}"), std::string::npos);
}

TEST(NSScannerTest, ScansValuesAndSkipsWhiteSpace) {
    // The default scanner skips whitespace before each scan, so the leading spaces and the gaps
    // between values are passed over.
    auto s = NSScanner::scannerWithString("  42 apples, -7; 0x1F 3.5e2 rest"_ns);
    int i = 0;
    EXPECT_TRUE(s->scanInt(&i));
    EXPECT_EQ(i, 42);
    rt::Ref<NSString> word;
    // The scan stops just before the comma, and the leading space has already been skipped, so
    // only "apples" is captured.
    EXPECT_TRUE(s->scanUpToString(","_ns, &word));
    EXPECT_EQ(word->utf8(), "apples");
    EXPECT_TRUE(s->scanString(","_ns, nullptr));
    long long ll = 0;
    EXPECT_TRUE(s->scanLongLong(&ll));
    EXPECT_EQ(ll, -7);
    // At ";" an integer scan fails and leaves the location where it was, so the punctuation set
    // can consume ";" next.
    EXPECT_FALSE(s->scanInt(&i));
    EXPECT_TRUE(s->scanCharactersFromSet(NSCharacterSet::punctuationCharacterSet(), nullptr));
    unsigned hex = 0;
    // scanHexInt accepts the 0x prefix: 0x1F gives 31.
    EXPECT_TRUE(s->scanHexInt(&hex));
    EXPECT_EQ(hex, 0x1Fu);
    double d = 0;
    EXPECT_TRUE(s->scanDouble(&d));
    // The exponent is read as part of the value: 3.5e2 gives 350.
    EXPECT_EQ(d, 350.0);
    // Matching is case-insensitive by default, and the captured string is the source text "rest",
    // not the pattern.
    EXPECT_TRUE(s->scanString("REST"_ns, &word));
    EXPECT_EQ(word->utf8(), "rest");
    EXPECT_TRUE(s->isAtEnd());
    // The string has 32 characters, so location 100 raises NSRangeException; raisedReason still
    // reports a failure if nothing is raised.
    raisedReason(rt::NSRangeException, [&] { s->setScanLocation(100); });
}

TEST(NSScannerTest, SkippingNothingAndCaseSensitivity) {
    auto s = NSScanner::scannerWithString("<b> Text"_ns);
    // With no skip set, whitespace is no longer passed over, and every scan starts exactly at the
    // location.
    s->setCharactersToBeSkipped(nullptr);
    s->setCaseSensitive(true);
    EXPECT_FALSE(s->scanString("<B>"_ns, nullptr));
    EXPECT_TRUE(s->scanString("<b>"_ns, nullptr));
    rt::Ref<NSString> run;
    // This scan fails because the character at the location (index 3) already belongs to the set.
    EXPECT_FALSE(s->scanUpToCharactersFromSet(NSCharacterSet::whitespaceCharacterSet(), &run));
    EXPECT_TRUE(s->scanCharactersFromSet(NSCharacterSet::whitespaceCharacterSet(), &run));
    EXPECT_EQ(run->utf8(), " ");
    // The scanner already stands at "Text", so there is nothing before it to capture; the scan
    // fails and the location stays at 3 + 1 = 4.
    EXPECT_FALSE(s->scanUpToString("Text"_ns, nullptr));
    EXPECT_EQ(s->scanLocation(), 4u);
    auto big = NSScanner::scannerWithString("99999999999 FFFFFFFFF"_ns);
    int i = 0;
    // 99999999999 overflows int and is clamped to INT_MAX, and the scan still counts as a success.
    EXPECT_TRUE(big->scanInt(&i));
    EXPECT_EQ(i, INT_MAX);
    unsigned u = 0;
    // Nine F digits exceed 32 bits, so the value is clamped to UINT_MAX.
    EXPECT_TRUE(big->scanHexInt(&u));
    EXPECT_EQ(u, UINT_MAX);
}

TEST(NSDateTest, FollowsTheProcessClock) {
    // The manual clock pins "now" to 1000 seconds after 1970 until it is advanced or set back to
    // real time.
    rt::Clock::setManual(1000.0);
    auto now = NSDate::date();
    EXPECT_EQ(now->timeIntervalSince1970(), 1000.0);
    EXPECT_EQ(now->timeIntervalSinceReferenceDate(), 1000.0 - NSTimeIntervalSince1970);
    // later is 1000 + 5 = 1005, and it stays fixed while the clock moves.
    auto later = NSDate::dateWithTimeIntervalSinceNow(5);
    EXPECT_EQ(later->timeIntervalSinceDate(now.get()), 5.0);
    rt::Clock::advance(2);
    // Advancing the clock by 2 seconds puts now 2 seconds in the past: 1000 - 1002 = -2.
    EXPECT_EQ(now->timeIntervalSinceNow(), -2.0);
    EXPECT_EQ(NSDate::date()->timeIntervalSince1970(), 1002.0);
    EXPECT_EQ(now->compare(later.get()), NSOrderedAscending);
    EXPECT_EQ(now->earlierDate(later.get()), now.get());
    EXPECT_EQ(now->laterDate(later.get()), later.get());
    EXPECT_TRUE(now->isEqual(NSDate::dateWithTimeIntervalSince1970(1000).get()));
    // Reference-date zero is 2001-01-01 in UTC, printed with a +0000 offset.
    EXPECT_EQ(NSDate::dateWithTimeIntervalSinceReferenceDate(0)->description(), "2001-01-01 00:00:00 +0000");
    // The half second is dropped in the printed form; 946728000 is noon on 2000-01-01 UTC.
    EXPECT_EQ(NSDate::dateWithTimeIntervalSince1970(946728000.5)->description(), "2000-01-01 12:00:00 +0000");
    EXPECT_EQ(NSDate::distantFuture()->compare(later.get()), NSOrderedDescending);
    EXPECT_EQ(NSDate::distantPast()->compare(later.get()), NSOrderedAscending);
    // This sets the clock back to real time, because other tests read the same process clock.
    rt::Clock::setReal();
}

TEST(NSDateTest, ADateNoCalendarHoldsDescribesItselfAsInvalid) {
    // NaN, both infinities and 1e300 seconds fall on no calendar date, so each of them is
    // described as invalid.
    for (double seconds : {double(NAN), double(INFINITY), -double(INFINITY), 1e300})
        EXPECT_EQ(NSDate::dateWithTimeIntervalSince1970(seconds)->description(), "(invalid date)") << seconds;
}

namespace {

// A delegate that records the description of each object the cache tells it is leaving.
class CacheWatcher : public NSObject {
    TN_DECLARE_CLASS(CacheWatcher, NSObject)
public:
    void willEvict(NSCache*, NSObject* object) { evicted.push_back(object->description()); }
    std::vector<std::string> evicted;
};

}  // namespace

// Adopting NSCacheDelegate and binding willEvict to cacheWillEvictObject lets the cache reach the
// method through the runtime.
TN_DEFINE_CLASS(CacheWatcher) {
    b.adopt(NSCacheDelegate::protocol());
    b.method<&CacheWatcher::willEvict>(NSCacheDelegate::cacheWillEvictObject);
}

TEST(NSCacheTest, EvictsOldestAndTellsTheDelegate) {
    auto cache = NSCache::alloc();
    auto watcher = CacheWatcher::alloc();
    cache->setDelegate(watcher.get());
    {
        // The getter's answer is autoreleased, as the platform's is.
        rt::AutoreleasePool pool;
        EXPECT_EQ(cache->delegate(), watcher.get());
    }
    // With a limit of 2 items, the third insertion must push out the oldest entry, "one".
    cache->setCountLimit(2);
    cache->setObjectForKey("one"_ns, "a"_ns);
    cache->setObjectForKey("two"_ns, "b"_ns);
    cache->setObjectForKey("three"_ns, "c"_ns);
    EXPECT_EQ(cache->count(), 2u);
    EXPECT_FALSE(cache->objectForKey("a"_ns));
    EXPECT_TRUE(cache->objectForKey("c"_ns));
    // Setting the existing key "b" replaces "two", and the delegate is told about "two".
    cache->setObjectForKey("two again"_ns, "b"_ns);
    // An explicit removal also goes through the delegate, which adds "three" and completes the
    // expected list.
    cache->removeObjectForKey("c"_ns);
    EXPECT_EQ(watcher->evicted, (std::vector<std::string>{"one", "two", "three"}));
    cache->setTotalCostLimit(10);
    // A cost of 11 exceeds the total limit of 10, so the object is not kept.
    cache->setObjectForKeyCost("heavy"_ns, "h"_ns, 11);
    EXPECT_FALSE(cache->objectForKey("h"_ns));
    cache->removeAllObjects();
    EXPECT_EQ(cache->count(), 0u);
    // The delegate is not retained.
    watcher.reset();
    rt::AutoreleasePool pool;
    EXPECT_FALSE(cache->delegate());
    // An insertion after the delegate is gone still goes through.
    cache->setObjectForKey("x"_ns, "y"_ns);
}
