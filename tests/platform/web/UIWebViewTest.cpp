/*
 * Tests of the web view against local page servers, through the UIWebViewTest fixture: each test
 * makes a view with makeWebView, drives it by loading text, data or URLs and by running scripts,
 * and then reads the fixture's recorder. The recorder keeps the questions the view asked before
 * navigating (URL, type, method, user agent) and its events ("ask", "start", "finish", "fail
 * <code>"). settle and waitForWeb wait for WebKit's asynchronous work. Tests that loop over cases
 * call recorder->clear() after their set-up load, so only the case's own questions and events
 * count, and they drop any custom answer before the next case.
 */
#include "WebTesting.h"

#include "localserver/RefusedPort.h"
#include "mockvk/Server.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/url/NSURLError.h"
#include "platform/uikit/UIKitTesting.h"
#include "platform/uikit/UIScrollView.h"

#include <chrono>

#include <string>
#include <vector>

namespace {

using tn_test::waitForWeb;
using tn_test::WebViewRecorder;
using tn_test::WebViewTest;
using Events = std::vector<std::string>;

// Loading text with a base address asks the delegate exactly once, with the base as the URL and
// type Other, then starts and finishes; request() afterwards reports that base.
TEST_F(UIWebViewTest, LoadingTextAsksOnceStartsFinishesAndAnswersScripts) {
    auto view = makeWebView();
    std::string base = server.url("/base/");
    ASSERT_TRUE(loadHTML(view.get(), "<html><head><title>Тунорин — вход</title></head><body>hi</body></html>", base));
    settle(view.get());
    ASSERT_EQ(recorder->questions.size(), 1u);
    EXPECT_EQ(recorder->questions[0].url, base);
    EXPECT_EQ(recorder->questions[0].type, UIWebViewNavigationTypeOther);
    EXPECT_EQ(recorder->events, (Events{"ask " + base, "start", "finish"}));
    EXPECT_EQ(view->request()->URL()->absoluteString()->utf8(), base);
    EXPECT_FALSE(view->isLoading());
    // The text is not fetched from its base address.
    EXPECT_EQ(server.requestsFor("/base/"), 0);

    // Script results come back as strings. A thrown error, undefined and null all give an empty
    // string, and arrays and objects go through JavaScript's own string conversion ("1,2",
    // "[object Object]").
    struct Case {
        const char* script;
        const char* result;
    };
    // The cases run in order on one page, so the "answer + '!'" case only passes after the case
    // that sets answer.
    const Case cases[] = {
        {"document.title", "Тунорин — вход"},
        {"1+2", "3"},
        {"throw new Error('broken')", ""},
        {"undefined", ""},
        {"null", ""},
        {"var answer = 'set'; answer", "set"},
        {"answer + '!'", "set!"},  // a var of an earlier script is a global of the page
        {"[1, 2]", "1,2"},
        {"({a: 1})", "[object Object]"},
        {"true", "true"},
        {"document.body.innerHTML", "hi"},
    };
    for (const Case& c : cases) EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString(c.script), c.result) << c.script;
}

// The view is written out and read back by readBackWhole; the copy must again be a UIWebView that
// already has a page. It gets the recorder as delegate by hand before it loads anything.
TEST_F(UIWebViewTest, AViewFromAnInterfaceFileHasItsPage) {
    rt::Ref<UIWindow> host = UIView::make<UIWindow>(CGRectMake(0, 0, 320, 480));
    auto original = makeWebView(CGRectMake(0, 20, 320, 200));
    rt::Ref<UIView> copy = tn_test::readBackWhole(original.get(), host.get(), false);
    auto* view = rt::as<UIWebView>(copy.get());
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->hasPage());
    view->setDelegate(recorder.get());
    ASSERT_TRUE(loadHTML(view, "<p id='p'>из файла</p>", ""));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.getElementById('p').textContent"), "из файла");
}

