// Tracking pings against the local ad server: redirects, the collection's set, and the end of
// the application's background time.
#include "ads/AdViewTesting.h"
#include "ads/net/AKCachedFile.h"
#include "ads/track/AKClickTracker.h"
#include "ads/track/AKClickTrackerCollection.h"
#include "ads/util/AKNetworkUtilities.h"
#include "support/RunLoopTesting.h"

namespace {

using tn_test::waitForAd;

// Hears how each ping ended.
class PingEnds : public NSObject {
    // Registers the class with the runtime so that the tracker can call it as its delegate.
    TN_DECLARE_CLASS(PingEnds, NSObject)
public:
    // Each ending in the order it arrived: "done <url>" for a redirect, with a nil URL written as
    // "nil", or "failed" for an error. The tests compare the whole vector, so one ping must add
    // exactly one entry.
    std::vector<std::string> ends;
    void redirected(AKClickTracker*, NSURL* url) { ends.push_back("done " + (url ? url->absoluteString()->utf8() : "nil")); }
    void failed(AKClickTracker*, NSError*) { ends.push_back("failed"); }
    PingEnds() noexcept = default;
};

// Binds the two member functions to the tracker-delegate selectors. The tracker reaches them only
// through these selectors, so a method left out here would never be heard.
TN_DEFINE_CLASS(PingEnds) {
    b.method<&PingEnds::redirected>(AKClickTrackerDelegate::trackerDidRedirect);
    b.method<&PingEnds::failed>(AKClickTrackerDelegate::trackerDidFailWithError);
}

class AKClickTrackerTest : public tn_test::AdViewTest {
protected:
    void SetUp() override {
        AdViewTest::SetUp();
        // The collection is the process's: pings an earlier test left in it (a banner's, its
        // server gone since) end on their own. Let them leave first, so that the set holds only
        // what this test adds.
        AKClickTrackerCollection* collection = AKClickTrackerCollection::sharedInstance();
        // The predicate calls cleanupTrackers on every poll, so trackers that ended since the last
        // poll are swept out before emptiness is checked.
        ASSERT_TRUE(waitForAd([&] {
            collection->cleanupTrackers();
            return collection->trackers().empty();
        }));
    }
    // Turns a path on the local ad server into an NSURL.
    rt::Ref<NSURL> url(const std::string& path) { return NSURL::URLWithString(address(path)); }
};

TEST_F(AKClickTrackerTest, RedirectToAnotherSchemeEndsThePingAsASuccessAndOpensNothing) {
    // The click goes http -> http -> a store link.
    std::string away = address("/mads/redirect-away");
    // The adurl value is percent-encoded by encodeURL so that the ? and & in its own address do
    // not split the click's query.
    rt::Ref<NSURL> click = url("/aclk/t-1/part/x?sa=L&adurl=" + AKNetworkUtilities::encodeURL(NSString::with(away).get())->utf8());
    rt::Ref<PingEnds> ends = PingEnds::alloc();
    rt::Ref<AKClickTracker> tracker = AKClickTracker::alloc();
    tracker->setDelegate(ends.get());
    // Taken before the ping starts: trackURL is expected to open exactly one background task and
    // to close it when the ping ends, which is checked below.
    size_t tasks = UIApplication::sharedApplication()->backgroundTaskCount();
    tracker->trackURL(click.get());
    EXPECT_EQ(UIApplication::sharedApplication()->backgroundTaskCount(), tasks + 1);
    ASSERT_TRUE(waitForAd([&] { return !ends->ends.empty(); }));
    // Draining after the wait lets anything queued behind the first ending run before the exact
    // checks. A second ending or an opened URL would then show up in the assertions.
    tn_test::drainMainLoop();
    // The success carries the address the redirect chain reached, and openedURLs stays empty, so
    // the tracker reports the store link but does not open it.
    EXPECT_EQ(ends->ends, std::vector<std::string>{"done " + away});
    EXPECT_TRUE(tracker->hasTracked());
    EXPECT_EQ(requestsFor("/mads/redirect-away"), 1);
    EXPECT_TRUE(openedURLs().empty());
    EXPECT_EQ(UIApplication::sharedApplication()->backgroundTaskCount(), tasks);

    // A ping the server refuses fails, once.
    tracker->trackURL(url("/mads/no-such-ping").get());
    // hasTracked reads false as soon as a new ping starts, before the server has answered.
    EXPECT_FALSE(tracker->hasTracked());
    ASSERT_TRUE(waitForAd([&] { return ends->ends.size() == 2; }));
    tn_test::drainMainLoop();
    EXPECT_EQ(ends->ends.back(), "failed");
    // The test expects a nil URL to leave the tracker reporting hasTracked, even though there is
    // nothing to fetch.
    tracker->trackURL(nullptr);
    EXPECT_TRUE(tracker->hasTracked());
}

TEST_F(AKClickTrackerTest, CollectionPingsStringsAndURLsAndLetsThemGoWhenDone) {
    AKClickTrackerCollection* collection = AKClickTrackerCollection::sharedInstance();
    collection->cleanupTrackers();
    size_t before = collection->trackers().size();
    // The array mixes a string, an NSURL and a number. The set grows by two, so the number is
    // skipped, and the nil trackURL on the next line adds nothing.
    collection->trackURLs(NSArray::with({address("/mads/ping/one"), url("/mads/ping/two"), 3}).get());
    collection->trackURL(nullptr);
    EXPECT_EQ(collection->trackers().size(), before + 2);
    ASSERT_TRUE(waitForAd([&] { return requestsFor("/mads/ping/one") == 1 && requestsFor("/mads/ping/two") == 1; }));
    ASSERT_TRUE(waitForAd([&] { return collection->trackers().size() == before; }));
    // Exactly two requests reach the server, so neither the number nor the nil produced a ping.
    EXPECT_EQ(server->requests().total(), 2u);
}

TEST_F(AKClickTrackerTest, PingsCutShortByTheEndOfBackgroundTimeLeaveTheSet) {
    AKClickTrackerCollection* collection = AKClickTrackerCollection::sharedInstance();
    collection->cleanupTrackers();
    size_t before = collection->trackers().size();
    // Holding the path keeps the slow ping in flight until the release at the end.
    server->holds().hold("/mads/ping/slow");
    collection->trackURL(url("/mads/ping/slow").get());
    ASSERT_TRUE(waitForAd([&] { return server->holds().waiting("/mads/ping/slow") == 1; }));
    ASSERT_EQ(collection->trackers().size(), before + 1);
    // The trackers are expected to close their background task and leave the set even though the
    // request is still held. Releasing it afterwards lets the held request finish, so the server
    // is not left waiting.
    UIApplication::sharedApplication()->raiseBackgroundTimeExpiry();
    EXPECT_EQ(UIApplication::sharedApplication()->backgroundTaskCount(), 0u);
    ASSERT_TRUE(waitForAd([&] { return collection->trackers().size() == before; }));
    server->holds().release("/mads/ping/slow");
}

}  // namespace
