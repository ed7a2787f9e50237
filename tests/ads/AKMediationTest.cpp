/*
 * Checks how mediation JSON becomes AKMConfig objects, including settings defaults, ad types,
 * network entries and error codes. Also covers how the adapter registry accepts classes and how
 * AKMAdManager runs its waterfall of networks on a stepped clock, sending impression, no-fill and
 * click pings to a local server. Further tests cover the glue between mediation and a slot, with
 * size checks, location sharing and size changes through a runtime-only adapter, and custom events
 * with per-label extras. They end with a full AKBannerView run in which a shown network refreshes
 * while the next waterfall is still running. PublisherLog captures the publisher log for the
 * length of a test's scope.
 */
#include "ads/MediationTesting.h"
#include "ads/banner/AKBannerView.h"
#include "ads/mediation/AKMAdManager.h"
#include "ads/mediation/AKMAdNetworkAdapter.h"
#include "ads/mediation/AKMAdNetworkConnector.h"
#include "ads/mediation/AKMAdapterAdKitAds.h"
#include "ads/mediation/AKMAdapterCustomEvents.h"
#include "ads/mediation/AKMAdSizeUtilities.h"
#include "ads/mediation/AKMAdapterRegistry.h"
#include "ads/request/AKAdKitExtras.h"
#include "ads/request/AKAdType.h"
#include "ads/request/AKRequest.h"
#include "ads/request/AKRequestError.h"
#include "ads/slot/AKObjectPrivate.h"
#include "ads/stats/AKSlotStatistics.h"
#include "ads/util/AKMacros.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/Log.h"
#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace tn_test;

namespace {

using Texts = std::vector<std::string>;

// Collects every publisher log message delivered to it; has() reports whether any line contains
// the given text.
class LogLines : public NSObject {
    TN_DECLARE_CLASS(LogLines, NSObject)
public:
    std::vector<std::string> lines;
    void message(NSString* text) { lines.push_back(text->utf8()); }
    bool has(const std::string& part) const {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// Binding message to AKMacros::messageSel is what lets AKMacros deliver log lines to this object
// as its log checker.
TN_DEFINE_CLASS(LogLines) { b.method<&LogLines::message>(AKMacros::messageSel); }

// The publisher log of a test's scope.
struct PublisherLog {
    rt::Ref<LogLines> lines = LogLines::alloc();
    // The checker is installed on construction and removed on destruction, so only messages logged
    // inside the test's scope are captured.
    PublisherLog() { AKMacros::setLogChecker(lines.get()); }
    ~PublisherLog() { AKMacros::setLogChecker(nullptr); }
};

// Parses the JSON into a dictionary and builds a config for app key "slot-1". An invalid response
// gives a null config with error set, as the error-7 test shows.
rt::Ref<AKMConfig> parse(const std::string& json, rt::Ref<NSError>* error) {
    rt::Ref<NSDictionary> dictionary = AKMacros::readJsonIntoDictionary(NSString::with(json).get());
    return AKMConfig::alloc()->initWithAppKeyConfigDictErrorReturn("slot-1"_ns, dictionary.get(), error);
}

// A missing parameter reads as "(none)", which keeps it distinct from a parameter that is present
// but empty.
std::string param(const localserver::RecordedRequest& r, const std::string& key) { return r.param(key).value_or("(none)"); }

// The two test adapter classes are registered for each test and unregistered by name afterwards,
// since the registry is global.
class AKMConfigTest : public testing::Test {
protected:
    void SetUp() override {
        AKMAdapterRegistry::registerAdapterClass(TestMediationAdapter::staticClass());
        AKMAdapterRegistry::registerAdapterClass(OldMediationAdapter::staticClass());
    }
    void TearDown() override {
        AKMAdapterRegistry::unregisterClassNamed("TestMediationAdapter");
        AKMAdapterRegistry::unregisterClassNamed("OldMediationAdapter");
    }
};

}  // namespace

// refresh is taken from a number or a text, but 30000 falls back to 0 while 29999 is kept. Timeout
// millis become seconds, so 2500 gives 2.5; zero, negative, non-numeric text and arrays fall back
// to 10. An animation of 9 falls back to 8, while the text "3" is taken.
TEST_F(AKMConfigTest, SettingsAsNumbersAndTexts) {
    struct Case {
        const char* settings;
        double refresh;
        double timeout;
        int animation;
    } cases[] = {
        {R"({})", 0, 10, 8},
        {R"({"refresh":"60"})", 60, 10, 8},
        {R"({"refresh":30000})", 0, 10, 8},
        {R"({"refresh":29999})", 29999, 10, 8},
        {R"({"ad_network_timeout_millis":2500})", 0, 2.5, 8},
        {R"({"ad_network_timeout_millis":"1500"})", 0, 1.5, 8},
        // None of these may time every network out at once.
        {R"({"ad_network_timeout_millis":0})", 0, 10, 8},
        {R"({"ad_network_timeout_millis":-300})", 0, 10, 8},
        {R"({"ad_network_timeout_millis":"x"})", 0, 10, 8},
        {R"({"ad_network_timeout_millis":[1]})", 0, 10, 8},
        {R"({"ad_transition_anim":9})", 0, 10, 8},
        {R"({"ad_transition_anim":"3"})", 0, 10, 3},
    };
    for (const Case& c : cases) {
        rt::Ref<NSError> error;
        rt::Ref<AKMConfig> config = parse(std::string(R"({"ad_networks":[],"settings":)") + c.settings + "}", &error);
        ASSERT_TRUE(config) << c.settings;
        EXPECT_DOUBLE_EQ(config->refreshInterval(), c.refresh) << c.settings;
        EXPECT_DOUBLE_EQ(config->adNetworkTimeout(), c.timeout) << c.settings;
        EXPECT_EQ(config->bannerAnimationType(), c.animation) << c.settings;
        // A valid response leaves the error untouched.
        EXPECT_FALSE(error);
    }
}

// Each ad_type name maps to a size, for example "mrec" to 300 x 250. Only "interstitial" counts as
// interstitial: "video" does not, and neither does a response with no ad_type.
TEST_F(AKMConfigTest, AdTypesAndPingTemplates) {
    struct Case {
        const char* adType;
        bool interstitial;
        float width, height;
    } cases[] = {{"banner", false, 320, 50},       {"mrec", false, 300, 250},     {"fullbanner", false, 468, 60},
                 {"leaderboard", false, 728, 90},  {"skyscraper", false, 120, 600}, {"interstitial", true, -1, -1},
                 {"video", false, -1, -1}};
    for (const Case& c : cases) {
        rt::Ref<NSError> error;
        rt::Ref<AKMConfig> config = parse(std::string(R"({"ad_networks":[],"ad_type":")") + c.adType + "\"}", &error);
        ASSERT_TRUE(config);
        EXPECT_EQ(config->adType()->isInterstitial(), c.interstitial) << c.adType;
        if (!c.interstitial) {
            EXPECT_EQ(config->adType()->adSize().size.width, c.width) << c.adType;
            EXPECT_EQ(config->adType()->adSize().size.height, c.height) << c.adType;
        }
    }
    rt::Ref<NSError> error;
    // An array of templates is kept as given, so an empty click_urls gives zero entries rather
    // than the default. A nofill_urls that is not an array leaves it null.
    rt::Ref<AKMConfig> config =
        parse(R"({"qdata":"q","ad_networks":[],"settings":{"imp_urls":["a"],"click_urls":[],"nofill_urls":"x"}})", &error);
    EXPECT_EQ(renderAdValue(config->impressionUrls()), R"(["a"])");
    EXPECT_EQ(config->clickUrls()->count(), 0u);
    EXPECT_FALSE(config->noFillUrls()) << "a value that is no array keeps the default template";
    EXPECT_EQ(config->qdata()->utf8(), "q");
    EXPECT_EQ(config->appKey()->utf8(), "slot-1");
    EXPECT_FALSE(parse(R"({"ad_networks":[]})", &error)->adType()->isInterstitial());
}

// The numeric id 42 reads back as the text "42", and the text data becomes a "pubid" credential.
// "Missing" is passed over for the next adapter name, which resolves. The plain string entry is
// dropped, which leaves four entries. Entries two to four have no class, because their names are
// unknown, belong to the old-API adapter or name classes that are not adapters.
TEST_F(AKMConfigTest, NetworkEntries) {
    PublisherLog log;
    rt::Ref<NSError> error;
    rt::Ref<AKMConfig> config = parse(R"({"ad_networks":[
        {"id":42,"data":"abc","adapters":["Missing","TestMediationAdapter"],"allocation_id":"a-1","imp_urls":["i"]},
        {"id":"7","data":{"pubid":"p","k":"v"},"adapters":["Missing"]},
        {"id":"8","adapters":["OldMediationAdapter"]},
        {"id":"9","adapters":["NSObject","AKMConfig"]},
        "not an object"]})",
                                      &error);
    ASSERT_TRUE(config) << (error ? error->localizedDescription()->utf8() : "");
    NSArray* networks = config->adNetworkConfigs();
    ASSERT_EQ(networks->count(), 4u) << "entries without adapters are kept, other kinds skipped";
    auto* first = rt::as<AKMAdNetworkConfig>(networks->objectAtIndex(0));
    EXPECT_EQ(first->nid()->utf8(), "42");
    EXPECT_EQ(first->pubId()->utf8(), "abc");
    EXPECT_EQ(renderAdValue(first->credentials()), R"({"pubid":"abc"})");
    EXPECT_EQ(first->adapterClass(), TestMediationAdapter::staticClass());
    EXPECT_EQ(renderAdValue(first->impressionURLs()), R"(["i"])");
    EXPECT_EQ(first->description(), "nid:42 adapter:TestMediationAdapter data:abc");
    for (NSUInteger i = 1; i < 4; ++i)
        EXPECT_FALSE(rt::as<AKMAdNetworkConfig>(networks->objectAtIndex(i))->adapterClass())
            << "only registered adapter classes with the current contract resolve, entry " << i;
    EXPECT_TRUE(log.lines->has("Cannot find an ad network adapter with the name(s): "));
    EXPECT_TRUE(log.lines->has("implements an old API. Please update to the latest version."));
    // The exact count pins down that parsing logs nothing beyond the expected messages.
    EXPECT_EQ(log.lines->lines.size(), 3u);
}

