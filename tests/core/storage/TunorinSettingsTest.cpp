// The settings: keychain items and their readings, reset, the feedback topic refresh, and the
// title view's measurements.
#include "core/storage/TunorinSettings.h"

#include "core/storage/KeychainStore.h"
#include "core/storage/StorageTesting.h"
#include "mockvk/Server.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIColor.h"
#include "platform/security/SecMemoryKeychain.h"
#include "platform/uikit/UILabel.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <cmath>

using tn_test::ScopedKeychain;

namespace {

// Reads the raw keychain text under `key`, bypassing the settings' own parsing, so a test sees
// exactly what was written, including "" versus absent.
std::optional<std::string> stored(const char* key) { return KeychainStore::stringForKeyServiceAccessGroup(key); }

class TunorinSettingsTest : public testing::Test {
protected:
    // The topic-file fetcher is static state shared by every instance, so each test that swaps it
    // must get the default back here, or its fake would serve the tests after it.
    void TearDown() override { TunorinSettings::setTopicFileFetch(TunorinSettings::defaultTopicFileFetch()); }

    // Declared before `settings_`, so the configuration and the in-memory keychain are in place
    // before the settings object is made, and are torn down after it. The fixed maker host makes
    // the topic URL in the refresh test predictable.
    tn::ScopedConfiguration sandbox_{[](tn::Settings& s) { s.makerBase = "http://maker.test:8081"; }};
    ScopedKeychain keychain_{SecMemoryKeychain::create()};
    rt::Ref<TunorinSettings> settings_ = TunorinSettings::alloc();
};

}  // namespace

// With an empty keychain, text settings read as absent and flags as false. The tab index falls
// back to 2 and the repeat mode to off.
TEST_F(TunorinSettingsTest, NothingStoredReadsAsTheDefaults) {
    EXPECT_EQ(settings_->accessToken(), std::nullopt);
    EXPECT_EQ(settings_->userId(), std::nullopt);
    EXPECT_EQ(settings_->userEmail(), std::nullopt);
    EXPECT_EQ(settings_->userPassword(), std::nullopt);
    EXPECT_EQ(settings_->deviceIP(), std::nullopt);
    EXPECT_FALSE(settings_->isSynchronized());
    EXPECT_FALSE(settings_->isSyncAudioOnlyWithWiFi());
    EXPECT_FALSE(settings_->isTransferPlayingSongToStatus());
    EXPECT_FALSE(settings_->isIntroShowed());
    EXPECT_FALSE(settings_->isShuffleOn());
    EXPECT_EQ(settings_->lastTabIndex(), 2u);
    EXPECT_EQ(settings_->repeatMode(), RepeatModeOff);
    EXPECT_FALSE(settings_->isAuthenticated());
}

// `reset` writes empty text, which reads back as "" rather than nullopt, and the tab index becomes
// 0 rather than the absent-key default of 2. Flags are stored as "VTNoValue" and the repeat mode
// as "VTCycleOff", while the intro key stays absent.
TEST_F(TunorinSettingsTest, ResetStoresEmptyValuesThatDifferFromAbsentOnes) {
    settings_->reset();
    EXPECT_EQ(settings_->accessToken(), "");
    EXPECT_EQ(settings_->userId(), "");
    EXPECT_EQ(settings_->userEmail(), "");
    EXPECT_EQ(settings_->userPassword(), "");
    EXPECT_EQ(settings_->deviceIP(), "");
    EXPECT_EQ(settings_->lastTabIndex(), 0u);
    EXPECT_EQ(stored("user.isSynchronized"), "VTNoValue");
    EXPECT_EQ(stored("user.isSyncAudioOnlyWithWiFi"), "VTNoValue");
    EXPECT_EQ(stored("user.isTansferSongToStatus"), "VTNoValue");
    EXPECT_EQ(stored("user.is_shuffle_on"), "VTNoValue");
    EXPECT_EQ(stored("user.repeat_mode"), "VTCycleOff");
    EXPECT_EQ(stored("user.is_running_first_time"), std::nullopt);
    EXPECT_FALSE(settings_->isAuthenticated());
}

