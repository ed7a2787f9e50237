// The stand-in delegates of web views, composers, popovers and caches, reached through the
// wiring made at start-up.
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSCache.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/uikit/MFMailComposeViewController.h"
#include "platform/uikit/MFMessageComposeViewController.h"
#include "platform/uikit/UIKit.h"
#include "platform/uikit/UIPopoverController.h"
#include "platform/web/UIWebView.h"
#include "platform/web/WebDataStore.h"
#include "support/RunLoopTesting.h"
#include "support/blocks/BlockDelegate.h"
#include "support/blocks/DynamicDelegate.h"
#include "support/blocks/URLConnectionHandlers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace delegate_clusters_test {

using Log = std::vector<std::string>;

// The platform's own delegate getter, kept under the dd_ prefix; tests use it to reach the object
// actually installed as delegate.
const rt::Sel<NSObject*()> ddDelegateSel("dd_delegate");
// Setters for the closure properties on the wired classes, sent by name through rt::send.
const rt::Sel<void(NSObject*)> setCompletionBlockSel("setCompletionBlock:");
const rt::Sel<void(NSObject*)> setShouldStartLoadBlockSel("setShouldStartLoadBlock:");
const rt::Sel<void(NSObject*)> setWillEvictBlockSel("setWillEvictBlock:");
const rt::Sel<void(NSObject*)> setShouldDismissBlockSel("setShouldDismissBlock:");
const rt::Sel<void(NSObject*)> setDidDismissBlockSel("setDidDismissBlock:");

// Answers whether a page may load, as a screen would.
class BLTestWebScreen : public NSObject {
    TN_DECLARE_CLASS(BLTestWebScreen, NSObject)
public:
    // Registered under the web view delegate's should-start selector; logs, then answers the
    // configured value.
    bool shouldStart(UIWebView*, NSURLRequest*, NSInteger) {
        log->push_back("screen");
        return answer;
    }
    Log* log = nullptr;
    bool answer = true;
};

// A delegate of any of the wired classes that implements nothing of their protocols.
class BLTestBystander : public NSObject {
    TN_DECLARE_CLASS(BLTestBystander, NSObject)
};

class BLTestMailScreen : public NSObject {
    TN_DECLARE_CLASS(BLTestMailScreen, NSObject)
public:
    // Both finish methods store the result as an NSInteger, so mail and message results share one
    // vector.
    void finished(MFMailComposeViewController*, MFMailComposeResult result, NSError*) { results.push_back(result); }
    void messageFinished(MFMessageComposeViewController*, MessageComposeResult result) { results.push_back(result); }
    std::vector<NSInteger> results;
};

// A screen's own composer, as the program's mail screen is.
class BLTestMailSubclass : public MFMailComposeViewController {
    TN_DECLARE_CLASS(BLTestMailSubclass, MFMailComposeViewController)
public:
    BLTestMailSubclass() = default;
};

class BLTestCacheOwner : public NSObject {
    TN_DECLARE_CLASS(BLTestCacheOwner, NSObject)
public:
    // Logs the evicted object's description, for example owner cover-1.
    void willEvict(NSCache*, NSObject* object) { log->push_back("owner " + object->description()); }
    Log* log = nullptr;
};

class BLTestPopoverScreen : public NSObject {
    TN_DECLARE_CLASS(BLTestPopoverScreen, NSObject)
public:
    // Always allows dismissal; whether the popover closes depends on the closure.
    bool shouldDismiss(UIPopoverController*) {
        log->push_back("screen should");
        return true;
    }
    void didDismiss(UIPopoverController*) { log->push_back("screen did"); }
    Log* log = nullptr;
};