// Each case gives a null config and kAKErrorMediationDataError. A missing or non-array ad_networks
// gets the general message. An entry without an id, or with an array as its id, gets a specific
// message.
TEST_F(AKMConfigTest, InvalidResponsesGiveError7) {
    struct Case {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({})", "Request Error: The AdKit Mediation reponse was invalid."},
        {R"({"ad_networks":{}})", "Request Error: The AdKit Mediation reponse was invalid."},
        {R"({"ad_networks":[{"adapters":["TestMediationAdapter"]}]})",
         "The AdKit Mediation response was invalid: An ad network config has no network id."},
        {R"({"ad_networks":[{"id":[1]}]})",
         "The AdKit Mediation response was invalid: An ad network config has an invalid network id."},
    };
    for (const Case& c : cases) {
        rt::Ref<NSError> error;
        EXPECT_FALSE(parse(c.json, &error)) << c.json;
        ASSERT_TRUE(error) << c.json;
        EXPECT_EQ(error->code(), kAKErrorMediationDataError) << c.json;
        EXPECT_EQ(error->localizedDescription()->utf8(), c.message) << c.json;
    }
}

// NSObject is refused because it implements no custom event contract. A conforming class can be
// looked up by name until it is unregistered. Unregistering the built-in AKMAdapterCustomEvents
// leaves it in place.
TEST_F(AKMConfigTest, RegistryTakesOnlyCustomEventsThatImplementAContract) {
    EXPECT_FALSE(AKMAdapterRegistry::registerCustomEventClass(NSObject::staticClass()));
    EXPECT_FALSE(AKMAdapterRegistry::customEventClassNamed("NSObject"));
    EXPECT_TRUE(AKMAdapterRegistry::registerCustomEventClass(TestCustomInterstitial::staticClass()));
    EXPECT_EQ(AKMAdapterRegistry::customEventClassNamed("TestCustomInterstitial"), TestCustomInterstitial::staticClass());
    AKMAdapterRegistry::unregisterClassNamed("TestCustomInterstitial");
    EXPECT_FALSE(AKMAdapterRegistry::customEventClassNamed("TestCustomInterstitial"));
    AKMAdapterRegistry::unregisterClassNamed("AKMAdapterCustomEvents");
    EXPECT_TRUE(AKMAdapterRegistry::adapterClassNamed("AKMAdapterCustomEvents")) << "the built-in adapters stay";
}

