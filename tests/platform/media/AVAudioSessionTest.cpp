/*
 * Tests the shared AVAudioSession and MPNowPlayingInfoCenter objects. raiseInterruption and
 * raiseRouteChange inject events, and the test expects each event to be delivered later on the
 * main loop. It reaches the delegate, which the session does not keep alive, the listeners counted
 * by heardRouteChanges, and notifications whose userInfo holds the type or reason. The session is
 * shared by every test, so SetUp delivers queued events first, and tests that raise route changes
 * run the loop until their own have arrived. The now-playing test checks that the centre keeps its
 * own copy of the dictionary.
 */
#include "platform/media/AVAudioSession.h"
#include "platform/media/MPNowPlayingInfoCenter.h"

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSNumber.h"

#include "MediaFixtures.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using tn_test::InterruptionCounter;

class AVAudioSessionTest : public ::testing::Test {
protected:
    // Following a sound server (TN_AUDIO_SINK=pulse), the session may still hold news of the
    // servers earlier tests stopped and started: delivered before a test listens.
    void SetUp() override { tn_test::deliverQueuedEvents(); }
};

TEST_F(AVAudioSessionTest, CategoryAndActivationSucceed) {
    AVAudioSession* session = AVAudioSession::sharedInstance();
    // sharedInstance returns the same pointer on each call.
    EXPECT_EQ(session, AVAudioSession::sharedInstance());
    // Null error pointers: the test gives nothing to fill.
    EXPECT_TRUE(session->setCategoryError(AVAudioSessionCategoryPlayback, nullptr));
    EXPECT_TRUE(session->setActiveError(true, nullptr));
    EXPECT_TRUE(session->category()->isEqual(AVAudioSessionCategoryPlayback.get()));
    EXPECT_TRUE(session->isActive());
}

TEST_F(AVAudioSessionTest, InterruptionsReachTheDelegateOnTheMainLoop) {
    AVAudioSession* session = AVAudioSession::sharedInstance();
    auto delegate = InterruptionCounter::alloc();
    session->setDelegate(delegate.get());
    // Delivery is not synchronous: began stays at 0 until the main loop runs.
    session->raiseInterruption(true);
    EXPECT_EQ(delegate->began, 0);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return delegate->began == 1; }));
    session->raiseInterruption(false);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return delegate->ended == 1; }));
    // The end event does not send a second begin.
    EXPECT_EQ(delegate->began, 1);
    // The delegate is not retained: once it has gone, interruptions go nowhere.
    delegate.reset();
    EXPECT_EQ(session->delegate(), nullptr);
    session->raiseInterruption(true);
    // The loop runs for 0.05 s so that a stray delivery, with no delegate, happens inside this
    // test.
    tn_test::runMainLoopUntil([] { return false; }, 0.05);
}

TEST_F(AVAudioSessionTest, RouteChangesReachTheListenersWithReasonAndOldRoute) {
    tn_test::HeardRouteChanges& seen = tn_test::heardRouteChanges();
    EXPECT_EQ(seen.registration, 0);
    // calls may already count changes from earlier tests, so it is measured from here.
    const int before = seen.calls;
    AVAudioSession* session = AVAudioSession::sharedInstance();
    session->raiseRouteChange(kAudioSessionRouteChangeReason_NewDeviceAvailable, "Speaker", "Headphone");
    // The route name changes at once, before anything is delivered.
    EXPECT_EQ(session->currentRouteName(), "Headphone");
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return seen.calls == before + 1; }));
    // The test expects NewDeviceAvailable to arrive as reason 1, and OldDeviceUnavailable as 2
    // below.
    EXPECT_EQ(seen.reason, 1);
    EXPECT_EQ(seen.oldRoute, "Speaker");
    session->raiseRouteChange(kAudioSessionRouteChangeReason_OldDeviceUnavailable, "Headphone", "Speaker");
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return seen.calls == before + 2; }));
    EXPECT_EQ(seen.reason, 2);
    EXPECT_EQ(seen.oldRoute, "Headphone");
    EXPECT_EQ(session->currentRouteName(), "Speaker");
}

