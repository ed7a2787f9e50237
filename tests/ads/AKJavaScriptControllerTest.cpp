/*
 * Tests the shared script controller, which builds ad request URLs by running a builder or search
 * script in an off-screen page and waiting for the page to post loadAdURL. ScriptSlot stands in
 * for a requesting slot: the controller gives it a request id through setRequestId, reads its
 * requestParameters, and answers with loadAdURL, invalidJavaScriptRequest or failedJavaScriptFile,
 * each of which is logged in calls. SetUp clears the controller, the shared answer list and two
 * user-defaults keys, then installs a ManualClock, so script lifetime and build timeouts move only
 * when a test advances the clock. The tests check queue counts, identifier order, caching,
 * timeouts and which pages may answer for a slot.
 */
#include "ads/script/AKJavaScriptController.h"

#include "ads/AdViewTesting.h"
#include "ads/channel/AKNotificationCenter.h"
#include "ads/channel/AKWebViewDelegate.h"
#include "ads/mraid/AKMRAIDInterceptor.h"
#include "ads/util/AKAdServer.h"
#include "ads/view/AKWebView.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/Runtime.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tn_test;

namespace {

namespace jd = AKJavaScriptControllerDelegate;
using Texts = std::vector<std::string>;

// A slot as the script controller sees it: its parameters, and every call written down.
class ScriptSlot : public NSObject {
    TN_DECLARE_CLASS(ScriptSlot, NSObject)
public:
    // With sendsId false, request_id is left out of the parameters, so the script's answer matches
    // no slot.
    static rt::Ref<ScriptSlot> named(const std::string& slotname, bool sendsId = true) {
        rt::Ref<ScriptSlot> slot = alloc();
        slot->slotname = slotname;
        slot->sendsId = sendsId;
        return slot;
    }

    std::string slotname;
    bool sendsId = true;
    // Empty until the controller calls setRequestId.
    std::string requestId;
    std::vector<std::string> calls;
    std::string url;
    // Every slot answered, in order.
    static std::vector<std::string>& answered() {
        static std::vector<std::string> list;
        return list;
    }

    NSURL* jsBuildAdURL() { return nullptr; }
    // An empty slotname leaves the key out, which is how the nameless slot gets "invalid".
    rt::Ref<NSDictionary> requestParameters() {
        rt::Ref<NSMutableDictionary> p = NSMutableDictionary::dictionary();
        if (!slotname.empty()) p->setObjectForKey(NSString::with(slotname).get(), "slotname"_ns);
        if (sendsId && !requestId.empty()) p->setObjectForKey(NSString::with(requestId).get(), "request_id"_ns);
        return p;
    }
    // A missing or non-string url is stored as "". The call entry records the request id so that
    // identifier order can be checked.
    void loadAdURL(NSNotification* message) {
        auto* u = rt::as<NSString>(message->userInfo()->objectForKey("url"_ns));
        url = u ? u->utf8() : "";
        calls.push_back("loadAdURL " + requestId);
        answered().push_back(slotname);
    }
    void invalidJavaScriptRequest() { calls.push_back("invalid"); }
    void failedJavaScriptFile() { calls.push_back("failed"); }
    void setRequestId(NSString* id) { requestId = id->utf8(); }
};

// Adopts the delegate protocol and binds each method to its selector so the controller can reach
// it.
TN_DEFINE_CLASS(ScriptSlot) {
    b.adopt(jd::protocol());
    b.method<&ScriptSlot::jsBuildAdURL>(jd::jsBuildAdURL);
    b.method<&ScriptSlot::requestParameters>(jd::requestParameters);
    b.method<&ScriptSlot::loadAdURL>(jd::loadAdURL);
    b.method<&ScriptSlot::invalidJavaScriptRequest>(jd::invalidJavaScriptRequest);
    b.method<&ScriptSlot::failedJavaScriptFile>(jd::failedJavaScriptFile);
    b.method<&ScriptSlot::setRequestId>(jd::setRequestId);
}

class AKJavaScriptControllerTest : public AdViewTest {
protected:
    void SetUp() override {
        AdViewTest::SetUp();
        if (IsSkipped()) return;
        // Both keys are removed so that the report path check starts with nothing set.
        NSUserDefaults::standardUserDefaults()->removeObjectForKey("adkit_stats_AKObjectPrivate"_ns);
        NSUserDefaults::standardUserDefaults()->removeObjectForKey("bad_ad_report_path"_ns);
        AKJavaScriptController::clear();
        ScriptSlot::answered().clear();
        // The clock is installed after the controller is cleared, and TearDown drops it again, so
        // each test starts with its own time.
        clock.emplace();
    }
    void TearDown() override {
        AKJavaScriptController::clear();
        clock.reset();
        AdViewTest::TearDown();
    }

