// The configuration store: values written through to the property-list file at once, its first
// contents, damaged files, and values a property list cannot hold.
#include "core/storage/VTConfiguration.h"

#include "core/storage/StorageTesting.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString.h"
#include "support/DamagedFileTesting.h"
#include "support/TempDir.h"
#include "support/XMLDateTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The values as a binary property list, as the platform may have left the file.
std::string binary(const NSDictionary* values) {
    // Serializes the dictionary in binary format, with no options and no error output, and returns
    // the bytes as a string.
    return std::string(
        NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(values, NSPropertyListBinaryFormat_v1_0, 0, nullptr)
            ->view());
}

class VTConfigurationTest : public testing::Test {
protected:
    // Every call makes a fresh store over the same file, so a second `open` shows only what the
    // first one actually wrote to disk.
    rt::Ref<VTConfiguration> open(std::optional<std::string> defaults = std::nullopt) {
        return VTConfiguration::alloc()->initWithPathDefaultsPath(file_.string(), std::move(defaults));
    }
    // Renders a value by its description, or "(nil)" when the key is absent, so tests can compare
    // plain strings.
    std::string value(VTConfiguration* store, const char* key) {
        rt::Ref<NSObject> v = store->getValueForKey(NSString::with(key).get());
        return v ? v->description() : "(nil)";
    }
    // The files kept beside the store's own as they were found, the first first.
    std::vector<std::string> keptAside() { return tn_test::keptCopies(file_); }

    // `sandbox_` must be declared before `file_`, because the path is computed from the sandbox
    // root during member initialization.
    tn::ScopedConfiguration sandbox_;
    fs::path file_ = fs::path(sandbox_.sandboxRoot()) / "Documents" / "appconfig.plist";
};

}  // namespace

// No file exists until the first put, and each put writes the whole store as an XML property list
// at once. Putting null removes the key, and the next store reads it as absent.
TEST_F(VTConfigurationTest, EveryPutIsWrittenAtOnceAndReadBackByTheNextStore) {
    auto store = open();
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_TRUE(store->putValueForKey(NSString::with("12").get(), NSString::with("LSResource_0_0").get()));
    std::string plist = tn_test::fileBytes(file_);
    EXPECT_NE(plist.find("<plist version=\"1.0\">"), std::string::npos) << plist;
    EXPECT_NE(plist.find("<key>LSResource_0_0</key>"), std::string::npos) << plist;

    auto again = open();
    EXPECT_EQ(value(again.get(), "LSResource_0_0"), "12");
    EXPECT_TRUE(again->putValueForKey(nullptr, NSString::with("LSResource_0_0").get()));
    EXPECT_EQ(value(open().get(), "LSResource_0_0"), "(nil)");
}

TEST_F(VTConfigurationTest, TheDefaultsFileGivesTheFirstContentsOnly) {
    fs::path defaults = fs::path(sandbox_.sandboxRoot()) / "bundle-appconfig.plist";
    tn_test::writeFile(defaults,
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                       "<key>LSResource_1_2</key><string>3</string></dict></plist>\n");
    // The defaults only fill the store in memory; nothing is written until `save` creates the
    // store's own file.
    auto store = open(defaults.string());
    EXPECT_EQ(value(store.get(), "LSResource_1_2"), "3");
    EXPECT_FALSE(fs::exists(file_));
    ASSERT_TRUE(store->save());

    // Once the store's own file exists, the defaults file is no longer read, so a changed one adds
    // nothing.
    tn_test::writeFile(defaults, "<plist version=\"1.0\"><dict><key>other</key><string>x</string></dict></plist>");
    auto again = open(defaults.string());
    EXPECT_EQ(value(again.get(), "LSResource_1_2"), "3");
    EXPECT_EQ(value(again.get(), "other"), "(nil)");
}

