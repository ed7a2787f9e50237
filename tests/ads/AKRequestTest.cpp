/*
 * Tests the ad request object: however it is created it is an AKRequestPrivate, and its targeting
 * values, locations, keywords, extras and test devices are turned into a parameters dictionary. It
 * also tests the OS version comparison and the error objects built from codes. Each test gets a
 * fresh request from the fixture. Shared statistics are released before and after each test, and a
 * scoped configuration and a manual clock fix the system version and the time. A test class
 * registered under the name AKAnalyticsInfo supplies the dictionary that the request sends as
 * analytics_join_id.
 */
#include "ads/request/AKRequest.h"

#include "ads/AdsTesting.h"
#include "ads/device/AKIdentifierUtilities.h"
#include "ads/request/AKLocation.h"
#include "ads/request/AKRequestError.h"
#include "ads/stats/AKSharedStatistics.h"
#include "ads/util/AKMacros.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <string>

using tn_test::renderAdValue;

namespace {

// An analytics library linked into the program, as the request finds it by name.
class AKAnalyticsInfo : public NSObject {
    TN_DECLARE_CLASS(AKAnalyticsInfo, NSObject)
public:
    // Builds the dictionary once and keeps it with leak(), so every call returns the same pointer
    // and the pointer outlives any request holding it.
    static NSDictionary* adKitInfo(rt::Class*) {
        static NSDictionary* const info = NSDictionary::with({{"session", "s-1"}}).leak();
        return info;
    }
};

// Registers adKitInfo as a class method under the selector name that the request looks up.
TN_DEFINE_CLASS(AKAnalyticsInfo) { b.classMethod<&AKAnalyticsInfo::adKitInfo>(rt::Sel<NSDictionary*()>("adKitInfo")); }

class AKRequestTest : public testing::Test {
protected:
    // Releasing shared statistics on both sides keeps one test's counters out of the next. With
    // none recorded, preqs reads -1.
    void SetUp() override { AKSharedStatistics::releaseSharedStatistics(); }
    void TearDown() override { AKSharedStatistics::releaseSharedStatistics(); }

    // AKRequest::request is declared with the base type. The cast holds because every allocation
    // is the private class, as the first test checks.
    rt::Ref<AKRequestPrivate> request() { return rt::static_ref_cast<AKRequestPrivate>(AKRequest::request()); }
    // Renders one parameter with renderAdValue, so strings come back quoted: cust_gender 2 reads
    // "\"2\"".
    std::string value(const rt::Ref<NSMutableDictionary>& p, const char* key) {
        return renderAdValue(p->objectForKey(NSString::with(key).get()));
    }