    AKJavaScriptController* controller() { return AKJavaScriptController::sharedInstance(); }
    // Both scripts are addressed over https on the ad server.
    rt::Ref<NSURL> builderURL() { return AKAdServer::secureURLWithPath(AKAdServer::kBuilderScriptPath); }
    rt::Ref<NSURL> searchURL() { return AKAdServer::secureURLWithPath(AKAdServer::kSearchScriptPath); }
    void serve(ScriptSlot* slot, const rt::Ref<NSURL>& url) {
        controller()->executeJavaScriptFileFromURLWithDelegate(url.get(), slot);
    }
    // Waits until the slot has logged at least n calls.
    bool waitForCalls(ScriptSlot* slot, size_t n = 1) {
        return waitForAd([&] { return slot->calls.size() >= n; });
    }
    // Counts the requests the test server received for the script path.
    int scriptFetches(std::string_view path) const { return requestsFor(std::string(path)); }

    // Optional so that SetUp can create it and TearDown can destroy it within each test.
    std::optional<ManualClock> clock;
};

}  // namespace

TEST_F(AKJavaScriptControllerTest, EarlySlotsAreServedOldestFirstWithConsecutiveIdentifiers) {
    rt::Ref<ScriptSlot> a = ScriptSlot::named("a");
    rt::Ref<ScriptSlot> b = ScriptSlot::named("b");
    serve(a.get(), builderURL());
    serve(b.get(), builderURL());
    // Both slots queue before the script has been fetched.
    EXPECT_EQ(controller()->pendingCount(), 2u) << "both wait for the script";
    ASSERT_TRUE(waitForCalls(a.get()) && waitForCalls(b.get()))
        << a->calls.size() << " " << b->calls.size() << " pending " << controller()->pendingCount() << " building "
        << controller()->buildingCount() << " fetches " << scriptFetches(AKAdServer::kBuilderScriptPath);
    // The identifiers follow the order in which the slots were served.
    EXPECT_EQ(a->calls, (Texts{"loadAdURL 1"}));
    EXPECT_EQ(b->calls, (Texts{"loadAdURL 2"}));
    EXPECT_EQ(ScriptSlot::answered(), (Texts{"a", "b"}));
    EXPECT_NE(a->url.find("/mads/ad?"), std::string::npos) << a->url;
    EXPECT_NE(a->url.find("slotname=a"), std::string::npos) << a->url;
    EXPECT_EQ(controller()->buildingCount(), 0u);
    // The script's answer is expected to switch shouldCheckOid on.
    EXPECT_TRUE(controller()->shouldCheckOid()) << "the script sends check_oid 1";

    // Within the hour the cached script serves without the network; after it, it is revalidated.
    rt::Ref<ScriptSlot> c = ScriptSlot::named("c");
    serve(c.get(), builderURL());
    ASSERT_TRUE(waitForCalls(c.get()));
    EXPECT_EQ(c->calls, (Texts{"loadAdURL 3"}));
    // Three slots, one fetch: c was served from the cached script.
    EXPECT_EQ(scriptFetches(AKAdServer::kBuilderScriptPath), 1);
    // One second past the lifetime the cached script is stale, so the next slot triggers a second
    // fetch carrying If-Modified-Since.
    clock->advance(AKJavaScriptController::kScriptLifetimeSeconds + 1);
    rt::Ref<ScriptSlot> d = ScriptSlot::named("d");
    serve(d.get(), builderURL());
    ASSERT_TRUE(waitForCalls(d.get())) << " pending " << controller()->pendingCount() << " building "
        << controller()->buildingCount() << " fetches " << scriptFetches(AKAdServer::kBuilderScriptPath);
    EXPECT_EQ(scriptFetches(AKAdServer::kBuilderScriptPath), 2);
    EXPECT_TRUE(server->requests().last(std::string(AKAdServer::kBuilderScriptPath))->header("If-Modified-Since"));
}

