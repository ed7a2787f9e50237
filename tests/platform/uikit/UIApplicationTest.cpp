/*
 * Checks the shared application's lifecycle, event routing, settings and screen sizes, using
 * classes registered with the runtime. A delegate class named by string receives the launch,
 * activity, background, URL and termination callbacks while the program's entry runs the main
 * loop. A block queued on that loop before entry raises those events, and a notification observer
 * records what is posted. Other cases build view and window trees to check that remote-control
 * events and targetless actions climb from the first responder to the key window, and that touches
 * stay with the view they began on. The last cases cover flags, opened URLs, background tasks, URL
 * handlers and the two screen heights.
 */
#include "UIKitTesting.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSSet.h"
#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// The application delegate the program's entry makes by name; it writes what it hears here.
Log lifecycleLog;

// Each callback only appends its name to lifecycleLog, so the order of entries is the order the
// application called them.
class LifecycleDelegate : public NSObject {
    TN_DECLARE_CLASS(LifecycleDelegate, NSObject)
public:
    bool didFinishLaunching(UIApplication* app, NSDictionary*) {
        lifecycleLog.push_back("didFinishLaunching");
        // Launch comes before activation, so the state is still inactive here; didBecomeActive
        // follows in the expected log.
        EXPECT_EQ(app->applicationState(), UIApplicationStateInactive);
        return true;
    }
    void didBecomeActive(UIApplication*) { lifecycleLog.push_back("didBecomeActive"); }
    void willResignActive(UIApplication*) { lifecycleLog.push_back("willResignActive"); }
    void didEnterBackground(UIApplication* app) {
        lifecycleLog.push_back("didEnterBackground");
        // The state is already background when this callback runs, so the state changes before the
        // delegate hears of it.
        EXPECT_EQ(app->applicationState(), UIApplicationStateBackground);
    }
    void willEnterForeground(UIApplication*) { lifecycleLog.push_back("willEnterForeground"); }
    void willTerminate(UIApplication*) { lifecycleLog.push_back("willTerminate"); }
    void memoryWarning(UIApplication*) { lifecycleLog.push_back("memoryWarning"); }
    bool openURL(UIApplication*, NSURL* url, NSString* source, NSObject*) {
        // A null source logs "?" instead, so every URL call still adds exactly one line.
        lifecycleLog.push_back("openURL " + url->absoluteString()->utf8() + " from " + (source ? source->utf8() : "?"));
        return true;
    }
};

// A view that may become first responder and takes remote-control events.
class PlayerView : public UIView {
    TN_DECLARE_CLASS(PlayerView, UIView)
public:
    bool canBecomeFirstResponder() override { return true; }
    // Keeps each subtype in arrival order so the test can tell which responder the event reached.
    void remoteControlReceivedWithEvent(UIEvent* event) override { received.push_back(event->subtype()); }
    std::vector<UIEventSubtype> received;
};

// A view that may become first responder and handles nothing itself.
class FocusView : public UIView {
    TN_DECLARE_CLASS(FocusView, UIView)
public:
    bool canBecomeFirstResponder() override { return true; }
};

// A window that takes remote-control events and the "refresh:" action, as the program's does.
class PlayerWindow : public UIWindow {
    TN_DECLARE_CLASS(PlayerWindow, UIWindow)
public:
    void remoteControlReceivedWithEvent(UIEvent* event) override { received.push_back(event->subtype()); }
    // Counts calls so the test can see a targetless action land on the window.
    void refresh(NSObject*) { ++refreshes; }
    std::vector<UIEventSubtype> received;
    int refreshes = 0;
};

// One selector object serves both the window's method registration and the targetless send, so
// both name the same action.
const rt::Sel<void(NSObject*)> refreshSel("refresh:");

// Records the touches that reach it, with their places in its own coordinates.
class TouchView : public UIView {
    TN_DECLARE_CLASS(TouchView, UIView)
public:
    void touchesBeganWithEvent(NSSet* touches, UIEvent* event) override { note("began", touches); }
    void touchesMovedWithEvent(NSSet* touches, UIEvent*) override { note("moved", touches); }
    void touchesEndedWithEvent(NSSet* touches, UIEvent*) override { note("ended", touches); }
    void touchesCancelledWithEvent(NSSet* touches, UIEvent*) override { note("cancelled", touches); }