// With an empty base the single question carries about:blank as its URL.
TEST_F(UIWebViewTest, TextWithoutBaseLoadsAsAboutBlank) {
    auto view = makeWebView();
    ASSERT_TRUE(loadHTML(view.get(), "<p id='p'>plain</p>", ""));
    ASSERT_EQ(recorder->questions.size(), 1u);
    EXPECT_EQ(recorder->questions[0].url, "about:blank");
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.getElementById('p').textContent"), "plain");
}

TEST_F(UIWebViewTest, DataLoadsWithItsTypeAndEncoding) {
    auto view = makeWebView();
    // "Привет" in windows-1251.
    const unsigned char cp1251[] = {'<', 't', 'i', 't', 'l', 'e', '>', 0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, '<', '/', 't', 'i', 't', 'l', 'e', '>'};
    // The end count is taken before the load so that the wait is met only by an end this load
    // causes. The bytes read as Cyrillic only because "windows-1251" is passed as the encoding
    // name.
    int ends = recorder->ends();
    view->loadDataMIMETypeTextEncodingNameBaseURL(NSData::dataWithBytes(cp1251, sizeof cp1251).get(), "text/html",
                                                  "windows-1251", NSURL::URLWithString(server.url("/data/")).get());
    ASSERT_TRUE(waitForWeb([&] { return recorder->ends() > ends; }));
    EXPECT_EQ(recorder->events.back(), "finish");
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "Привет");
}

// Links to schemes WebKit does not know reach the delegate as clicked links with their exact
// address. NO loads nothing and reports nothing; YES makes WebKit try, which fails once.
TEST_F(UIWebViewTest, CustomSchemeLinksAreAskedAndRefusedQuietly) {
    struct Case {
        const char* url;
        bool allow;
    };
    const Case cases[] = {
        {"inapp://close?x=1", false}, {"metrics://event/?event=Buy", false}, {"akmsg://host/log?string=a", false},
        {"tel:+74951234567", false},  {"mailto:team@tunorin.invalid", false}, {"inapp://close?x=1", true},
    };
    // Each case gets a fresh view. The clear after loadHTML drops that load's own question, so
    // questions[0] is the click.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + (c.allow ? " allowed" : " refused"));
        auto view = makeWebView();
        ASSERT_TRUE(loadHTML(view.get(),
                             "<html><head><title>creative</title></head><body><a id='l' href='" + std::string(c.url) +
                                 "'>go</a></body></html>",
                             server.url("/creative/")));
        recorder->clear();
        std::string asked = c.url;
        // Only the case's own URL gets the case's answer; any other navigation is allowed.
        recorder->answer = [&](const WebViewRecorder::Question& q) { return q.url == asked ? c.allow : true; };
        view->stringByEvaluatingJavaScriptFromString("document.getElementById('l').click()");
        ASSERT_TRUE(waitForWeb([&] { return !recorder->questions.empty(); }));
        EXPECT_EQ(recorder->questions[0].url, c.url);
        EXPECT_EQ(recorder->questions[0].type, UIWebViewNavigationTypeLinkClicked);
        // When allowed, WebKit tries the unknown scheme and fails once with
        // NSURLErrorUnsupportedURL. The wait is for the failure itself, and settle then lets any
        // late events arrive before the reports are compared.
        if (c.allow) {
            ASSERT_TRUE(waitForWeb([&] { return recorder->failed > 0; }));
            settle(view.get());
            EXPECT_EQ(recorder->reports(), (Events{"start", "fail " + std::to_string(NSURLErrorUnsupportedURL)}));
        } else {
            settle(view.get());
            EXPECT_TRUE(recorder->reports().empty());
        }
        // The page shown before is still there.
        EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "creative");
        // The answer captures this iteration's c and asked by reference, so it must not outlive
        // the loop body.
        recorder->answer = nullptr;
    }
}