// The waterfall

using AKMAdManagerTest = MediationTest;

// Network 1 stays silent, 2 reports no fill and 3 answers, with a 2.5 s timeout. Only network 1 is
// asked at first, and nothing else happens until the full 2.5 s have passed. Then 1 is stopped,
// and 2 and 3 are asked within that same clock step.
TEST_F(AKMAdManagerTest, TimeOutNoFillAndAnAdTravelInTheImpressionPing) {
    mediate(response({network("1", "silent"), network("2", "nofill"), network("3", "answer")},
                     R"({"ad_network_timeout_millis":2500})"));
    EXPECT_EQ(TestMediationAdapter::log(), (Texts{"banner 320x50"}));
    EXPECT_TRUE(recorder->calls.empty());
    clock.advance(2.4);
    EXPECT_EQ(TestMediationAdapter::made().size(), 1u) << "the first network still has time";
    clock.advance(0.1);
    // The timed-out network is told to stop at once; released connectors tell theirs as they go.
    Texts asked = TestMediationAdapter::log();
    ASSERT_GE(asked.size(), 4u);
    EXPECT_EQ(Texts(asked.begin(), asked.begin() + 4), (Texts{"banner 320x50", "stop", "banner 320x50", "banner 320x50"}));
    EXPECT_EQ(recorder->calls, (Texts{"adViewDidReceiveAd"}));
    EXPECT_EQ(slot->states, (std::vector<int32_t>{AKObjectStateShown}));
    ASSERT_EQ(slot->shownViews.size(), 1u);
    // The view shown in the slot is the third adapter's, placed inside the banner.
    EXPECT_EQ(slot->shownViews[0].get(), TestMediationAdapter::made()[2].lock()->view());
    EXPECT_EQ(slot->shownViews[0]->superview(), banner.get());

    ASSERT_TRUE(waitForPings("/mads/ping/gw/imp", 1));
    auto imp = pings("/mads/ping/gw/imp").at(0);
    // aec holds one code per asked network in waterfall order: 3 for the timed-out network, 1 for
    // no fill and 0 for the ad. adt gives 2500 only for the network that used up its time.
    EXPECT_EQ(param(imp, "aec"), "3,1,0");
    EXPECT_EQ(param(imp, "adt"), "2500,0,0");
    EXPECT_EQ(param(imp, "ad_loc"), "slot-1");
    EXPECT_EQ(param(imp, "qdata"), "q-7");
    EXPECT_EQ(param(imp, "ad_network_id"), "3");
    EXPECT_EQ(param(imp, "nr"), "0");
    EXPECT_EQ(param(imp, "js"), "adkit-sdk-i-v6.5.1");
    // Once the impression ping is sent, the slot's exit-code parameter is cleared.
    EXPECT_FALSE(slot->slotStats()->adapterExitCodesParameter()) << "the codes are reset once sent";

    // The timed-out network answers late: nothing reaches the slot.
    if (rt::Ref<TestMediationAdapter> late = TestMediationAdapter::made()[0].lock()) late->answer(false, "answer");
    EXPECT_EQ(recorder->calls, (Texts{"adViewDidReceiveAd"}));
    // Advancing 30 s creates no further adapter, which shows the time-out timer was dropped once
    // the ad arrived.
    clock.advance(30);
    EXPECT_EQ(TestMediationAdapter::made().size(), 3u) << "no time-out runs after the answer";
}

// With no networks, the nofill ping keeps its @gw_aec@ placeholder unfilled. With two unresolvable
// entries it carries "4,4". Each case fails the slot with kAKErrorMediationNoFill. round counts
// nofill pings across cases, because the server keeps earlier requests.
TEST_F(AKMAdManagerTest, NoNetworkToAskGivesTheNoFillPingAndError9) {
    struct Case {
        std::vector<std::string> networks;
        const char* exitCodes;
    } cases[] = {
        {{}, "@gw_aec@"},
        {{R"({"id":"1","adapters":["Nope"]})", R"({"id":"2","adapters":["NSObject"]})"}, "4,4"},
    };
    int round = 0;
    for (const Case& c : cases) {
        recorder->calls.clear();
        recorder->errors.clear();
        mediate(response(c.networks));
        EXPECT_EQ(recorder->calls, (Texts{"adViewDidFailToReceiveAd"})) << c.exitCodes;
        ASSERT_EQ(recorder->errors.size(), 1u);
        EXPECT_EQ(recorder->errors[0]->code(), kAKErrorMediationNoFill);
        EXPECT_EQ(slot->state(), AKObjectStateFailed);
        ASSERT_TRUE(waitForPings("/mads/ping/gw/nofill", size_t(++round)));
        EXPECT_EQ(param(pings("/mads/ping/gw/nofill").back(), "aec"), c.exitCodes);
        EXPECT_TRUE(TestMediationAdapter::made().empty()) << "no network was asked";
    }
    // The next response runs a new waterfall.
    recorder->calls.clear();
    // A new response after the failures still runs a fresh waterfall to an ad.
    mediate(response({network("5", "answer")}));
    EXPECT_EQ(recorder->calls, (Texts{"adViewDidReceiveAd"}));
}