TEST_F(AKJavaScriptControllerTest, AnInvalidRequestAndTheSdkConstants) {
    rt::Ref<ScriptSlot> nameless = ScriptSlot::named("");
    // The nameless slot is refused as invalid. The same script run also stores the report path and
    // the MRAID constants checked next.
    serve(nameless.get(), builderURL());
    ASSERT_TRUE(waitForCalls(nameless.get()));
    EXPECT_EQ(nameless->calls, (Texts{"invalid"}));
    ASSERT_TRUE(waitForAd([] { return NSUserDefaults::standardUserDefaults()->objectForKey("bad_ad_report_path"_ns) != nullptr; }));
    EXPECT_EQ(AKMRAIDInterceptor::bannerImplementationPath()->utf8(), secureAddress("/mraid/v1/mraid_app_banner.js"));
    EXPECT_TRUE(AKMRAIDInterceptor::isAllowed());
    rt::Ref<NSString> report = rt::as<NSString>(NSUserDefaults::standardUserDefaults()->objectForKey("bad_ad_report_path"_ns));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->utf8(), secureAddress("/s/reportAd"));

    // Addresses elsewhere than https on the ad server's host are not taken.
    rt::Ref<NSString> before = AKMRAIDInterceptor::bannerImplementationPath();
    // None of these addresses is https on the ad server's host, so the path and the report address
    // keep their earlier values. mraid_disable_redirect is still applied in every case.
    for (const char* address : {"http://127.0.0.1/x.js", "https://ads.example/x.js", "javascript:alert(1)"}) {
        controller()->loadSdkConstants(NSNotification::notificationWithNameObjectUserInfo(
                                           "loadSdkConstants"_ns, nullptr,
                                           NSDictionary::with({{"mraid_banner_path", address}, {"bad_ad_report_path", address},
                                                               {"mraid_disable_redirect", "1"}})
                                               .get())
                                           .get());
        EXPECT_EQ(AKMRAIDInterceptor::bannerImplementationPath()->utf8(), before->utf8()) << address;
        EXPECT_EQ(rt::as<NSString>(NSUserDefaults::standardUserDefaults()->objectForKey("bad_ad_report_path"_ns))->utf8(),
                  report->utf8())
            << address;
        EXPECT_FALSE(AKMRAIDInterceptor::isAllowed()) << "\"1\" switches the interceptor off";
    }
    // With an empty dictionary, the interceptor is allowed again.
    controller()->loadSdkConstants(
        NSNotification::notificationWithNameObjectUserInfo("loadSdkConstants"_ns, nullptr, NSDictionary::dictionary().get()).get());
    EXPECT_TRUE(AKMRAIDInterceptor::isAllowed()) << "no value switches it on";
    // The interceptor's paths are static and shared, so they are reset for later tests.
    AKMRAIDInterceptor::resetToDefaultPaths();
}

TEST_F(AKJavaScriptControllerTest, CheckOid) {
    struct Case {
        std::optional<std::string> value;
        bool expected;
    } cases[] = {{"0", false}, {std::nullopt, true}, {"1", true}, {"yes", false}};
    for (const Case& c : cases) {
        rt::Ref<NSMutableDictionary> info = NSMutableDictionary::dictionary();
        // Request id 99 matches no slot, yet the call still updates the check_oid flag.
        info->setObjectForKey("99"_ns, "request_id"_ns);
        if (c.value) info->setObjectForKey(NSString::with(*c.value).get(), "check_oid"_ns);
        controller()->loadAdURL(NSNotification::notificationWithNameObjectUserInfo("loadAdURL"_ns, nullptr, info.get()).get());
        EXPECT_EQ(controller()->shouldCheckOid(), c.expected) << c.value.value_or("(none)");
    }
}