// Each setter stores one text item under its own key. Saving a nullopt password stores "" rather
// than removing the item, and a true flag is stored as "VTYesValue".
TEST_F(TunorinSettingsTest, EachSettingIsOneKeychainTextUnderItsKey) {
    settings_->saveAccessToken(std::string("tok"));
    settings_->saveUserId(std::string("42"));
    settings_->saveUserEmail(std::string("demo@tunorin.local"));
    settings_->saveUserPassword(std::nullopt);
    settings_->setDeviceIP(std::string("10.0.0.7"));
    settings_->setSynchronized(true);
    settings_->setSyncAudioOnlyWithWiFi(true);
    settings_->setTransferPlayingSongToStatus(true);
    settings_->setIsShuffleOn(true);
    settings_->setLastTabIndex(3);
    settings_->markIntroAsShowed();

    const std::pair<const char*, const char*> table[] = {
        {"user.access_token", "tok"},
        {"user.user_id", "42"},
        {"user.user_email", "demo@tunorin.local"},
        {"user.user_password", ""},
        {"device.ip", "10.0.0.7"},
        {"user.isSynchronized", "VTYesValue"},
        {"user.isSyncAudioOnlyWithWiFi", "VTYesValue"},
        {"user.isTansferSongToStatus", "VTYesValue"},
        {"user.is_shuffle_on", "VTYesValue"},
        {"user.lastOpenedTabIndex", "3"},
        {"user.is_running_first_time", "VTYesValue"},
    };
    // Streaming the key names the failing row when a lookup misses.
    for (const auto& [key, text] : table) EXPECT_EQ(stored(key), text) << key;
    EXPECT_TRUE(settings_->isSynchronized());
    EXPECT_TRUE(settings_->isSyncAudioOnlyWithWiFi());
    EXPECT_TRUE(settings_->isTransferPlayingSongToStatus());
    EXPECT_TRUE(settings_->isShuffleOn());
    EXPECT_TRUE(settings_->isIntroShowed());
    EXPECT_EQ(settings_->lastTabIndex(), 3u);
    EXPECT_TRUE(settings_->isAuthenticated());

    // Clearing the token stores "" rather than deleting it, and an empty token is enough to end
    // authentication.
    settings_->saveAccessToken(std::nullopt);
    EXPECT_EQ(settings_->accessToken(), "");
    EXPECT_FALSE(settings_->isAuthenticated());
}

TEST_F(TunorinSettingsTest, FlagsAreYesOnlyForTheExactYesText) {
    // Case, trailing space and common truthy spellings all read as false; only the exact
    // "VTYesValue" makes a flag true.
    for (const char* text : {"YES", "1", "VTYesValue ", "vtyesvalue", ""}) {
        KeychainStore::setStringForKeyServiceAccessGroup(std::string(text), "user.isSynchronized");
        EXPECT_FALSE(settings_->isSynchronized()) << '"' << text << '"';
    }
}

// Each mode round-trips through its own text. Any other text, including a lower-case spelling of a
// valid one, reads as off.
TEST_F(TunorinSettingsTest, RepeatModeTextsAndTheirReadings) {
    const std::pair<RepeatMode, const char*> written[] = {
        {RepeatModeOff, "VTCycleOff"}, {RepeatModeAll, "VTCycleAll"}, {RepeatModeSingle, "VTCycleSingle"}};
    for (const auto& [mode, text] : written) {
        settings_->setRepeatMode(mode);
        EXPECT_EQ(stored("user.repeat_mode"), text);
        EXPECT_EQ(settings_->repeatMode(), mode);
    }
    for (const char* other : {"VTCycleNone", "1", "", "vtcycleall"}) {
        KeychainStore::setStringForKeyServiceAccessGroup(std::string(other), "user.repeat_mode");
        EXPECT_EQ(settings_->repeatMode(), RepeatModeOff) << other;
    }
}

TEST_F(TunorinSettingsTest, LastTabIndexIsWrittenSignedAndReadByItsLeadingNumber) {
    // The index is stored as a signed number: 4294967295 is written as "-1", and reading "-1" back
    // as unsigned gives 4294967295 again.
    settings_->setLastTabIndex(4294967295u);
    EXPECT_EQ(stored("user.lastOpenedTabIndex"), "-1");
    EXPECT_EQ(settings_->lastTabIndex(), 4294967295u);
    // Leading spaces are skipped and parsing stops at the first non-digit, so " 12abc" reads as
    // 12. Text with no leading number, such as "tab", reads as 0.
    KeychainStore::setStringForKeyServiceAccessGroup(std::string(" 12abc"), "user.lastOpenedTabIndex");
    EXPECT_EQ(settings_->lastTabIndex(), 12u);
    KeychainStore::setStringForKeyServiceAccessGroup(std::string("tab"), "user.lastOpenedTabIndex");
    EXPECT_EQ(settings_->lastTabIndex(), 0u);
}

// Once the intro is marked as shown, `reset` leaves the stored token and repeat mode untouched.
TEST_F(TunorinSettingsTest, ResetChangesNothingOnceTheIntroWasShown) {
    settings_->saveAccessToken(std::string("tok"));
    settings_->setRepeatMode(RepeatModeAll);
    settings_->markIntroAsShowed();
    settings_->reset();
    EXPECT_EQ(settings_->accessToken(), "tok");
    EXPECT_EQ(settings_->repeatMode(), RepeatModeAll);
}

