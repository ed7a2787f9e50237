#include "platform/foundation/Configuration.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/Runtime.h"
#include "Raises.h"
#include "SystemTesting.h"
#include "support/DamagedFileTesting.h"
#include "support/XMLDateTesting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using tn::ScopedConfiguration;

namespace {

fs::path preferences(const ScopedConfiguration& c) { return fs::path(c.sandboxRoot()) / "Library" / "Preferences"; }

// The standard defaults read afresh from their file, as the next start of the program reads
// them: a scope on another sandbox moves them away, and its end brings them back.
void reopen() { ScopedConfiguration elsewhere; }

// The values as a binary property list, as the platform may have left the file.
std::string binary(const NSDictionary* values) {
    return std::string(
        NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(values, NSPropertyListBinaryFormat_v1_0, 0, nullptr)
            ->view());
}

}  // namespace

TEST(NSUserDefaultsTest, TypedReadsConvertAsThePlatformDoes) {
    ScopedConfiguration config;
    NSUserDefaults* d = NSUserDefaults::standardUserDefaults();
    d->setObjectForKey(NSString::with("27").get(), "TunorinReportTopicId"_ns);
    d->setBoolForKey(true, "VTfavOrderChanged"_ns);
    d->setIntegerForKey(30, "RatingPromptUseCount"_ns);
    d->setFloatForKey(2.9f, "applicationTimeout"_ns);
    d->setDoubleForKey(1330837567.5, "kRatingReminderFirstUseDate"_ns);
    d->setObjectForKey(NSString::with("YES").get(), "textYes"_ns);
    d->setObjectForKey(NSArray::with({"ru", "en"}).get(), "list"_ns);

    EXPECT_EQ(d->stringForKey("TunorinReportTopicId"_ns)->utf8(), "27");
    EXPECT_EQ(d->integerForKey("TunorinReportTopicId"_ns), 27);
    EXPECT_TRUE(d->boolForKey("VTfavOrderChanged"_ns));
    EXPECT_EQ(d->stringForKey("RatingPromptUseCount"_ns)->utf8(), "30");
    EXPECT_FLOAT_EQ(d->floatForKey("applicationTimeout"_ns), 2.9f);
    EXPECT_DOUBLE_EQ(d->doubleForKey("kRatingReminderFirstUseDate"_ns), 1330837567.5);
    EXPECT_TRUE(d->boolForKey("textYes"_ns));
    EXPECT_FALSE(d->arrayForKey("TunorinReportTopicId"_ns));
    EXPECT_EQ(d->arrayForKey("list"_ns)->count(), 2u);
    EXPECT_FALSE(d->dictionaryForKey("list"_ns));
    EXPECT_FALSE(d->objectForKey("absent"_ns));
    EXPECT_FALSE(d->boolForKey("absent"_ns));
    EXPECT_EQ(d->integerForKey("absent"_ns), 0);
    EXPECT_FALSE(d->objectForKey(nullptr));

    d->setObjectForKey(nullptr, "list"_ns);
    EXPECT_FALSE(d->objectForKey("list"_ns));
    d->removeObjectForKey("VTfavOrderChanged"_ns);
    EXPECT_FALSE(d->boolForKey("VTfavOrderChanged"_ns));
}

TEST(NSUserDefaultsTest, StoredValuesAreCopiesOfWhatWasGiven) {
    ScopedConfiguration config;
    NSUserDefaults* d = NSUserDefaults::standardUserDefaults();
    auto stats = NSMutableDictionary::with({{"clicks", 1}});
    auto inner = NSMutableArray::with({"a"});
    stats->setObjectForKey(inner.get(), "recent"_ns);
    d->setObjectForKey(stats.get(), "adkit_stats_slot"_ns);
    stats->setObjectForKey(NSNumber::numberWithInt(2).get(), "clicks"_ns);
    inner->addObject("b"_ns);
    rt::Ref<NSDictionary> stored = d->dictionaryForKey("adkit_stats_slot"_ns);
    EXPECT_EQ(rt::as<NSNumber>(stored->objectForKey("clicks"_ns))->intValue(), 1);
    EXPECT_EQ(rt::as<NSArray>(stored->objectForKey("recent"_ns))->count(), 1u);
    EXPECT_FALSE(rt::as<NSMutableDictionary>(stored));
}

