/*
 * Drives the ad fetcher against the local ads server and checks what it tells the slot.
 * SlotRecorder is registered under the fetcher's delegate selectors and writes each callback down
 * as a short string, in call order. Each test fetches a named ad, with or without an overlay URL,
 * and runs the main loop until an ad or a failure is handed over. It then compares the strings,
 * the stored error and the server's request log. Held requests let a test fix which of the ad and
 * the overlay answers first.
 */
#include "ads/net/AKAdFetcher.h"

#include "ads/AdsServerTesting.h"
#include "ads/net/AKURLConnection.h"
#include "ads/request/AKRequest.h"
#include "ads/request/AKRequestError.h"
#include "localserver/RefusedPort.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIGeometry.h"
#include "platform/runtime/Runtime.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace dd = AKAdFetcherDelegate;

// Joins the URLs' absolute strings with single spaces; the result is the text after each list
// call's first word.
std::string urls(NSArray* list) {
    std::string out;
    for (NSObject* u : *list) out += (out.empty() ? "" : " ") + static_cast<NSURL*>(u)->absoluteString()->utf8();
    return out;
}

// The slot's side: writes down every call in order.
class SlotRecorder : public NSObject {
    TN_DECLARE_CLASS(SlotRecorder, NSObject)
public:
    std::vector<std::string> calls;
    bool mediating{false};
    rt::Ref<NSError> error;
    std::string body;
    std::string baseURL;
    std::string overlay;

    // An ad or a failure ends a fetch; waitForHandOver polls for it.
    bool handedOver() const {
        return std::any_of(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("ad ") || c == "fail"; });
    }

    void addClickTrackingURLs(NSArray* list) { calls.push_back("click-urls " + urls(list)); }
    void addTrackingURLs(NSArray* list) { calls.push_back("tracking-urls " + urls(list)); }
    void addManualTrackingURLs(NSArray* list) { calls.push_back("manual-urls " + urls(list)); }
    void setRequestedOrientation(int o) { calls.push_back("orientation " + std::to_string(o)); }
    void setRefreshRate(double seconds) { calls.push_back("refresh " + NSNumber::numberWithDouble(seconds)->description()); }
    void setNewAdSize(CGSize size) { calls.push_back("size " + NSStringFromCGSize(size)->utf8()); }
    void setIsMediating(bool yes) {
        mediating = yes;
        calls.push_back(yes ? "mediating" : "not mediating");
    }
    // A query, so it is answered from the flag and not written down.
    bool isMediating() { return mediating; }
    void setAdDebugDialog(NSString* text) { calls.push_back("debug " + (text ? text->utf8() : "nil")); }
    void handleAdResponse(NSString* html, NSURL* url) {
        body = html ? html->utf8() : "(nil)";
        baseURL = url ? url->absoluteString()->utf8() : "(nil)";
        calls.push_back("ad " + baseURL);
    }
    void handleOverlay(NSString* html, NSURL* url) {
        overlay = html ? html->utf8() : "(nil)";
        calls.push_back("overlay " + (url ? url->absoluteString()->utf8() : "(nil)"));
    }
    void didFail(NSError* e) {
        // Held so the error can still be inspected after the callback returns.
        error = rt::Ref<NSError>(e);
        calls.push_back("fail");
    }
    void didDisable(bool yes) { calls.push_back(yes ? "disable" : "keep"); }
};

// Binds each recorder method to the selector the fetcher calls on its delegate.
TN_DEFINE_CLASS(SlotRecorder) {
    b.method<&SlotRecorder::addClickTrackingURLs>(dd::addClickTrackingURLs);
    b.method<&SlotRecorder::addTrackingURLs>(dd::addTrackingURLs);
    b.method<&SlotRecorder::addManualTrackingURLs>(dd::addManualTrackingURLs);
    b.method<&SlotRecorder::setRequestedOrientation>(dd::setRequestedOrientation);
    b.method<&SlotRecorder::setRefreshRate>(dd::setRefreshRate);
    b.method<&SlotRecorder::setNewAdSize>(dd::setNewAdSize);
    b.method<&SlotRecorder::setIsMediating>(dd::setIsMediating);
    b.method<&SlotRecorder::isMediating>(dd::isMediating);
    b.method<&SlotRecorder::setAdDebugDialog>(dd::setAdDebugDialog);
    b.method<&SlotRecorder::handleAdResponse>(dd::handleAdResponseWithBaseURL);
    b.method<&SlotRecorder::handleOverlay>(dd::handleActivationOverlayResponseWithBaseURL);
    b.method<&SlotRecorder::didFail>(dd::didFailToReceiveAdWithError);
    b.method<&SlotRecorder::didDisable>(dd::didDisableScrollingAndActivationOverlay);
}

using Calls = std::vector<std::string>;