TEST_F(TunorinSettingsTest, AWriteWithoutAKeychainIsLostQuietly) {
    // With no default keychain, the write is dropped without an error and the reads give the
    // absent-key defaults. The fixture's ScopedKeychain installs the previous keychain again at
    // teardown.
    SecKeychain::setDefaultKeychain(nullptr);
    settings_->saveAccessToken(std::string("tok"));
    EXPECT_EQ(settings_->accessToken(), std::nullopt);
    EXPECT_EQ(settings_->lastTabIndex(), 2u);
}

// A reply gives a topic only with status 200 and a body of digits, optionally surrounded by
// whitespace. Empty bodies, markup, inner spaces, a minus sign, trailing parameters, other
// statuses and a null body all give nullopt.
TEST_F(TunorinSettingsTest, TopicRepliesAreTakenOnlyAsDigitsWithStatus200) {
    struct Case {
        NSInteger status;
        const char* body;
        std::optional<std::string> topic;
    };
    const Case cases[] = {
        {200, "27\n", "27"},   {200, " 31 \r\n", "31"}, {200, "4", "4"},       {200, "", std::nullopt},
        {200, "\n", std::nullopt}, {404, "27", std::nullopt}, {500, "27\n", std::nullopt},
        {200, "<html>27</html>", std::nullopt}, {200, "2 7", std::nullopt}, {200, "-5", std::nullopt},
        {200, "27&owner_id=1", std::nullopt},   {0, "27", std::nullopt},
    };
    for (const Case& c : cases) {
        auto body = NSData::dataWithBytes(std::string_view(c.body));
        EXPECT_EQ(TunorinSettings::topicIdFromReply(c.status, body.get()), c.topic) << c.status << " " << c.body;
    }
    EXPECT_EQ(TunorinSettings::topicIdFromReply(200, nullptr), std::nullopt);
}

TEST_F(TunorinSettingsTest, TopicIdAnswersTheStoredValueAndRefreshesIt) {
    std::vector<std::string> urls;
    std::vector<TunorinSettings::TopicFileCompletion> pending;
    // The fake fetcher records each URL and keeps its completion, so the test decides when, and
    // with what reply, each refresh finishes.
    TunorinSettings::setTopicFileFetch([&](const std::string& url, TunorinSettings::TopicFileCompletion done) {
        urls.push_back(url);
        pending.push_back(std::move(done));
    });

    // The getter answers at once with the stored value, which is "4" when nothing is stored yet,
    // and starts one fetch per call.
    EXPECT_EQ(settings_->TunorinReportTopicId(), "4");
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], "http://maker.test:8081/tunorin-reporttopicid.txt");

    // A valid reply stores the trimmed digits in the user defaults, so the next call returns "27".
    pending[0](200, NSData::dataWithBytes(std::string_view("27\n")).get());
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey("TunorinReportTopicId"_ns)->utf8(), "27");
    EXPECT_EQ(settings_->TunorinReportTopicId(), "27");

    // Replying 404 to the second call's fetch leaves the stored value as it was.
    pending[1](404, NSData::dataWithBytes(std::string_view("Not Found")).get());
    // After the clear, the next getter call queues a new fetch, so `pending[0]` becomes that
    // call's completion. The same completion is then invoked twice, with two bad replies, and
    // neither changes the stored "27".
    pending.clear();
    EXPECT_EQ(settings_->TunorinReportTopicId(), "27");
    pending[0](200, NSData::dataWithBytes(std::string_view("")).get());
    pending[0](200, NSData::dataWithBytes(std::string_view("<html>")).get());
    EXPECT_EQ(settings_->TunorinReportTopicId(), "27");
}

// Making the shared instance runs a reset and one topic refresh. A second `sharedInstance` call
// returns the same immortal object and does not fetch again, so the count stays 1.
TEST_F(TunorinSettingsTest, SharedInstanceResetsAndRefreshesTheTopicOnceMade) {
    int fetches = 0;
    TunorinSettings::setTopicFileFetch([&](const std::string&, TunorinSettings::TopicFileCompletion) { ++fetches; });
    TunorinSettings* shared = TunorinSettings::sharedInstance();
    EXPECT_EQ(shared, TunorinSettings::sharedInstance());
    EXPECT_TRUE(shared->isImmortal());
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(stored("user.access_token"), "");
    EXPECT_EQ(stored("user.repeat_mode"), "VTCycleOff");
}