TEST(NSUserDefaultsTest, NonPropertyListValuesRaise) {
    ScopedConfiguration config;
    NSUserDefaults* d = NSUserDefaults::standardUserDefaults();
    std::string reason = tn_test::raisedReason(rt::NSInvalidArgumentException, [&] {
        d->setObjectForKey(NSArray::with({NSNull::null()}).get(), "bad"_ns);
    });
    EXPECT_NE(reason.find("Attempt to insert non-property list object"), std::string::npos) << reason;
    tn_test::raisedReason(rt::NSInvalidArgumentException, [&] { d->setObjectForKey("v"_ns, nullptr); });
    EXPECT_FALSE(d->objectForKey("bad"_ns));
}

TEST(NSUserDefaultsTest, RegisteredValuesAnswerUntilSetAndAreNeverWritten) {
    ScopedConfiguration config;
    NSUserDefaults* d = NSUserDefaults::standardUserDefaults();
    d->registerDefaults(NSDictionary::with({{"TunorinReportTopicId", "4"}, {"applicationTimeout", 5.0}}).get());
    EXPECT_EQ(d->stringForKey("TunorinReportTopicId"_ns)->utf8(), "4");
    d->setObjectForKey("27"_ns, "TunorinReportTopicId"_ns);
    EXPECT_EQ(d->stringForKey("TunorinReportTopicId"_ns)->utf8(), "27");
    d->removeObjectForKey("TunorinReportTopicId"_ns);
    EXPECT_EQ(d->stringForKey("TunorinReportTopicId"_ns)->utf8(), "4");
    d->setBoolForKey(true, "allSongsMarkedAsNotTemp"_ns);
    ASSERT_TRUE(d->synchronize());
    std::string file = tn_test::readFile(preferences(config) / "com.tunorin.player.plist");
    EXPECT_NE(file.find("allSongsMarkedAsNotTemp"), std::string::npos);
    EXPECT_EQ(file.find("applicationTimeout"), std::string::npos) << file;
    auto all = d->dictionaryRepresentation();
    EXPECT_TRUE(all->objectForKey("applicationTimeout"_ns));
    EXPECT_TRUE(all->objectForKey("allSongsMarkedAsNotTemp"_ns));
}

TEST(NSUserDefaultsTest, AppleLanguagesIsTheConfiguredLanguage) {
    ScopedConfiguration config([](tn::Settings& s) { s.language = "uk"; });
    auto languages = NSUserDefaults::standardUserDefaults()->arrayForKey("AppleLanguages"_ns);
    ASSERT_TRUE(languages);
    EXPECT_EQ(languages->firstObject()->description(), "uk");
}

TEST(NSUserDefaultsTest, ValuesSurviveAReopenAndTheWriteLeavesNoTemporaryFile) {
    ScopedConfiguration config;
    NSUserDefaults* d = NSUserDefaults::standardUserDefaults();
    EXPECT_EQ(d->filePath(), (preferences(config) / "com.tunorin.player.plist").string());
    auto date = NSDate::dateWithTimeIntervalSince1970(1330837567);
    d->setObjectForKey("Оцени Тунорин"_ns, "kRatingReminderCurrentVersion"_ns);
    d->setObjectForKey(date.get(), "RatingPromptFirstUsed"_ns);
    d->setIntegerForKey(-7, "RatingPromptUseCount"_ns);
    d->setObjectForKey(NSData::dataWithBytes(std::string_view("\0\1\2", 3)).get(), "blob"_ns);
    d->setObjectForKey(NSDictionary::with({{"timings", NSArray::with({1.5, 2})}}).get(), "adkit_timing_x"_ns);
    ASSERT_TRUE(d->synchronize());
    EXPECT_EQ(tn_test::folderNames(preferences(config)), std::vector<std::string>{"com.tunorin.player.plist"});

    reopen();
    EXPECT_EQ(d->stringForKey("kRatingReminderCurrentVersion"_ns)->utf8(), "Оцени Тунорин");
    EXPECT_TRUE(d->objectForKey("RatingPromptFirstUsed"_ns)->isEqual(date.get()));
    EXPECT_EQ(d->integerForKey("RatingPromptUseCount"_ns), -7);
    EXPECT_EQ(d->dataForKey("blob"_ns)->length(), 3u);
    auto timings = rt::as<NSArray>(d->dictionaryForKey("adkit_timing_x"_ns)->objectForKey("timings"_ns));
    ASSERT_TRUE(timings);
    EXPECT_EQ(timings->count(), 2u);

    auto other = NSUserDefaults::alloc()->init();
    EXPECT_EQ(other->integerForKey("RatingPromptUseCount"_ns), -7);
    other->setBoolForKey(true, "VTfavOnlyWasSetup"_ns);
    EXPECT_TRUE(d->boolForKey("VTfavOnlyWasSetup"_ns)) << "a new object works on the same values";
}