TN_DEFINE_CLASS(BLTestWebScreen) {
    b.method<&BLTestWebScreen::shouldStart>(UIWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType);
}
// Registers no methods, so it answers none of the protocol selectors.
TN_DEFINE_CLASS(BLTestBystander) {}
TN_DEFINE_CLASS(BLTestMailScreen) {
    b.method<&BLTestMailScreen::finished>(MFMailComposeViewControllerDelegate::mailComposeControllerDidFinishWithResultError);
    b.method<&BLTestMailScreen::messageFinished>(
        MFMessageComposeViewControllerDelegate::messageComposeViewControllerDidFinishWithResult);
}
TN_DEFINE_CLASS(BLTestMailSubclass) {}
TN_DEFINE_CLASS(BLTestCacheOwner) { b.method<&BLTestCacheOwner::willEvict>(NSCacheDelegate::cacheWillEvictObject); }
TN_DEFINE_CLASS(BLTestPopoverScreen) {
    b.method<&BLTestPopoverScreen::shouldDismiss>(UIPopoverControllerDelegate::popoverControllerShouldDismissPopover);
    b.method<&BLTestPopoverScreen::didDismiss>(UIPopoverControllerDelegate::popoverControllerDidDismissPopover);
}

// At start-up each class gets its delegate property registered (its own accessor kept under "dd_"),
// and each stand-in's methods are declared by its protocol, so a closure linked to any of them is
// installed rather than ignored.
TEST(BlockLibWiringTest, TheEightClassesAreWiredAndTheirProtocolsDeclareEveryMethod) {
    // The wired class, the name of its delegate property and the protocol that property is
    // recorded under.
    struct Case {
        rt::Class* cls;
        const char* property;
        const char* protocol;
    };
    const Case cases[] = {
        {UIAlertView::staticClass(), "delegate", "UIAlertViewDelegate"},
        {UIActionSheet::staticClass(), "delegate", "UIActionSheetDelegate"},
        {UIWebView::staticClass(), "delegate", "UIWebViewDelegate"},
        {NSURLConnection::staticClass(), "delegate", "NSURLConnectionDelegate"},
        {NSCache::staticClass(), "delegate", "NSCacheDelegate"},
        {MFMailComposeViewController::staticClass(), "mailComposeDelegate", "MFMailComposeViewControllerDelegate"},
        {MFMessageComposeViewController::staticClass(), "messageComposeDelegate", "MFMessageComposeViewControllerDelegate"},
        {UIPopoverController::staticClass(), "delegate", "UIPopoverControllerDelegate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        // bl_propertyMap maps a class's delegate property name to its protocol name.
        NSObject* recorded = BlockDelegateBlockLibPrivate::bl_propertyMap(c.cls)->objectForKey(NSString::with(c.property).get());
        ASSERT_TRUE(recorded);
        EXPECT_EQ(static_cast<NSString*>(recorded)->utf8(), c.protocol);
        // The original getter must be on the class itself as dd_ plus the property name, for
        // example dd_mailComposeDelegate.
        EXPECT_TRUE(c.cls->ownMethod(rt::selRegisterName(std::string("dd_") + c.property))) << "the platform's getter";
        rt::Protocol* protocol = rt::Protocol::named(c.protocol);
        ASSERT_TRUE(protocol);
        // Each protocol has a class named Dynamic plus the protocol name, a direct subclass of
        // DynamicDelegate.
        rt::Class* cluster = rt::Class::named(std::string("Dynamic") + c.protocol);
        ASSERT_TRUE(cluster);
        EXPECT_EQ(cluster->superclass(), DynamicDelegate::staticClass());
        std::vector<rt::Method*> methods = cluster->ownMethods();
        EXPECT_FALSE(methods.empty());
        for (rt::Method* m : methods) {
            // Each method is looked up first among the protocol's optional instance methods, then
            // among its required ones; its type encoding must match the declared one.
            rt::MethodDescription declared = protocol->methodDescription(m->name(), false, true);
            if (!declared) declared = protocol->methodDescription(m->name(), true, true);
            ASSERT_TRUE(declared) << rt::selGetName(m->name());
            EXPECT_TRUE(rt::typesMatch(declared.types, m->typeEncoding())) << rt::selGetName(m->name());
        }
    }
    // Exact method counts of the URL connection class and of its informal counterpart.
    EXPECT_EQ(rt::Class::named("DynamicNSURLConnectionDelegate")->ownMethods().size(), 12u);
    EXPECT_EQ(rt::Class::named("DynamicBLURLConnectionInformalDelegate")->ownMethods().size(), 7u);
    rt::Class* connectionCluster = rt::Class::named("DynamicNSURLConnectionDelegate");
    // A cluster takes its protocol when the first dynamic delegate of it is made.
    rt::AutoreleasePool pool;
    auto connection = NSURLConnection::alloc();
    // The conformance checks below depend on this call, since a class gains its protocol only when
    // its first dynamic delegate is made.
    DynamicDelegate::dynamicDelegateForProtocol(connection.get(), NSURLConnectionDelegate::protocol());
    EXPECT_TRUE(rt::send(connectionCluster, rt::sel::conformsToProtocol, NSURLConnectionDataDelegate::protocol()));
    EXPECT_TRUE(rt::send(connectionCluster, rt::sel::conformsToProtocol, NSURLConnectionDelegate::protocol()));
}

// Upload progress needs a known total: an unknown one (-1) gives no fraction.
TEST(DynamicNSURLConnectionDelegateTest, UploadProgressOnlyWithAKnownTotal) {
    rt::AutoreleasePool pool;
    auto request = NSURLRequest::requestWithURL(NSURL::URLWithString("http://127.0.0.1:9/upload").get());
    // The upload closure is stored on the connection for the installed delegate to call.
    rt::Ref<NSURLConnection> connection = BlockLib::connectionWithRequest(request.get());
    std::vector<float> fractions;
    BlockLib::setUploadBlock(connection.get(), [&](float f) { fractions.push_back(f); });
    // The dd_ getter returns the installed delegate, which receives the progress calls directly
    // here.
    NSObject* actual = rt::send(connection.get(), ddDelegateSel);
    const auto& sent = NSURLConnectionDataDelegate::didSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite;
    // Arguments are bytes written, total written and total expected. Totals of -1 and 0 produce no
    // call; 50 of 200 gives 0.25, and 200 of 200 gives 1.0, so the fraction uses the total
    // written, not the 150 just sent.
    rt::send(actual, sent, connection.get(), NSInteger(10), NSInteger(10), NSInteger(-1));
    rt::send(actual, sent, connection.get(), NSInteger(10), NSInteger(10), NSInteger(0));
    rt::send(actual, sent, connection.get(), NSInteger(50), NSInteger(50), NSInteger(200));
    rt::send(actual, sent, connection.get(), NSInteger(150), NSInteger(200), NSInteger(200));
    EXPECT_EQ(fractions, (std::vector<float>{0.25f, 1.0f}));
    // Cancelled so the connection does not outlive the test.
    connection->cancel();
}

// Both are asked, the screen first; the answer is NO when either says NO.
TEST(DynamicUIWebViewDelegateTest, ShouldStartAsksBothAndAndsTheAnswers) {
    rt::AutoreleasePool pool;
    auto request = NSURLRequest::requestWithURL(NSURL::URLWithString("inapp://close").get());
    // The real delegate answers YES, answers NO, or is absent (a bystander without the method);
    // the closure does the same, for nine combinations.
    for (std::optional<bool> real : {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
        for (std::optional<bool> closure : {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
            SCOPED_TRACE("real " + std::string(real ? (*real ? "YES" : "NO") : "absent") + ", closure " +
                         (closure ? (*closure ? "YES" : "NO") : "absent"));
            Log log;
            rt::Ref<UIWebView> view = UIView::make<UIWebView>(CGRectMake(0, 0, 100, 100));
            auto screen = BLTestWebScreen::alloc();
            screen->log = &log;
            screen->answer = real.value_or(true);
            auto bystander = BLTestBystander::alloc();
            // When the real answer is absent the bystander is set, so a delegate is still present
            // but has no method.
            view->setDelegate(real ? static_cast<NSObject*>(screen.get()) : bystander.get());
            if (closure) {
                bool answer = *closure;
                rt::send(view.get(), setShouldStartLoadBlockSel,
                         rt::makeBlock<bool(UIWebView*, NSURLRequest*, NSInteger)>([&log, answer](UIWebView*, NSURLRequest*, NSInteger) {
                             log.push_back("closure");
                             return answer;
                         }).get());
            }
            NSObject* actual = rt::send(view.get(), ddDelegateSel);
            ASSERT_TRUE(actual && actual->isKindOfClass(DynamicDelegate::staticClass()));
            bool allowed = rt::send(actual, UIWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType, view.get(),
                                    request.get(), NSInteger(UIWebViewNavigationTypeLinkClicked));
            // A missing party counts as YES. Real NO with no closure gives NO; both absent give
            // YES.
            EXPECT_EQ(allowed, real.value_or(true) && closure.value_or(true));
            Log expected;
            // The screen is asked before the closure, and each is asked whenever present, even
            // after the other has said NO.
            if (real) expected.push_back("screen");
            if (closure) expected.push_back("closure");
            EXPECT_EQ(log, expected);
        }
    }
}

// A real page under a display: a link to a scheme WebKit does not know is asked of the screen
// and the closure, refused by the closure, and loads nothing.
TEST(DynamicUIWebViewDelegateTest, AClosureRefusesACustomSchemeLinkOfARealPage) {
    const char* display = std::getenv("DISPLAY");
    // Only a missing or empty DISPLAY skips the test.
    if (!display || !*display) GTEST_SKIP() << "web views need a display: run under xvfb-run (scripts/test does)";
    rt::AutoreleasePool pool;
    WebDataStore::setEphemeral(true);
    Log log;
    rt::Ref<UIWebView> view = UIView::make<UIWebView>(CGRectMake(0, 0, 320, 460));
    // The test needs a real page behind the view; without one the rest cannot run.
    ASSERT_TRUE(view->hasPage());
    auto screen = BLTestWebScreen::alloc();
    screen->log = &log;
    view->setDelegate(screen.get());
    std::vector<std::string> asked;
    int finished = 0, failed = 0;
    rt::send(view.get(), setShouldStartLoadBlockSel,
             rt::makeBlock<bool(UIWebView*, NSURLRequest*, NSInteger)>([&](UIWebView*, NSURLRequest* request, NSInteger) {
                 std::string url = request->URL()->absoluteString()->utf8();
                 asked.push_back(url);
                 log.push_back("closure");
                 // Refuses URLs beginning with inapp: and allows everything else.
                 return url.rfind("inapp:", 0) != 0;
             }).get());
    rt::send(view.get(), rt::Sel<void(NSObject*)>("setDidFinishLoadBlock:"),
             rt::makeBlock<void(UIWebView*)>([&](UIWebView*) { ++finished; }).get());
    rt::send(view.get(), rt::Sel<void(NSObject*)>("setDidFinishWithErrorBlock:"),
             rt::makeBlock<void(UIWebView*, NSError*)>([&](UIWebView*, NSError*) { ++failed; }).get());
    view->loadHTMLStringBaseURL("<html><head><title>creative</title></head><body><a id='l' href='inapp://close?x=1'>go</a></body></html>",
                                NSURL::URLWithString("http://127.0.0.1/creative/").get());
    // Waits up to 30 for the load to finish or fail; only a finish is expected.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return finished + failed > 0; }, 30));
    ASSERT_EQ(finished, 1);
    // Cleared so only the asks caused by the click remain.
    log.clear();
    asked.clear();
    // The scripted click starts navigation to the link's custom URL.
    view->stringByEvaluatingJavaScriptFromString("document.getElementById('l').click()");
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !asked.empty(); }, 30));
    EXPECT_EQ(asked.front(), "inapp://close?x=1");
    EXPECT_EQ(log, (Log{"screen", "closure"}));
    // Nothing loads and nothing fails: the page is the one shown before.
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "creative");
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(failed, 0);
}