    // Takes any one touch from the set, since each case uses a single finger, and converts it into
    // this view's coordinates, truncated to integers. For example, window point (60,70) in a view
    // framed at (50,50) logs "10,20".
    void note(const char* phase, NSSet* touches) {
        auto* touch = static_cast<UITouch*>(touches->anyObject());
        CGPoint p = touch->locationInView(this);
        log.push_back(std::string(phase) + " " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
    }
    Log log;
};

}  // namespace

// Declares adoption of the delegate protocol and binds each member function to that protocol's
// selector, which is how the application reaches these callbacks.
TN_DEFINE_CLASS(LifecycleDelegate) {
    using namespace UIApplicationDelegate;
    b.adopt(protocol());
    b.method<&LifecycleDelegate::didFinishLaunching>(applicationDidFinishLaunchingWithOptions);
    b.method<&LifecycleDelegate::didBecomeActive>(applicationDidBecomeActive);
    b.method<&LifecycleDelegate::willResignActive>(applicationWillResignActive);
    b.method<&LifecycleDelegate::didEnterBackground>(applicationDidEnterBackground);
    b.method<&LifecycleDelegate::willEnterForeground>(applicationWillEnterForeground);
    b.method<&LifecycleDelegate::willTerminate>(applicationWillTerminate);
    b.method<&LifecycleDelegate::memoryWarning>(applicationDidReceiveMemoryWarning);
    b.method<&LifecycleDelegate::openURL>(applicationOpenURLSourceApplicationAnnotation);
}
TN_DEFINE_CLASS(PlayerView) {}
TN_DEFINE_CLASS(FocusView) {}
// Only refresh: is registered, so it is the one selector a targetless action can find on this
// window.
TN_DEFINE_CLASS(PlayerWindow) { b.method<&PlayerWindow::refresh>(refreshSel); }
TN_DEFINE_CLASS(TouchView) {}

TEST(UIApplicationTest, LifecycleEventsReachTheDelegateThenTheNotificationCentre) {
    UIApplication* app = UIApplication::sharedApplication();
    Log posted;
    // A null name with the application as object records every notification the application posts,
    // in posting order.
    rt::Ref<NSObject> observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        nullptr, app, nullptr, [&](NSNotification* n) { posted.push_back(n->name()->utf8()); });

    // The program's entry launches the named delegate and runs the main loop until terminated;
    // the events come while it runs.
    NSRunLoop::mainRunLoop()->performBlock([app] {
        EXPECT_EQ(app->applicationState(), UIApplicationStateActive);
        EXPECT_TRUE(app->delegate() && app->delegate()->isKindOfClass(LifecycleDelegate::staticClass()));
        // Leaving active goes through willResignActive before didEnterBackground, as both expected
        // lists show.
        app->raiseEnterBackground();
        app->raiseEnterBackground();  // no second time
        // Returning passes through willEnterForeground and then didBecomeActive again.
        app->raiseEnterForeground();
        app->raiseMemoryWarning();
        // The URL goes only to the delegate, and the delegate's true is what this returns; no
        // notification for it appears in the posted list.
        EXPECT_TRUE(app->raiseOpenURL(NSURL::URLWithString("tunorin://song/1").get(), "com.example.mail"));
        // Terminating while active resigns active first, then terminates, and this lets
        // UIApplicationMain return.
        app->raiseTerminate();
    });
    char name[] = "uikit_tests";
    char* argv[] = {name, nullptr};
    // argv is built from a writable array and ends in null, as C program arguments do; the result
    // is 0 once termination ends the loop.
    EXPECT_EQ(UIApplicationMain(1, argv, nullptr, "LifecycleDelegate"), 0);
    // The observer's block holds posted by reference, so it has to be removed before that vector
    // goes out of scope.
    NSNotificationCenter::defaultCenter()->removeObserver(observer.get());

    // Ten entries: the repeated background request adds nothing, and activity resigns both before
    // background and before termination.
    EXPECT_EQ(lifecycleLog, (Log{"didFinishLaunching", "didBecomeActive", "willResignActive", "didEnterBackground",
                                 "willEnterForeground", "didBecomeActive", "memoryWarning",
                                 "openURL tunorin://song/1 from com.example.mail", "willResignActive", "willTerminate"}));
    // Nine posts: each delegate callback has a matching notification except the open-URL call.
    EXPECT_EQ(posted, (Log{"UIApplicationDidFinishLaunchingNotification", "UIApplicationDidBecomeActiveNotification",
                           "UIApplicationWillResignActiveNotification", "UIApplicationDidEnterBackgroundNotification",
                           "UIApplicationWillEnterForegroundNotification", "UIApplicationDidBecomeActiveNotification",
                           "UIApplicationDidReceiveMemoryWarningNotification",
                           "UIApplicationWillResignActiveNotification", "UIApplicationWillTerminateNotification"}));
    EXPECT_TRUE(app->hasTerminated());
    app->raiseBecomeActive();
    // After termination, raising activity reaches neither the delegate nor the log.
    EXPECT_EQ(lifecycleLog.size(), 10u) << "nothing after termination";
    // The application is shared across cases, so its delegate is cleared here.
    app->setDelegate(nullptr);
}