TEST(NSUserDefaultsTest, UnwrittenChangesAreWrittenWhenTheSandboxChanges) {
    ScopedConfiguration config;
    NSUserDefaults* d = NSUserDefaults::standardUserDefaults();
    d->setObjectForKey("kept"_ns, "songsWithoutOwnerIDDeletedOnce"_ns);
    reopen();
    EXPECT_EQ(d->stringForKey("songsWithoutOwnerIDDeletedOnce"_ns)->utf8(), "kept");
}

TEST(NSUserDefaultsTest, ADamagedFileIsKeptAsideAndTheDefaultsStartEmpty) {
    ScopedConfiguration config;
    // Made as the program makes them when it starts: from then on each start reads the file.
    NSUserDefaults* d = NSUserDefaults::standardUserDefaults();
    fs::path file = preferences(config) / "com.tunorin.player.plist";
    tn_test::writeFile(file, "<plist><dict><key>half");
    tn::LogCapture log;
    reopen();
    EXPECT_NE(log.text().find("is damaged"), std::string::npos) << log.text();
    EXPECT_FALSE(d->objectForKey("half"_ns));
    EXPECT_EQ(tn_test::keptCopies(file), std::vector<std::string>{"<plist><dict><key>half"});
    d->setBoolForKey(true, "fresh"_ns);
    ASSERT_TRUE(d->synchronize());
    reopen();
    EXPECT_TRUE(d->boolForKey("fresh"_ns));
}

TEST(NSUserDefaultsTest, AFileWrittenElsewhereIsRead) {
    ScopedConfiguration config([](tn::Settings& s) { s.bundleIdentifier = "com.example.other"; });
    auto values = NSDictionary::with({{"_metrics_install_id", "C0FFEE"}});
    auto data = NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(values.get(), NSPropertyListXMLFormat_v1_0, 0, nullptr);
    tn_test::writeFile(preferences(config) / "com.example.other.plist", std::string(data->view()));
    reopen();
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey("_metrics_install_id"_ns)->utf8(), "C0FFEE");
}

TEST(NSUserDefaultsTest, ABinaryFileIsReadUnlessItHoldsWhatTheDefaultsCannotWriteBack) {
    ScopedConfiguration config;
    fs::path file = preferences(config) / "com.tunorin.player.plist";
    tn_test::writeFile(file, binary(NSDictionary::with({{"_metrics_install_id", "C0FFEE"}}).get()));
    reopen();
    NSUserDefaults* d = NSUserDefaults::standardUserDefaults();
    EXPECT_EQ(d->stringForKey("_metrics_install_id"_ns)->utf8(), "C0FFEE");

    // A control character has no XML form: read, it would make every later save fail.
    const std::string bell = binary(NSDictionary::with({{"bell", "ring\x07"}}).get());
    tn_test::writeFile(file, bell);
    tn::LogCapture log;
    reopen();
    EXPECT_NE(log.text().find("is damaged"), std::string::npos) << log.text();
    EXPECT_FALSE(d->objectForKey("bell"_ns));
    EXPECT_EQ(tn_test::keptCopies(file), std::vector<std::string>{bell});
    d->setBoolForKey(true, "fresh"_ns);
    ASSERT_TRUE(d->synchronize());
    reopen();
    EXPECT_TRUE(d->boolForKey("fresh"_ns));
}

