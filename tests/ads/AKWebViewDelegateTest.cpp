// The in-ad command channel on a real page: navigations the page makes (links, forms, script)
// decided by the delegate, with and without the user's tap, and the commands it runs.
#include "ads/AdViewTesting.h"
#include "ads/AdsTesting.h"
#include "ads/channel/AKNotificationCenter.h"
#include "ads/channel/AKWebViewDelegate.h"
#include "ads/controllers/AKWebAppViewController.h"
#include "ads/util/AKNetworkUtilities.h"
#include "platform/foundation/Log.h"
#include "ads/open/AKOpener.h"
#include "ads/stats/AKSlotStatistics.h"
#include "ads/track/AKClickTrackerCollection.h"
#include "ads/view/AKWebView.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/media/AudioServices.h"
#include "support/RunLoopTesting.h"

namespace {

using tn_test::AdViewTest;
using tn_test::FakeAdSlot;
using tn_test::NoticeRecorder;
using tn_test::waitForAd;

// The delegate under test, writing down each decision and what had been handed to the system
// by the time it was made.
class DecisionRecorder : public AKWebViewDelegate {
    TN_DECLARE_CLASS(DecisionRecorder, AKWebViewDelegate)
public:
    struct Decision {
        std::string url;
        NSInteger type;
        bool allowed;
        size_t openedAtDecision;
    };
    std::vector<Decision> decisions;
    std::function<void()> onDecision;

    bool webViewShouldStartLoadWithRequestNavigationType(UIWebView* webView, NSURLRequest* request,
                                                         NSInteger type) override {
        bool allowed = AKWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType(webView, request, type);
        decisions.push_back({request->URL()->absoluteString()->utf8(), type, allowed,
                             UIApplication::sharedApplication()->openedURLs().size()});
        if (onDecision) onDecision();
        return allowed;
    }

    DecisionRecorder() noexcept = default;
};

TN_DEFINE_CLASS(DecisionRecorder) {}

// How the page leaves: a link it clicks, a form it sends, or its script setting the address.
enum class Way { Link, Form, Script };

class AKWebViewDelegateTest : public AdViewTest {
protected:
    void SetUp() override {
        AdViewTest::SetUp();
        if (IsSkipped()) return;
        view = makeAdWebView(CGRectMake(0, 0, 320, 100));
        delegate = DecisionRecorder::alloc();
        delegate->init();
        delegate->setViewController(root.get());
        view->setDelegate(delegate.get());
        page = secureAddress("/mads/landing");
    }

    // Loads the ad's page: a link and a form that go where the case says.
    void loadPage(const std::string& target) {
        std::string html = "<html><body><a id='l' href='" + target + "'>go</a><form id='f' method='get' action='" + target +
                           "'></form><p id='p'>ad</p></body></html>";
        view->setDidReceiveLoadEvent(false);
        ASSERT_TRUE(loadAdHTML(view.get(), html, page));
        // The previous case's page may still end its load (and say so) after this one began:
        // the case starts once this page is the one shown and nothing loads.
        ASSERT_TRUE(waitForAd([&] {
            return !view->isLoading() &&
                   view->stringByEvaluatingJavaScriptFromString("document.getElementById('l') ? 'ours' : ''") == "ours";
        }));
        delegate->decisions.clear();
    }

    // Makes the page leave and waits for the delegate's decision on `target`.
    const DecisionRecorder::Decision* leave(Way way, const std::string& target) {
        switch (way) {
            case Way::Link: view->stringByEvaluatingJavaScriptFromString("document.getElementById('l').click()"); break;
            case Way::Form: view->stringByEvaluatingJavaScriptFromString("document.getElementById('f').submit()"); break;
            case Way::Script: view->stringByEvaluatingJavaScriptFromString("location.href = '" + target + "'"); break;
        }
        const DecisionRecorder::Decision* found = nullptr;
        waitForAd([&] {
            for (const auto& d : delegate->decisions)
                if (d.url.rfind(target.substr(0, target.find('?')), 0) == 0) found = &d;
            return found != nullptr;
        });
        return found;
    }

