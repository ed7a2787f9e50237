/*
 * Checks how Settings are built from the environment and changed for a scope. Each variable in
 * kOverrides replaces its own field, while an empty value leaves the field as it was. The mock
 * switch and the log level are parsed by exact names, and built-in defaults apply when nothing is
 * set. ScopedConfiguration gives a new sandbox folder with edited settings. It nests, restores the
 * earlier settings on exit and tells listeners of each change.
 */
#include "platform/foundation/Configuration.h"
#include "SystemTesting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tn::Configuration;
using tn::ScopedConfiguration;
using tn::Settings;
using tn_test::ScopedEnv;

namespace {

// Pairs an environment variable with a pointer-to-member into Settings, so one loop can set any
// variable and read back the field it should reach.
struct Override {
    const char* variable;
    std::string Settings::*field;
    const char* value;
};

// One entry per variable; the defaults test unsets every variable listed here, so a variable added
// to this table is cleared there as well.
const Override kOverrides[] = {
    {"TUNORIN_HOME", &Settings::sandboxRoot, "/srv/tunorin-home"},
    {"TUNORIN_RESOURCES", &Settings::resourcesRoot, "/srv/tunorin-resources"},
    {"TUNORIN_LANGUAGE", &Settings::language, "en"},
    {"TUNORIN_VK_OAUTH_BASE", &Settings::vkOAuthBase, "http://127.0.0.1:9001"},
    {"TUNORIN_VK_LOGIN_BASE", &Settings::vkLoginBase, "https://127.0.0.1:9002"},
    {"TUNORIN_VK_API_BASE", &Settings::vkApiBase, "https://127.0.0.1:9003"},
    {"TUNORIN_VK_WEB_BASE", &Settings::vkWebBase, "https://127.0.0.1:9004"},
    {"TUNORIN_VK_CLIENT_ID", &Settings::vkClientId, "1234567"},
    {"TUNORIN_VK_MOCK_BASE", &Settings::vkMockBase, "http://127.0.0.1:9005"},
    {"TUNORIN_METADATA_BASE", &Settings::metadataBase, "http://127.0.0.1:9006"},
    {"TUNORIN_METADATA_API_KEY", &Settings::metadataApiKey, "00112233445566778899aabbccddeeff"},
    {"TUNORIN_MAKER_BASE", &Settings::makerBase, "http://127.0.0.1:9007"},
    {"TUNORIN_MAKER_WALL_GROUP", &Settings::makerWallGroupId, "101"},
    {"TUNORIN_MAKER_BOARD_GROUP", &Settings::makerBoardGroupId, "102"},
    {"TUNORIN_MAKER_JOB_TOPIC", &Settings::makerJobTopicId, "103"},
    {"TUNORIN_MAKER_WISH_TOPIC", &Settings::makerWishTopicId, "104"},
    {"TUNORIN_FEEDBACK_MAIL", &Settings::feedbackMail, "ideas@example.org"},
    {"TUNORIN_JOB_MAIL", &Settings::jobMail, "hr@example.org"},
    {"TUNORIN_STORE_LINK", &Settings::storeLink, "http://127.0.0.1:9010/app"},
    {"TUNORIN_ANALYTICS_HOST", &Settings::analyticsHost, "127.0.0.1:9008"},
    {"TUNORIN_ANALYTICS_APP_KEY", &Settings::analyticsAppKey, "0123-abcd"},
    {"TUNORIN_AD_SERVER_BASE", &Settings::adServerBase, "http://127.0.0.1:9009"},
    {"TUNORIN_CA_FILE", &Settings::extraCaFile, "/tmp/mockvk-ca.pem"},
    {"TUNORIN_SYSTEM_VERSION", &Settings::systemVersion, "7.0.4"},
    {"TUNORIN_URL_OPENER", &Settings::urlOpener, "/usr/local/bin/open-address"},
    {"TUNORIN_APP_STORE_ID", &Settings::appStoreId, "4012345678"},
    {"TUNORIN_STORE_HOST", &Settings::storeHost, "127.0.0.1:9010"},
};

}  // namespace

TEST(ConfigurationTest, EveryEnvironmentVariableOverridesItsSetting) {
    for (const Override& o : kOverrides) {
        // The baseline is read each round with the variable untouched, so the empty-value case is
        // compared with what the field holds without it.
        Settings before = Configuration::fromEnvironment();
        {
            ScopedEnv env(o.variable, std::string(o.value));
            // `.*` reads the field named by the entry out of the freshly built Settings.
            EXPECT_EQ(Configuration::fromEnvironment().*(o.field), o.value) << o.variable;
        }
        {
            // The variable is set to the empty string rather than unset, and the field must keep
            // its earlier value.
            ScopedEnv env(o.variable, std::string());
            EXPECT_EQ(Configuration::fromEnvironment().*(o.field), before.*(o.field)) << o.variable << " set empty";
        }
    }
}

TEST(ConfigurationTest, MockVkApiIsOnOnlyForYes) {
    // nullopt means the variable is unset. Only the exact text YES turns the mock on; lower case,
    // 1, NO and the empty string all leave it off.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false}, {"YES", true}, {"yes", false}, {"1", false}, {"NO", false}, {"", false}};
    for (const auto& [value, on] : cases) {
        ScopedEnv env("MOCK_VKAPI", value);
        EXPECT_EQ(Configuration::fromEnvironment().mockVkApi, on) << value.value_or("(unset)");
    }
}