TEST_F(VTConfigurationTest, AFileThatIsNotAPropertyListDictionaryIsKeptAsideAndTheStoreStartsEmpty) {
    fs::path defaults = fs::path(sandbox_.sandboxRoot()) / "bundle-appconfig.plist";
    std::vector<std::string> kept;
    // The three contents are not a property list, a list whose root is an array, and an empty
    // file. Each is logged as damaged and set aside beside the file, and the store starts empty
    // but can still write.
    for (const char* contents : {"garbage <<<", "<plist version=\"1.0\"><array><string>a</string></array></plist>", ""}) {
        tn_test::writeFile(file_, contents);
        tn::LogCapture log;
        auto store = open();
        EXPECT_NE(log.text().find("is damaged"), std::string::npos) << contents << ": " << log.text();
        EXPECT_FALSE(store->getValueForKey(NSString::with("a").get())) << contents;
        kept.push_back(contents);
        // Copies accumulate across iterations, oldest first, so each new damaged file is kept as a
        // separate copy beside the earlier ones.
        EXPECT_EQ(keptAside(), kept);
        EXPECT_TRUE(store->putValueForKey(NSString::with("1").get(), NSString::with("k").get()));
        EXPECT_EQ(value(open().get(), "k"), "1");

        // The bundle's copy is only read: a damaged one stays where it is, and nothing goes beside it.
        fs::remove(file_);
        tn_test::writeFile(defaults, contents);
        EXPECT_EQ(value(open(defaults.string()).get(), "k"), "(nil)") << contents;
        EXPECT_EQ(tn_test::fileBytes(defaults), contents);
        EXPECT_TRUE(tn_test::keptCopies(defaults).empty()) << contents;
    }
}

TEST_F(VTConfigurationTest, ABinaryFileIsReadUnlessItHoldsWhatTheFileCannotWriteBack) {
    // A binary file that holds only XML-writable values is read normally.
    tn_test::writeFile(file_, binary(NSDictionary::with({{"LSResource_0_0", "12"}}).get()));
    EXPECT_EQ(value(open().get(), "LSResource_0_0"), "12");

    // A control character has no XML form: read, it would make every later write fail. A date
    // the XML cannot hold beside it does not make the rest of the file readable.
    auto never = NSDate::dateWithTimeIntervalSince1970(NAN);
    const std::pair<const char*, rt::Ref<NSDictionary>> files[] = {
        {"a control character", NSDictionary::with({{"LSResource_0_0", "12"}, {"bell", "ring\x07"}})},
        {"and a date", NSDictionary::with({{"LSResource_0_0", "12"}, {"bell", "ring\x07"}, {"when", never}})},
    };
    std::vector<std::string> kept;
    for (const auto& [what, values] : files) {
        const std::string damaged = binary(values.get());
        tn_test::writeFile(file_, damaged);
        auto store = open();
        // One unwritable value makes the whole file count as damaged, so even the good key reads
        // as absent, and the whole file is kept aside.
        EXPECT_EQ(value(store.get(), "LSResource_0_0"), "(nil)") << what << ": read as a damaged file";
        kept.push_back(damaged);
        EXPECT_EQ(keptAside(), kept) << what;
        EXPECT_TRUE(store->putValueForKey(NSString::with("1").get(), NSString::with("k").get())) << what;
        EXPECT_EQ(value(open().get(), "k"), "1") << what;
    }
}

// An object that is not a property-list type is refused: `put` returns false and the key stays
// unset. A later valid put still succeeds and reaches disk.
TEST_F(VTConfigurationTest, AValueNoPropertyListCanHoldIsRefusedAndLaterWritesGoOn) {
    auto store = open();
    auto notAPlist = VTConfiguration::alloc();
    EXPECT_FALSE(store->putValueForKey(notAPlist.get(), NSString::with("bad").get()));
    EXPECT_FALSE(store->getValueForKey(NSString::with("bad").get()));
    EXPECT_TRUE(store->putValueForKey(NSNumber::numberWithInt(5).get(), NSString::with("good").get()));
    EXPECT_EQ(value(open().get(), "good"), "5");
}