    tn_test::ManualClock clock;
    rt::Ref<AKWebView> view;
    rt::Ref<DecisionRecorder> delegate;
    std::string page;
};

TEST_F(AKWebViewDelegateTest, NavigationsBySchemeWayAndTap) {
    struct Case {
        std::string target;
        Way way;
        bool tap;
        NSInteger type;
        bool allowed;
        bool opened;
        bool action;
    };
    const std::string landing = secureAddress("/mads/landing?from=ad");
    const Case cases[] = {
        {landing, Way::Link, false, UIWebViewNavigationTypeLinkClicked, true, false, true},
        {landing, Way::Form, false, UIWebViewNavigationTypeFormSubmitted, true, false, true},
        {landing, Way::Script, false, UIWebViewNavigationTypeOther, true, false, true},
        // Another program: only for the user's tap, and then on the next turn.
        {"tunorin-store://app/1", Way::Link, false, UIWebViewNavigationTypeLinkClicked, false, false, true},
        {"tunorin-store://app/2", Way::Link, true, UIWebViewNavigationTypeLinkClicked, false, true, true},
        {"tunorin-store://app/3", Way::Script, false, UIWebViewNavigationTypeOther, false, false, true},
        {"tunorin-store://app/4", Way::Script, true, UIWebViewNavigationTypeOther, false, true, true},
        // Other kinds of address the system could take: never loaded, never handed over.
        {"data:text/plain,hello", Way::Link, true, UIWebViewNavigationTypeLinkClicked, false, false, true},
        {"about:blank", Way::Link, false, UIWebViewNavigationTypeLinkClicked, true, false, true},
        // The site's top by script: too short a path to count as the ad's action.
        {secureAddress("/"), Way::Script, false, UIWebViewNavigationTypeOther, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + (c.tap ? " tapped" : ""));
        loadPage(c.target);
        NoticeRecorder actions(AKNotificationCenter::defaultCenter(), AKDidReceiveWebActionNotification);
        NoticeRecorder appCentre(NSNotificationCenter::defaultCenter(), AKDidReceiveWebActionNotification);
        if (c.tap) {
            ASSERT_TRUE(tap(view.get()));
        }
        size_t before = UIApplication::sharedApplication()->openedURLs().size();
        const DecisionRecorder::Decision* d = leave(c.way, c.target);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->type, c.type);
        EXPECT_EQ(d->allowed, c.allowed);
        // Whatever is handed over goes on a later turn, never inside the decision.
        EXPECT_EQ(d->openedAtDecision, before);
        tn_test::drainMainLoop();
        const auto& all = UIApplication::sharedApplication()->openedURLs();
        std::vector<std::string> opened;
        for (size_t i = before; i < all.size(); ++i) opened.push_back(all[i]->absoluteString()->utf8());
        if (c.opened) EXPECT_EQ(opened, std::vector<std::string>{c.target});
        else EXPECT_TRUE(opened.empty());
        ASSERT_EQ(actions.notices.size(), c.action ? 1u : 0u);
        if (c.action) {
            EXPECT_EQ(actions.notices[0].object.get(), view.get());
            EXPECT_EQ(tn_test::renderAdValue(actions.notices[0].userInfo.get()), R"({"u":")" + d->url + R"("})");
        }
        // The library's notices never reach the application's centre.
        EXPECT_TRUE(appCentre.notices.empty());
        if (c.allowed) view->stopLoading();
    }
}

// WebKit itself keeps a web page from leaving for a file, so the file case is asked directly:
// refused whatever the web app allows and whoever tapped, told as the ad's action, handed to
// nothing.
TEST_F(AKWebViewDelegateTest, FilesAreRefusedWhateverTheWebAppAllows) {
    loadPage("about:blank");
    ASSERT_TRUE(tap(view.get()));
    NoticeRecorder actions(AKNotificationCenter::defaultCenter(), AKDidReceiveWebActionNotification);
    size_t before = UIApplication::sharedApplication()->openedURLs().size();
    for (bool allowed : {false, true}) {
        delegate->setAllowFileAccess(allowed);
        for (NSInteger type : {UIWebViewNavigationTypeLinkClicked, UIWebViewNavigationTypeOther}) {
            rt::Ref<NSURLRequest> request = NSURLRequest::requestWithURL(NSURL::URLWithString("file:///etc/hostname").get());
            EXPECT_FALSE(delegate->webViewShouldStartLoadWithRequestNavigationType(view.get(), request.get(), type));
        }
    }
    tn_test::drainMainLoop();
    EXPECT_EQ(UIApplication::sharedApplication()->openedURLs().size(), before);
    EXPECT_EQ(actions.notices.size(), 4u);
}

TEST_F(AKWebViewDelegateTest, LinkToAnotherPlaceOfThePageIsRefused) {
    loadPage(page + "#second");
    const DecisionRecorder::Decision* d = leave(Way::Link, page + "#second");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->type, UIWebViewNavigationTypeLinkClicked);
    EXPECT_FALSE(d->allowed);
    loadPage(secureAddress("/mads/landing?other=1#top"));
    d = leave(Way::Link, secureAddress("/mads/landing?other=1#top"));
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->allowed);
    view->stopLoading();
}