TEST(UIApplicationTest, RemoteControlEventsReachTheFirstResponderOrTheKeyWindow) {
    UIApplication* app = UIApplication::sharedApplication();
    auto window = UIView::make<PlayerWindow>(UIScreen::mainScreen()->bounds());
    window->makeKeyAndVisible();
    EXPECT_EQ(app->keyWindow(), window.get());
    auto player = UIView::make<PlayerView>(CGRectMake(0, 0, 10, 10));
    auto focus = UIView::make<FocusView>(CGRectMake(0, 0, 10, 10));
    window->addSubview(player.get());
    player->addSubview(focus.get());

    // Receiving is turned off first, so the raise below reports false whatever an earlier case
    // left set.
    app->endReceivingRemoteControlEvents();
    EXPECT_FALSE(app->raiseRemoteControlEvent(UIEventSubtypeRemoteControlPlay)) << "not receiving";
    app->beginReceivingRemoteControlEvents();

    EXPECT_TRUE(app->raiseRemoteControlEvent(UIEventSubtypeRemoteControlPlay));
    // With no first responder yet, the event goes straight to the key window.
    EXPECT_EQ(window->received, std::vector<UIEventSubtype>{UIEventSubtypeRemoteControlPlay}) << "no first responder";

    ASSERT_TRUE(player->becomeFirstResponder());
    EXPECT_TRUE(player->isFirstResponder());
    app->raiseRemoteControlEvent(UIEventSubtypeRemoteControlTogglePlayPause);
    EXPECT_EQ(player->received, std::vector<UIEventSubtype>{UIEventSubtypeRemoteControlTogglePlayPause});

    // A first responder that does not handle the event passes it up the chain.
    ASSERT_TRUE(focus->becomeFirstResponder());
    // A window has one first responder, so focus taking it clears player's status.
    EXPECT_FALSE(player->isFirstResponder());
    app->raiseRemoteControlEvent(UIEventSubtypeRemoteControlNextTrack);
    // FocusView does not override the handler, so the event passes to player, its superview.
    EXPECT_EQ(player->received.back(), UIEventSubtypeRemoteControlNextTrack);

    // Actions without a target climb the same chain to whoever implements them.
    EXPECT_TRUE(app->sendActionToFromForEvent(refreshSel, nullptr, focus.get(), nullptr));
    // Neither focus nor player implements refresh:, so the action climbs to the window, which
    // counts one call.
    EXPECT_EQ(window->refreshes, 1);
    // With no sender and no implementer anywhere, sending reports false.
    EXPECT_FALSE(app->sendActionToFromForEvent(rt::selRegisterName("nobodyHasThis:"), nullptr, nullptr, nullptr));

    // Leaving the window ends first-responder status.
    focus->removeFromSuperview();
    EXPECT_FALSE(focus->isFirstResponder());
    EXPECT_EQ(window->firstResponder(), nullptr);
    auto outside = UIView::make<FocusView>();
    // A view outside any window cannot become first responder.
    EXPECT_FALSE(outside->becomeFirstResponder()) << "no window, no first responder";

    // Leaves the shared application not receiving and the window hidden.
    app->endReceivingRemoteControlEvents();
    window->setHidden(true);
}

// The shared window fixture supplies the window member that each case fills with views.
class UIWindowTouchTest : public tn_test::WindowTest {};