TEST(NSUserDefaultsTest, ADateTheXMLFileCannotHoldLosesNoOtherDefault) {
    // The program's next two starts: the value kept before them, and one the first start sets, stay.
    auto twoStartsKeep = [](const char* what, const NSString* kept) {
        NSUserDefaults* d = NSUserDefaults::standardUserDefaults();
        reopen();
        EXPECT_TRUE(d->objectForKey(kept)) << what;
        d->setIntegerForKey(1, "RatingPromptUseCount"_ns);
        reopen();
        EXPECT_TRUE(d->objectForKey(kept)) << what;
        EXPECT_EQ(d->integerForKey("RatingPromptUseCount"_ns), 1) << what;
    };
    for (const auto& [what, secondsSince1970] : tn_test::kDatesXMLCannotHold) {
        auto date = NSDate::dateWithTimeIntervalSince1970(secondsSince1970);
        {
            // From a binary file: the values holding the date, alone or inside a container, are
            // left out, the others read; the file as it was goes beside it.
            ScopedConfiguration config;
            NSUserDefaults* d = NSUserDefaults::standardUserDefaults();
            fs::path file = preferences(config) / "com.tunorin.player.plist";
            const std::string found = binary(NSDictionary::with({{"RatingPromptFirstUsed", date},
                                                                 {"RatingPromptUseCount", 4},
                                                                 {"kRatingReminderCurrentVersion", "2.1"},
                                                                 {"adkit_stats_slot", NSDictionary::with({{"at", date}})}})
                                                 .get());
            tn_test::writeFile(file, found);
            tn::LogCapture log;
            reopen();
            EXPECT_NE(log.text().find("is damaged"), std::string::npos) << what << ": " << log.text();
            EXPECT_FALSE(d->objectForKey("RatingPromptFirstUsed"_ns)) << what;
            EXPECT_FALSE(d->objectForKey("adkit_stats_slot"_ns)) << what;
            EXPECT_EQ(d->integerForKey("RatingPromptUseCount"_ns), 4) << what;
            EXPECT_EQ(tn_test::keptCopies(file), std::vector<std::string>{found}) << what;
            // A start that writes nothing leaves the file in place: the next one reads the same,
            // and its copy kept already stands for it.
            reopen();
            EXPECT_EQ(d->integerForKey("RatingPromptUseCount"_ns), 4) << what;
            EXPECT_EQ(tn_test::keptCopies(file), std::vector<std::string>{found}) << what;
            d->setBoolForKey(true, "allSongsMarkedAsNotTemp"_ns);
            ASSERT_TRUE(d->synchronize()) << what;
            twoStartsKeep(what, "allSongsMarkedAsNotTemp"_ns);
            rt::Ref<NSString> version = d->stringForKey("kRatingReminderCurrentVersion"_ns);
            EXPECT_EQ(version ? version->utf8() : "(nil)", "2.1") << what;
            EXPECT_EQ(tn_test::keptCopies(file), std::vector<std::string>{found}) << what;
        }
        {
            // Set by code, alone or inside a container: refused as no property-list value.
            ScopedConfiguration config;
            NSUserDefaults* d = NSUserDefaults::standardUserDefaults();
            d->setObjectForKey("2.1"_ns, "kRatingReminderCurrentVersion"_ns);
            for (const rt::Ref<NSObject>& value : {rt::Ref<NSObject>(date), rt::Ref<NSObject>(NSArray::with({date}))}) {
                std::string reason = tn_test::raisedReason(rt::NSInvalidArgumentException,
                                                           [&] { d->setObjectForKey(value.get(), "RatingPromptFirstUsed"_ns); });
                EXPECT_NE(reason.find("Attempt to insert non-property list object"), std::string::npos) << what << ": " << reason;
            }
            EXPECT_FALSE(d->objectForKey("RatingPromptFirstUsed"_ns)) << what;
            ASSERT_TRUE(d->synchronize()) << what;
            twoStartsKeep(what, "kRatingReminderCurrentVersion"_ns);
        }
    }
}

TEST(NSUserDefaultsTest, DamagedFilesFoundAtLaterStartsAreEachKept) {
    // Moved aside, copied aside (a date beside a value the defaults read), moved aside again.
    const std::string found[] = {
        "<plist><dict><key>half",
        binary(NSDictionary::with({{"RatingPromptUseCount", 4}, {"RatingPromptFirstUsed", NSDate::dateWithTimeIntervalSince1970(NAN)}}).get()),
        binary(NSDictionary::with({{"bell", "ring\x07"}}).get()),
    };
    for (const tn_test::FileSystem& fileSystem : tn_test::fileSystems()) {
        SCOPED_TRACE(fileSystem.what);
        tn_test::ScopedFileSystemCalls on(fileSystem.calls);
        ScopedConfiguration config;
        NSUserDefaults* d = NSUserDefaults::standardUserDefaults();
        fs::path file = preferences(config) / "com.tunorin.player.plist";
        std::vector<std::string> kept;
        for (const std::string& damaged : found) {
            tn_test::writeFile(file, damaged);
            tn::LogCapture log;
            reopen();
            EXPECT_NE(log.text().find("kept as"), std::string::npos) << log.text();
            EXPECT_EQ(log.text().find("cannot keep"), std::string::npos) << log.text();
            d->setBoolForKey(true, "fresh"_ns);
            ASSERT_TRUE(d->synchronize());
            EXPECT_NE(tn_test::readFile(file), damaged) << "written over once kept";
            kept.push_back(damaged);
            EXPECT_EQ(tn_test::keptCopies(file), kept);
            reopen();
            EXPECT_TRUE(d->boolForKey("fresh"_ns)) << "the file written is read at the next start";
        }
    }
}