// A new window's request is a navigation of this view: asked, and loaded here when allowed.
TEST_F(UIWebViewTest, NewWindowRequestsAreAskedAndLoadHere) {
    server.setPage("/next.html", "<html><head><title>next</title></head><body></body></html>");
    // Three cases: a link with target=_blank, window.open of a page on the server, and window.open
    // of an unknown scheme that the delegate refuses.
    struct Case {
        const char* how;
        std::string script;
        std::string url;
        bool allow;
    };
    std::string next = server.url("/next.html");
    const Case cases[] = {
        {"target=_blank", "document.getElementById('b').click()", next, true},
        {"window.open", "window.open('" + next + "')", next, true},
        {"window.open refused", "window.open('metrics://close')", "metrics://close", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        auto view = makeWebView();
        ASSERT_TRUE(loadHTML(view.get(),
                             "<html><head><title>first</title></head><body><a id='b' target='_blank' href='" + next +
                                 "'>b</a></body></html>",
                             server.url("/")));
        recorder->clear();
        recorder->answer = [&](const WebViewRecorder::Question& q) { return q.url == c.url ? c.allow : true; };
        view->stringByEvaluatingJavaScriptFromString(c.script);
        // An allowed new-window request replaces the page in this same view; the title and
        // request() show the next page.
        if (c.allow) {
            ASSERT_TRUE(waitForWeb([&] { return recorder->finished > 0; }));
            EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "next");
            EXPECT_EQ(view->request()->URL()->absoluteString()->utf8(), next);
        } else {
            ASSERT_TRUE(waitForWeb([&] { return !recorder->questions.empty(); }));
            settle(view.get());
            EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "first");
            EXPECT_TRUE(recorder->reports().empty());
        }
        // Asked once, not again when it loads here.
        ASSERT_EQ(recorder->questions.size(), 1u);
        EXPECT_EQ(recorder->questions[0].url, c.url);
        recorder->answer = nullptr;
    }
}

// Outcomes of loads from local servers: HTTP errors are pages; a refused connection fails.
TEST_F(UIWebViewTest, LoadOutcomesFromLocalServers) {
    // A 404 from the server still finishes as a page with its own title. A path the server has no
    // page for finishes too, with a page titled "Not Found".
    server.setPage("/ok.html", "<html><head><title>ok</title></head></html>");
    server.setPage("/gone.html", tn_test::PageServer::Page{"<html><head><title>gone</title></head></html>",
                                                           "text/html", 404, {}});
    // RefusedPort gives an address whose connections are refused; that case alone fails, with
    // NSURLErrorCannotConnectToHost.
    localserver::RefusedPort refused;
    struct Case {
        std::string url;
        Events reports;
        const char* title;
    };
    const Case cases[] = {
        {server.url("/ok.html"), {"start", "finish"}, "ok"},
        {server.url("/gone.html"), {"start", "finish"}, "gone"},
        {server.url("/missing.html"), {"start", "finish"}, "Not Found"},
        {refused.url() + "/page.html", {"start", "fail " + std::to_string(NSURLErrorCannotConnectToHost)}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto view = makeWebView();
        recorder->clear();
        loadURL(view.get(), c.url);
        settle(view.get());
        EXPECT_EQ(recorder->reports(), c.reports);
        ASSERT_EQ(recorder->questions.size(), 1u);
        EXPECT_EQ(recorder->questions[0].url, c.url);
        // A null title marks the failing case, where only the error's domain is checked.
        if (c.title) {
            EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), c.title);
        } else {
            ASSERT_EQ(recorder->errors.size(), 1u);
            EXPECT_EQ(recorder->errors[0]->domain()->utf8(), "NSURLErrorDomain");
        }
    }
}