// Two clicks on the same shown ad send one click ping when the default template applies, and none
// when click_urls is empty. before accumulates because the server keeps the pings of earlier
// cases.
TEST_F(AKMAdManagerTest, OneClickPingPerShownAd) {
    struct Case {
        const char* settings;
        size_t clicks;
    } cases[] = {{R"({})", 1}, {R"({"click_urls":[]})", 0}};
    size_t before = 0;
    for (const Case& c : cases) {
        mediate(response({network("1", "answer")}, c.settings));
        rt::Ref<TestMediationAdapter> adapter = TestMediationAdapter::made().back().lock();
        ASSERT_TRUE(adapter);
        // The modal and leave-application calls go to the slot's delegate as screen events and do
        // not add click pings.
        AKMAdNetworkConnectorImpl* connector = adapter->connector();
        connector->adapterClickDidOccurInBanner(adapter.get(), adapter->view());
        connector->adapterClickDidOccurInBanner(adapter.get(), adapter->view());
        connector->adapterWillPresentFullScreenModal(adapter.get());
        connector->adapterDidDismissFullScreenModal(adapter.get());
        connector->adapterWillLeaveApplication(adapter.get());
        ASSERT_TRUE(waitForPingsToEnd());
        EXPECT_EQ(ads.server().requests().count("/mads/ping/gw/clk"), before + c.clicks) << c.settings;
        before += c.clicks;
    }
    EXPECT_EQ(param(pings("/mads/ping/gw/clk").at(0), "ad_network_id"), "1");
    EXPECT_TRUE(recorder->saw("adViewWillPresentScreen"));
    EXPECT_TRUE(recorder->saw("adViewDidDismissScreen"));
    EXPECT_TRUE(recorder->saw("adViewWillLeaveApplication"));
}

// Network 1 answers, so network 2 is never asked. A later answer from the same adapter counts as
// its own refresh: it is delivered again and pinged with nr=1.
TEST_F(AKMAdManagerTest, TheNetworksOwnRefreshes) {
    mediate(response({network("1", "answer"), network("2", "answer")}));
    rt::Ref<TestMediationAdapter> adapter = TestMediationAdapter::made().at(0).lock();
    ASSERT_TRUE(waitForPings("/mads/ping/gw/imp", 1));
    EXPECT_EQ(param(pings("/mads/ping/gw/imp").at(0), "nr"), "0");

    adapter->answer(false, "answer");
    EXPECT_EQ(recorder->calls, (Texts{"adViewDidReceiveAd", "adViewDidReceiveAd"}));
    ASSERT_TRUE(waitForPings("/mads/ping/gw/imp", 2));
    EXPECT_EQ(param(pings("/mads/ping/gw/imp").at(1), "nr"), "1") << "a later answer is the network's own refresh";

    // A failed refresh keeps the ad and asks no other network.
    adapter->answer(false, "fail");
    EXPECT_EQ(TestMediationAdapter::made().size(), 1u);
    EXPECT_EQ(slot->state(), AKObjectStateShown);
    EXPECT_EQ(recorder->calls.size(), 2u);
}

// After cancel, the silent network's late answer reaches nobody and no time-out asks network 2.
// The next response still runs normally.
TEST_F(AKMAdManagerTest, CancelCutsTheWaterfallOff) {
    mediate(response({network("1", "silent"), network("2", "answer")}));
    rt::Ref<TestMediationAdapter> adapter = TestMediationAdapter::made().at(0).lock();
    glue->cancel();
    adapter->answer(false, "answer");
    clock.advance(20);
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_EQ(TestMediationAdapter::made().size(), 1u) << "no time-out runs after the cancel";
    mediate(response({network("3", "answer")}));
    EXPECT_EQ(recorder->calls, (Texts{"adViewDidReceiveAd"}));
}

// Each known placeholder takes one argument. In this example, loc fills adlocid, true fills
// adnetrefresh with 1, alloc fills allocid, net fills adnetid, qd fills qdata, sess fills sessid,
// 9 fills seqnum, "0,1" fills aec and "5,6" fills adt. The device id comes out empty and sdkver is
// filled in by the library. An unknown placeholder stays as it is, and text that is not a URL
// gives null.
TEST_F(AKMAdManagerTest, MediationUrlsFillEveryPlaceholder) {
    rt::Ref<NSURL> url = AKMUtilities::mediationUrlFrom(
        "http://h/p?a=@gw_adlocid@&q=@gw_qdata@&s=@gw_sessid@&n=@gw_seqnum@&d=@gw_devid@&r=@gw_adnetrefresh@&id=@gw_adnetid@"
        "&al=@gw_allocid@&e=@gw_aec@&t=@gw_adt@&v=@gw_sdkver@&x=@gw_other@"_ns,
        "loc"_ns, true, "alloc"_ns, "net"_ns, "qd"_ns, "sess"_ns, "9"_ns, "0,1"_ns, "5,6"_ns);
    EXPECT_EQ(url->absoluteString()->utf8(),
              "http://h/p?a=loc&q=qd&s=sess&n=9&d=&r=1&id=net&al=alloc&e=0,1&t=5,6&v=adkit-sdk-i-v6.5.1&x=@gw_other@");
    EXPECT_FALSE(AKMUtilities::mediationUrlFrom("not a url @gw_qdata@"_ns, nullptr, false, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, nullptr));
}

TEST_F(AKMAdManagerTest, TheNetworksStillToComeAndTheLastAskAreTheManagers) {
    AKMAdManager* manager = glue->mediationManager();
    mediate(response({network("1", "silent"), network("2", "answer")}, R"({"ad_network_timeout_millis":2000})"));
    // After network 1 is asked, one network is left in the manager's list, and the last request
    // time is now.
    rt::Ref<NSDate> firstAsk(manager->lastRequestTime());
    ASSERT_TRUE(firstAsk);
    EXPECT_NEAR(firstAsk->timeIntervalSinceNow(), 0, 0.001);
    ASSERT_EQ(manager->prioritizedAdNetCfgs()->count(), 1u);
    // Another list in place of the networks still to come: the time-out asks from it.
    rt::Ref<AKMConfig> other = config(response({network("3", "answer")}));
    // The time-out asks the next network from whatever list the manager holds at that moment. Here
    // that is network 3, not the original network 2, and afterwards the list is empty.
    manager->setPrioritizedAdNetCfgs(other->adNetworkConfigs()->mutableArrayCopy().get());
    clock.advance(2);
    ASSERT_EQ(TestMediationAdapter::made().size(), 2u);
    rt::Ref<TestMediationAdapter> asked = TestMediationAdapter::made()[1].lock();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->connector()->networkConfig()->nid()->utf8(), "3");
    EXPECT_EQ(recorder->calls, (Texts{"adViewDidReceiveAd"}));
    EXPECT_EQ(manager->prioritizedAdNetCfgs()->count(), 0u);
    // The last request time moves on by the 2 s to the moment network 3 was asked.
    EXPECT_NEAR(manager->lastRequestTime()->timeIntervalSinceDate(firstAsk.get()), 2, 0.001);
}

