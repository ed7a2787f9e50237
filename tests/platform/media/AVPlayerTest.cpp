/*
 * Tests AVPlayer and AVPlayerItem over HTTP from a local test server, and from a file. playerFor
 * registers ItemStatusWatcher to observe each item's status and keeps the player, and
 * stopObserving removes those observers and drops the players. The fixture also counts
 * end-of-playback notifications from any item. Items start as Unknown with an indefinite duration,
 * and the main loop then announces either ReadyToPlay with the exact length or Failed with one
 * error. Play time follows the ManualClock, the rate reads only 0 or 1, and a seek fetches the
 * stream again with a Range request.
 */
#include "platform/media/AVPlayer.h"

#include "platform/foundation/KeyValueObserving.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSURLError.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVError.h"
#include "platform/media/AVPlayerItem.h"

#include "MediaFixtures.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

namespace {

// Records the statuses an item announces, as the player's owner sees them.
class ItemStatusWatcher : public NSObject {
    TN_DECLARE_CLASS(ItemStatusWatcher, NSObject)
public:
    // Bound to the key-value observing selector; the ASSERT returns from the method early if the
    // key path is not status.
    void observe(NSString* keyPath, NSObject* object, NSDictionary*, void*) {
        ASSERT_EQ(keyPath->utf8(), "status");
        statuses.push_back(static_cast<AVPlayerItem*>(object)->status());
    }
    std::vector<AVPlayerItemStatus> statuses;
};

}  // namespace

TN_DEFINE_CLASS(ItemStatusWatcher) {
    b.method<&ItemStatusWatcher::observe>(NSKeyValueObserving::observeValueForKeyPathSel);
}

namespace {

class AVPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A null object counts every item's end, and lastEnded tells which item it was.
        ends = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
            AVPlayerItemDidPlayToEndTimeNotification, nullptr, nullptr, [this](NSNotification* n) {
                ++endCount;
                lastEnded = n->object();
            });
    }
    // The block captures this, so it is removed before the fixture goes.
    void TearDown() override { NSNotificationCenter::defaultCenter()->removeObserver(ends.get()); }

    // A player of the address whose item's statuses `watcher` records.
    rt::Ref<AVPlayer> playerFor(const std::string& url) {
        auto player = AVPlayer::playerWithURL(NSURL::URLWithString(url).get());
        EXPECT_TRUE(player && player->currentItem());
        // Options 0 and no context: only later changes are reported, so the initial Unknown is not
        // recorded.
        NSKeyValueObserving::addObserverForKeyPath(player->currentItem(), watcher.get(), "status"_ns, 0, nullptr);
        // The player is kept until stopObserving, so the observer can still be removed from its
        // item.
        observed.push_back(player);
        return player;
    }
    void stopObserving() {
        for (auto& p : observed) NSKeyValueObserving::removeObserverForKeyPath(p->currentItem(), watcher.get(), "status"_ns);
        observed.clear();
    }
    bool waitForStatus(AVPlayerItem* item) {
        // True once the status leaves Unknown, whether the item is ready or has failed.
        return tn_test::runMainLoopUntil([&] { return item->status() != AVPlayerItemStatusUnknown; });
    }

    tn_test::ManualClock clock;
    tn_test::LocalHttpServer server;
    rt::Ref<ItemStatusWatcher> watcher = ItemStatusWatcher::alloc();
    std::vector<rt::Ref<AVPlayer>> observed;
    rt::Ref<NSObject> ends;
    int endCount = 0;
    NSObject* lastEnded = nullptr;
};

TEST_F(AVPlayerTest, ItemBecomesReadyWithTheExactLengthThenPlaysToTheEnd) {
    server.serveBytes("/song.mp3", tn_test::encodeSineMp3({.seconds = 1.5}));
    server.start();
    auto player = playerFor(server.url("/song.mp3"));
    AVPlayerItem* item = player->currentItem();
    EXPECT_EQ(item->status(), AVPlayerItemStatusUnknown);
    // Before loading, the duration is indefinite, with timescale 0.
    EXPECT_TRUE(CMTIME_IS_INDEFINITE(item->asset()->duration()));
    EXPECT_EQ(item->asset()->duration().timescale, 0);
    EXPECT_EQ(player->rate(), 0.0f);

    ASSERT_TRUE(waitForStatus(item));
    EXPECT_EQ(watcher->statuses, std::vector<AVPlayerItemStatus>{AVPlayerItemStatusReadyToPlay});
    const CMTime length = item->asset()->duration();
    // Worked: 1.5 s at 44100 Hz is 66150 samples, so the length is exact rather than estimated.
    EXPECT_EQ(length.value, 66150);
    EXPECT_EQ(length.timescale, 44100);
    EXPECT_EQ(CMTimeCompare(item->duration(), length), 0);

    player->play();
    // play sets the rate to 1.
    EXPECT_EQ(player->rate(), 1.0f);
    clock.advance(1.0);
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(player->currentTime()), 1.0);
    // 1.6 s in all passes the 1.5 s end.
    clock.advance(0.6);
    ASSERT_TRUE(tn_test::playUntil(clock, [&] { return endCount == 1; }));
    EXPECT_EQ(lastEnded, item);
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_EQ(item->status(), AVPlayerItemStatusReadyToPlay);
    // A stream that has played out does not start again.
    player->play();
    EXPECT_EQ(player->rate(), 0.0f);
    stopObserving();
}