    tn::ScopedConfiguration config_;
    tn_test::ManualClock clock_;
};

TEST_F(AKRequestTest, EveryAllocationIsThePrivateClass) {
    rt::Ref<AKRequest> made = AKRequest::request();
    EXPECT_TRUE(made->isMemberOfClass(AKRequestPrivate::staticClass()));
    EXPECT_TRUE(AKRequest::alloc()->isMemberOfClass(AKRequestPrivate::staticClass()));
    // The runtime's alloc answers an owned reference.
    rt::Ref<NSObject> byRuntime = rt::Ref<NSObject>::adopt(rt::send(AKRequest::staticClass(), rt::sel::alloc));
    EXPECT_TRUE(byRuntime->isMemberOfClass(AKRequestPrivate::staticClass()));
    EXPECT_TRUE(made->copy()->isMemberOfClass(AKRequestPrivate::staticClass()));
    // The runtime's init makes it a working request, as the class's own init does.
    auto* initialised = rt::as<AKRequestPrivate>(rt::send(byRuntime.get(), rt::sel::init));
    ASSERT_EQ(initialised, byRuntime.get());
    initialised->setAdditionalParameters(NSDictionary::with({{"k", "v"}}).get());
    rt::Ref<AKRequestPrivate> copied = rt::static_ref_cast<AKRequestPrivate>(initialised->copy());
    // The copy carries the additional parameters as the extras entry, rendered as JSON.
    EXPECT_EQ(renderAdValue(copied->parameters()->objectForKey("extras"_ns)), R"({"k":"v"})");
    EXPECT_EQ(AKRequest::sdkVersion()->utf8(), "adkit-sdk-i-v6.5.1");
}

TEST_F(AKRequestTest, TargetingValues) {
    rt::Ref<AKRequestPrivate> r = request();
    // Gender values outside the accepted set (0, 3 and -1 here) leave out cust_gender entirely.
    for (int gender : {0, 3, -1}) {
        r->setGender(gender);
        EXPECT_FALSE(r->parameters()->objectForKey("cust_gender"_ns)) << gender;
    }
    r->setGender(2);
    // Month 3, day 5 and year 1980 become cust_age "19800305": the year, then two-digit month and
    // day.
    r->setBirthdayWithMonthDayYear(3, 5, 1980);
    r->addKeyword("rock"_ns);
    // Empty and null keywords are dropped but duplicates are kept, so kw ends up as
    // ["rock","rock"].
    r->addKeyword(NSString::string().get());
    r->addKeyword(nullptr);
    r->addKeyword("rock"_ns);
    r->tagForChildDirectedTreatment(false);
    r->setTesting(true);
    // Coordinates are scaled by 1e7, so 45.5 becomes 455000000 and -73.25 becomes -732500000.
    // Accuracy 10 becomes radius 10000, and time is the clock's 1.3e9 seconds in microseconds.
    r->setLocationWithLatitudeLongitudeAccuracy(45.5f, -73.25f, 10);
    rt::Ref<NSMutableDictionary> p = r->parameters();
    EXPECT_EQ(value(p, "cust_gender"), "\"2\"");
    EXPECT_EQ(value(p, "cust_age"), "\"19800305\"");
    EXPECT_EQ(value(p, "kw"), R"(["rock","rock"])");
    EXPECT_EQ(value(p, "tag_for_child_directed_treatment"), "\"0\"");
    EXPECT_EQ(value(p, "testing"), "\"1\"");
    EXPECT_EQ(value(p, "js"), "\"adkit-sdk-i-v6.5.1\"");
    auto* uule = rt::as<NSDictionary>(p->objectForKey("uule"_ns));
    ASSERT_TRUE(uule);
    EXPECT_EQ(renderAdValue(uule->objectForKey("lat"_ns)), "455000000");
    EXPECT_EQ(renderAdValue(uule->objectForKey("long"_ns)), "-732500000");
    EXPECT_EQ(renderAdValue(uule->objectForKey("radius"_ns)), "10000");
    EXPECT_DOUBLE_EQ(static_cast<NSNumber*>(uule->objectForKey("time"_ns))->doubleValue(), 1'300'000'000.0 * 1e6);
    EXPECT_EQ(renderAdValue(p->objectForKey("preqs"_ns)), "-1") << "the shared statistics ride along";
    EXPECT_EQ(value(p, "analytics_join_id"), R"({"session":"s-1"})");
    // No test devices and no additional parameters were set, so adtest and extras are absent.
    EXPECT_FALSE(p->objectForKey("adtest"_ns));
    EXPECT_FALSE(p->objectForKey("extras"_ns));
    // Gender 2 is described as Female.
    EXPECT_NE(r->description().find("\ngender:Female"), std::string::npos);
    EXPECT_NE(r->description().find("\nkeywords:"), std::string::npos);

    rt::Ref<AKRequestPrivate> untagged = request();
    // Without a tagForChildDirectedTreatment call the key is absent entirely rather than "0". With
    // no birthday set, birthdayString is null.
    EXPECT_FALSE(untagged->parameters()->objectForKey("tag_for_child_directed_treatment"_ns));
    EXPECT_FALSE(untagged->birthdayString());
}

// A location is kept only when both coordinates are non-zero and in range. A zero latitude or
// longitude, a latitude past 90 or a longitude past 180 discards it. The bounds -90,-180 and
// values as small as 0.001 are kept, and uule appears exactly when the location is kept.
TEST_F(AKRequestTest, Locations) {
    struct Case {
        float lat, lon;
        bool kept;
    } cases[] = {{0, 10, false}, {10, 0, false}, {90.5f, 10, false}, {10, 180.5f, false}, {-90, -180, true}, {1e-3f, 1e-3f, true}};
    for (const Case& c : cases) {
        rt::Ref<AKRequestPrivate> r = request();
        r->setLocationWithLatitudeLongitudeAccuracy(c.lat, c.lon, 5);
        EXPECT_EQ(bool(r->location()), c.kept) << c.lat << "," << c.lon;
        EXPECT_EQ(bool(r->parameters()->objectForKey("uule"_ns)), c.kept) << c.lat << "," << c.lon;
    }
    rt::Ref<AKRequestPrivate> r = request();
    // A text location is stored and described as given but is never sent as uule. An empty text
    // clears the location.
    r->setLocationWithDescription("Moscow"_ns);
    EXPECT_EQ(r->location()->description(), "Moscow");
    EXPECT_FALSE(r->parameters()->objectForKey("uule"_ns)) << "a free-text location is not sent";
    r->setLocationWithDescription(NSString::string().get());
    EXPECT_FALSE(r->location());

    rt::Ref<AKLocation> a = AKLocation::alloc()->initWithLatitudeLongitudeAccuracy(45.5f, -73.25f, 10);
    // description prints both coordinates with six decimals.
    EXPECT_EQ(a->description(), "45.500000,-73.250000");
    EXPECT_TRUE(a->isEqual(a->copy().get()));
    a->setTimestamp(12.5);
    EXPECT_EQ(rt::static_ref_cast<AKLocation>(a->copy())->timestamp(), 12.5);
    // A coordinate location never equals a text one, even with an identical description. Two text
    // locations with the same text are equal.
    EXPECT_FALSE(a->isEqual(AKLocation::alloc()->initWithDescription("45.500000,-73.250000"_ns).get()));
    EXPECT_TRUE(AKLocation::alloc()->initWithDescription("x"_ns)->isEqual(AKLocation::alloc()->initWithDescription("x"_ns).get()));
}

TEST_F(AKRequestTest, ExtrasAndThePublisherProvidedIdentifier) {
    rt::Ref<AKRequestPrivate> r = request();
    r->setAdditionalParameters(NSDictionary::with({{"own", "1"}}).get());
    EXPECT_EQ(value(r->parameters(), "extras"), R"({"own":"1"})");
    rt::Ref<PUBExtras> pub = PUBExtras::alloc();
    pub->setAdditionalParameters(NSDictionary::with({{"pub", "2"}}).get());
    pub->setPublisherProvidedID(NSString::with(" \n ").get());
    // Once PUBExtras are registered, extras shows only the PUB dictionary in place of the
    // request's own.
    r->registerAdNetworkExtras(pub.get());
    rt::Ref<NSMutableDictionary> p = r->parameters();
    EXPECT_EQ(value(p, "extras"), R"({"pub":"2"})") << "PUB extras come first";
    // ppid is trimmed of spaces and newlines, and an all-blank value is not sent.
    EXPECT_FALSE(p->objectForKey("ppid"_ns)) << "blank identifiers are not sent";
    pub->setPublisherProvidedID(NSString::with("  user-7\n").get());
    EXPECT_EQ(value(r->parameters(), "ppid"), "\"user-7\"");

    // A copy shares its source's extras: what is registered on one is seen on the other.
    rt::Ref<AKRequestPrivate> copy = rt::static_ref_cast<AKRequestPrivate>(r->copy());
    // The extras map itself is shared. Removal on r is seen by copy, and additional parameters set
    // on copy change r's extras.
    EXPECT_EQ(copy->networkExtrasMap(), r->networkExtrasMap());
    r->removeAdNetworkExtrasFor(PUBExtras::staticClass());
    EXPECT_FALSE(copy->adNetworkExtrasFor(PUBExtras::staticClass()));
    copy->setAdditionalParameters(NSDictionary::with({{"later", "3"}}).get());
    EXPECT_EQ(value(r->parameters(), "extras"), R"({"later":"3"})");

    tn::LogCapture log;
    // Registering null only logs the error message.
    r->registerAdNetworkExtras(nullptr);
    EXPECT_NE(log.text().find("<AdKit> Must specify extras for registerAdNetworkExtras:."), std::string::npos);
    // Request type strings match case-sensitively: adsearch is 1, adkit is 2, pubx is 3, and
    // anything else, PUBX included, is 0.
    EXPECT_EQ(AKRequestPrivate::requestTypeFromString("adsearch"_ns), 1);
    EXPECT_EQ(AKRequestPrivate::requestTypeFromString("adkit"_ns), 2);
    EXPECT_EQ(AKRequestPrivate::requestTypeFromString("pubx"_ns), 3);
    EXPECT_EQ(AKRequestPrivate::requestTypeFromString("PUBX"_ns), 0);
}

TEST_F(AKRequestTest, TestDevicesAndOSVersions) {
    rt::Ref<AKRequestPrivate> r = request();
    rt::Ref<NSString> device = AKIdentifierUtilities::sharedInstance()->deviceIdentifier();
    // The device identifier is a fixed 32 characters long.
    EXPECT_EQ(device->length(), 32u);
    // adtest is "on" only when the list contains this device's identifier. The simulator entry
    // alone does not turn it on.
    r->setTestDevices(NSArray::with({"Simulator", device}).get());
    EXPECT_EQ(value(r->parameters(), "adtest"), "\"on\"");
    r->setTestDevices(NSArray::with({"Simulator"}).get());
    EXPECT_FALSE(r->parameters()->objectForKey("adtest"_ns));

    struct Case {
        const char* version;
        bool atLeast43;
    } cases[] = {{"6.1", true}, {"4.3", true}, {"4.2.9", false}, {"4", false}, {"5", true}, {"3.9", false}};
    for (const Case& c : cases) {
        // Each case overrides the system version only for its own iteration.
        tn::ScopedConfiguration os([&](tn::Settings& s) { s.systemVersion = c.version; });
        EXPECT_EQ(AKRequestPrivate::deviceAtLeastMinimumOSMajorVersionMinorVersion(4, 3), c.atLeast43) << c.version;
    }
}

TEST_F(AKRequestTest, ErrorsByCode) {
    struct Case {
        NSInteger code;
        const char* description;
    } cases[] = {
        {0, "Request Error: Invalid ad request parameter(s).  Check the Xcode console for details."},
        {12, "Request Error: Invalid ad request parameter(s).  Check the Xcode console for details."},
        {1, "Request Error: No ad to show."},
        {3, "Request Error: Server error processing the request."},
        {7, "Request Error: The AdKit Mediation reponse was invalid."},
        {10, "Request Error: Incompatible ad type requested."},
    };
    for (const Case& c : cases) {
        rt::Ref<AKRequestError> e = AKRequestError::errorWithCode(c.code);
        EXPECT_EQ(e->code(), c.code);
        EXPECT_TRUE(e->domain()->equals("com.adkit.ads"));
        EXPECT_EQ(e->localizedDescription()->utf8(), c.description) << c.code;
        // The failure reason repeats the description word for word for every code.
        EXPECT_EQ(e->localizedFailureReason()->utf8(), c.description) << c.code;
    }
    {
        // Code 4 takes its text from the running OS version written out to three parts, so 4.2
        // appears as 4.2.0 against the minimum of 4.3.
        tn::ScopedConfiguration os([](tn::Settings& s) { s.systemVersion = "4.2"; });
        EXPECT_EQ(AKRequestError::errorWithCode(4)->localizedDescription()->utf8(),
                  "Request Error: This device's OS is 4.2.0.  It is below the minimum of 4.3.");
    }
    // A custom message replaces the code's text entirely.
    EXPECT_EQ(AKRequestError::errorWithCodeCustomMessage(3, "No Activation Overlay URL"_ns)->localizedDescription()->utf8(),
              "No Activation Overlay URL");

    rt::Ref<AKRequestPrivate> r = request();
    r->setGender(1);
    // With code 0 and status 400, userInfo carries the request's parameters, such as cust_gender,
    // plus an HttpStatus line. Code 2 with status -1 carries neither.
    rt::Ref<AKRequestError> invalid = AKRequestError::errorWithCodeRequestHttpStatusCode(0, r.get(), 400);
    EXPECT_EQ(renderAdValue(invalid->userInfo()->objectForKey("cust_gender"_ns)), "\"1\"") << "what was sent";
    EXPECT_EQ(renderAdValue(invalid->userInfo()->objectForKey("HttpStatus"_ns)), "\"HTTP status 400:  bad request\"");
    rt::Ref<AKRequestError> network = AKRequestError::errorWithCodeRequestHttpStatusCode(2, r.get(), -1);
    EXPECT_FALSE(network->userInfo()->objectForKey("cust_gender"_ns));
    EXPECT_FALSE(network->userInfo()->objectForKey("HttpStatus"_ns));
    EXPECT_FALSE(AKRequestError::errorWithCodeRequest(3, nullptr)->userInfo()->objectForKey("HttpStatus"_ns));
    // With no request and status 503, HttpStatus uses the platform's localized reason for that
    // status code.
    EXPECT_EQ(renderAdValue(AKRequestError::errorWithCodeRequestHttpStatusCode(3, nullptr, 503)
                                ->userInfo()
                                ->objectForKey("HttpStatus"_ns)),
              "\"HTTP status 503:  " + NSHTTPURLResponse::localizedStringForStatusCode(503)->utf8() + "\"");
}

}  // namespace