TEST_F(VTConfigurationTest, ADateTheFileCannotHoldLosesNoOtherValue) {
    // Each case is a date that the XML format cannot hold.
    for (const auto& [what, secondsSince1970] : tn_test::kDatesXMLCannotHold) {
        auto date = NSDate::dateWithTimeIntervalSince1970(secondsSince1970);
        // From a binary file: the values holding the date, alone or inside a container, are left
        // out; the others are read and written back, and the file as it was goes beside it.
        const std::string found = binary(NSDictionary::with({{"LSResource_0_0", "12"},
                                                             {"when", date},
                                                             {"RatingPromptUseCount", 4},
                                                             {"history", NSArray::with({"played", date})}})
                                             .get());
        tn_test::writeFile(file_, found);
        tn::LogCapture log;
        auto first = open();
        EXPECT_NE(log.text().find("is damaged"), std::string::npos) << what << ": " << log.text();
        // Only the values holding the date, directly or inside an array, are dropped. The other
        // values are kept and the file is logged as damaged.
        EXPECT_EQ(value(first.get(), "LSResource_0_0"), "12") << what;
        EXPECT_EQ(value(first.get(), "RatingPromptUseCount"), "4") << what;
        EXPECT_EQ(value(first.get(), "when"), "(nil)") << what;
        EXPECT_EQ(value(first.get(), "history"), "(nil)") << what;
        // The file is copied aside rather than moved, because the store's file is then rewritten
        // with the surviving values.
        EXPECT_EQ(keptAside(), std::vector<std::string>{found}) << what;
        EXPECT_TRUE(first->putValueForKey(NSString::with("1").get(), NSString::with("k").get())) << what;
        // The first store is released before the next one opens the same file.
        first = nullptr;
        auto later = open();
        EXPECT_EQ(value(later.get(), "LSResource_0_0"), "12") << what;
        EXPECT_EQ(value(later.get(), "RatingPromptUseCount"), "4") << what;
        EXPECT_EQ(value(later.get(), "k"), "1") << what;
        EXPECT_EQ(value(later.get(), "when"), "(nil)") << what;
        // The reopened file no longer holds the date, so opening it again makes no second copy.
        EXPECT_EQ(keptAside(), std::vector<std::string>{found}) << what;
        later = nullptr;
        // Removing the copy lets the next iteration's `keptAside` start empty again.
        fs::remove(file_.string() + ".damaged-1");

        // Set by code, alone or inside a container: refused.
        fs::remove(file_);
        auto store = open();
        EXPECT_TRUE(store->putValueForKey(NSString::with("12").get(), NSString::with("LSResource_0_0").get())) << what;
        // A date of this kind is refused by `put`, whether it is given alone or nested in a
        // dictionary. Values already written survive, and later writes from a new store still
        // succeed.
        EXPECT_FALSE(store->putValueForKey(date.get(), NSString::with("when").get())) << what;
        EXPECT_FALSE(store->putValueForKey(NSDictionary::with({{"at", date}}).get(), NSString::with("when").get())) << what;
        store = nullptr;
        EXPECT_TRUE(open()->putValueForKey(NSString::with("1").get(), NSString::with("k").get())) << what;
        later = open();
        EXPECT_EQ(value(later.get(), "LSResource_0_0"), "12") << what;
        EXPECT_EQ(value(later.get(), "k"), "1") << what;
        EXPECT_EQ(value(later.get(), "when"), "(nil)") << what;
    }
}