class ComposerWiringTest : public testing::Test {
protected:
    void SetUp() override {
        window = UIView::make<UIWindow>(UIScreen::mainScreen()->bounds());
        root = UIViewController::alloc();
        root->init();
        // A root controller is needed for composers to be presented over it.
        window->setRootViewController(root.get());
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window->setRootViewController(nullptr);
        window->setHidden(true);
    }
    // Lets an animated dismissal finish.
    void settle() { clock.advance(1.0); }

    // Destroyed in reverse order: root and window first, then the clock, then the pool.
    rt::AutoreleasePool pool;
    tn_test::ManualClock clock;
    rt::Ref<UIWindow> window;
    rt::Ref<UIViewController> root;
};

// Without a real delegate that takes the finish, the composer dismisses itself after the closure.
TEST_F(ComposerWiringTest, AMailComposerIsDismissedUnlessItsRealDelegateTakesTheFinish) {
    struct Case {
        const char* what;
        int delegate;  // 0 none, 1 one without the method, 2 one with it
        MFMailComposeResult result;
        bool dismissed;
    };
    // Delegate 1 is a bystander without the finish method; 2 is the screen, which has it.
    const Case cases[] = {
        {"no real delegate", 0, MFMailComposeResultCancelled, true},
        {"a delegate without the method", 1, MFMailComposeResultSaved, true},
        {"a delegate with the method", 2, MFMailComposeResultSent, false},
        {"a failure, no real delegate", 0, MFMailComposeResultFailed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = BLTestMailScreen::alloc();
        auto bystander = BLTestBystander::alloc();
        rt::Ref<MFMailComposeViewController> composer = MFMailComposeViewController::alloc();
        composer->init();
        if (c.delegate == 1) composer->setMailComposeDelegate(bystander.get());
        if (c.delegate == 2) composer->setMailComposeDelegate(screen.get());
        std::vector<NSInteger> closureResults;
        rt::send(composer.get(), setCompletionBlockSel,
                 rt::makeBlock<void(MFMailComposeViewController*, MFMailComposeResult, NSError*)>(
                     [&](MFMailComposeViewController* m, MFMailComposeResult r, NSError*) {
                         EXPECT_EQ(m, composer.get());
                         // While the closure runs the composer is still presented, so any
                         // dismissal follows the closure.
                         EXPECT_EQ(root->presentedViewController(), composer.get()) << "dismissed after the closure";
                         closureResults.push_back(r);
                     })
                     .get());
        root->presentViewControllerAnimatedCompletion(composer.get(), false, nullptr);
        // Makes the composer finish with the given result, as if the user had acted.
        composer->raiseFinishWithResult(c.result);
        settle();
        EXPECT_EQ(closureResults, std::vector<NSInteger>{c.result});
        // The screen hears the result only when it is the delegate.
        EXPECT_EQ(screen->results, c.delegate == 2 ? std::vector<NSInteger>{c.result} : std::vector<NSInteger>{});
        EXPECT_EQ(root->presentedViewController() == nullptr, c.dismissed);
        // When the screen took the finish the composer stays up; it is dismissed so the next case
        // starts clean.
        if (!c.dismissed) {
            root->dismissViewControllerAnimatedCompletion(false, nullptr);
            settle();
        }
    }
}

// A subclass of a wired class reaches the closure properties its superclass linked.
TEST_F(ComposerWiringTest, ASubclassOfTheComposerTakesItsClosuresToo) {
    rt::Ref<BLTestMailSubclass> composer = BLTestMailSubclass::alloc();
    composer->init();
    auto screen = BLTestMailScreen::alloc();
    composer->setMailComposeDelegate(screen.get());
    // The public getter returns the screen the test set; the dd_ getter would return the installed
    // dynamic delegate.
    EXPECT_EQ(composer->mailComposeDelegate(), screen.get());
    std::vector<NSInteger> closureResults;
    auto block = rt::makeBlock<void(MFMailComposeViewController*, MFMailComposeResult, NSError*)>(
        [&](MFMailComposeViewController*, MFMailComposeResult r, NSError*) { closureResults.push_back(r); });
    rt::send(composer.get(), setCompletionBlockSel, block.get());
    // The completionBlock getter, also reached by name, returns the block just set.
    EXPECT_EQ(rt::send(composer.get(), rt::Sel<NSObject*()>("completionBlock")), block.get());
    root->presentViewControllerAnimatedCompletion(composer.get(), false, nullptr);
    composer->raiseFinishWithResult(MFMailComposeResultSent);
    settle();
    EXPECT_EQ(screen->results, std::vector<NSInteger>{MFMailComposeResultSent});
    EXPECT_EQ(closureResults, std::vector<NSInteger>{MFMailComposeResultSent});
    EXPECT_EQ(root->presentedViewController(), composer.get()) << "the screen took the finish";
    root->dismissViewControllerAnimatedCompletion(false, nullptr);
    settle();
}

TEST_F(ComposerWiringTest, AMessageComposerIsDismissedUnlessItsRealDelegateTakesTheFinish) {
    // Same delegate codes as the mail test: 0 none, 1 bystander, 2 screen.
    for (int delegate : {0, 1, 2}) {
        SCOPED_TRACE(delegate);
        auto screen = BLTestMailScreen::alloc();
        auto bystander = BLTestBystander::alloc();
        rt::Ref<MFMessageComposeViewController> composer = MFMessageComposeViewController::alloc();
        composer->init();
        if (delegate == 1) composer->setMessageComposeDelegate(bystander.get());
        if (delegate == 2) composer->setMessageComposeDelegate(screen.get());
        std::vector<NSInteger> closureResults;
        rt::send(composer.get(), setCompletionBlockSel,
                 rt::makeBlock<void(MFMessageComposeViewController*, MessageComposeResult)>(
                     [&](MFMessageComposeViewController*, MessageComposeResult r) { closureResults.push_back(r); })
                     .get());
        root->presentViewControllerAnimatedCompletion(composer.get(), false, nullptr);
        composer->raiseFinishWithResult(MessageComposeResultFailed);
        settle();
        EXPECT_EQ(closureResults, std::vector<NSInteger>{MessageComposeResultFailed});
        // Only a delegate that implements the finish method keeps the composer up.
        EXPECT_EQ(root->presentedViewController() == nullptr, delegate != 2);
        if (delegate == 2) {
            EXPECT_EQ(screen->results, std::vector<NSInteger>{MessageComposeResultFailed});
            root->dismissViewControllerAnimatedCompletion(false, nullptr);
            settle();
        }
    }
}

// The owner hears of an evicted object before the closure.
TEST(DynamicNSCacheDelegateTest, TheOwnerHearsOfAnEvictionBeforeTheClosure) {
    rt::AutoreleasePool pool;
    Log log;
    auto cache = NSCache::alloc();
    // Count limit 1: adding the second object evicts the first.
    cache->setCountLimit(1);
    auto owner = BLTestCacheOwner::alloc();
    owner->log = &log;
    cache->setDelegate(owner.get());
    EXPECT_EQ(cache->delegate(), owner.get());
    rt::send(cache.get(), setWillEvictBlockSel, rt::makeBlock<void(NSCache*, NSObject*)>([&](NSCache* c, NSObject* o) {
                                                     EXPECT_EQ(c, cache.get());
                                                     log.push_back("closure " + o->description());
                                                 }).get());
    // setObjectForKey takes the object first, so cover-1 is the stored object and a is its key.
    cache->setObjectForKey(NSString::with("cover-1").get(), NSString::with("a").get());
    cache->setObjectForKey(NSString::with("cover-2").get(), NSString::with("b").get());
    // The owner's method runs before the closure, and both see the evicted cover-1.
    EXPECT_EQ(log, (Log{"owner cover-1", "closure cover-1"}));
}

TEST(DynamicUIPopoverControllerDelegateTest, AnOutsideTapAsksBothThenTellsBoth) {
    rt::AutoreleasePool pool;
    Log log;
    auto screen = BLTestPopoverScreen::alloc();
    screen->log = &log;
    rt::Ref<UIViewController> content = UIViewController::alloc();
    content->init();
    rt::Ref<UIPopoverController> popover = UIPopoverController::alloc();
    popover->initWithContentViewController(content.get());
    popover->setDelegate(screen.get());
    // Captured by reference, so flipping it later changes the closure's next answer.
    bool allow = false;
    rt::send(popover.get(), setShouldDismissBlockSel, rt::makeBlock<bool(UIPopoverController*)>([&](UIPopoverController*) {
                                                          log.push_back("closure should");
                                                          return allow;
                                                      }).get());
    rt::send(popover.get(), setDidDismissBlockSel,
             rt::makeBlock<void(UIPopoverController*)>([&](UIPopoverController*) { log.push_back("closure did"); }).get());
    popover->presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(CGRectMake(0, 0, 10, 10), nullptr,
                                                                         UIPopoverArrowDirectionAny, false);
    // The screen and then the closure are asked whether to dismiss; the closure's NO keeps the
    // popover shown and stops any did-dismiss call.
    popover->raiseOutsideTap();
    EXPECT_TRUE(popover->isPopoverVisible()) << "the closure said NO";
    EXPECT_EQ(log, (Log{"screen should", "closure should"}));
    log.clear();
    allow = true;
    // With both saying YES the popover hides, and the did-dismiss calls follow, screen first, then
    // closure.
    popover->raiseOutsideTap();
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(log, (Log{"screen should", "closure should", "screen did", "closure did"}));
}

}  // namespace delegate_clusters_test