class AKAdFetcherTest : public testing::Test {
protected:
    void SetUp() override {
        recorder_ = SlotRecorder::alloc();
        fetcher_ = AKAdFetcher::alloc()->initWithDelegate(recorder_.get());
        // The shared request, seen through its private class so tests can set fields such as
        // gender.
        request_ = rt::static_ref_cast<AKRequestPrivate>(AKRequest::request());
    }
    void fetch(const rt::Ref<NSURL>& ad, const rt::Ref<NSURL>& overlay = nullptr) {
        // Clearing first makes every check see only this fetch's calls. A null overlay URL fetches
        // the ad alone.
        recorder_->calls.clear();
        fetcher_->fetchFromUsingActivationOverlayURLForRequest(ad.get(), overlay.get(), request_.get());
    }
    void waitForHandOver() {
        ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return recorder_->handedOver(); }, 30));
    }
    // The server's address with an empty path, which is the prefix of every expected URL.
    std::string origin() const { return ads_.address(""); }

    tn_test::AdsServerScope ads_;
    rt::Ref<SlotRecorder> recorder_;
    rt::Ref<AKAdFetcher> fetcher_;
    rt::Ref<AKRequestPrivate> request_;
};

TEST_F(AKAdFetcherTest, EveryHeaderInTheTablesOrder) {
    fetch(ads_.adURL("headers"));
    waitForHandOver();
    std::string o = origin();
    // The header calls come in this fixed order before the ad, and the ad comes last.
    EXPECT_EQ(recorder_->calls, (Calls{"tracking-urls " + o + "/mads/ping/impression?h=1",
                                       "manual-urls " + o + "/mads/ping/manual?h=1", "click-urls " + o + "/mads/ping/click?h=1",
                                       "orientation 3", "refresh 45", "not mediating", "debug debug-42", "size {320, 50}",
                                       "disable", "ad " + o + "/mads/ad?slotname=headers"}));
    // The timeout goes to the user defaults rather than to the slot.
    EXPECT_FLOAT_EQ(NSUserDefaults::standardUserDefaults()->floatForKey("applicationTimeout"_ns), 2.9f);
    EXPECT_NE(recorder_->body.find("every header"), std::string::npos);
    EXPECT_FALSE(fetcher_->didAdLoadComplete()) << "the fetch is reset after the hand-over";
}

TEST_F(AKAdFetcherTest, HeaderValues) {
    struct Case {
        const char* header;
        const char* value;
        // Only calls whose first word is one of these count, so the blank reply's other headers
        // don't matter.
        std::vector<const char*> kinds;  // the calls looked at, by their first word
        Calls expected;
    } cases[] = {
        {"X-Adkit-Refresh-Rate", "-5", {"refresh"}, {}},
        {"X-Adkit-Refresh-Rate", "0", {"refresh"}, {"refresh 0"}},
        {"X-Adkit-Refresh-Rate", "", {"refresh"}, {}},
        {"X-Adkit-Orientation", "any", {"orientation"}, {"orientation 1"}},
        {"X-Adkit-Orientation", "portrait", {"orientation"}, {"orientation 2"}},
        {"X-Adkit-Orientation", "sideways", {"orientation"}, {}},
        {"X-Adkit-Ad-Size", "320x50", {"size"}, {"size {320, 50}"}},
        {"X-Adkit-Ad-Size", "wide", {"size"}, {"size {0, 0}"}},
        {"x-adkit-disable-activation-and-scroll", "1", {"disable", "keep"}, {"disable"}},
        {"X-Adkit-Disable-Activation-And-Scroll", "yes", {"disable", "keep"}, {"keep"}},
        {"X-Adkit-Tracking-Urls", "   ", {"tracking-urls"}, {}},
        {"X-ADKIT-MEDIATION", "true", {"mediating", "not", "fail"}, {"fail"}},
    };
    // A negative or empty refresh rate gives no call, but 0 is passed on. Orientation "any" is 1,
    // "portrait" is 2, and an unknown word gives nothing. An unreadable size becomes {0, 0}. The
    // disable header matches in any case, and only "1" disables. A blank tracking list gives no
    // call. Mediation on the blank reply fails with neither mediating call.
    for (const Case& c : cases) {
        // Each case replaces the table ad with the blank reply carrying only its one header.
        mockads::AdReply reply = mockads::AdBook::standard("blank");
        reply.headers = {{c.header, c.value}};
        ads_.server().ads().set("table", reply);
        fetch(ads_.adURL("table"));
        waitForHandOver();
        Calls seen;
        for (const std::string& call : recorder_->calls)
            for (const char* kind : c.kinds)
                if (call.substr(0, call.find(' ')) == kind) seen.push_back(call);
        EXPECT_EQ(seen, c.expected) << c.header << ": " << c.value;
    }
}