TEST_F(VTConfigurationTest, DamagedFilesFoundAtLaterStartsAreEachKept) {
    auto never = NSDate::dateWithTimeIntervalSince1970(NAN);
    // Moved aside, copied aside (a date beside a value the store reads), moved aside again.
    const std::string found[] = {
        "garbage <<<",
        binary(NSDictionary::with({{"LSResource_0_0", "12"}, {"when", never}}).get()),
        "<plist version=\"1.0\"><array/></plist>",
    };
    // The same sequence is repeated under each file-system behaviour, each time in a fresh folder.
    for (const tn_test::FileSystem& fileSystem : tn_test::fileSystems()) {
        SCOPED_TRACE(fileSystem.what);
        tn_test::ScopedFileSystemCalls on(fileSystem.calls);
        tn_test::TempDir folder;
        file_ = fs::path(folder.path()) / "appconfig.plist";
        std::vector<std::string> kept;
        // The three damaged files are found at three successive starts. Each one is logged "kept
        // as", never "cannot keep", is rewritten after the put, and adds one copy beside the file.
        for (const std::string& damaged : found) {
            tn_test::writeFile(file_, damaged);
            tn::LogCapture log;
            auto store = open();
            EXPECT_NE(log.text().find("kept as"), std::string::npos) << log.text();
            EXPECT_EQ(log.text().find("cannot keep"), std::string::npos) << log.text();
            EXPECT_TRUE(store->putValueForKey(NSString::with("1").get(), NSString::with("k").get())) << damaged;
            EXPECT_NE(tn_test::fileBytes(file_), damaged) << "written over once kept";
            kept.push_back(damaged);
            EXPECT_EQ(keptAside(), kept);
            EXPECT_EQ(value(open().get(), "k"), "1") << "the file written is read at the next start";
        }
    }
}

TEST_F(VTConfigurationTest, ADamagedFileAnotherProcessSetsAsideFirstLeavesTheStoreSaving) {
    tn_test::writeFile(file_, "garbage <<<");
    // Another process moves the damaged file aside before this store can. The store still logs the
    // damage, does not fall back to memory-only mode, and can save; the one copy beside the file
    // is the other process's.
    tn_test::ScopedFileSystemCalls another(tn_test::anotherProcessSetsItAsideFirst());
    tn::LogCapture log;
    auto store = open();
    EXPECT_NE(log.text().find("is damaged"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("does not write over it"), std::string::npos) << log.text();
    EXPECT_EQ(keptAside(), std::vector<std::string>{"garbage <<<"}) << "kept by the other";
    EXPECT_TRUE(store->putValueForKey(NSString::with("1").get(), NSString::with("k").get()));
    EXPECT_TRUE(store->save());
    EXPECT_EQ(value(open().get(), "k"), "1");
}

TEST_F(VTConfigurationTest, ADamagedFileThatCannotBeSetAsideIsNeverWrittenOver) {
    auto never = NSDate::dateWithTimeIntervalSince1970(NAN);
    struct Damaged {
        const char* what;
        std::string bytes;
        const char* readAs;  // the value of LSResource_0_0 the store reads from it
    };
    const Damaged files[] = {
        {"not a dictionary", "garbage <<<", "(nil)"},
        {"a date beside a value", binary(NSDictionary::with({{"LSResource_0_0", "12"}, {"when", never}}).get()), "12"},
    };
    for (const auto& [what, damaged, readAs] : files) {
        tn_test::TempDir folder;
        file_ = fs::path(folder.path()) / "appconfig.plist";
        // Every name a copy could take is already occupied, so the damaged file cannot be set
        // aside.
        tn_test::takeEveryAsideName(file_);
        tn_test::writeFile(file_, damaged);

        tn::LogCapture log;
        auto store = open();
        // The store reads what it can ("12" from the partly readable file, nothing from the other)
        // and refuses to write over the original.
        EXPECT_NE(log.text().find("does not write over it"), std::string::npos) << what << ": " << log.text();
        EXPECT_EQ(value(store.get(), "LSResource_0_0"), readAs) << what;
        // Kept in memory only.
        EXPECT_FALSE(store->putValueForKey(NSString::with("1").get(), NSString::with("k").get())) << what;
        EXPECT_EQ(value(store.get(), "k"), "1") << what;
        EXPECT_FALSE(store->save()) << what;
        store = nullptr;
        EXPECT_EQ(tn_test::fileBytes(file_), damaged) << what;

        // A later store reads the same damaged file again and never sees "k".
        auto later = open();
        EXPECT_EQ(value(later.get(), "LSResource_0_0"), readAs) << what;
        EXPECT_EQ(value(later.get(), "k"), "(nil)") << what;
        later = nullptr;
        EXPECT_EQ(tn_test::fileBytes(file_), damaged) << what;
    }
}