TEST_F(AKWebViewDelegateTest, CommandsRunInTheDecisionAndNeverLoad) {
    rt::Ref<FakeAdSlot> slot = FakeAdSlot::banner(view.get());
    delegate->opener()->setAdController(slot.get());
    std::string page2 = "<html><head><script>var heard = [];"
                        "function ADKIT_ReceiveMessage(name, info){ heard.push(name + ' ' + JSON.stringify(info)); }"
                        "</script></head><body></body></html>";
    ASSERT_TRUE(loadAdHTML(view.get(), page2, page));
    auto command = [&](const std::string& url) {
        delegate->decisions.clear();
        view->stringByEvaluatingJavaScriptFromString("location.href = '" + url + "'");
        EXPECT_TRUE(waitForAd([&] { return !delegate->decisions.empty(); })) << url;
        EXPECT_FALSE(delegate->decisions.empty() || delegate->decisions[0].allowed) << url;
    };

    // Parameter keys keep their case: "U" is not "u", and nothing is pinged.
    command("akmsg://adkit/click?U=" + address("/mads/ping/upper"));
    command("akmsg://adkit/click?u=" + address("/mads/ping/lower"));
    command("akmsg://adkit/httpTrack?u=" + address("/mads/ping/track"));
    ASSERT_TRUE(waitForAd([&] { return requestsFor("/mads/ping/lower") == 1 && requestsFor("/mads/ping/track") == 1; }));
    EXPECT_EQ(requestsFor("/mads/ping/upper"), 0);
    EXPECT_EQ(slot->slotStats()->valueForParameter("pcc"_ns), 1u);

    AudioServicesClearPlayedSystemSounds();
    command("akmsg://adkit/vibrate");
    EXPECT_EQ(AudioServicesPlayedSystemSounds(), std::vector<SystemSoundID>{4095});

    {
        tn::LogCapture log;
        command("akmsg://adkit/log?string=%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82");
        EXPECT_NE(log.text().find("привет"), std::string::npos);
    }

    UIApplication::sharedApplication()->setCanOpenURLHandler([](NSURL* url) {
        return url->scheme()->utf8() == "https" || url->scheme()->utf8() == "tunorin-store";
    });
    command("akmsg://adkit/canOpenURLs?urls=https%3A%2F%2Fa.example%2F,tunorin-store%3A%2F%2Fx,tel%3A1");
    UIApplication::sharedApplication()->setCanOpenURLHandler(nullptr);
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("heard.join('|')"),
              "openableURLs {\"https://a.example/\":true,\"tunorin-store://x\":true,\"tel:1\":false}");

    // A command the channel does not know goes to its listeners on the library's centre, with
    // the web view, on the next turn.
    NoticeRecorder library(AKNotificationCenter::defaultCenter(), "loadAdURL"_ns);
    NoticeRecorder application(NSNotificationCenter::defaultCenter(), "loadAdURL"_ns);
    size_t atDecision = 99;
    delegate->onDecision = [&] { atDecision = library.notices.size(); };
    command("akmsg://adkit/loadAdURL?request_id=4&url=x");
    delegate->onDecision = nullptr;
    EXPECT_EQ(atDecision, 0u);
    ASSERT_TRUE(waitForAd([&] { return library.notices.size() == 1; }));
    EXPECT_EQ(library.notices[0].object.get(), view.get());
    EXPECT_EQ(tn_test::renderAdValue(library.notices[0].userInfo.get()), R"({"request_id":"4","url":"x"})");
    EXPECT_TRUE(application.notices.empty());
    // The page's own user agent is what the library's requests send from now on.
    EXPECT_NE(AKNetworkUtilities::userAgentString()->utf8().find("AppleWebKit"), std::string::npos);
}

TEST_F(AKWebViewDelegateTest, CloseAndCustomCloseReachTheFullScreenController) {
    rt::Ref<AKWebAppViewController> webApp = AKWebAppViewController::alloc();
    webApp->initWithWebView(view.get());
    delegate->setViewController(webApp.get());
    ASSERT_TRUE(loadAdHTML(view.get(), "<p>ad</p>", page));
    auto command = [&](const std::string& url) {
        delegate->decisions.clear();
        view->stringByEvaluatingJavaScriptFromString("location.href = '" + url + "'");
        EXPECT_TRUE(waitForAd([&] { return !delegate->decisions.empty(); })) << url;
    };
    // Before it is shown a "close" gives back nothing.
    command("akmsg://adkit/close");
    EXPECT_FALSE(webApp->isPresented());
    webApp->presentFromViewController(root.get());
    clock.advance(1);
    view->setDelegate(delegate.get());
    command("akmsg://adkit/customClose?custom_close=1");
    EXPECT_TRUE(webApp->useCustomClose());
    command("akmsg://adkit/customClose");
    EXPECT_FALSE(webApp->useCustomClose());
    command("akmsg:close");
    clock.advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    tn_test::drainMainLoop();
}

}  // namespace