TEST_F(UIWindowTouchTest, TouchesGoToTheViewTheyBeganOn) {
    auto target = UIView::make<TouchView>(CGRectMake(50, 50, 100, 100));
    auto label = UIView::make<UILabel>(CGRectMake(10, 10, 30, 20));
    auto plain = UIView::make(CGRectMake(60, 60, 30, 30));
    window->addSubview(target.get());
    target->addSubview(label.get());
    target->addSubview(plain.get());

    // (60,70) lies in target, which is framed at (50,50), and clear of both subviews, so target is
    // hit and logs 10,20 in its own coordinates.
    EXPECT_EQ(window->raiseTap({60, 70}), target.get());
    EXPECT_EQ(target->log, (Log{"began 10,20", "ended 10,20"}));

    target->log.clear();
    // The label spans window (60..90, 60..80). The tap at (65,65) falls on it, but a label takes
    // no touches, so target receives it and logs 15,15.
    EXPECT_EQ(window->raiseTap({65, 65}), target.get()) << "labels take no touches";
    // plain spans window (110..140, 110..140). It is returned as the hit view, but it does not
    // handle touches, so target logs the point as 70,70.
    EXPECT_EQ(window->raiseTap({120, 120}), plain.get());
    EXPECT_EQ(target->log, (Log{"began 15,15", "ended 15,15", "began 70,70", "ended 70,70"}))
        << "a view that does not handle touches passes them to its superview";

    target->log.clear();
    // (70,70) falls on the label, so the touch's view becomes target.
    rt::Ref<UITouch> touch = window->raiseTouchBegan({70, 70});
    EXPECT_EQ(touch->view(), target.get());
    // The touch stays with target after leaving it: (300,400) logs as 250,350.
    window->raiseTouchMoved(touch.get(), {300, 400});
    window->raiseTouchCancelled(touch.get());
    // Once cancelled, the touch is finished, so this end adds no line to the log.
    window->raiseTouchEnded(touch.get(), {300, 400});
    EXPECT_EQ(target->log, (Log{"began 20,20", "moved 250,350", "cancelled 250,350"}));
    // The cancel carries no new place, so the previous location is the last move point; a null
    // view gives window coordinates.
    EXPECT_EQ(touch->previousLocationInView(nullptr), CGPointMake(300, 400));

    UIApplication::sharedApplication()->beginIgnoringInteractionEvents();
    target->log.clear();
    window->raiseTap({70, 70});
    UIApplication::sharedApplication()->endIgnoringInteractionEvents();
    // The tap made while ignoring is dropped, not queued: nothing appears after ignoring ends.
    EXPECT_TRUE(target->log.empty()) << "ignored while the application ignores interaction";

    window->setHidden(true);
    EXPECT_EQ(window->raiseTap({70, 70}), nullptr) << "a hidden window takes no touches";
}

TEST(UIApplicationTest, RecordsFlagsAndOpenedURLs) {
    UIApplication* app = UIApplication::sharedApplication();
    app->setNetworkActivityIndicatorVisible(true);
    EXPECT_TRUE(app->isNetworkActivityIndicatorVisible());
    app->setNetworkActivityIndicatorVisible(false);
    EXPECT_FALSE(app->isNetworkActivityIndicatorVisible());
    app->setIdleTimerDisabled(true);
    EXPECT_TRUE(app->isIdleTimerDisabled());
    app->setIdleTimerDisabled(false);

    // openedURLs accumulates across cases on the shared application, so the count is compared
    // against this starting size.
    size_t before = app->openedURLs().size();
    EXPECT_TRUE(app->openURL(NSURL::URLWithString("https://vk.com/tunorin").get()));
    std::vector<std::string> handed;
    app->setOpenURLHandler([&](NSURL* url) {
        handed.push_back(url->absoluteString()->utf8());
        return false;
    });
    // The handler's false becomes openURL's result.
    EXPECT_FALSE(app->openURL(NSURL::URLWithString("mailto:someone@example.com").get()));
    app->setOpenURLHandler(nullptr);
    EXPECT_EQ(handed, (std::vector<std::string>{"mailto:someone@example.com"}));
    // Both URLs are recorded, the one the handler refused included: before + 2.
    EXPECT_EQ(app->openedURLs().size(), before + 2);

    UIBackgroundTaskIdentifier task = app->beginBackgroundTaskWithExpirationHandler([] {});
    // A live task's identifier differs from the invalid marker, and the count tracks
    // begun-but-unended tasks.
    EXPECT_NE(task, UIBackgroundTaskInvalid);
    EXPECT_EQ(app->backgroundTaskCount(), 1u);
    app->endBackgroundTask(task);
    EXPECT_EQ(app->backgroundTaskCount(), 0u);
}