// Each accessor holds its value as its owner does: the manager and the connector own what they
// are given; the adapter does not own its connector, which owns it.
TEST_F(AKMAdManagerTest, AccessorsHoldWhatTheyAreGivenStronglyOrWeakly) {
    rt::Ref<AKMAdManager> manager = AKMAdManager::alloc()->init();
    rt::Ref<AKMAdNetworkConnectorImpl> connector = AKMAdNetworkConnectorBanner::alloc();
    rt::Ref<AKMAdapterAdKitAds> adapter = AKMAdapterAdKitAds::alloc();
    struct Case {
        const char* name;
        std::function<rt::Ref<NSObject>()> make;
        std::function<void(NSObject*)> set;
        std::function<NSObject*()> get;
        bool strong;
    };
    // The config made here goes out of scope, so the returned Ref is the only hold the test keeps
    // on the entry.
    auto networkEntry = [this] {
        rt::Ref<AKMConfig> c = config(response({network("9", "answer")}));
        return rt::Ref<NSObject>(c->adNetworkConfigs()->objectAtIndex(0));
    };
    const Case cases[] = {
        {"manager prioritizedAdNetCfgs", [] { return rt::Ref<NSObject>(NSMutableArray::array()); },
         [&](NSObject* v) { manager->setPrioritizedAdNetCfgs(rt::as<NSMutableArray>(v)); },
         [&] { return static_cast<NSObject*>(manager->prioritizedAdNetCfgs()); }, true},
        {"manager lastRequestTime", [] { return rt::Ref<NSObject>(NSDate::dateWithTimeIntervalSinceNow(-3)); },
         [&](NSObject* v) { manager->setLastRequestTime(rt::as<NSDate>(v)); },
         [&] { return static_cast<NSObject*>(manager->lastRequestTime()); }, true},
        {"connector akmConfig", [this] { return rt::Ref<NSObject>(config(response({network("8", "answer")}))); },
         [&](NSObject* v) { connector->setGadmConfig(rt::as<AKMConfig>(v)); },
         [&] { return static_cast<NSObject*>(connector->akmConfig()); }, true},
        {"connector networkConfig", networkEntry, [&](NSObject* v) { connector->setNetworkConfig(rt::as<AKMAdNetworkConfig>(v)); },
         [&] { return static_cast<NSObject*>(connector->networkConfig()); }, true},
        {"connector adapter", [] { return rt::Ref<NSObject>(TestMediationAdapter::alloc()); },
         [&](NSObject* v) { connector->setAdapter(v); }, [&] { return connector->adapter(); }, true},
        {"adapter connector", [] { return rt::Ref<NSObject>(AKMAdNetworkConnectorBanner::alloc()); },
         [&](NSObject* v) { adapter->setConnector(rt::as<AKMAdNetworkConnectorImpl>(v)); },
         [&] { return static_cast<NSObject*>(adapter->connector()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rt::Ref<NSObject> value = c.make();
        ASSERT_TRUE(value);
        // seen observes the value without keeping it alive. Once the test drops its own Ref, the
        // value survives only if the accessor holds it strongly. A weak accessor then returns
        // null.
        rt::Weak<NSObject> seen(value.get());
        c.set(value.get());
        EXPECT_EQ(c.get(), value.get());
        value = nullptr;
        EXPECT_EQ(bool(seen.lock()), c.strong);
        EXPECT_EQ(c.get(), c.strong ? seen.lock().get() : nullptr);
    }
}

// The glue

using AKMToAKGlueTest = MediationTest;

TEST_F(AKMToAKGlueTest, ConfiguredTypeAgainstTheSlot) {
    PublisherLog log;
    // A leaderboard configuration for a banner slot only logs a warning, and the waterfall still
    // runs.
    mediate(response({network("1", "answer")}, "{}", "leaderboard"));
    EXPECT_EQ(log.lines->lines, (Texts{"Warning (banner size mismatch): Attempting to request kAKAdSizeBanner but server "
                                       "configuration was for kAKAdSizeLeaderboard."}));
    EXPECT_EQ(recorder->calls, (Texts{"adViewDidReceiveAd"})) << "the waterfall runs";

    // The adapter list is cleared so that the emptiness checks below count only this mediation.
    TestMediationAdapter::made().clear();
    mediate(response({network("2", "answer")}, "{}", "interstitial"));
    ASSERT_EQ(slot->failures.size(), 1u);
    EXPECT_EQ(slot->failures[0]->code(), kAKErrorMediationInvalidAdSize);
    EXPECT_EQ(slot->failures[0]->localizedDescription()->utf8(),
              "Unable to request kAKAdSizeBanner when server configuration was for an interstitial.");
    EXPECT_TRUE(TestMediationAdapter::made().empty()) << "no network is asked";

    // The mismatch fails in both directions: an interstitial configuration for a banner slot, and
    // a banner configuration for an interstitial slot. Each records kAKErrorMediationInvalidAdSize
    // and asks no network.
    slot->adType_ = AKAdType::interstitialAdType();
    mediate(response({network("3", "answer")}, "{}", "banner"));
    ASSERT_EQ(slot->failures.size(), 2u);
    EXPECT_EQ(slot->failures[1]->localizedDescription()->utf8(),
              "Unable to request an interstitial when server configuration was for kAKAdSizeBanner.");
    EXPECT_TRUE(TestMediationAdapter::made().empty());
}

// Location reaches the connector only when gwhirl_share_location is the JSON text "1". Its
// absence, "0" or the number 1 all leave zeros and no description. The key itself is always
// removed from the credentials the adapter sees.
TEST_F(AKMToAKGlueTest, LocationIsSharedOnlyWhenTheNetworkSaysSo) {
    slot->request()->setLocationWithLatitudeLongitudeAccuracy(55.75f, 37.5f, 12);
    struct Case {
        const char* share;  // the credential's JSON value, or empty for none
        bool has;
    } cases[] = {{"", false}, {R"("0")", false}, {R"("1")", true}, {"1", false}};
    for (const Case& c : cases) {
        std::string more = std::string(c.share).empty() ? "" : std::string(R"(,"gwhirl_share_location":)") + c.share;
        std::string entry = R"({"id":"1","adapters":["TestMediationAdapter"],"data":{"do":"silent")" + more + "}}";
        // Each case's silent network would keep its waterfall open, so the previous one is
        // cancelled before the next mediation.
        glue->cancel();
        mediate(response({entry}));
        rt::Ref<TestMediationAdapter> adapter = TestMediationAdapter::made().back().lock();
        AKMAdNetworkConnectorImpl* connector = adapter->connector();
        ASSERT_TRUE(connector);
        EXPECT_EQ(connector->userHasLocation(), c.has) << c.share;
        EXPECT_FLOAT_EQ(connector->userLatitude(), c.has ? 55.75f : 0) << c.share;
        EXPECT_FLOAT_EQ(connector->userLongitude(), c.has ? 37.5f : 0) << c.share;
        EXPECT_FLOAT_EQ(connector->userLocationAccuracyInMeters(), c.has ? 12 : 0) << c.share;
        EXPECT_EQ(bool(connector->userLocationDescription()), c.has) << c.share;
        EXPECT_FALSE(connector->credentials()->objectForKey("gwhirl_share_location"_ns));
    }
}

// An adapter of another network, as a host compiles it: it hands the size it is asked for
// around boxed in NSValue and reaches the size utilities by class name through the runtime. It
// answers with a view of the size to lay out; a new size it takes itself unless it is the one
// it has.
namespace {

class BoxedSizeAdapter : public NSObject {
    TN_DECLARE_CLASS(BoxedSizeAdapter, NSObject)
public:
    static Texts& log() {
        static Texts lines;
        return lines;
    }
    // The connector is held weakly, because the connector owns its adapter.
    NSObject* initWithAKMAdNetworkConnector(AKMAdNetworkConnectorImpl* connector) {
        connector_ = connector;
        return this;
    }
    static NSString* adapterVersion(rt::Class*) { return "boxed-1"_ns; }
    static rt::Class* networkExtrasClass(rt::Class*) { return AKAdKitExtras::staticClass(); }
    void getBannerWithSize(AKAdSize size) {
        boxed_ = NSValue::valueWith(size);
        log().push_back("banner " + text(boxed_.get()));
        view_ = UIView::make<UIView>(frameFor(boxed_.get()));
        if (rt::Ref<AKMAdNetworkConnectorImpl> connector = connector_.lock())
            connector->adapterDidReceiveAdView(this, view_.get());
    }
    void getInterstitial() {}
    void stopBeingDelegate() {}
    bool isBannerAnimationOK(int) { return true; }
    void presentInterstitialFromRootViewController(UIViewController*) {}
    // Sizes are compared through the runtime-reached AKAdSizeEqualToSize. An equal size is only
    // logged, while a new one is stored and the view is resized to its frame.
    void changeAdSizeTo(AKAdSize size) {
        rt::Ref<NSValue> next = NSValue::valueWith(size);
        if (truth(rt::send(utilities(), AKMAdSizeUtilitiesSel::AKAdSizeEqualToSize, boxed_.get(), next.get()))) {
            log().push_back("same " + text(next.get()));
            return;
        }
        boxed_ = next;
        log().push_back("resized " + text(next.get()));
        view_->setFrame(frameFor(next.get()));
    }
    BoxedSizeAdapter() noexcept = default;

private:
    static rt::Class* utilities() { return rt::Class::named("AKMAdSizeUtilities"); }
    // The equality result comes back boxed, and is read as a signed char holding a boolean.
    static bool truth(NSValue* value) { return value && value->get<signed char>() != 0; }
    static std::string text(NSValue* value) {
        return rt::send(utilities(), AKMAdSizeUtilitiesSel::stringFromAKAdSize, value)->utf8();
    }
    static CGRect frameFor(NSValue* value) {
        // The runtime call returns the size boxed as an AKCGSize32, which is unpacked into a frame
        // at the origin.
        AKCGSize32 size = rt::send(utilities(), AKMAdSizeUtilitiesSel::CGSizeFromAKAdSize, value)->get<AKCGSize32>();
        return CGRectMake(0, 0, size.width, size.height);
    }

    rt::Weak<AKMAdNetworkConnectorImpl> connector_;
    rt::Ref<NSValue> boxed_;
    rt::Ref<UIView> view_;
};

// Adopting the adapter protocol and binding every one of its selectors is what makes the registry
// accept this class as a current-contract adapter.
TN_DEFINE_CLASS(BoxedSizeAdapter) {
    namespace ad = AKMAdNetworkAdapter;
    b.adopt(ad::protocol());
    b.method<&BoxedSizeAdapter::initWithAKMAdNetworkConnector>(ad::initWithAKMAdNetworkConnector);
    b.method<&BoxedSizeAdapter::getBannerWithSize>(ad::getBannerWithSize);
    b.method<&BoxedSizeAdapter::getInterstitial>(ad::getInterstitial);
    b.method<&BoxedSizeAdapter::stopBeingDelegate>(ad::stopBeingDelegate);
    b.method<&BoxedSizeAdapter::isBannerAnimationOK>(ad::isBannerAnimationOK);
    b.method<&BoxedSizeAdapter::presentInterstitialFromRootViewController>(ad::presentInterstitialFromRootViewController);
    b.method<&BoxedSizeAdapter::changeAdSizeTo>(ad::changeAdSizeTo);
    b.classMethod<&BoxedSizeAdapter::adapterVersion>(ad::adapterVersion);
    b.classMethod<&BoxedSizeAdapter::networkExtrasClass>(ad::networkExtrasClass);
}

}  // namespace

TEST_F(AKMToAKGlueTest, AnAdapterSizesItsAdThroughBoxedSizes) {
    AKMAdapterRegistry::registerAdapterClass(BoxedSizeAdapter::staticClass());
    BoxedSizeAdapter::log().clear();
    // A smart portrait banner is requested through the boxed size. On this 320-point screen it is
    // laid out at 320 x 50.
    slot->adType_ = AKAdType::bannerAdTypeForSize(kAKAdSizeSmartBannerPortrait);
    mediate(response({R"({"id":"1","adapters":["BoxedSizeAdapter"],"data":{}})"}));
    EXPECT_EQ(BoxedSizeAdapter::log(), (Texts{"banner kAKAdSizeSmartBannerPortrait"}));
    ASSERT_EQ(recorder->calls, (Texts{"adViewDidReceiveAd"}));
    ASSERT_EQ(slot->shownViews.size(), 1u);
    // On this 320-point phone the smart banner is laid out 320 x 50.
    EXPECT_EQ(slot->shownViews[0]->frame().size, CGSizeMake(320, 50));

    // The slot changes its size: the adapter compares the boxed sizes and takes a new one itself.
    EXPECT_TRUE(glue->changeAdTypeTo(AKAdType::bannerAdTypeForSize(kAKAdSizeSmartBannerPortrait).get()));
    // Changing to the same smart size logs "same" and keeps the frame. The second size has width 0
    // and height 70, which the utilities name as full width, so the view becomes 320 x 70.
    EXPECT_TRUE(glue->changeAdTypeTo(AKAdType::bannerAdTypeForSize(AKAdSize{{0, 70}, 3}).get()));
    EXPECT_EQ(BoxedSizeAdapter::log(), (Texts{"banner kAKAdSizeSmartBannerPortrait", "same kAKAdSizeSmartBannerPortrait",
                                              "resized Full width AKAdSize with height: 70.000000"}));
    EXPECT_EQ(slot->shownViews[0]->frame().size, CGSizeMake(320, 70));
    // The waterfall is cancelled before the adapter class is unregistered.
    glue->cancel();
    AKMAdapterRegistry::unregisterClassNamed("BoxedSizeAdapter");
}

// Custom events

using AKMAdapterCustomEventsTest = MediationTest;

namespace {

std::string customEvent(const std::string& id, const std::string& className, const std::string& parameter,
                        const std::string& label = "demo") {
    // Builds a network entry that runs through AKMAdapterCustomEvents with the given class name,
    // parameter and label, where the label defaults to "demo".
    return R"({"id":")" + id + R"(","adapters":["AKMAdapterCustomEvents"],"data":{"class_name":")" + className +
           R"(","parameter":")" + parameter + R"(","label":")" + label + R"("}})";
}

}  // namespace

