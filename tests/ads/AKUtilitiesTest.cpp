/*
 * Tests the ad SDK's small helpers: the JSON and publisher-log functions in AKMacros, the table
 * that ties a public object to its private one, the URL stash's canonical forms, and the network
 * checker's type codes. The log checker and the stash are process-wide. The log test therefore
 * clears its checker at the end, and the stash count check relies on no earlier test having added
 * a URL.
 */
#include "ads/net/AKAdURLStash.h"
#include "ads/util/AKMacros.h"
#include "ads/util/AKNetworkChecker.h"
#include "ads/util/AKPrivateUtilities.h"

#include "ads/AdsTesting.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/Log.h"
#include "platform/network/NetworkFixtures.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using tn_test::renderAdValue;

namespace {

// Collects each message AKMacros sends it, in arrival order, so a test can compare them with what
// was passed to pubLog.
class LogChecker : public NSObject {
    TN_DECLARE_CLASS(LogChecker, NSObject)
public:
    std::vector<std::string> messages;
    void message(NSString* text) { messages.push_back(text->utf8()); }
};

TN_DEFINE_CLASS(LogChecker) { b.method<&LogChecker::message>(AKMacros::messageSel); }

// Writing gives a falsy result for null input and the empty text for a value JSON cannot hold,
// such as infinity. Reading accepts only the top-level kind asked for, and truncated text or null
// gives a falsy result.
TEST(AKMacrosTest, JsonInAndOut) {
    EXPECT_FALSE(AKMacros::jsonifyDictionary(nullptr));
    EXPECT_EQ(AKMacros::jsonifyDictionary(NSDictionary::with({{"a", NSArray::with({1, "x"})}}).get())->utf8(),
              R"({"a":[1,"x"]})");
    EXPECT_EQ(AKMacros::jsonifyArray(NSArray::with({std::numeric_limits<double>::infinity()}).get())->utf8(), "")
        << "a value that cannot be written gives the empty text";
    EXPECT_EQ(renderAdValue(AKMacros::readJsonIntoDictionary(NSString::with(R"({"a":1})").get()).get()), "{\"a\":1m}");
    EXPECT_FALSE(AKMacros::readJsonIntoDictionary(NSString::with("[1]").get()));
    EXPECT_FALSE(AKMacros::readJsonIntoDictionary(NSString::with("{").get()));
    EXPECT_FALSE(AKMacros::readJsonIntoDictionary(nullptr));
    EXPECT_EQ(renderAdValue(AKMacros::readJsonIntoArray(NSString::with("[true]").get()).get()), "[true]");
    EXPECT_FALSE(AKMacros::readJsonIntoArray(NSString::with(R"({"a":1})").get()));
}

TEST(AKMacrosTest, PublisherLogGoesToTheCheckerAndTheLog) {
    tn::LogCapture log;
    rt::Ref<LogChecker> checker = LogChecker::alloc();
    AKMacros::setLogChecker(checker.get());
    AKMacros::pubLog("Must specify extras for registerAdNetworkExtras:."_ns);
    EXPECT_EQ(checker->messages, (std::vector<std::string>{"Must specify extras for registerAdNetworkExtras:."}));
    EXPECT_NE(log.text().find("<AdKit> Must specify extras for registerAdNetworkExtras:."), std::string::npos);
    checker = nullptr;  // not retained by the log
    // The checker is freed by now, yet the log still gets this message.
    AKMacros::pubLog("after"_ns);
    EXPECT_NE(log.text().find("<AdKit> after"), std::string::npos);
    // Clears the process-wide checker so no later test reaches it.
    AKMacros::setLogChecker(nullptr);
}

// The table holds its own reference to the private object. Removal hands that reference to the
// autorelease pool, so the object lasts until the inner pool scope ends.
TEST(AKPrivateUtilitiesTest, JoinsPublicObjectsToTheirPrivateOnes) {
    rt::Ref<NSObject> publicObject = NSObject::alloc();
    rt::Weak<NSObject> privateGone;
    {
        rt::AutoreleasePool pool;
        rt::Ref<NSObject> privateObject = NSObject::alloc();
        privateGone = privateObject;
        AKPrivateUtilities::setPrivateObjectForKey(privateObject.get(), publicObject.get());
        privateObject = nullptr;
        EXPECT_TRUE(privateGone.lock()) << "the table holds the private object";
        EXPECT_EQ(AKPrivateUtilities::privateObjectForKey(publicObject.get()), privateGone.lock().get());
        AKPrivateUtilities::removePrivateObjectForKey(publicObject.get());
        EXPECT_FALSE(AKPrivateUtilities::privateObjectForKey(publicObject.get()));
        EXPECT_TRUE(privateGone.lock()) << "a removed private object lasts until the pool drains";
    }
    EXPECT_FALSE(privateGone.lock());
    EXPECT_FALSE(AKPrivateUtilities::privateObjectForKey(nullptr));
}

TEST(AKAdURLStashTest, CanonicalFormsAndWeakViews) {
    auto canonical = [](const char* u) {
        return AKAdURLStash::canonicalURLForURL(NSURL::URLWithString(u).get())->absoluteString()->utf8();
    };
    EXPECT_EQ(canonical("http://ad.test/page/#frag"), "http://ad.test:80/page");
    EXPECT_EQ(canonical("http://ad.test:80/page"), "http://ad.test:80/page");
    EXPECT_EQ(canonical("http://ad.test:8080/page/#x"), "http://ad.test:8080/page/#x");
    EXPECT_EQ(canonical("http://ad.test/?back=ad.test"), "http://ad.test:80/?back=ad.test:80");

    rt::Ref<NSObject> view = NSObject::alloc();
    AKAdURLStash::addForView(NSURL::URLWithString("http://ad.test/page/#top").get(), view.get());
    EXPECT_EQ(AKAdURLStash::viewForURL(NSURL::URLWithString("http://ad.test:80/page").get()), view);
    // Exactly one entry assumes the stash was empty when this test began.
    EXPECT_EQ(AKAdURLStash::stash()->count(), 1u);
    AKAdURLStash::addForView(nullptr, view.get());
    view = nullptr;
    EXPECT_FALSE(AKAdURLStash::viewForURL(NSURL::URLWithString("http://ad.test/page").get())) << "views are held weakly";

    rt::Ref<NSObject> other = NSObject::alloc();
    AKAdURLStash::addForView(NSURL::URLWithString("http://b.test/x").get(), other.get());
    // remove canonicalizes too, so the spelling with a trailing slash removes the entry that was
    // added without one.
    AKAdURLStash::remove(NSURL::URLWithString("http://b.test/x/").get());
    EXPECT_FALSE(AKAdURLStash::viewForURL(NSURL::URLWithString("http://b.test/x").get()));
}

// Every call bumps changeCount by one even when the type repeats, as in the last two cases, which
// both give 1. IsWWAN matters only with Reachable set: Reachable alone gives 2 and wi, both flags
// give 3 and ed, and IsWWAN alone equals no flags.
TEST(AKNetworkCheckerTest, TypesFromReachabilityReports) {
    rt::Ref<AKNetworkChecker> checker = AKNetworkChecker::alloc();
    struct Case {
        SCNetworkReachabilityFlags flags;
        int type;
        const char* text;
    } cases[] = {
        {kSCNetworkReachabilityFlagsReachable, 2, "wi"},
        {kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN, 3, "ed"},
        {kSCNetworkReachabilityFlagsIsWWAN, 1, nullptr},
        {0, 1, nullptr},
    };
    unsigned count = checker->changeCount();
    for (const Case& c : cases) {
        checker->setNetworkTypeFromFlags(c.flags);
        EXPECT_EQ(checker->changeCount(), ++count);
        EXPECT_EQ(checker->networkType(), c.type);
        rt::Ref<NSString> text = checker->networkTypeString();
        EXPECT_EQ(text ? text->utf8() : "nil", c.text ? c.text : "nil");
    }
}

// The fixed state reports as ed, the same text as Reachable with IsWWAN. Before that first report
// the type is 0, unlike the 1 that a report with no flags gives.
TEST(AKNetworkCheckerTest, FirstReportArrivesAfterCheckingStarts) {
    tn::ScopedConfiguration config([](tn::Settings& s) { s.adServerBase = "https://ads.example.test"; });
    // A phone on its cellular link only.
    NetworkState state;
    state.links = {tn_test::loopbackLink(), tn_test::wwanLink()};
    state.addresses = {tn_test::address(4, "100.64.12.9", 30)};
    state.routes = {tn_test::route("0.0.0.0", 0, 4)};

    rt::Ref<AKNetworkChecker> checker = AKNetworkChecker::alloc();
    checker->setStateProvider(NetworkStateProvider::fixed(state));
    checker->setEnabled(true);
    if (!checker->isEnabled()) GTEST_SKIP() << "no netlink socket in this environment";
    EXPECT_EQ(checker->networkType(), 0) << "not known until the first report";
    EXPECT_FALSE(checker->networkTypeString());
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return checker->changeCount() == 1; }));
    EXPECT_EQ(checker->networkTypeString()->utf8(), "ed");
    checker->setEnabled(false);
    EXPECT_EQ(checker->networkType(), 0);
    EXPECT_FALSE(checker->isEnabled());
}

}  // namespace