TEST(ConfigurationTest, LogLevelIsReadByName) {
    // A name that is not recognised, here loud, falls back to Info.
    const std::pair<const char*, tn::LogLevel> cases[] = {{"debug", tn::LogLevel::Debug},
                                                          {"warning", tn::LogLevel::Warning},
                                                          {"error", tn::LogLevel::Error},
                                                          {"off", tn::LogLevel::Off},
                                                          {"loud", tn::LogLevel::Info}};
    for (const auto& [name, level] : cases) {
        ScopedEnv env("TUNORIN_LOG_LEVEL", std::string(name));
        EXPECT_EQ(Configuration::fromEnvironment().logLevel, level) << name;
    }
}

TEST(ConfigurationTest, DefaultsAreTheRealAddressesAndTheUsersDataFolder) {
    // Each ScopedEnv in the vector clears one variable until the vector is destroyed at the end of
    // the test.
    std::vector<std::unique_ptr<ScopedEnv>> clear;
    for (const Override& o : kOverrides) clear.push_back(std::make_unique<ScopedEnv>(o.variable, std::nullopt));
    ScopedEnv mock("MOCK_VKAPI", std::nullopt);
    {
        // With XDG_DATA_HOME set, the sandbox root is that folder plus tunorin; with it unset, it
        // is HOME plus .local/share/tunorin.
        ScopedEnv xdg("XDG_DATA_HOME", std::string("/data/user"));
        EXPECT_EQ(Configuration::fromEnvironment().sandboxRoot, "/data/user/tunorin");
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
        ScopedEnv home("HOME", std::string("/home/listener"));
        EXPECT_EQ(Configuration::fromEnvironment().sandboxRoot, "/home/listener/.local/share/tunorin");
    }
    Settings s = Configuration::fromEnvironment();
    EXPECT_EQ(s.language, "ru");
    EXPECT_EQ(s.bundleIdentifier, "com.tunorin.player");
    EXPECT_EQ(s.vkOAuthBase, "https://oauth.vk.com");
    EXPECT_EQ(s.vkLoginBase, "https://login.vk.com");
    EXPECT_EQ(s.vkApiBase, "https://api.vk.com");
    EXPECT_FALSE(s.mockVkApi);
    EXPECT_EQ(s.metadataApiKey, "7c15274a1022fb6be07fc55b932bc86d");
    EXPECT_EQ(s.analyticsAppKey, "4c6x8t75p6k18q20l5s7k18-1t1b8l22-6q1x-44z0-9a14-1j1a60y4r0h5");
    EXPECT_EQ(s.systemVersion, "6.1");
    EXPECT_EQ(s.urlOpener, "xdg-open");
    // appStoreId and extraCaFile default to empty, while resourcesRoot always gets some value.
    EXPECT_TRUE(s.appStoreId.empty());
    EXPECT_EQ(s.storeHost, "store.tunorin.invalid");
    EXPECT_TRUE(s.extraCaFile.empty());
    EXPECT_FALSE(s.resourcesRoot.empty());
}

TEST(ConfigurationTest, ScopedOverrideGivesAFreshSandboxAndRestoresOnExit) {
    Settings before = Configuration::current();
    // Listeners stay for the process: this one records only while the test runs.
    auto seenBox = std::make_shared<std::vector<std::string>>();
    auto listening = std::make_shared<bool>(true);
    Configuration::addListener([seenBox, listening](const Settings& from, const Settings& to) {
        if (*listening) seenBox->push_back(from.vkApiBase + " -> " + to.vkApiBase);
    });
    // seen refers into the shared vector and is read only after the listener has been switched
    // off.
    const std::vector<std::string>& seen = *seenBox;
    std::string outerRoot;
    {
        // The editor changes only vkApiBase; the other settings stay as they were, and a new
        // sandbox root is made with the standard subfolders.
        ScopedConfiguration outer([](Settings& s) { s.vkApiBase = "https://127.0.0.1:4443"; });
        outerRoot = outer.sandboxRoot();
        Settings now = Configuration::current();
        EXPECT_EQ(now.sandboxRoot, outerRoot);
        EXPECT_NE(outerRoot, before.sandboxRoot);
        EXPECT_EQ(now.vkApiBase, "https://127.0.0.1:4443");
        EXPECT_EQ(now.vkOAuthBase, before.vkOAuthBase) << "settings not edited stay as they were";
        for (const char* folder : {"Documents", "Library/Caches", "Library/Preferences", "tmp"})
            EXPECT_TRUE(fs::is_directory(fs::path(outerRoot) / folder)) << folder;
        // sandboxPath joins a relative path onto the sandbox root with a slash.
        EXPECT_EQ(now.sandboxPath("Library/Caches"), outerRoot + "/Library/Caches");
        {
            // The inner scope edits on top of the outer one: it keeps the outer vkApiBase and gets
            // its own sandbox, and on exit the outer root and language return.
            ScopedConfiguration inner([](Settings& s) { s.language = "en"; });
            EXPECT_NE(inner.sandboxRoot(), outerRoot);
            EXPECT_EQ(Configuration::current().vkApiBase, "https://127.0.0.1:4443");
            EXPECT_EQ(Configuration::current().language, "en");
        }
        EXPECT_EQ(Configuration::current().sandboxRoot, outerRoot);
        EXPECT_EQ(Configuration::current().language, before.language);
    }
    // The outer sandbox folder is removed when its scope ends.
    EXPECT_FALSE(fs::exists(outerRoot));
    Settings after = Configuration::current();
    EXPECT_EQ(after.sandboxRoot, before.sandboxRoot);
    EXPECT_EQ(after.vkApiBase, before.vkApiBase);
    *listening = false;
    // The two scopes entering and leaving give four changes, and other changes may add more, so
    // only the first and last entries are checked.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.front(), before.vkApiBase + " -> https://127.0.0.1:4443");
    EXPECT_EQ(seen.back(), "https://127.0.0.1:4443 -> " + before.vkApiBase);
}
