/*
 * Tests the main bundle against a resources folder that each test fills itself. It covers resource
 * paths, Info.plist values, localized string tables and how a broken table is handled.
 * BundleSandbox installs a ScopedConfiguration that points resourcesRoot at Tunorin.app inside the
 * sandbox and sets the language. Its put writes files relative to that folder, where
 * NSBundle::mainBundle() looks. A further ScopedConfiguration applies only inside its own braces,
 * and after them the earlier settings hold again.
 */
#include "platform/foundation/Configuration.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSBundle.h"
#include "SystemTesting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using tn::ScopedConfiguration;
using tn::Settings;

namespace {

// A sandbox whose bundle is a folder of its own, filled by the test.
class BundleSandbox {
public:
    // Places the bundle folder under the sandbox root and sets the chosen language, ru unless one
    // is given.
    explicit BundleSandbox(const std::string& language = "ru")
        : config_([&](Settings& s) {
              s.resourcesRoot = s.sandboxRoot + "/Tunorin.app";
              s.language = language;
          }) {}
    fs::path root() const { return config_.settings().resourcesRoot; }
    // relative may name a subfolder such as ru.lproj; writeFile is handed the full path under
    // root().
    void put(const std::string& relative, const std::string& bytes) const { tn_test::writeFile(root() / relative, bytes); }

private:
    ScopedConfiguration config_;
};

// Maps a nil string to (nil), so a failed lookup prints a readable value in the failing
// expectation.
std::string text(const rt::Ref<NSString>& s) { return s ? s->utf8() : "(nil)"; }

}  // namespace

TEST(NSBundleTest, ResourcesAreFoundAtTheRootThenInTheLanguageFolder) {
    BundleSandbox bundle;
    bundle.put("LegalInfo.html", "<html/>");
    bundle.put("appconfig.plist", "<plist/>");
    bundle.put("ru.lproj/Intro.txt", "привет");
    bundle.put("Master.momd/Master.mom", "model");
    NSBundle* main = NSBundle::mainBundle();
    const std::string root = bundle.root().string();
    EXPECT_EQ(text(main->bundlePath()), root);
    EXPECT_EQ(text(main->pathForResourceOfType("LegalInfo"_ns, "html"_ns)), root + "/LegalInfo.html");
    // The type is accepted with or without its leading dot.
    EXPECT_EQ(text(main->pathForResourceOfType("appconfig"_ns, ".plist"_ns)), root + "/appconfig.plist");
    // Intro.txt exists only in ru.lproj, so the lookup falls back from the bundle root to the
    // current language's folder.
    EXPECT_EQ(text(main->pathForResourceOfType("Intro"_ns, "txt"_ns)), root + "/ru.lproj/Intro.txt");
    // A nil type means the name already carries its extension.
    EXPECT_EQ(text(main->pathForResourceOfType("LegalInfo.html"_ns, nullptr)), root + "/LegalInfo.html");
    // A folder such as Master.momd is found as a resource too.
    EXPECT_EQ(text(main->pathForResourceOfType("Master"_ns, "momd"_ns)), root + "/Master.momd");
    EXPECT_EQ(main->URLForResourceWithExtension("LegalInfo"_ns, "html"_ns)->absoluteString()->utf8(),
              "file://" + root + "/LegalInfo.html");
    // Names that climb out with .., absolute paths, paths that leave a language folder and the
    // empty name all yield nil, as does a nil name below.
    for (const char* outside : {"absent", "../Tunorin.app/LegalInfo", "/etc/hostname", "ru.lproj/../LegalInfo", ""})
        EXPECT_FALSE(main->pathForResourceOfType(NSString::with(outside).get(), "html"_ns)) << outside;
    EXPECT_FALSE(main->pathForResourceOfType(nullptr, "html"_ns));
}

TEST(NSBundleTest, InformationIsInfoPlistUnderTheConfiguredIdentity) {
    BundleSandbox bundle;
    bundle.put("Info.plist",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>DTSDKName</key><string>iphoneos6.1</string>"
               "<key>DTPlatformName</key><string>iphoneos</string>"
               "<key>CFBundleVersion</key><string>9.9</string>"
               "</dict></plist>");
    NSBundle* main = NSBundle::mainBundle();
    // The identifier comes from the configuration, not from Info.plist.
    EXPECT_EQ(text(main->bundleIdentifier()), "com.tunorin.player");
    EXPECT_EQ(main->objectForInfoDictionaryKey("DTSDKName"_ns)->description(), "iphoneos6.1");
    // The file says 9.9, yet the configured 1.0 wins for the identity keys. DTSDKName, which the
    // configuration does not set, is read from the file.
    EXPECT_EQ(main->objectForInfoDictionaryKey("CFBundleVersion"_ns)->description(), "1.0");
    EXPECT_EQ(main->objectForInfoDictionaryKey("CFBundleShortVersionString"_ns)->description(), "1.0");
    EXPECT_EQ(main->objectForInfoDictionaryKey("CFBundleName"_ns)->description(), "Tunorin");
    EXPECT_FALSE(main->objectForInfoDictionaryKey("absent"_ns));
    {
        // Inside these braces the identifier and short version change, and after them the defaults
        // hold again.
        ScopedConfiguration renamed([](Settings& s) {
            s.bundleIdentifier = "org.example.player";
            s.shortVersion = "2.1";
        });
        EXPECT_EQ(text(main->bundleIdentifier()), "org.example.player");
        EXPECT_EQ(main->infoDictionary()->objectForKey("CFBundleShortVersionString"_ns)->description(), "2.1");
    }
    EXPECT_EQ(text(main->bundleIdentifier()), "com.tunorin.player");
}