// The same refresh is run against a mock HTTP server with no seed data and no TLS, and the maker
// base is pointed at it.
TEST_F(TunorinSettingsTest, TheTopicFileIsFetchedFromTheMakersHost) {
    mockvk::ServerOptions options;
    options.seed = false;
    options.tls = false;
    mockvk::Server server(options);
    tn::ScopedConfiguration maker([&](tn::Settings& s) { s.makerBase = server.baseUrl(); });
    NSUserDefaults* defaults = NSUserDefaults::standardUserDefaults();
    int finished = 0;
    // The real fetcher is wrapped so each finished request bumps `finished`, letting the test run
    // the main loop until that many replies have arrived.
    TunorinSettings::setTopicFileFetch([&](const std::string& url, TunorinSettings::TopicFileCompletion done) {
        // `done` is captured by value because the completion runs after this outer lambda has
        // returned.
        TunorinSettings::defaultTopicFileFetch()(url, [&finished, done](NSInteger status, const NSData* body) {
            done(status, body);
            ++finished;
        });
    });

    server.state().setTopicFile("27\n", 200);
    // The first call still answers "4"; the fetched "27" only reaches the defaults once the loop
    // delivers the reply.
    EXPECT_EQ(settings_->TunorinReportTopicId(), "4");
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return finished == 1; }));
    EXPECT_EQ(defaults->stringForKey("TunorinReportTopicId"_ns)->utf8(), "27");

    server.state().setTopicFile("<html>Not Found</html>", 404);
    EXPECT_EQ(settings_->TunorinReportTopicId(), "27");
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return finished == 2; }));
    // Text beginning with digits but followed by anything else is rejected like any other
    // non-digit body, so "27" stays stored.
    server.state().setTopicFile("27; DROP", 200);
    EXPECT_EQ(settings_->TunorinReportTopicId(), "27");
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return finished == 3; }));
    EXPECT_EQ(defaults->stringForKey("TunorinReportTopicId"_ns)->utf8(), "27");
    // Three getter calls produced exactly three requests for the topic file.
    EXPECT_EQ(server.requests().count("/tunorin-reporttopicid.txt"), 3u);
}

TEST_F(TunorinSettingsTest, TitleViewIsALabelNarrowedToItsTextWhenWiderThanTenPoints) {
    // Checks that the title view holds exactly one subview and returns it as a label.
    auto labelOf = [](UIView* view) {
        EXPECT_EQ(view->subviews().size(), 1u);
        return static_cast<UILabel*>(view->subviews().front().get());
    };

    // With no text, the container and its label both take the full 320×44 frame. The container is
    // transparent and unclipped, and the label is white, centred, 18-point ProximaNova-Regular,
    // with a flexible width and bottom margin.
    rt::Ref<UIView> none = TunorinSettings::titleWithText(std::nullopt);
    EXPECT_EQ(none->frame(), CGRectMake(0, 0, 320, 44));
    EXPECT_FALSE(none->clipsToBounds());
    EXPECT_TRUE(none->backgroundColor()->isEqual(UIColor::clearColor()));
    UILabel* label = labelOf(none.get());
    EXPECT_TRUE(label->isKindOfClass(UILabel::staticClass()));
    EXPECT_EQ(label->frame(), CGRectMake(0, 0, 320, 44));
    EXPECT_EQ(label->font()->fontName(), "ProximaNova-Regular");
    EXPECT_EQ(label->font()->pointSize(), 18);
    EXPECT_TRUE(label->textColor()->isEqual(UIColor::whiteColor()));
    EXPECT_EQ(label->textAlignment(), NSTextAlignmentCenter);
    EXPECT_EQ(label->autoresizingMask(), UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleBottomMargin);

    // Empty text, and text as narrow as "i", measure no wider than ten points, so the width stays
    // 320.
    EXPECT_EQ(TunorinSettings::titleWithText(std::string(""))->frame().size.width, 320);
    EXPECT_EQ(TunorinSettings::titleWithText(std::string("i"))->frame().size.width, 320);

    // Text wider than ten points narrows the container to the text's measured width, a whole
    // number. The label shares that frame and the height stays 44.
    rt::Ref<UIView> songs = TunorinSettings::titleWithText(std::string("Мои песни"));
    CGFloat width = songs->frame().size.width;
    EXPECT_GT(width, 10);
    EXPECT_LT(width, 320);
    EXPECT_EQ(width, std::floor(width));
    EXPECT_EQ(songs->frame().size.height, 44);
    EXPECT_EQ(labelOf(songs.get())->text(), "Мои песни");
    EXPECT_EQ(labelOf(songs.get())->frame(), songs->frame());

    // Text wider than the screen widens the label: the navigation bar clips it.
    EXPECT_GT(TunorinSettings::titleWithText(std::string(60, 'W'))->frame().size.width, 320);
}