// The navigation type of each question follows what started it. Expected order: the first load
// (Other), the click (LinkClicked), back and forward (BackForward twice), reload (Reload), back
// again (BackForward), then the form (FormSubmitted), which makes seven questions.
TEST_F(UIWebViewTest, NavigationTypesFollowWhatStartedThem) {
    server.setPage("/a.html", "<html><head><title>a</title></head><body><a id='l' href='/b.html'>b</a>"
                              "<form id='f' action='/c.html' method='get'><input name='q' value='1'></form></body></html>");
    server.setPage("/b.html", "<html><head><title>b</title></head></html>");
    server.setPage("/c.html", "<html><head><title>c</title></head></html>");
    auto view = makeWebView();
    loadURL(view.get(), server.url("/a.html"));
    // The finished count is read before act runs, so the wait is met only by the load that act
    // starts.
    auto step = [&](const std::function<void()>& act, const std::string& title) {
        int finished = recorder->finished;
        act();
        EXPECT_TRUE(waitForWeb([&] { return recorder->finished > finished; })) << title;
        EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), title);
    };
    step([&] { view->stringByEvaluatingJavaScriptFromString("document.getElementById('l').click()"); }, "b");
    EXPECT_TRUE(view->canGoBack());
    EXPECT_FALSE(view->canGoForward());
    step([&] { view->goBack(); }, "a");
    EXPECT_TRUE(view->canGoForward());
    step([&] { view->goForward(); }, "b");
    step([&] { view->reload(); }, "b");
    step([&] { view->goBack(); }, "a");
    step([&] { view->stringByEvaluatingJavaScriptFromString("document.getElementById('f').submit()"); }, "c");
    std::vector<NSInteger> types;
    for (const auto& q : recorder->questions) types.push_back(q.type);
    EXPECT_EQ(types, (std::vector<NSInteger>{UIWebViewNavigationTypeOther, UIWebViewNavigationTypeLinkClicked,
                                             UIWebViewNavigationTypeBackForward, UIWebViewNavigationTypeBackForward,
                                             UIWebViewNavigationTypeReload, UIWebViewNavigationTypeBackForward,
                                             UIWebViewNavigationTypeFormSubmitted}));
    // The form uses method='get' with input q=1, so the submitted URL is /c.html?q=1.
    EXPECT_EQ(recorder->questions.back().url, server.url("/c.html?q=1"));
    // Every question carries the page's user agent, as the platform's requests do.
    for (const auto& q : recorder->questions) EXPECT_NE(q.userAgent, "") << q.url;
}

// The fault holds /blank.html back for five minutes, so the load is still running when stopLoading
// ends it; it must report NSURLErrorCancelled, not finish.
TEST_F(UIWebViewTest, StoppingALoadFailsItAsCancelled) {
    mockvk::Server vk;
    vk.faults().add("/blank.html", mockvk::Fault::delay(std::chrono::minutes(5)));
    auto view = makeWebView();
    view->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(vk.baseUrl() + "/blank.html").get()).get());
    // Waiting until "start" is the last event makes sure the load is under way before it is
    // stopped.
    ASSERT_TRUE(waitForWeb([&] { return !recorder->events.empty() && recorder->events.back() == "start"; }));
    EXPECT_TRUE(view->isLoading());
    view->stopLoading();
    ASSERT_TRUE(waitForWeb([&] { return recorder->ends() > 0; }));
    settle(view.get());
    EXPECT_EQ(recorder->reports(), (Events{"start", "fail " + std::to_string(NSURLErrorCancelled)}));
}

// A load's time-out is on the program's clock: the page's first answer must come within it.
TEST_F(UIWebViewTest, LoadTimesOutOnTheProgramsClock) {
    // The request's time-out is 20 on a manual clock that the test moves by hand. At 19 nothing
    // has ended; the one further step to 20 must end the load with NSURLErrorTimedOut.
    mockvk::Server vk;
    vk.faults().add("/blank.html", mockvk::Fault::delay(std::chrono::minutes(5)));
    tn_test::ManualClock clock;
    auto view = makeWebView();
    view->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(vk.baseUrl() + "/blank.html").get(),
                                                   NSURLRequestUseProtocolCachePolicy, 20)
                          .get());
    ASSERT_TRUE(waitForWeb([&] { return !recorder->events.empty() && recorder->events.back() == "start"; }));
    clock.advance(19);
    settle(view.get());
    EXPECT_EQ(recorder->ends(), 0);
    clock.advance(1);
    ASSERT_TRUE(waitForWeb([&] { return recorder->ends() > 0; }));
    settle(view.get());
    EXPECT_EQ(recorder->reports(), (Events{"start", "fail " + std::to_string(NSURLErrorTimedOut)}));
}