TEST(NSUserDefaultsTest, ADamagedFileAnotherProcessSetsAsideFirstLeavesTheDefaultsSaving) {
    ScopedConfiguration config;
    NSUserDefaults* d = NSUserDefaults::standardUserDefaults();
    fs::path file = preferences(config) / "com.tunorin.player.plist";
    tn_test::writeFile(file, "<plist><dict><key>half");
    tn_test::ScopedFileSystemCalls another(tn_test::anotherProcessSetsItAsideFirst());
    tn::LogCapture log;
    reopen();
    EXPECT_NE(log.text().find("is damaged"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("does not write over it"), std::string::npos) << log.text();
    EXPECT_EQ(tn_test::keptCopies(file), std::vector<std::string>{"<plist><dict><key>half"}) << "kept by the other";
    d->setBoolForKey(true, "fresh"_ns);
    ASSERT_TRUE(d->synchronize());
    reopen();
    EXPECT_TRUE(d->boolForKey("fresh"_ns));
}

TEST(NSUserDefaultsTest, ADamagedFileThatCannotBeSetAsideIsNeverWrittenOver) {
    struct Damaged {
        const char* what;
        std::string bytes;
        NSInteger useCount;  // what the defaults read from it
    };
    const Damaged files[] = {
        {"not a dictionary", "<plist><dict><key>half", 0},
        {"a date beside a value",
         binary(NSDictionary::with({{"RatingPromptUseCount", 4}, {"RatingPromptFirstUsed", NSDate::dateWithTimeIntervalSince1970(NAN)}}).get()),
         4},
    };
    for (const auto& [what, damaged, useCount] : files) {
        ScopedConfiguration config;
        NSUserDefaults* d = NSUserDefaults::standardUserDefaults();
        fs::path file = preferences(config) / "com.tunorin.player.plist";
        tn_test::takeEveryAsideName(file);
        tn_test::writeFile(file, damaged);

        tn::LogCapture log;
        reopen();
        EXPECT_NE(log.text().find("does not write over it"), std::string::npos) << what << ": " << log.text();
        EXPECT_EQ(d->integerForKey("RatingPromptUseCount"_ns), useCount) << what;
        // Kept in memory only.
        d->setBoolForKey(true, "fresh"_ns);
        EXPECT_FALSE(d->synchronize()) << what;
        EXPECT_TRUE(d->boolForKey("fresh"_ns)) << what;
        EXPECT_EQ(tn_test::readFile(file), damaged) << what;

        reopen();
        EXPECT_EQ(d->integerForKey("RatingPromptUseCount"_ns), useCount) << what;
        EXPECT_FALSE(d->boolForKey("fresh"_ns)) << what;
        EXPECT_EQ(tn_test::readFile(file), damaged) << what;
    }
}

TEST(NSUserDefaultsTest, ThreadsReadAndWriteTogether) {
    ScopedConfiguration config;
    NSUserDefaults* d = NSUserDefaults::standardUserDefaults();
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([d, t] {
            rt::AutoreleasePool pool;
            auto own = NSString::stringWithFormat("thread_%d", t);
            for (int i = 0; i < 200; ++i) {
                d->setIntegerForKey(i, own.get());
                d->setIntegerForKey(t, "shared"_ns);
                EXPECT_EQ(d->integerForKey(own.get()), i);
                EXPECT_GE(d->integerForKey("shared"_ns), 0);
                d->dictionaryRepresentation();
                if (i % 50 == 0) {
                    EXPECT_TRUE(d->synchronize());
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(d->synchronize());
    reopen();
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ(d->integerForKey(NSString::stringWithFormat("thread_%d", t).get()), 199);
}