TEST_F(AVAudioSessionTest, RouteNameOfTheSinkUntilOneIsNamed) {
    AVAudioSession* session = AVAudioSession::sharedInstance();
    // The tests play into the null sink: no output device, no route name.
    session->setCurrentRouteName(std::nullopt);
    // With no name set, currentRouteName reads as an empty string.
    EXPECT_EQ(session->currentRouteName(), "");
    session->setCurrentRouteName("HeadphonesAndMicrophone");
    EXPECT_EQ(session->currentRouteName(), "HeadphonesAndMicrophone");
    bool delivered = false;
    // Only notifications from this session are observed, with no queue given. The block captures
    // delivered by reference, so the observer is removed before the test returns.
    auto observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        AVAudioSessionRouteChangeNotification, session, nullptr, [&](NSNotification*) { delivered = true; });
    session->raiseRouteChange(kAudioSessionRouteChangeReason_OldDeviceUnavailable, "HeadphonesAndMicrophone", "Speaker");
    EXPECT_EQ(session->currentRouteName(), "Speaker");
    // The change is delivered before the next test listens.
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return delivered; }));
    NSNotificationCenter::defaultCenter()->removeObserver(observer.get());
}

TEST_F(AVAudioSessionTest, InterruptionsAndRouteChangesArePostedAsNotifications) {
    AVAudioSession* session = AVAudioSession::sharedInstance();
    std::vector<std::pair<std::string, NSUInteger>> seen;
    // record returns a block bound to one userInfo key, and each delivery stores the notification
    // name and the number under that key.
    auto record = [&](NSString* key) {
        return [&seen, key](NSNotification* n) {
            EXPECT_EQ(n->object(), AVAudioSession::sharedInstance());
            // The value under the key is cast to NSNumber without a check.
            seen.emplace_back(n->name()->utf8(), static_cast<NSNumber*>(n->userInfo()->objectForKey(key))->unsignedIntegerValue());
        };
    };
    NSNotificationCenter* center = NSNotificationCenter::defaultCenter();
    auto interruptions = center->addObserverForNameObjectQueueUsingBlock(
        AVAudioSessionInterruptionNotification, session, nullptr, record(AVAudioSessionInterruptionTypeKey));
    auto routes = center->addObserverForNameObjectQueueUsingBlock(AVAudioSessionRouteChangeNotification, session, nullptr,
                                                                  record(AVAudioSessionRouteChangeReasonKey));
    session->raiseInterruption(true);
    session->raiseInterruption(false);
    session->raiseRouteChange(kAudioSessionRouteChangeReason_OldDeviceUnavailable, "Headphone", "Speaker");
    // All three events are expected, in the order they were raised.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return seen.size() == 3; }));
    const std::vector<std::pair<std::string, NSUInteger>> expected = {
        {"AVAudioSessionInterruptionNotification", AVAudioSessionInterruptionTypeBegan},
        {"AVAudioSessionInterruptionNotification", AVAudioSessionInterruptionTypeEnded},
        {"AVAudioSessionRouteChangeNotification", 2},
    };
    EXPECT_EQ(seen, expected);
    center->removeObserver(interruptions.get());
    center->removeObserver(routes.get());
}

TEST(MPNowPlayingInfoCenterTest, KeepsACopyOfTheInformation) {
    MPNowPlayingInfoCenter* center = MPNowPlayingInfoCenter::defaultCenter();
    // A non-ASCII title checks that the text comes back intact through utf8().
    auto info = NSMutableDictionary::with({
        {MPMediaItemPropertyTitle.get(), NSString::with("Песня").get()},
        {MPMediaItemPropertyArtist.get(), NSString::with("Artist").get()},
        {MPMediaItemPropertyPlaybackDuration.get(), NSNumber::numberWithInt(185).get()},
        {MPNowPlayingInfoPropertyPlaybackRate.get(), NSNumber::numberWithInt(1).get()},
    });
    center->setNowPlayingInfo(info.get());
    // Changing the caller's dictionary after it was set must not reach the centre's copy.
    info->setObjectForKey(NSString::with("Changed").get(), MPMediaItemPropertyTitle.get());
    rt::Ref<NSDictionary> kept = center->nowPlayingInfo();
    ASSERT_TRUE(kept);
    EXPECT_EQ(static_cast<NSString*>(kept->objectForKey(MPMediaItemPropertyTitle))->utf8(), "Песня");
    EXPECT_EQ(static_cast<NSNumber*>(kept->objectForKey(MPMediaItemPropertyPlaybackDuration))->intValue(), 185);
    // Setting null clears the information.
    center->setNowPlayingInfo(nullptr);
    EXPECT_FALSE(center->nowPlayingInfo());
}

}  // namespace
