/*
 * Defines the test doubles the mediation tests register with the adapter registry, and the fixture
 * that drives them. TestMediationAdapter logs each call to a shared list and answers its connector
 * as the network's "do" credential says. TestCustomBanner answers or fails by its parameter, and
 * TestCustomInterstitial answers at once. MediationTest registers these classes, clears their
 * logs, and builds a banner FakeAdSlot whose delegate manager reports to an AdDelegateRecorder,
 * joined to an AKMToAKGlue. mediate() parses a JSON response into an AKMConfig and hands it to the
 * glue. TearDown drops the glue and slot and waits for click trackers to drain before
 * unregistering.
 */
#include "ads/MediationTesting.h"

#include "ads/mediation/AKCustomEvent.h"
#include "ads/mediation/AKMAdNetworkAdapter.h"
#include "ads/mediation/AKMAdNetworkConnector.h"
#include "ads/mediation/AKMAdapterCustomEvents.h"
#include "ads/mediation/AKMAdapterRegistry.h"
#include "ads/request/AKAdKitExtras.h"
#include "ads/request/AKRequestError.h"
#include "ads/slot/AKDelegateManager.h"
#include "ads/track/AKClickTrackerCollection.h"
#include "ads/util/AKMacros.h"
#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIKit.h"

namespace tn_test {

// TestMediationAdapter

TN_DEFINE_CLASS(TestMediationAdapter) {
    namespace ad = AKMAdNetworkAdapter;
    // Adopting the protocol and binding each selector to a member lets the registry and connector
    // call this class like any network adapter; the two class methods answer without an instance.
    b.adopt(ad::protocol());
    b.method<&TestMediationAdapter::initWithAKMAdNetworkConnector>(ad::initWithAKMAdNetworkConnector);
    b.method<&TestMediationAdapter::getBannerWithSize>(ad::getBannerWithSize);
    b.method<&TestMediationAdapter::getInterstitial>(ad::getInterstitial);
    b.method<&TestMediationAdapter::stopBeingDelegate>(ad::stopBeingDelegate);
    b.method<&TestMediationAdapter::isBannerAnimationOK>(ad::isBannerAnimationOK);
    b.method<&TestMediationAdapter::presentInterstitialFromRootViewController>(ad::presentInterstitialFromRootViewController);
    b.classMethod<&TestMediationAdapter::adapterVersion>(ad::adapterVersion);
    b.classMethod<&TestMediationAdapter::networkExtrasClass>(ad::networkExtrasClass);
}

// A function-local static keeps one list across all instances and tests, which SetUp clears; the
// entries are weak, so an adapter that has died stays listed but locks to null.
std::vector<rt::Weak<TestMediationAdapter>>& TestMediationAdapter::made() {
    static std::vector<rt::Weak<TestMediationAdapter>> list;
    return list;
}

std::vector<std::string>& TestMediationAdapter::log() {
    static std::vector<std::string> list;
    return list;
}

NSObject* TestMediationAdapter::initWithAKMAdNetworkConnector(AKMAdNetworkConnectorImpl* connector) {
    connector_ = connector;
    // Recorded at init, so a test can find the adapter the connector made and later call answer on
    // it.
    made().push_back(rt::Weak<TestMediationAdapter>(this));
    return this;
}

NSString* TestMediationAdapter::adapterVersion(rt::Class*) { return "test-1"_ns; }
rt::Class* TestMediationAdapter::networkExtrasClass(rt::Class*) { return AKAdKitExtras::staticClass(); }

void TestMediationAdapter::getBannerWithSize(AKAdSize size) {
    log().push_back("banner " + std::to_string(int(size.size.width)) + "x" + std::to_string(int(size.size.height)));
    // The banner request answers at once from the credentials: with {"do":"nofill"} the connector
    // hears adapterDidFailAd with the no-fill error before getBannerWithSize returns.
    answer(false);
}

void TestMediationAdapter::getInterstitial() {
    log().push_back("interstitial");
    answer(true);
}

void TestMediationAdapter::stopBeingDelegate() { log().push_back("stop"); }

void TestMediationAdapter::presentInterstitialFromRootViewController(UIViewController*) { log().push_back("present"); }

void TestMediationAdapter::answer(bool interstitial, const std::string& behaviour) {
    // The connector is held weakly; once it is gone the adapter answers nothing.
    rt::Ref<AKMAdNetworkConnectorImpl> connector = connector_.lock();
    if (!connector) return;
    std::string what = behaviour;
    // An explicit behaviour overrides the credentials, and only a string "do" entry is read; any
    // other entry leaves `what` empty.
    if (what.empty())
        if (auto* text = rt::as<NSString>(connector->credentials()->objectForKey("do"_ns))) what = text->utf8();
    // Any value other than answer, nofill or fail, such as "silent", sends nothing to the
    // connector.
    if (what == "answer") {
        if (interstitial) {
            connector->adapterDidReceiveInterstitial(this, this);
        } else {
            // Kept in view_ so the view outlives this call and a test can read it through view().
            view_ = UIView::make<UIView>(CGRectMake(0, 0, 320, 50));
            connector->adapterDidReceiveAdView(this, view_.get());
        }
    } else if (what == "nofill" || what == "fail") {
        // nofill gives the library's own no-fill error; fail gives one from outside it, domain
        // "test.network", code 5.
        rt::Ref<NSError> error = what == "nofill" ? rt::Ref<NSError>(AKRequestError::errorWithCode(kAKErrorNoFill))
                                                  : NSError::errorWithDomain("test.network", 5, "broken");
        if (interstitial) connector->adapterDidFailInterstitial(this, error.get());
        else connector->adapterDidFailAd(this, error.get());
    }
}

// Registers only the initialiser and adopts no protocol, so this class offers none of the banner
// or interstitial methods.
TN_DEFINE_CLASS(OldMediationAdapter) {
    b.method<&OldMediationAdapter::initWithAKMAdNetworkConnector>(AKMAdNetworkAdapter::initWithAKMAdNetworkConnector);
}

// Custom events

TN_DEFINE_CLASS(TestCustomBanner) {
    namespace cb = AKCustomEventBanner;
    b.adopt(cb::protocol());
    b.method<&TestCustomBanner::requestBannerAdParameterLabelRequest>(cb::requestBannerAdParameterLabelRequest);
    b.method<&TestCustomBanner::delegate>(cb::delegate);
    b.method<&TestCustomBanner::setDelegate>(cb::setDelegate);
}

std::vector<std::string>& TestCustomBanner::log() {
    static std::vector<std::string> list;
    return list;
}

rt::Weak<TestCustomBanner>& TestCustomBanner::last() {
    static rt::Weak<TestCustomBanner> one;
    return one;
}

void TestCustomBanner::requestBannerAdParameterLabelRequest(AKAdSize size, NSString* parameter, NSString* label,
                                                            AKCustomEventRequest* req) {
    // Recorded before any answer, so last() reaches this instance, its request and its view even
    // after a failure sent during this call.
    last() = rt::Weak<TestCustomBanner>(this);
    request = rt::Ref<AKCustomEventRequest>(req);
    // A null parameter or label logs as "(nil)"; e.g. a 320x50 request with parameter "answer" and
    // label "L" logs "request 320x50 answer L".
    std::string p = parameter ? parameter->utf8() : "(nil)";
    log().push_back("request " + std::to_string(int(size.size.width)) + "x" + std::to_string(int(size.size.height)) + " " +
                    p + " " + (label ? label->utf8() : "(nil)"));
    rt::Ref<NSObject> delegate = delegate_.lock();
    // Only "fail" and "answer" reply to the delegate; any other parameter leaves the request
    // unanswered.
    if (p == "fail") {
        rt::send(delegate.get(), AKCustomEventBannerDelegate::customEventBannerDidFailAd, this,
                 NSError::errorWithDomain("publisher", 3, "none today").get());
    } else if (p == "answer") {
        view = UIView::make<UIView>(CGRectMake(0, 0, 320, 50));
        rt::send(delegate.get(), AKCustomEventBannerDelegate::customEventBannerDidReceiveAd, this, view.get());
    }
}

TN_DEFINE_CLASS(TestCustomInterstitial) {
    namespace ci = AKCustomEventInterstitial;
    b.adopt(ci::protocol());
    b.method<&TestCustomInterstitial::requestInterstitialAdWithParameterLabelRequest>(
        ci::requestInterstitialAdWithParameterLabelRequest);
    b.method<&TestCustomInterstitial::presentFromRootViewController>(ci::presentFromRootViewController);
    b.method<&TestCustomInterstitial::delegate>(ci::delegate);
    b.method<&TestCustomInterstitial::setDelegate>(ci::setDelegate);
}

void TestCustomInterstitial::requestInterstitialAdWithParameterLabelRequest(NSString*, NSString*, AKCustomEventRequest*) {
    // Answers at once, passing itself as the interstitial; the parameter, label and request are
    // not used.
    rt::send(delegate_.lock().get(), AKCustomEventInterstitialDelegate::customEventInterstitialDidReceiveAd, this, this);
}

// MediationTest

void MediationTest::SetUp() {
    // All four test classes are registered before each test; the network JSON names
    // TestMediationAdapter among its adapters.
    AKMAdapterRegistry::registerAdapterClass(TestMediationAdapter::staticClass());
    AKMAdapterRegistry::registerAdapterClass(OldMediationAdapter::staticClass());
    AKMAdapterRegistry::registerCustomEventClass(TestCustomBanner::staticClass());
    AKMAdapterRegistry::registerCustomEventClass(TestCustomInterstitial::staticClass());
    // These lists are static and outlive each test, so they are emptied here.
    TestMediationAdapter::made().clear();
    TestMediationAdapter::log().clear();
    TestCustomBanner::log().clear();
    banner = UIView::make<UIView>(CGRectMake(0, 0, 320, 50));
    // The slot has no web view. Its ad view is the fixture's banner, held strongly in `banner`
    // because the slot's adView_ is weak.
    slot = FakeAdSlot::banner(nullptr);
    slot->adView_ = banner.get();
    recorder = AdDelegateRecorder::alloc();
    // Delegate calls through the slot's manager land in the recorder, with the banner as the ad
    // view.
    slot->delegateManager()->setBannerDelegate(recorder.get());
    slot->delegateManager()->setAdView(banner.get());
    // The glue is bound to the slot only after the slot's delegate manager is wired.
    glue = AKMToAKGlue::alloc()->init();
    glue->setAkObject(slot.get());
}

void MediationTest::TearDown() {
    // The glue and slot are released first and pings still in flight are waited out, all before
    // the classes are unregistered.
    glue = nullptr;
    slot = nullptr;
    waitForPingsToEnd();
    AKMAdapterRegistry::unregisterClassNamed("TestMediationAdapter");
    AKMAdapterRegistry::unregisterClassNamed("OldMediationAdapter");
    AKMAdapterRegistry::unregisterClassNamed("TestCustomBanner");
    AKMAdapterRegistry::unregisterClassNamed("TestCustomInterstitial");
}

rt::Ref<AKMConfig> MediationTest::config(const std::string& json) {
    // Parsed with the fixed app key "slot-1"; on failure the test records the JSON and the error's
    // text, and the null config is still returned.
    rt::Ref<NSDictionary> dictionary = AKMacros::readJsonIntoDictionary(NSString::with(json).get());
    rt::Ref<NSError> error;
    rt::Ref<AKMConfig> made = AKMConfig::alloc()->initWithAppKeyConfigDictErrorReturn("slot-1"_ns, dictionary.get(), &error);
    EXPECT_TRUE(made) << json << " " << (error ? error->localizedDescription()->utf8() : "");
    return made;
}

std::string MediationTest::response(const std::vector<std::string>& networks, const std::string& settings,
                                    const std::string& adType) {
    std::string list;
    for (const std::string& n : networks) list += (list.empty() ? "" : ",") + n;
    // E.g. response({network("a","answer")}) gives
    // {"ad_type":"banner","qdata":"q-7","settings":{},"ad_networks":[...]} with the network object
    // spliced between the brackets.
    return R"({"ad_type":")" + adType + R"(","qdata":"q-7","settings":)" + settings + R"(,"ad_networks":[)" + list + "]}";
}

std::string MediationTest::network(const std::string& id, const std::string& behaviour, const std::string& more) {
    // network("n1","nofill") yields
    // {"id":"n1","allocation_id":"al-n1","adapters":["TestMediationAdapter"],"data":{"do":"nofill"}};
    // `more` is spliced after the data object, so it must start with a comma.
    return R"({"id":")" + id + R"(","allocation_id":"al-)" + id + R"(","adapters":["TestMediationAdapter"],"data":{"do":")" +
           behaviour + R"("})" + more + "}";
}

void MediationTest::mediate(const std::string& json) {
    rt::Ref<AKMConfig> c = config(json);
    // A config that failed to parse is still passed on, as null.
    glue->requestAdWithTypeAkmConfig(slot->adType(), c.get());
}

bool MediationTest::waitForPings(const std::string& path, size_t count) {
    // Counts the ad server's requests on the path; bounded at 30 real seconds.
    return runMainLoopUntil([&] { return ads.server().requests().count(path) >= count; }, 30);
}

std::vector<localserver::RecordedRequest> MediationTest::pings(const std::string& path) {
    return ads.server().requests().forPath(path);
}

bool MediationTest::waitForPingsToEnd() {
    // Pings count as ended when the shared click tracker collection holds no trackers; polled for
    // up to 30 seconds.
    return runMainLoopUntil([] { return AKClickTrackerCollection::sharedInstance()->trackers().empty(); }, 30);
}

}  // namespace tn_test
