/*
 * Checks the advertising identifier and the tracking switch. With tracking off the switch reads
 * false, the identifier equals kZeros and no file is written. With tracking on, the identifier is
 * a UUID kept in a file inside the sandbox, readable and writable by the owner only. Each sandbox
 * has one identifier. Each test runs inside a ScopedConfiguration, which gives it a new sandbox
 * root, so no test starts with another test's file; allowTracking is the settings editor that
 * turns tracking on.
 */
#include "platform/foundation/ASIdentifierManager.h"

#include "platform/foundation/Configuration.h"
#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using tn::ScopedConfiguration;

const std::string kZeros = "00000000-0000-0000-0000-000000000000";

// The file the manager stores the identifier in, under the sandbox root; the tests read it
// directly to check what was saved.
fs::path identifierFile(const ScopedConfiguration& c) {
    return fs::path(c.sandboxRoot()) / "Library" / "AdSupport" / "advertisingIdentifier";
}

std::string identifierText() {
    rt::Ref<NSUUID> id = ASIdentifierManager::sharedManager()->advertisingIdentifier();
    // A null identifier becomes an empty string, so a missing one fails the comparisons instead of
    // being dereferenced.
    return id ? id->UUIDString()->utf8() : std::string();
}

void allowTracking(tn::Settings& s) { s.advertisingTrackingEnabled = true; }

TEST(ASIdentifierManagerTest, TrackingIsOffUnlessTheDeploymentTurnsItOn) {
    ScopedConfiguration config;
    ASIdentifierManager* manager = ASIdentifierManager::sharedManager();
    EXPECT_FALSE(manager->isAdvertisingTrackingEnabled());
    EXPECT_EQ(identifierText(), kZeros);
    EXPECT_FALSE(fs::exists(identifierFile(config)));

    // The manager pointer taken earlier is asked again after the new scope begins, and it follows
    // the new settings.
    ScopedConfiguration allowed(allowTracking);
    EXPECT_TRUE(manager->isAdvertisingTrackingEnabled());
    std::string id = identifierText();
    EXPECT_NE(id, kZeros);
    // 36 is the length of a UUID in its hyphenated text form.
    EXPECT_EQ(id.size(), 36u);
}

std::string storedText(const ScopedConfiguration& c) {
    std::ifstream file(identifierFile(c));
    std::stringstream stored;
    // Reads the whole file as it is, so a trailing newline or other extra bytes would fail the
    // comparison.
    stored << file.rdbuf();
    return stored.str();
}

TEST(ASIdentifierManagerTest, OneIdentifierPerSandboxKeptInAFile) {
    ScopedConfiguration config(allowTracking);
    std::string first = identifierText();
    EXPECT_EQ(identifierText(), first);
    EXPECT_EQ(storedText(config), first);
    // Masking with perms::all compares only the permission bits: owner read and write, with
    // nothing for group or others.
    EXPECT_EQ(fs::status(identifierFile(config)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // Another sandbox has its own; coming back reads the file again.
    {
        ScopedConfiguration other(allowTracking);
        // The inner sandbox has no file, so a new identifier is made there; once that scope ends,
        // the outer file is read again and gives back first.
        EXPECT_NE(identifierText(), first);
    }
    EXPECT_EQ(identifierText(), first);
}

TEST(ASIdentifierManagerTest, DamagedFileGivesANewIdentifier) {
    ScopedConfiguration config(allowTracking);
    fs::create_directories(identifierFile(config).parent_path());
    // Writes text that does not parse as a UUID; the manager makes a new identifier and saves it
    // over the file.
    std::ofstream(identifierFile(config)) << "not a uuid";
    std::string id = identifierText();
    EXPECT_NE(id, kZeros);
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(storedText(config), id);
}

TEST(ASIdentifierManagerTest, FoundAndAskedByName) {
    ScopedConfiguration config(allowTracking);
    // Looks the class up by name and sends each message by selector, which checks that these names
    // and signatures are registered with the runtime.
    rt::Class* cls = rt::Class::named("ASIdentifierManager");
    ASSERT_NE(cls, nullptr);
    NSObject* manager = rt::send(cls, rt::Sel<NSObject*()>("sharedManager"));
    EXPECT_EQ(manager, ASIdentifierManager::sharedManager());
    EXPECT_TRUE(rt::send(manager, rt::Sel<bool()>("isAdvertisingTrackingEnabled")));
    NSObject* id = rt::send(manager, rt::Sel<NSObject*()>("advertisingIdentifier"));
    ASSERT_NE(id, nullptr);
    NSString* text = rt::send(id, rt::Sel<NSString*()>("UUIDString"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->utf8(), identifierText());
}

}  // namespace
