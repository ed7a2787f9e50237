/*
 * Checks the device utilities against a configured test platform: version parsing and comparison,
 * audio route codes, book-store capability flags, the ad request parameter dictionary, store
 * metadata files and the device identifier taken from the advertising identifier. Tests change
 * process-wide state through tn::ScopedConfiguration, the shared audio session and the
 * application's canOpenURL handler. TearDown restores the handler and the route so that later
 * tests see the defaults. Values are compared through renderAdValue, so the expected values are
 * written as JSON-like text.
 */
#include "ads/device/AKIdentifierUtilities.h"

#include "ads/AdsTesting.h"
#include "ads/util/AKNumberUtilities.h"
#include "platform/foundation/ASIdentifierManager.h"
#include "platform/foundation/Configuration.h"
#include "platform/media/AVAudioSession.h"
#include "platform/uikit/UIApplication.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <string>

using tn_test::renderAdValue;

namespace {

class AKIdentifierUtilitiesTest : public testing::Test {
protected:
    // The shared application and audio session outlive each test, so the handler and the route are
    // reset here.
    void TearDown() override {
        UIApplication::sharedApplication()->setCanOpenURLHandler(nullptr);
        AVAudioSession::sharedInstance()->setCurrentRouteName(std::nullopt);
    }

    // Some tests make fresh instances instead, because certain values are read only once, when an
    // instance is created.
    AKIdentifierUtilities* utilities() { return AKIdentifierUtilities::sharedInstance(); }