TEST(NSBundleTest, LocalizedStringsComeFromTheLanguagesTableOrAreTheKey) {
    BundleSandbox bundle;
    // The table format allows block and line comments between entries.
    bundle.put("ru.lproj/Localizable.strings",
               "/* Buttons */\n\"Cancel\" = \"Отмена\";\n\"Post\" = \"Отправить\"; // sheet\n\"From:\" = \"От:\";\n");
    bundle.put("ru.lproj/Rating.strings", "\"Rate\" = \"Оценить\";");
    bundle.put("en.lproj/Localizable.strings", "\"Отмена\" = \"Cancel\";");
    EXPECT_EQ(text(NSLocalizedString("Cancel", "")), "Отмена");
    EXPECT_EQ(text(NSLocalizedString("From:"_ns, nullptr)), "От:");
    // A key with no entry in the table comes back as itself.
    EXPECT_EQ(text(NSLocalizedString("Загрузка списка песен:", "task name")), "Загрузка списка песен:");
    NSBundle* main = NSBundle::mainBundle();
    EXPECT_EQ(text(main->localizedStringForKeyValueTable("Rate"_ns, nullptr, "Rating"_ns)), "Оценить");
    // A nil table means Localizable, where Rate has no entry.
    EXPECT_EQ(text(main->localizedStringForKeyValueTable("Rate"_ns, nullptr, nullptr)), "Rate");
    EXPECT_EQ(text(main->localizedStringForKeyValueTable("Missing"_ns, "Запасной"_ns, nullptr)), "Запасной");
    // An empty fallback counts as none, so the key is returned. A nil key gives an empty string.
    EXPECT_EQ(text(main->localizedStringForKeyValueTable("Missing"_ns, ""_ns, nullptr)), "Missing");
    EXPECT_EQ(text(main->localizedStringForKeyValueTable(nullptr, nullptr, nullptr)), "");
    {
        ScopedConfiguration english([&](Settings& s) {
            s.resourcesRoot = bundle.root().string();
            s.language = "en";
        });
        // With the language set to en the lookup reads en.lproj. Cancel has no entry there, so it
        // stays Cancel.
        EXPECT_EQ(text(NSLocalizedString("Отмена", "")), "Cancel");
        EXPECT_EQ(text(NSLocalizedString("Cancel", "")), "Cancel");
    }
    EXPECT_EQ(text(NSLocalizedString("Cancel", "")), "Отмена");
}

TEST(NSBundleTest, TablesInUTF16AndRegionalLanguagesAreRead) {
    BundleSandbox bundle("pt-BR");
    std::u16string table = u"\uFEFF\"Done\" = \"Pronto\";\n\"Play\" = \"Tocar\";";
    std::string bytes;
    // Each UTF-16 code unit is written low byte first, with the byte order mark leading, so the
    // file is UTF-16 little-endian.
    for (char16_t u : table) bytes.push_back(char(u & 0xFF)), bytes.push_back(char(u >> 8));
    bundle.put("pt-BR.lproj/Localizable.strings", bytes);
    bundle.put("pt.lproj/Localizable.strings", "\"Done\" = \"Feito\";\n\"Stop\" = \"Parar\";");
    EXPECT_EQ(text(NSLocalizedString("Done", "")), "Pronto");
    EXPECT_EQ(text(NSLocalizedString("Play", "")), "Tocar");
    // Done proves pt-BR.lproj is read first. Stop is missing there and found in pt.lproj, so a
    // regional language falls back to its base language.
    EXPECT_EQ(text(NSLocalizedString("Stop", "")), "Parar");
}

TEST(NSBundleTest, ABrokenTableLeavesTheKeysStandingAndIsLogged) {
    BundleSandbox bundle;
    // The first entry lacks its semicolon and the last is cut short. The whole table is rejected,
    // so even Cancel comes back untranslated.
    bundle.put("ru.lproj/Localizable.strings", "\"Cancel\" = \"Отмена\"\n\"Post\" = ");
    tn::LogCapture log;
    EXPECT_EQ(text(NSLocalizedString("Cancel", "")), "Cancel");
    EXPECT_NE(log.text().find("is not a strings table"), std::string::npos) << log.text();
}