TEST_F(AVPlayerTest, FailuresAreAnnouncedOnceWithTheirError) {
    server.server().Get("/missing.mp3", [](const httplib::Request&, httplib::Response& res) {
        // A 404 with an HTML body.
        res.status = 404;
        res.set_content("<html>Not Found</html>", "text/html");
    });
    server.server().Get("/page.mp3", [](const httplib::Request&, httplib::Response& res) {
        // 70 KB of 'x' sent as text/html under an .mp3 path.
        res.set_content(std::string(70 * 1024, 'x'), "text/html");
    });
    server.start();
    // A port where nothing accepts a connection.
    tn_test::RefusingPort refusing;
    struct Case {
        std::string url;
        NSString* domain;
        NSInteger code;
    };
    // The 404 maps to a server-configuration error and the non-audio body to an unrecognised
    // format, both in the AV domain. The refused connection gives a URL-domain error.
    const std::vector<Case> cases = {
        {server.url("/missing.mp3"), AVFoundationErrorDomain, AVErrorServerIncorrectlyConfigured},
        {server.url("/page.mp3"), AVFoundationErrorDomain, AVErrorFileFormatNotRecognized},
        {"http://127.0.0.1:" + std::to_string(refusing.port()) + "/song.mp3", NSURLErrorDomain,
         NSURLErrorCannotConnectToHost},
    };
    for (const Case& c : cases) {
        // The watcher is shared by the cases, so its statuses are cleared for each one.
        watcher->statuses.clear();
        auto player = playerFor(c.url);
        // play before the failure is known must still leave the rate at 0.
        player->play();
        AVPlayerItem* item = player->currentItem();
        ASSERT_TRUE(waitForStatus(item)) << c.url;
        // Nothing more arrives after the failure.
        tn_test::runMainLoopUntil([] { return false; }, 0.05);
        EXPECT_EQ(watcher->statuses, std::vector<AVPlayerItemStatus>{AVPlayerItemStatusFailed}) << c.url;
        ASSERT_TRUE(item->error()) << c.url;
        EXPECT_TRUE(item->error()->domain()->isEqual(c.domain)) << c.url;
        EXPECT_EQ(item->error()->code(), c.code) << c.url;
        EXPECT_EQ(player->rate(), 0.0f);
        EXPECT_TRUE(CMTIME_IS_INDEFINITE(item->duration()));
        stopObserving();
    }
    // Items that failed never post the end notification.
    EXPECT_EQ(endCount, 0);
}

TEST_F(AVPlayerTest, SeekingReadsTheStreamAgainFromARange) {
    const auto song = tn_test::encodeSineMp3({.seconds = 3.0});
    server.serveBytes("/song.mp3", song);
    server.start();
    auto player = playerFor(server.url("/song.mp3"));
    ASSERT_TRUE(waitForStatus(player->currentItem()));
    player->play();
    clock.advance(0.5);
    // Worked: 0.5 s into play, a seek to 2/1 = 2 s moves the current time to 2.0, and 0.25 s later
    // it reads about 2.25.
    player->seekToTime(CMTimeMake(2, 1));
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(player->currentTime()), 2.0);
    clock.advance(0.25);
    EXPECT_NEAR(CMTimeGetSeconds(player->currentTime()), 2.25, 0.03);
    // The first request read from the start of the file, and the seek made a second request with a
    // byte range.
    const auto ranges = server.ranges();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[1].rfind("bytes=", 0), 0u) << ranges[1];
    // Times that are not numbers are ignored.
    player->seekToTime(kCMTimeIndefinite);
    // The current time is unchanged by the ignored seek.
    EXPECT_NEAR(CMTimeGetSeconds(player->currentTime()), 2.25, 0.03);
    stopObserving();
}

TEST_F(AVPlayerTest, RateIsZeroOrOne) {
    server.serveBytes("/song.mp3", tn_test::encodeSineMp3({.seconds = 1.0}));
    server.start();
    auto player = playerFor(server.url("/song.mp3"));
    // Playing before the item is ready counts as playing; the sound starts with the first frame.
    player->setRate(0.5f);
    EXPECT_EQ(player->rate(), 1.0f);
    player->pause();
    EXPECT_EQ(player->rate(), 0.0f);
    player->play();
    ASSERT_TRUE(waitForStatus(player->currentItem()));
    clock.advance(0.25);
    // Worked: 0.25 s of clock after the first frame gives a current time of 0.25.
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(player->currentTime()), 0.25);
    stopObserving();
}

TEST_F(AVPlayerTest, FileItemsAreReadyOnTheNextTurnOfTheMainLoop) {
    tn_test::TempDir dir;
    const std::string path = dir.file("song.mp3", tn_test::encodeSineMp3({.seconds = 0.5}));
    // A file item made directly, with no status observer.
    auto item = AVPlayerItem::playerItemWithURL(NSURL::fileURLWithPath(NSString::with(path).get()).get());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->status(), AVPlayerItemStatusUnknown);
    auto player = AVPlayer::playerWithPlayerItem(item.get());
    // Attaching the item to a player does not make it ready at once.
    EXPECT_EQ(item->status(), AVPlayerItemStatusUnknown);
    ASSERT_TRUE(waitForStatus(item.get()));
    EXPECT_EQ(item->status(), AVPlayerItemStatusReadyToPlay);
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(item->duration()), 0.5);
    player->play();
    // 0.6 s passes the 0.5 s end.
    clock.advance(0.6);
    ASSERT_TRUE(tn_test::playUntil(clock, [&] { return endCount == 1; }));
    EXPECT_EQ(lastEnded, item.get());
}

}  // namespace