// The unknown name, the non-conforming NSObject, the interstitial-only class on a banner slot and
// the entry without data each fail with code 2, and the next entry is asked. The entry without
// data logs nothing, which leaves three log lines. Network 5 gives the ad, so aec reads
// "2,2,2,2,0".
TEST_F(AKMAdapterCustomEventsTest, OnlyRegisteredClassesThatFitTheSlot) {
    PublisherLog log;
    mediate(response({customEvent("1", "Nope", "answer"), customEvent("2", "NSObject", "answer"),
                      customEvent("3", "TestCustomInterstitial", "answer"),
                      R"({"id":"4","adapters":["AKMAdapterCustomEvents"],"data":{}})", network("5", "answer")}));
    EXPECT_EQ(log.lines->lines, (Texts{"Cannot find Custom Event class named Nope.",
                                       "Cannot find Custom Event class named NSObject.",
                                       "Custom Event class TestCustomInterstitial does not conform to the "
                                       "AKCustomEventBanner protocol."}));
    EXPECT_EQ(TestMediationAdapter::log(), (Texts{"banner 320x50"})) << "the next network is asked each time";
    EXPECT_EQ(recorder->calls, (Texts{"adViewDidReceiveAd"}));
    ASSERT_TRUE(waitForPings("/mads/ping/gw/imp", 1));
    EXPECT_EQ(param(pings("/mads/ping/gw/imp").at(0), "aec"), "2,2,2,2,0");
}