// request() is null before any load. A fragment change made by script later shows in request()'s
// URL, which is waited for.
TEST_F(UIWebViewTest, RequestFollowsTheShownPageWithItsFragment) {
    server.setPage("/p.html", "<html><body><a id='l' href='#section'>s</a></body></html>");
    auto view = makeWebView();
    EXPECT_EQ(view->request(), nullptr);
    loadURL(view.get(), server.url("/p.html"));
    EXPECT_EQ(view->request()->URL()->absoluteString()->utf8(), server.url("/p.html"));
    view->stringByEvaluatingJavaScriptFromString("location.hash = 'section'");
    EXPECT_TRUE(waitForWeb([&] {
        return view->request()->URL()->absoluteString()->utf8() == server.url("/p.html#section");
    }));
}

// The page is 640 wide in a 320-wide view. Without scaling, clientWidth is the view's 320. With
// scalesPageToFit the layout width becomes the page's 640, which is waited for.
TEST_F(UIWebViewTest, ScalingToFitZoomsAWidePageOutToTheViewsWidth) {
    server.setPage("/wide.html", "<html><body style='margin:0'><div style='width:640px;height:10px'></div></body></html>");
    for (bool scales : {false, true}) {
        SCOPED_TRACE(scales ? "scales" : "does not scale");
        auto view = makeWebView(CGRectMake(0, 0, 320, 200));
        view->setScalesPageToFit(scales);
        EXPECT_EQ(view->scalesPageToFit(), scales);
        loadURL(view.get(), server.url("/wide.html"));
        if (scales) {
            EXPECT_TRUE(waitForWeb(
                [&] { return view->stringByEvaluatingJavaScriptFromString("document.documentElement.clientWidth") == "640"; }));
        } else {
            EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.documentElement.clientWidth"), "320");
        }
    }
}

// The scroll view follows the page's scroll position and size, and moving it scrolls the page.
TEST_F(UIWebViewTest, ScrollViewFollowsThePageAndScrollsIt) {
    // The page is 3000 tall and 100 wide. The scroll view must be the view's first subview and
    // fill its bounds; its content size takes the page's height but the view's width, 320.
    server.setPage("/tall.html", "<html><body style='margin:0'><div style='height:3000px;width:100px'></div></body></html>");
    auto view = makeWebView(CGRectMake(0, 0, 320, 460));
    UIScrollView* scroll = view->scrollView();
    ASSERT_NE(scroll, nullptr);
    ASSERT_FALSE(view->subviews().empty());
    EXPECT_EQ(view->subviews().front().get(), scroll);
    EXPECT_TRUE(CGRectEqualToRect(scroll->frame(), view->bounds()));
    loadURL(view.get(), server.url("/tall.html"));
    EXPECT_TRUE(waitForWeb([&] { return scroll->contentSize().height == 3000; }));
    EXPECT_EQ(scroll->contentSize().width, 320);

    // The page scrolls itself.
    view->stringByEvaluatingJavaScriptFromString("window.scrollTo(0, 500)");
    // Scrolling in the page moves the scroll view's offset.
    EXPECT_TRUE(waitForWeb([&] { return scroll->contentOffset() == CGPointMake(0, 500); }));
    // The program scrolls the page.
    scroll->setContentOffset(CGPointMake(0, 1200));
    // Setting the offset from the program moves the page, and the offset stays where it was set.
    EXPECT_TRUE(waitForWeb([&] { return view->stringByEvaluatingJavaScriptFromString("window.scrollY") == "1200"; }));
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, 1200));
    // The page's own scripts cannot reach the channel that reports the position.
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("typeof (window.webkit && window.webkit.messageHandlers && "
                                                           "window.webkit.messageHandlers.tnScroll)"),
              "undefined");
    // The view resized: the scroll view with it.
    view->setFrame(CGRectMake(0, 0, 200, 300));
    // Only the size is checked after the resize.
    EXPECT_EQ(scroll->frame().size, CGSizeMake(200, 300));

    // A scroll view first asked for once its page has loaded follows from then on.
    auto late = makeWebView(CGRectMake(0, 0, 320, 460));
    loadURL(late.get(), server.url("/tall.html"));
    late->stringByEvaluatingJavaScriptFromString("window.scrollTo(0, 700)");
    UIScrollView* lateScroll = late->scrollView();
    EXPECT_TRUE(waitForWeb([&] { return lateScroll->contentOffset() == CGPointMake(0, 700); }));
    EXPECT_EQ(lateScroll->contentSize().height, 3000);
}