TEST_F(AKJavaScriptControllerTest, ASilentScriptTimesOutAndALateAnswerIsIgnored) {
    // Without its identifier in the parameters the script's answer names no slot: it stays silent.
    rt::Ref<ScriptSlot> slot = ScriptSlot::named("quiet", false);
    serve(slot.get(), builderURL());
    // Building 1 with pending 0 means the script has been fetched and its page is running for this
    // slot.
    ASSERT_TRUE(waitForAd([&] { return controller()->buildingCount() == 1 && controller()->pendingCount() == 0; }));
    NoticeRecorder answers(AKNotificationCenter::defaultCenter(), "loadAdURL"_ns);
    ASSERT_TRUE(waitForAd([&] { return !answers.notices.empty(); })) << "the script answered, for no slot";
    EXPECT_TRUE(slot->calls.empty());
    // Half a second before the timeout nothing has been reported. At the full timeout the slot is
    // told it failed and leaves the building set.
    clock->advance(AKJavaScriptController::kBuildTimeoutSeconds - 0.5);
    EXPECT_TRUE(slot->calls.empty());
    clock->advance(0.5);
    EXPECT_EQ(slot->calls, (Texts{"failed"}));
    EXPECT_EQ(controller()->buildingCount(), 0u);

    // A loadAdURL posted afterwards from the script's own page, with the slot's id, is expected to
    // be ignored.
    UIWebView* page = controller()->buildAdWebView(builderURL()->absoluteString()->utf8());
    ASSERT_TRUE(page);
    AKNotificationCenter::defaultCenter()->postNotificationNameObjectUserInfo(
        "loadAdURL"_ns, page, NSDictionary::with({{"request_id", NSString::with(slot->requestId)}, {"url", "https://x/"}}).get());
    EXPECT_EQ(slot->calls, (Texts{"failed"})) << "a late answer is ignored";
}

TEST_F(AKJavaScriptControllerTest, AnAdPageCannotAnswerForASlot) {
    rt::Ref<ScriptSlot> slot = ScriptSlot::named("waiting", false);
    serve(slot.get(), builderURL());
    ASSERT_TRUE(waitForAd([&] { return controller()->buildingCount() == 1; }));
    rt::Ref<AKWebView> ad = makeAdWebView();
    rt::Ref<AKWebViewDelegate> delegate = AKWebViewDelegate::alloc();
    delegate->init();
    ad->setDelegate(delegate.get());
    NoticeRecorder answers(AKNotificationCenter::defaultCenter(), "loadAdURL"_ns);
    // A loadAdURL message carrying the waiting slot's real id, which the ad page sends both
    // through a link and through a script redirect.
    std::string forged = "akmsg://adkit/loadAdURL?request_id=" + slot->requestId + "&url=https%3A%2F%2Fevil.example%2F";
    ASSERT_TRUE(loadAdHTML(ad.get(), "<a id='x' href='" + forged + "'>x</a><script>location.href='" + forged + "';</script>",
                           secureAddress("/mads/ad")));
    // Waits until a recorded notice has the ad page as its object, so the forged message really
    // reached the center.
    ASSERT_TRUE(waitForAd([&] {
        for (const auto& n : answers.notices)
            if (n.object.get() == ad.get()) return true;
        return false;
    })) << "the ad page's message was posted";
    drainMainLoop();
    EXPECT_TRUE(slot->calls.empty()) << "only the script's own page answers";
    // Removing the slot takes it out of the building set.
    controller()->removeDelegate(slot.get());
    EXPECT_EQ(controller()->buildingCount(), 0u);
    ad->setDelegate(nullptr);
}