    // Gives the test its configuration and the sandboxRoot used for the metadata files. It lasts
    // for the whole test.
    tn::ScopedConfiguration config_;
};

TEST_F(AKIdentifierUtilitiesTest, SystemVersionsAndComparisons) {
    // Missing components read as zero: "6" gives 6.0.0 and "6.1" gives 6.1.0.
    struct Case {
        const char* version;
        long major, minor, bugFix;
        bool atLeast600, atLeast610, atLeast611;
    } cases[] = {
        {"6", 6, 0, 0, true, false, false},
        {"6.1", 6, 1, 0, true, true, false},
        {"6.1.2", 6, 1, 2, true, true, true},
        {"5.1.1", 5, 1, 1, false, false, false},
        {"7.0", 7, 0, 0, true, true, true},
    };
    for (const Case& c : cases) {
        // This configuration is scoped to the loop body, so each case's version is undone before
        // the next case runs.
        tn::ScopedConfiguration os([&](tn::Settings& s) { s.systemVersion = c.version; });
        // Starting at -1 makes an output that was never written easy to spot.
        long major = -1, minor = -1, bugFix = -1;
        AKIdentifierUtilities::getOSMajorMinorBugFix(&major, &minor, &bugFix);
        EXPECT_EQ(major, c.major) << c.version;
        EXPECT_EQ(minor, c.minor) << c.version;
        EXPECT_EQ(bugFix, c.bugFix) << c.version;
        // Null pointers for major and bugFix are accepted, and only minor is written.
        AKIdentifierUtilities::getOSMajorMinorBugFix(nullptr, &minor, nullptr);
        EXPECT_EQ(minor, c.minor);
        // The major part decides first. "7.0" passes all three checks although its minor 0 is
        // below 1, "6.1.2" passes 6.1.1 on bugFix, and "5.1.1" fails them all.
        EXPECT_EQ(AKIdentifierUtilities::isOSAtLeastMajorMinorBug(6, 0, 0), c.atLeast600) << c.version;
        EXPECT_EQ(AKIdentifierUtilities::isOSAtLeastMajorMinorBug(6, 1, 0), c.atLeast610) << c.version;
        EXPECT_EQ(AKIdentifierUtilities::isOSAtLeastMajorMinorBug(6, 1, 1), c.atLeast611) << c.version;
        // The reported version is the configured string unchanged, not the parsed parts joined
        // back together.
        EXPECT_EQ(utilities()->osVersion()->utf8(), c.version);
    }
}

TEST_F(AKIdentifierUtilitiesTest, AudioRouteCodes) {
    struct Case {
        std::optional<std::string> route;
        // Speaker gives 1, Headphone and Headset give 2, an unset or empty route gives 3, and
        // anything else gives 5. Lowercase "speaker" and "HeadphonesAndMicrophone" both give 5, so
        // the match is exact and case-sensitive.
        int code;
    } cases[] = {
        {std::nullopt, 3},  // the tests' null sink has no output device
        {"", 3},
        {"Speaker", 1},
        {"Headphone", 2},
        {"Headset", 2},
        {"HeadphonesAndMicrophone", 5},
        {"speaker", 5},
        {"LineOut", 5},
    };
    for (const Case& c : cases) {
        AVAudioSession::sharedInstance()->setCurrentRouteName(c.route);
        EXPECT_EQ(utilities()->audioRoute(), c.code) << c.route.value_or("(unset)");
    }
}

TEST_F(AKIdentifierUtilitiesTest, BookStoreCapabilitiesAskTheCanOpenHandler) {
    struct Case {
        bool books, kindle;
        const char* capability;
    } cases[] = {{false, false, "nil"}, {true, false, "1"}, {false, true, "2"}, {true, true, "3"}};
    for (const Case& c : cases) {
        // The handler captures c by reference and is replaced on every iteration, so each case
        // answers with its own flags.
        UIApplication::sharedApplication()->setCanOpenURLHandler([&](NSURL* url) {
            std::string scheme = url->scheme()->utf8();
            return (scheme == "itms-books" && c.books) || (scheme == "kindle" && c.kindle);
        });
        // Books alone gives "1", Kindle alone "2" and both "3". With neither, the key is missing,
        // which renders as "nil".
        EXPECT_EQ(renderAdValue(utilities()->parameters()->objectForKey("cap_bs"_ns)), c.capability);
    }
    UIApplication::sharedApplication()->setCanOpenURLHandler(nullptr);
    // With no handler installed, the expected result maps each address string to whether it can be
    // opened.
    EXPECT_EQ(renderAdValue(utilities()->canOpenURLs(NSArray::with({"https://x.test/", "kindle://home"}).get()).get()),
              R"({"https://x.test/":true,"kindle://home":false})");
}

TEST_F(AKIdentifierUtilitiesTest, DeviceParameters) {
    // The route is set to Speaker so that u_audio reads "1", as in AudioRouteCodes.
    AVAudioSession::sharedInstance()->setCurrentRouteName("Speaker");
    rt::Ref<NSMutableDictionary> p = utilities()->parameters();
    utsname name{};
    ASSERT_EQ(uname(&name), 0);
    EXPECT_EQ(renderAdValue(p->objectForKey("platform"_ns)), "\"iPhone\"");
    // submodel is expected to be the machine field from uname.
    EXPECT_EQ(renderAdValue(p->objectForKey("submodel"_ns)), "\"" + std::string(name.machine) + "\"");
    EXPECT_EQ(renderAdValue(p->objectForKey("hl"_ns)), "\"ru\"");
    EXPECT_EQ(renderAdValue(p->objectForKey("u_audio"_ns)), "\"1\"");
    EXPECT_EQ(renderAdValue(p->objectForKey("u_so"_ns)), "\"p\"");
    EXPECT_EQ(renderAdValue(p->objectForKey("u_sd"_ns)), "\"1\"");
    EXPECT_EQ(renderAdValue(p->objectForKey("u_w"_ns)), "\"320\"");
    EXPECT_EQ(renderAdValue(p->objectForKey("u_h"_ns)), "\"480\"");
    EXPECT_EQ(renderAdValue(p->objectForKey("app_name"_ns)), "\"1.0.iphone.com.tunorin.player\"");
    EXPECT_EQ(renderAdValue(p->objectForKey("ios_metadata"_ns)), "{}");
    // cap_bs is missing here because no handler is set, so neither store reports as openable.
    for (const char* absent : {"ios_ipadc", "ios_jb", "ios_base_sdk", "cap_bs"})
        EXPECT_FALSE(p->objectForKey(NSString::with(absent).get())) << absent;

    UIApplication::sharedApplication()->raiseStatusBarOrientationChange(UIInterfaceOrientationLandscapeLeft);
    EXPECT_EQ(renderAdValue(utilities()->parameters()->objectForKey("u_so"_ns)), "\"l\"");
    // The application is shared, so the orientation is put back to portrait for later tests.
    UIApplication::sharedApplication()->raiseStatusBarOrientationChange(UIInterfaceOrientationPortrait);
}

TEST_F(AKIdentifierUtilitiesTest, StoreMetadataBesideDocuments) {
    rt::Ref<NSString> path = NSString::with(config_.sandboxRoot() + "/iTunesMetadata.plist");
    // The plist written here is read back as the same dictionary.
    NSDictionary::with({{"itemId", 42}, {"bundleVersion", "2.1"}})->writeToFileAtomically(path.get(), true);
    EXPECT_EQ(renderAdValue(AKIdentifierUtilities::readITunesMetadataFileAt(path.get()).get()),
              R"({"itemId":42,"bundleVersion":"2.1"})");
    rt::Ref<NSString> notADictionary = NSString::with(config_.sandboxRoot() + "/list.plist");
    NSString::with("not a property list")->writeToFileAtomicallyEncodingError(notADictionary.get(), true, NSUTF8StringEncoding,
                                                                              nullptr);
    // A file that does not hold a dictionary yields an empty dictionary rather than null.
    EXPECT_EQ(renderAdValue(AKIdentifierUtilities::readITunesMetadataFileAt(notADictionary.get()).get()), "{}");
    // A fresh instance reads the sandbox in force once.
    rt::Ref<AKIdentifierUtilities> fresh = AKIdentifierUtilities::alloc()->init();
    EXPECT_EQ(renderAdValue(fresh->iTunesMetadata()), R"({"itemId":42,"bundleVersion":"2.1"})");
    EXPECT_EQ(renderAdValue(fresh->parameters()->objectForKey("ios_metadata"_ns)), R"({"itemId":42,"bundleVersion":"2.1"})");
}

TEST_F(AKIdentifierUtilitiesTest, DeviceIdentifierIsTheDigestOfTheAdvertisingIdentifier) {
    {
        // With tracking enabled, the identifier is the md5 of the advertising identifier's UUID
        // string, and the device does not read as opted out.
        tn::ScopedConfiguration tracking([](tn::Settings& s) { s.advertisingTrackingEnabled = true; });
        rt::Ref<AKIdentifierUtilities> fresh = AKIdentifierUtilities::alloc()->init();
        rt::Ref<NSString> expected =
            AKNumberUtilities::md5OfString(ASIdentifierManager::sharedManager()->advertisingIdentifier()->UUIDString().get());
        EXPECT_EQ(fresh->deviceIdentifier()->utf8(), expected->utf8());
        EXPECT_FALSE(fresh->deviceOptedOut());
    }
    // Without the deployment's consent the identifier reads as zeros: the digest is of those.
    rt::Ref<AKIdentifierUtilities> fresh = AKIdentifierUtilities::alloc()->init();
    EXPECT_EQ(fresh->deviceIdentifier()->utf8(),
              AKNumberUtilities::md5OfString("00000000-0000-0000-0000-000000000000"_ns)->utf8());
    EXPECT_TRUE(fresh->deviceOptedOut());
    {
        // On a configured system of 5.1, the identifier is an empty string and the device does not
        // read as opted out.
        tn::ScopedConfiguration old([](tn::Settings& s) { s.systemVersion = "5.1"; });
        rt::Ref<AKIdentifierUtilities> older = AKIdentifierUtilities::alloc()->init();
        EXPECT_EQ(older->deviceIdentifier()->utf8(), "");
        EXPECT_FALSE(older->deviceOptedOut());
    }
}

}  // namespace