// A class made at run time that answers "delegate" with a stand-in (as load-time delegate wiring
// does) changes what the message reads, never where the calls go: to the delegate the setter
// stored.
NSObject* standIn = nullptr;
// Method body for the run-time class: whatever the receiver, it returns the global standIn, which
// must be set before the class is used.
NSObject* standInDelegate(NSObject*, rt::SEL) { return standIn; }

// A subclass made at run time answers delegate() with wiredRecorder. The load's calls must still
// reach recorder, the delegate makeWebView stored, while wiredRecorder gets no events. The view is
// set back to the base class and released inside the inner scope before the class is disposed and
// standIn is cleared. The last checks confirm the base class still has its delegate property and
// the recorder still conforms to the protocol.
TEST_F(UIWebViewTest, TheCallsGoToTheStoredDelegateWhateverTheMessageAnswers) {
    auto wiredRecorder = WebViewRecorder::alloc();
    standIn = wiredRecorder.get();
    rt::Class* wired = rt::Class::allocateClassPair(UIWebView::staticClass(), "UIWebViewWiredForTest");
    ASSERT_TRUE(wired);
    const rt::Sel<NSObject*()> delegateSel("delegate");
    wired->addMethod(delegateSel, reinterpret_cast<rt::IMP>(&standInDelegate), delegateSel.types());
    rt::Class::registerClassPair(wired);
    {
        auto view = makeWebView();
        // setClass swaps the live view's class, so delegate() now goes through standInDelegate.
        rt::setClass(view.get(), wired);
        EXPECT_EQ(view->delegate(), wiredRecorder.get());
        view->loadHTMLStringBaseURL("<p>x</p>", nullptr);
        EXPECT_TRUE(waitForWeb([&] { return recorder->finished == 1; }));
        EXPECT_TRUE(wiredRecorder->events.empty());
        EXPECT_EQ(recorder->reports(), (Events{"start", "finish"}));
        rt::setClass(view.get(), UIWebView::staticClass());
    }
    rt::Class::disposeClassPair(wired);
    standIn = nullptr;
    EXPECT_TRUE(UIWebView::staticClass()->property("delegate").has_value());
    EXPECT_TRUE(WebViewRecorder::staticClass()->conformsTo(UIWebViewDelegate::protocol()));
}

// A delegate may let go of the web view while it is being asked or told.
TEST_F(UIWebViewTest, ViewReleasedByItsDelegateGoesQuietly) {
    // The delegate drops the only strong reference while the view is asking about the inapp: link,
    // then refuses the link. The weak reference must expire, and a new view must still load
    // afterwards.
    rt::Ref<UIWebView> view = makeWebView();
    rt::Weak<UIWebView> weak(view);
    bool released = false;
    recorder->answer = [&](const WebViewRecorder::Question& q) {
        // Every other navigation, including the text load, is allowed and keeps the view.
        if (q.url.rfind("inapp:", 0) != 0) return true;
        view = nullptr;
        released = true;
        return false;
    };
    ASSERT_TRUE(loadHTML(view.get(), "<a id='l' href='inapp://close'>x</a>", server.url("/")));
    // The click comes after the script has returned, so nothing but the delegate holds the view.
    view->stringByEvaluatingJavaScriptFromString("setTimeout(function(){document.getElementById('l').click()}, 0)");
    EXPECT_TRUE(waitForWeb([&] { return released; }));
    EXPECT_TRUE(weak.expired());
    // WebKit goes on without the page; other pages still work.
    auto other = makeWebView();
    EXPECT_TRUE(loadHTML(other.get(), "<title>other</title>", ""));
}

}  // namespace