TEST_F(AKAdFetcherTest, RedirectHopHeadersTakeEffect) {
    fetch(ads_.adURL("redirect"));
    waitForHandOver();
    std::string o = origin();
    ASSERT_GE(recorder_->calls.size(), 2u);
    // The redirect hop's headers reach the slot first, in their own order, then the final
    // response's. The ad is handed over under the hop's URL.
    EXPECT_EQ(recorder_->calls[0], "tracking-urls " + o + "/mads/ping/impression?hop=1");
    EXPECT_EQ(recorder_->calls[1], "orientation 2");
    EXPECT_EQ(recorder_->calls.back(), "ad " + o + "/mads/ad?slotname=plain&hop=1");
    EXPECT_NE(std::find(recorder_->calls.begin(), recorder_->calls.end(), "refresh 30"), recorder_->calls.end())
        << "then the final response's headers";
}

TEST_F(AKAdFetcherTest, OverlayAndAdInEitherOrder) {
    // Runs once with each answering first, while the other is held at the server.
    for (const char* first : {"/mads/ad", "/mads/overlay"}) {
        std::string second = std::string(first) == "/mads/ad" ? "/mads/overlay" : "/mads/ad";
        ads_.server().holds().hold(second);
        fetch(ads_.adURL("swipe"), ads_.url("/mads/overlay?slotname=swipe"));
        EXPECT_TRUE(fetcher_->shouldLoadActivationOverlay());
        ASSERT_TRUE(tn_test::runMainLoopUntil([&] {
            return std::string(first) == "/mads/ad" ? fetcher_->didAdLoadComplete() : fetcher_->didActivationOverlayComplete();
        }, 30)) << first;
        // The second request must have reached the server and be waiting before the check that
        // nothing has gone over.
        ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return ads_.server().holds().waiting(second) == 1; }, 30));
        EXPECT_FALSE(recorder_->handedOver()) << "nothing is handed over until both are in";
        ads_.server().holds().release(second);
        waitForHandOver();
        ASSERT_GE(recorder_->calls.size(), 2u);
        // Whichever came first, the overlay goes over just before the ad.
        EXPECT_EQ(recorder_->calls[recorder_->calls.size() - 2], "overlay " + ads_.address("/mads/overlay?slotname=swipe"));
        EXPECT_NE(recorder_->overlay.find("data-slot=\"swipe\""), std::string::npos);
        EXPECT_EQ(recorder_->calls.back(), "ad " + ads_.address("/mads/ad?slotname=swipe"));
    }

    // The server may say that no overlay is needed: the ad goes over as soon as it is in.
    ads_.server().holds().hold("/mads/overlay");
    // The overlay stays held through the whole fetch, so the hand-over did not wait for it; it is
    // released only afterwards.
    fetch(ads_.adURL("headers"), ads_.url("/mads/overlay?slotname=swipe"));
    waitForHandOver();
    EXPECT_EQ(recorder_->calls.back(), "ad " + ads_.address("/mads/ad?slotname=headers"));
    ads_.server().holds().release("/mads/overlay");
}

TEST_F(AKAdFetcherTest, OverlayFailures) {
    struct Case {
        const char* slot;
        NSInteger code;
        const char* text;
    } cases[] = {
        {"overlay-404", 3, "Unable to retrieve Activation Overlay from server. Status code: 404"},
        {"overlay-empty", 3, "Unable to convert server response (size 0) to Activation Overlay HTML from server"},
    };
    // A 404 and an empty body both fail with code 3 and their own text, and only once per fetch.
    for (const Case& c : cases) {
        fetch(ads_.adURL("swipe"), ads_.url(std::string("/mads/overlay?slotname=") + c.slot));
        waitForHandOver();
        EXPECT_EQ(recorder_->calls.back(), "fail") << c.slot;
        EXPECT_EQ(recorder_->error->code(), c.code) << c.slot;
        EXPECT_EQ(recorder_->error->localizedDescription()->utf8(), c.text);
        EXPECT_EQ(std::count(recorder_->calls.begin(), recorder_->calls.end(), "fail"), 1) << "one failure per fetch";
        // The ad of the failed fetch may still be on its way: wait until it is in, and see it dropped.
        ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !fetcher_->connection()->isInProgress(); }, 30));
    }
    // An overlay connection that cannot be made fails with code 2 and the text's fixed prefix.
    localserver::RefusedPort refused;
    fetch(ads_.adURL("swipe"), NSURL::URLWithString(refused.url() + "/mads/overlay"));
    waitForHandOver();
    EXPECT_EQ(recorder_->error->code(), 2);
    EXPECT_EQ(recorder_->error->localizedDescription()->utf8().rfind("Unable to retrieve Activation Overlay: ", 0), 0u);
}