TEST(UIApplicationTest, BackgroundTimeRunningOutExpiresEachRunningTaskOnce) {
    UIApplication* app = UIApplication::sharedApplication();
    std::vector<std::string> expired;
    // This task is ended before expiry, so its handler never runs.
    UIBackgroundTaskIdentifier ended = app->beginBackgroundTaskWithExpirationHandler([&] { expired.push_back("ended"); });
    // The identifiers start at zero and the first handler holds them by reference, so it sees the
    // values assigned after it was made.
    UIBackgroundTaskIdentifier first = 0, second = 0;
    first = app->beginBackgroundTaskWithExpirationHandler([&] {
        expired.push_back("first");
        app->endBackgroundTask(first);
        // Ending another task from a handler keeps that one from expiring.
        app->endBackgroundTask(second);
    });
    second = app->beginBackgroundTaskWithExpirationHandler([&] { expired.push_back("second"); });
    UIBackgroundTaskIdentifier stubborn = app->beginBackgroundTaskWithExpirationHandler([&] { expired.push_back("stubborn"); });
    app->endBackgroundTask(ended);
    // Expiry runs handlers only for tasks still running. first's handler ends both first and
    // second, so second's handler is skipped; stubborn's handler runs but leaves its task open.
    app->raiseBackgroundTimeExpiry();
    EXPECT_EQ(expired, (std::vector<std::string>{"first", "stubborn"}));
    // A task whose handler did not end it stays until it is ended.
    EXPECT_EQ(app->backgroundTaskCount(), 1u);
    app->endBackgroundTask(stubborn);
    EXPECT_EQ(app->backgroundTaskCount(), 0u);
}

TEST(UIApplicationTest, CanOpenURLAsksTheHandler) {
    UIApplication* app = UIApplication::sharedApplication();
    auto can = [&](const char* u) { return app->canOpenURL(NSURL::URLWithString(u).get()); };
    EXPECT_TRUE(can("http://vk.com"));
    // The scheme check ignores case, so HTTPS passes like http.
    EXPECT_TRUE(can("HTTPS://vk.com"));
    // Under the default check, schemes outside the web and mail ones are refused.
    EXPECT_FALSE(can("itms-books://"));
    EXPECT_FALSE(can("kindle://home"));
    // Mail addresses go to the desktop's mail program through the same opener as web pages.
    EXPECT_TRUE(can("mailto:someone@example.com"));
    // A null URL is refused rather than passed to any check.
    EXPECT_FALSE(app->canOpenURL(nullptr));
    // A custom handler replaces the default check entirely, so http is now refused.
    app->setCanOpenURLHandler([](NSURL* url) { return url->scheme()->equals("kindle"); });
    EXPECT_TRUE(can("kindle://home"));
    EXPECT_FALSE(can("http://vk.com"));
    // Clearing the handler brings back the default answers.
    app->setCanOpenURLHandler(nullptr);
    EXPECT_TRUE(can("http://vk.com"));
}

TEST(UIScreenTest, ShortAndTallScreens) {
    UIScreen* screen = UIScreen::mainScreen();
    EXPECT_EQ(screen->bounds(), CGRectMake(0, 0, 320, 480));
    // A visible status bar takes 20 points off the top: y 20, height 480 - 20 = 460.
    EXPECT_EQ(screen->applicationFrame(), CGRectMake(0, 20, 320, 460));
    UIScreen::setMainScreenHeight(568);
    EXPECT_EQ(screen->bounds(), CGRectMake(0, 0, 320, 568));
    UIApplication::sharedApplication()->setStatusBarHidden(true);
    // With the status bar hidden, the application frame is the whole screen.
    EXPECT_EQ(screen->applicationFrame(), CGRectMake(0, 0, 320, 568));
    UIApplication::sharedApplication()->setStatusBarHidden(false);
    // The status bar shows again: 568 - 20 = 548.
    EXPECT_EQ(screen->applicationFrame(), CGRectMake(0, 20, 320, 548));
    // Heights other than 480 and 568 are ignored, so the tall screen stays.
    UIScreen::setMainScreenHeight(500);
    EXPECT_EQ(screen->bounds().size.height, 568) << "only the two screens exist";
    // Sets the screen back to the short height for later cases.
    UIScreen::setMainScreenHeight(480);
    EXPECT_EQ(screen->scale(), 1);
}