TEST_F(AKMAdapterCustomEventsTest, SynchronousFailureThenAnAdWithTheLabelsExtras) {
    rt::Ref<AKCustomEventExtras> extras = AKCustomEventExtras::alloc()->init();
    rt::Ref<NSDictionary> mine = NSDictionary::with({{"color", "red"}});
    extras->setExtrasForLabel(mine.get(), "demo"_ns);
    extras->setExtrasForLabel(NSDictionary::with({{"other", "1"}}).get(), "other"_ns);
    slot->request()->registerAdNetworkExtras(extras.get());
    slot->request()->setGender(2);

    // The first event fails while it is being asked, and the second is asked next. Both receive
    // the "demo" label.
    mediate(response({customEvent("1", "TestCustomBanner", "fail"), customEvent("2", "TestCustomBanner", "answer")}));
    EXPECT_EQ(TestCustomBanner::log(), (Texts{"request 320x50 fail demo", "request 320x50 answer demo"}));
    EXPECT_EQ(recorder->calls, (Texts{"adViewDidReceiveAd"}));
    rt::Ref<TestCustomBanner> event = TestCustomBanner::last().lock();
    ASSERT_TRUE(event);
    ASSERT_EQ(slot->shownViews.size(), 1u);
    EXPECT_EQ(slot->shownViews[0].get(), event->view.get());
    // The event receives the very dictionary registered for its label and none of the other
    // labels' extras. Gender is passed on, and there is no location because the request set none.
    EXPECT_EQ(event->request->additionalParameters(), mine.get()) << "exactly the label's extras";
    EXPECT_EQ(event->request->userGender(), 2);
    EXPECT_FALSE(event->request->userHasLocation());
}

// Extras with no label are refused with a log line and not stored. Setting null extras for a label
// removes that label's entry, and removeAllExtras empties everything.
TEST(AKCustomEventExtrasTest, LabelsKeepTheirOwnExtras) {
    PublisherLog log;
    rt::Ref<AKCustomEventExtras> extras = AKCustomEventExtras::alloc()->init();
    extras->setExtrasForLabel("a"_ns, "one"_ns);
    extras->setExtrasForLabel("b"_ns, nullptr);
    EXPECT_EQ(log.lines->lines, (Texts{"Must specify a label for extras."}));
    EXPECT_EQ(renderAdValue(extras->allExtras()), R"({"one":"a"})");
    EXPECT_FALSE(extras->extrasForLabel("two"_ns));
    extras->setExtrasForLabel(nullptr, "one"_ns);
    EXPECT_EQ(extras->allExtras()->count(), 0u);
    extras->setExtrasForLabel("a"_ns, "one"_ns);
    extras->removeAllExtras();
    EXPECT_EQ(extras->allExtras()->count(), 0u);
}