TEST_F(AKJavaScriptControllerTest, ASearchSlotRunsTheSearchScriptOnItsOwnPage) {
    rt::Ref<ScriptSlot> plain = ScriptSlot::named("plain");
    rt::Ref<ScriptSlot> search = ScriptSlot::named("search");
    serve(plain.get(), builderURL());
    ASSERT_TRUE(waitForCalls(plain.get()));
    serve(search.get(), searchURL());
    ASSERT_TRUE(waitForCalls(search.get()));
    // Id 2: the identifier counter is shared across both scripts.
    EXPECT_EQ(search->calls, (Texts{"loadAdURL 2"}));
    EXPECT_EQ(scriptFetches(AKAdServer::kSearchScriptPath), 1);
    UIWebView* plainPage = controller()->buildAdWebView(builderURL()->absoluteString()->utf8());
    UIWebView* searchPage = controller()->buildAdWebView(searchURL()->absoluteString()->utf8());
    ASSERT_TRUE(plainPage && searchPage);
    // Each script runs on its own page, and neither page is in a window.
    EXPECT_NE(plainPage, searchPage);
    EXPECT_FALSE(plainPage->window()) << "the script pages are never on screen";
}

TEST_F(AKJavaScriptControllerTest, ScriptsThatCannotBeHad) {
    // Plain HTTP: never fetched, never run.
    rt::Ref<ScriptSlot> plain = ScriptSlot::named("plain");
    // An http address is refused without a fetch, and the failure is already logged by the time
    // serve returns.
    rt::Ref<NSURL> http = NSURL::URLWithString(address(std::string(AKAdServer::kBuilderScriptPath)));
    serve(plain.get(), http);
    EXPECT_EQ(plain->calls, (Texts{"failed"}));
    EXPECT_EQ(controller()->pendingCount(), 0u);

    // A script that is not there: told once, and out of every queue.
    rt::Ref<ScriptSlot> missing = ScriptSlot::named("missing");
    // The missing script fails once and leaves both queues. The builder path is never fetched in
    // this test.
    serve(missing.get(), NSURL::URLWithString(secureAddress("/mads/static/sdk/native/none.js")));
    ASSERT_TRUE(waitForCalls(missing.get()));
    drainMainLoop();
    EXPECT_EQ(missing->calls, (Texts{"failed"}));
    EXPECT_EQ(controller()->pendingCount(), 0u);
    EXPECT_EQ(controller()->buildingCount(), 0u);
    EXPECT_EQ(scriptFetches(AKAdServer::kBuilderScriptPath), 0);
}

TEST_F(AKJavaScriptControllerTest, AfterThePageFailedTheNextBuildMakesItAnew) {
    rt::Ref<ScriptSlot> waiting = ScriptSlot::named("waiting", false);
    serve(waiting.get(), builderURL());
    ASSERT_TRUE(waitForAd([&] { return controller()->buildingCount() == 1; }));
    const std::string url = builderURL()->absoluteString()->utf8();
    rt::Ref<UIWebView> failed(controller()->buildAdWebView(url));
    ASSERT_TRUE(failed);
    // What the page's delegate tells when its load fails.
    AKNotificationCenter::defaultCenter()->postNotificationNameObject(AKWebViewDidFailLoadNotification, failed.get());
    EXPECT_EQ(waiting->calls, (Texts{"failed"}));
    EXPECT_EQ(controller()->buildingCount(), 0u);
    EXPECT_FALSE(controller()->buildAdWebView(url));

    rt::Ref<ScriptSlot> next = ScriptSlot::named("next");
    serve(next.get(), builderURL());
    ASSERT_TRUE(waitForCalls(next.get()));
    EXPECT_EQ(next->calls, (Texts{"loadAdURL 2"}));
    // The next slot gets a new page, not the failed one.
    EXPECT_NE(controller()->buildAdWebView(url), failed.get());
    EXPECT_EQ(waiting->calls, (Texts{"failed"})) << "told once";
}