TEST_F(AKAdFetcherTest, AdFailuresByStatus) {
    localserver::RefusedPort refused;
    struct Case {
        rt::Ref<NSURL> url;
        NSInteger code;
        const char* httpStatus;  // nullptr: none
    } cases[] = {
        {ads_.adURL("status-400"), 0, "HTTP status 400:  bad request"},
        {ads_.adURL("status-404"), 3, "HTTP status 404:  not found"},
        {ads_.adURL("status-503"), 3, "HTTP status 503:  service unavailable"},
        {NSURL::URLWithString(refused.url() + "/mads/ad?slotname=plain"), 2, nullptr},
    };
    // With a gender set, the request's parameters carry cust_gender, which the error lists only
    // for code 0.
    request_->setGender(2);
    // A 400 maps to code 0, and a 404 or 503 to code 3, each with its HttpStatus text. A refused
    // connection gives code 2 and no status. Only code 0 also logs the rejection message.
    for (const Case& c : cases) {
        // A fresh capture for each case, so the log check sees only this fetch.
        tn::LogCapture log;
        fetch(c.url);
        waitForHandOver();
        ASSERT_EQ(recorder_->calls.back(), "fail");
        EXPECT_EQ(recorder_->error->code(), c.code);
        EXPECT_TRUE(recorder_->error->domain()->equals("com.adkit.ads"));
        NSObject* status = recorder_->error->userInfo()->objectForKey("HttpStatus"_ns);
        EXPECT_EQ(status ? status->description() : "none", c.httpStatus ? c.httpStatus : "none");
        // An invalid request shows the publisher what was sent.
        EXPECT_EQ(bool(recorder_->error->userInfo()->objectForKey("cust_gender"_ns)), c.code == 0);
        EXPECT_EQ(log.text().find("<AdKit> Server rejected ad parameters.  Typically this is because the ad unit ID is "
                                  "incorrect.") != std::string::npos,
                  c.code == 0);
    }
}

TEST_F(AKAdFetcherTest, MediationNeedsJSON) {
    fetch(ads_.adURL("mediation-text"));
    waitForHandOver();
    // A mediation answer that is not JSON fails first, and the remaining headers still reach the
    // slot after the failure.
    EXPECT_EQ(recorder_->calls, (Calls{"fail", "debug nil", "keep"})) << "the rest of the headers still apply";
    EXPECT_EQ(recorder_->error->code(), 3);

    fetch(ads_.adURL("mediation"));
    waitForHandOver();
    // With JSON, the mediating call comes first and the JSON body is handed over as the ad.
    EXPECT_EQ(recorder_->calls.front(), "mediating");
    EXPECT_NE(recorder_->body.find("\"ad_networks\""), std::string::npos);
    EXPECT_TRUE(recorder_->mediating);
}

TEST_F(AKAdFetcherTest, ACachedMediationAnswerWaitsForItsOverlay) {
    // Emptied so that the first fetch goes to the server and fills the cache.
    AKURLConnection::clearCache();
    fetch(ads_.adURL("mediation"));
    waitForHandOver();
    // Served at once from the response cache, the answer still waits for the overlay.
    fetch(ads_.adURL("mediation", "&seq_num=2"), ads_.url("/mads/overlay?slotname=swipe"));
    waitForHandOver();
    ASSERT_GE(recorder_->calls.size(), 2u);
    EXPECT_EQ(recorder_->calls[recorder_->calls.size() - 2], "overlay " + ads_.address("/mads/overlay?slotname=swipe"));
    EXPECT_EQ(recorder_->calls.back(), "ad " + ads_.address("/mads/ad?slotname=mediation"));
    // There is one ad request in all: the second answer came from the cache, yet it was handed
    // over only after the overlay.
    EXPECT_EQ(ads_.server().requests().count("/mads/ad"), 1u);
    // Emptied again so that later tests do not get cached answers.
    AKURLConnection::clearCache();
}

TEST_F(AKAdFetcherTest, AnOverlayThatComesBackAfterAResetIsDropped) {
    // The overlay request, set to come back 404, is held so that the reset happens while it is
    // still out.
    ads_.server().holds().hold("/mads/overlay");
    fetch(ads_.adURL("swipe"), ads_.url("/mads/overlay?slotname=overlay-404"));
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return ads_.server().holds().waiting("/mads/overlay") == 1; }, 30));
    fetcher_->reset();
    recorder_->calls.clear();
    // The slot is done with this fetch; the overlay's 404 must not fail it.
    rt::Weak<AKAdFetcher> gone(fetcher_);
    fetcher_ = nullptr;
    ads_.server().holds().release("/mads/overlay");
    // The overlay download keeps the fetcher alive until its answer is back on the main thread.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !gone.lock(); }, 30));
    // The freed fetcher's late 404 never reached the slot.
    EXPECT_EQ(recorder_->calls, Calls{});
}

}  // namespace