// The network's own imp_urls replace those in the response's settings, and the non-text entry 5 is
// skipped. The numeric allocation_id 77 fills @gw_allocid@ as "77", and @gw_adnetid@ becomes "1".
TEST_F(AKMAdManagerTest, ANetworksOwnImpressionTemplatesAndItsAllocation) {
    std::string origin = ads.address("");
    std::string settings = R"({"imp_urls":[")" + origin + R"(/mads/ping/gw/wide?a=@gw_allocid@"]})";
    std::string own = R"({"id":"1","allocation_id":77,"adapters":["TestMediationAdapter"],"data":{"do":"answer"},)"
                      R"("imp_urls":[")" + origin + R"(/mads/ping/gw/own?a=@gw_allocid@&n=@gw_adnetid@",5]})";
    mediate(response({own}, settings));
    EXPECT_EQ(recorder->calls, (Texts{"adViewDidReceiveAd"}));
    ASSERT_TRUE(waitForPingsToEnd());
    EXPECT_EQ(ads.server().requests().count("/mads/ping/gw/wide"), 0u) << "the network's templates replace the response's";
    ASSERT_EQ(pings("/mads/ping/gw/own").size(), 1u) << "entries that are no text are skipped";
    EXPECT_EQ(param(pings("/mads/ping/gw/own")[0], "a"), "77");
    EXPECT_EQ(param(pings("/mads/ping/gw/own")[0], "n"), "1");
}

// A banner in a window served by the local ad server, its mediation responses naming the test
// adapter: the waterfall as a publisher's banner runs it.
namespace {

// Runs a real AKBannerView under the root view, using ad unit "med". serve sets the next reply for
// that unit as mediation JSON carrying the X-Adkit-Mediation header.
class MediatedBannerTest : public AdSlotTest {
protected:
    void SetUp() override {
        AdSlotTest::SetUp();
        if (IsSkipped()) return;
        AKMAdapterRegistry::registerAdapterClass(TestMediationAdapter::staticClass());
        TestMediationAdapter::made().clear();
        TestMediationAdapter::log().clear();
        banner = UIView::make<AKBannerView>(CGRectMake(0, 0, 320, 50));
        banner->setAdUnitID("med"_ns);
        banner->setRootViewController(root.get());
        banner->setDelegate(recorder.get());
        root->view()->addSubview(banner.get());
    }
    void TearDown() override {
        if (banner) banner->removeFromSuperview();
        banner = nullptr;
        // The banner is detached and queued main-loop work is run before the test adapter class is
        // unregistered.
        drainMainLoop();
        AKMAdapterRegistry::unregisterClassNamed("TestMediationAdapter");
        AdSlotTest::TearDown();
    }
    // The slot's next ad reply: a mediation response with these network objects and settings.
    void serve(const std::vector<std::string>& networks, const std::string& settings = "{}") {
        server->ads().set("med", mockads::AdReply{.contentType = "application/json",
                                                  .body = MediationTest::response(networks, settings),
                                                  .headers = {{"X-Adkit-Mediation", "true"}}});
    }
    // Counts only the adViewDidReceiveAd calls among everything the delegate recorded.
    size_t received() const { return size_t(std::count(recorder->calls.begin(), recorder->calls.end(), "adViewDidReceiveAd")); }

    rt::Ref<AKBannerView> banner;
};

}  // namespace

// The first load shows network 1. The second load lists an unresolvable network 2, a silent
// network 3 and network 4 with an ad. Two adapters in all means network 3 was asked without any
// adapter being made for network 2.
TEST_F(MediatedBannerTest, TheShownNetworksOwnRefreshLeavesTheNextWaterfallRunning) {
    serve({MediationTest::network("1", "answer")});
    banner->loadRequest(AKRequest::request().get());
    ASSERT_TRUE(waitForAd([&] { return received() == 1; }));
    rt::Ref<TestMediationAdapter> shown = TestMediationAdapter::made().at(0).lock();
    ASSERT_TRUE(shown);

    // The next load: a network without an adapter, a silent one and one with an ad.
    serve({R"({"id":"2","adapters":["Nope"]})", MediationTest::network("3", "silent"), MediationTest::network("4", "answer")},
          R"({"ad_network_timeout_millis":2500})");
    banner->loadRequest(AKRequest::request().get());
    ASSERT_TRUE(waitForAd([&] { return TestMediationAdapter::made().size() == 2; })) << "the silent network is asked";
    EXPECT_EQ(banner->privateObject()->state(), AKObjectStateFetching);
    // Meanwhile the network whose ad is on show refreshes it.
    shown->answer(false, "answer");
    EXPECT_EQ(received(), 1u) << "an answer from a network that was not asked is not the waterfall's";
    clock->advance(2.5);
    ASSERT_EQ(TestMediationAdapter::made().size(), 3u) << "the silent network timed out and the next one was asked";
    EXPECT_EQ(received(), 2u);
    EXPECT_EQ(banner->privateObject()->state(), AKObjectStateShown);
    EXPECT_EQ(banner->mediatedAdView(), TestMediationAdapter::made()[2].lock()->view());

    // Three impressions: the first ad, the refresh on show (the network's own) and the new ad.
    ASSERT_TRUE(waitForAd([&] { return requestsFor("/mads/ping/gw/imp") == 3; }));
    std::map<std::string, std::string> codes;  // network and refresh flag: exit codes
    for (const auto& ping : server->requests().forPath("/mads/ping/gw/imp"))
        codes[ping.param("ad_network_id").value_or("") + " nr=" + ping.param("nr").value_or("")] = ping.param("aec").value_or("");
    // Codes are keyed by network and refresh flag. The first ad carries "0". The refresh keeps the
    // unfilled placeholder. The new ad carries "4,3,0" for the missing adapter, the time-out and
    // the ad.
    EXPECT_EQ(codes, (std::map<std::string, std::string>{{"1 nr=0", "0"}, {"1 nr=1", "@gw_aec@"}, {"4 nr=0", "4,3,0"}}))
        << "the refresh takes none of the running waterfall's codes, which travel whole with its ad";
}
