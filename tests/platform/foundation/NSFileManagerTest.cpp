/*
 * Tests file handling inside a sandbox that ScopedConfiguration sets up. It covers standard folder
 * paths, volume attributes, item creation, moving, copying, listing, removal, item attributes,
 * atomic writes, and strings and property-list dictionaries saved to files and read back. Each
 * test works only under its own configuration's sandboxRoot(). Failures are checked through the
 * NSError each call fills in: its code tells the kind of failure. When a system call failed,
 * posixCode reads the errno from the underlying error.
 */
#include "platform/foundation/Configuration.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSFileManager.h"
#include "SystemTesting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tn::ScopedConfiguration;

namespace {

// Turns a filesystem path into the NSString the file calls take.
rt::Ref<NSString> ns(const fs::path& p) { return NSString::with(p.string()); }

// Lists each element's description. A nil array gives an empty list, so a failed listing shows up
// as a mismatch rather than a crash.
std::vector<std::string> names(NSArray* array) {
    std::vector<std::string> out;
    if (array)
        for (NSObject* o : *array) out.push_back(o->description());
    return out;
}

// Returns the code of the underlying error, or 0 when there is no error or no underlying one.
NSInteger posixCode(NSError* error) {
    auto* underlying = error ? error->underlyingError() : nullptr;
    return underlying ? underlying->code() : 0;
}

}  // namespace

TEST(NSFileManagerTest, SandboxPlacesLieUnderTheConfiguredRoot) {
    ScopedConfiguration config;
    const std::string root = config.sandboxRoot();
    // The home folder is the sandbox root itself, and the temporary folder ends in a slash.
    EXPECT_EQ(NSHomeDirectory()->utf8(), root);
    EXPECT_EQ(NSTemporaryDirectory()->utf8(), root + "/tmp/");
    const std::pair<NSSearchPathDirectory, std::string> cases[] = {
        {NSDocumentDirectory, root + "/Documents"},
        {NSLibraryDirectory, root + "/Library"},
        {NSCachesDirectory, root + "/Library/Caches"},
        {NSApplicationSupportDirectory, root + "/Library/Application Support"},
    };
    for (const auto& [directory, path] : cases)
        EXPECT_EQ(names(NSSearchPathForDirectoriesInDomains(directory, NSUserDomainMask, true).get()),
                  std::vector<std::string>{path});
    // With tilde expansion off, the path keeps ~ in place of the root.
    EXPECT_EQ(names(NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, false).get()),
              std::vector<std::string>{"~/Documents"});
    // Only the user domain has sandbox folders.
    EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSSystemDomainMask, true)->count(), 0u);
    // The application directory has no user-domain path; the system domain gives the shared
    // applications folder.
    EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSApplicationDirectory, NSUserDomainMask, true)->count(), 0u);
    EXPECT_EQ(names(NSSearchPathForDirectoriesInDomains(NSApplicationDirectory, NSSystemDomainMask, true).get()),
              std::vector<std::string>{"/usr/share/applications"});
    // These folders exist as soon as the configuration is in place, before any call creates them.
    for (const char* folder : {"Documents", "Library/Caches", "Library/Preferences", "tmp"})
        EXPECT_TRUE(fs::is_directory(fs::path(root) / folder)) << folder;
}

// The volume's attributes agree with what the system says of it; every item on one volume has
// the same number; what is not there is an error.
TEST(NSFileManagerTest, FileSystemAttributesOfTheVolume) {
    ScopedConfiguration config;
    NSFileManager* fm = NSFileManager::defaultManager();
    fs::path docs = fs::path(config.sandboxRoot()) / "Documents";
    rt::Ref<NSDictionary> volume = fm->attributesOfFileSystemForPathError(ns(docs).get(), nullptr);
    ASSERT_TRUE(volume);
    auto number = [](NSDictionary* d, NSString* key) {
        auto* n = rt::as<NSNumber>(d->objectForKey(key));
        EXPECT_TRUE(n) << key->utf8();
        return n ? n->unsignedLongLongValue() : 0ull;
    };
    fs::space_info space = fs::space(docs);
    // The total size must match the system's capacity exactly.
    EXPECT_EQ(number(volume.get(), NSFileSystemSize), space.capacity);
    // Free space moves as other programs write: the same within a mebibyte.
    EXPECT_NEAR(double(number(volume.get(), NSFileSystemFreeSize)), double(space.available), 1024.0 * 1024.0);
    struct stat st {};
    ASSERT_EQ(::stat(docs.c_str(), &st), 0);
    // The file system number is the device id from stat, so Library on the same volume reports the
    // same number.
    EXPECT_EQ(number(volume.get(), NSFileSystemNumber), static_cast<unsigned long long>(st.st_dev));
    rt::Ref<NSDictionary> library = fm->attributesOfFileSystemForPathError(ns(docs.parent_path() / "Library").get(), nullptr);
    ASSERT_TRUE(library);
    EXPECT_EQ(number(library.get(), NSFileSystemNumber), number(volume.get(), NSFileSystemNumber));

    rt::Ref<NSError> error;
    // A missing path fails, and the underlying errno is ENOENT.
    EXPECT_FALSE(fm->attributesOfFileSystemForPathError(ns(docs / "none").get(), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(posixCode(error.get()), ENOENT);
}

TEST(NSFileManagerTest, MakesMovesCopiesListsAndRemoves) {
    ScopedConfiguration config;
    NSFileManager* fm = NSFileManager::defaultManager();
    fs::path docs = fs::path(config.sandboxRoot()) / "Documents";
    rt::Ref<NSError> error;

    fs::path songs = docs / "Songs";
    // Without intermediate directories, a/b fails because a is missing, giving code 4 and errno
    // ENOENT.
    EXPECT_FALSE(fm->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(ns(docs / "a" / "b").get(), false, nullptr, &error));
    EXPECT_EQ(error->code(), 4);
    EXPECT_EQ(posixCode(error.get()), ENOENT);
    ASSERT_TRUE(fm->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(ns(songs).get(), false, nullptr, &error));
    // Creating an existing folder fails with 516 unless intermediate directories are allowed, in
    // which case it succeeds.
    EXPECT_FALSE(fm->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(ns(songs).get(), false, nullptr, &error));
    EXPECT_EQ(error->code(), 516);
    EXPECT_TRUE(fm->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(ns(songs).get(), true, nullptr, nullptr));
    // With intermediates allowed, a deep path through a hidden folder is made in one call.
    ASSERT_TRUE(fm->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(
        ns(fs::path(config.sandboxRoot()) / "Library/Caches/.metrics/inappData").get(), true, nullptr, nullptr));

    // Three 100-byte files are written, one with a Cyrillic name.
    for (const char* uid : {"2150001.mp3", "2150000", "Песня"})
        ASSERT_TRUE(NSData::dataWithBytes(std::string(100, 'x'))->writeToFileAtomically(ns(songs / uid).get(), true));
    // The listing comes back sorted by name.
    EXPECT_EQ(names(fm->contentsOfDirectoryAtPathError(ns(songs).get(), nullptr).get()),
              (std::vector<std::string>{"2150000", "2150001.mp3", "Песня"}));
    bool isDirectory = false;
    // isDirectory is filled on each call that finds the item: true for the folder, false for the
    // file.
    EXPECT_TRUE(fm->fileExistsAtPathIsDirectory(ns(songs).get(), &isDirectory));
    EXPECT_TRUE(isDirectory);
    EXPECT_TRUE(fm->fileExistsAtPathIsDirectory(ns(songs / "2150000").get(), &isDirectory));
    EXPECT_FALSE(isDirectory);
    EXPECT_FALSE(fm->fileExistsAtPath(ns(songs / "absent").get()));
    // A nil path counts as absent.
    EXPECT_FALSE(fm->fileExistsAtPath(nullptr));

    ASSERT_TRUE(fm->moveItemAtPathToPathError(ns(songs / "2150000").get(), ns(songs / "2150000.mp3").get(), &error));
    EXPECT_FALSE(fm->fileExistsAtPath(ns(songs / "2150000").get()));
    EXPECT_FALSE(fm->moveItemAtPathToPathError(ns(songs / "2150001.mp3").get(), ns(songs / "2150000.mp3").get(), &error));
    EXPECT_EQ(error->code(), 516) << "a move never replaces what is there";
    // A missing source gives code 4.
    EXPECT_FALSE(fm->moveItemAtPathToPathError(ns(songs / "absent").get(), ns(songs / "x").get(), &error));
    EXPECT_EQ(error->code(), 4);

    // Copying a folder copies its contents, including the renamed file. Copying onto an existing
    // folder fails with 516.
    ASSERT_TRUE(fm->copyItemAtPathToPathError(ns(songs).get(), ns(docs / "Backup").get(), &error));
    EXPECT_EQ(names(fm->contentsOfDirectoryAtPathError(ns(docs / "Backup").get(), nullptr).get()),
              (std::vector<std::string>{"2150000.mp3", "2150001.mp3", "Песня"}));
    EXPECT_FALSE(fm->copyItemAtPathToPathError(ns(songs).get(), ns(docs / "Backup").get(), &error));
    EXPECT_EQ(error->code(), 516);

    // Removal takes the folder and everything in it. Removing it again fails with code 4, and the
    // description names the path.
    ASSERT_TRUE(fm->removeItemAtPathError(ns(songs).get(), &error));
    EXPECT_FALSE(fs::exists(songs));
    EXPECT_FALSE(fm->removeItemAtPathError(ns(songs).get(), &error));
    EXPECT_EQ(error->code(), 4);
    EXPECT_NE(error->localizedDescription()->utf8().find("Songs"), std::string::npos);
    // Listing a folder that is not there fails with 260, a different code from the one removal
    // gives.
    EXPECT_FALSE(fm->contentsOfDirectoryAtPathError(ns(songs).get(), &error));
    EXPECT_EQ(error->code(), 260);
}

TEST(NSFileManagerTest, AttributesGiveSizeDateAndType) {
    ScopedConfiguration config;
    NSFileManager* fm = NSFileManager::defaultManager();
    fs::path file = fs::path(config.sandboxRoot()) / "Library/Caches/sdk-core.js";
    // The file holds the 10 bytes of var a = 1; and gets no extra attributes.
    ASSERT_TRUE(fm->createFileAtPathContentsAttributes(ns(file).get(), NSData::dataWithBytes("var a = 1;").get(), nullptr));
    EXPECT_EQ(fm->contentsAtPath(ns(file).get())->view(), "var a = 1;");
    auto attributes = fm->attributesOfItemAtPathError(ns(file).get(), nullptr);
    ASSERT_TRUE(attributes);
    EXPECT_EQ(rt::as<NSNumber>(attributes->objectForKey(NSFileSize))->unsignedLongLongValue(), 10u);
    EXPECT_TRUE(attributes->objectForKey(NSFileType)->isEqual(NSFileTypeRegular));
    EXPECT_TRUE(rt::as<NSDate>(attributes->objectForKey(NSFileModificationDate)));

    auto lastModified = NSDate::dateWithTimeIntervalSince1970(1330837567);
    // Setting NSFileModificationDate moves the file's time back, and reading the attributes again
    // returns that value to the second.
    ASSERT_TRUE(fm->setAttributesOfItemAtPathError(NSDictionary::with({{NSFileModificationDate, lastModified}}).get(),
                                                   ns(file).get(), nullptr));
    attributes = fm->attributesOfItemAtPathError(ns(file).get(), nullptr);
    EXPECT_DOUBLE_EQ(rt::as<NSDate>(attributes->objectForKey(NSFileModificationDate))->timeIntervalSince1970(), 1330837567);
    // The creation date is the birth time where the file system keeps one: it stays when the
    // modification date moves back. Elsewhere it is the modification date.
    double created = rt::as<NSDate>(attributes->objectForKey(NSFileCreationDate))->timeIntervalSince1970();
    struct statx birth {};
    // The creation date only has a birth time to match when statx returns STATX_BTIME in its mask.
    if (::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &birth) == 0 && (birth.stx_mask & STATX_BTIME)) {
        EXPECT_DOUBLE_EQ(created, static_cast<double>(birth.stx_btime.tv_sec) + birth.stx_btime.tv_nsec / 1e9);
        EXPECT_GT(created, 1330837567);
    } else {
        EXPECT_DOUBLE_EQ(created, 1330837567);
    }

    auto folder = fm->attributesOfItemAtPathError(ns(file.parent_path()).get(), nullptr);
    EXPECT_TRUE(folder->objectForKey(NSFileType)->isEqual(NSFileTypeDirectory));
    // The attributes describe the link itself, not the file it points to.
    fs::create_symlink(file, file.parent_path() / "link");
    auto link = fm->attributesOfItemAtPathError(ns(file.parent_path() / "link").get(), nullptr);
    EXPECT_TRUE(link->objectForKey(NSFileType)->isEqual(NSFileTypeSymbolicLink));

    rt::Ref<NSError> error;
    EXPECT_FALSE(fm->attributesOfItemAtPathError(ns(file.parent_path() / "absent").get(), &error));
    // A missing item gives 260 here, where removing a missing folder gave 4.
    EXPECT_EQ(error->code(), 260);
    // Setting attributes on a missing item fails even when there is nothing to set.
    EXPECT_FALSE(fm->setAttributesOfItemAtPathError(NSDictionary::dictionary().get(), ns(file.parent_path() / "absent").get(), &error));
}

TEST(NSFileManagerTest, AtomicWritesReplaceWholeAndLeaveNoTemporaryFile) {
    ScopedConfiguration config;
    fs::path docs = fs::path(config.sandboxRoot()) / "Documents";
    auto path = ns(docs / "appconfig.plist");
    // The second, longer write replaces the whole file. Afterwards Documents holds only that file,
    // with no temporary left beside it.
    ASSERT_TRUE(NSData::dataWithBytes("first")->writeToFileAtomically(path.get(), true));
    ASSERT_TRUE(NSData::dataWithBytes("second, longer")->writeToFileAtomically(path.get(), true));
    EXPECT_EQ(tn_test::readFile(docs / "appconfig.plist"), "second, longer");
    EXPECT_EQ(tn_test::folderNames(docs), std::vector<std::string>{"appconfig.plist"});
    // The replaced file stays readable by its owner.
    EXPECT_EQ(fs::status(docs / "appconfig.plist").permissions() & fs::perms::owner_read, fs::perms::owner_read);

    rt::Ref<NSError> error;
    // An atomic write into a missing folder fails with 4 and leaves nothing behind in Documents.
    EXPECT_FALSE(NSData::dataWithBytes("x")->writeToFileOptionsError(ns(docs / "missing/file").get(), NSDataWritingAtomic, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 4);
    EXPECT_EQ(tn_test::folderNames(docs), std::vector<std::string>{"appconfig.plist"});

    // NSDataWritingWithoutOverwriting refuses an existing file with 516 and keeps its content.
    EXPECT_FALSE(NSData::dataWithBytes("x")->writeToFileOptionsError(path.get(), NSDataWritingWithoutOverwriting, &error));
    EXPECT_EQ(error->code(), 516);
    EXPECT_EQ(tn_test::readFile(docs / "appconfig.plist"), "second, longer");

    // A non-atomic write replaces the content as well.
    ASSERT_TRUE(NSData::dataWithBytes("plain")->writeToFileAtomically(path.get(), false));
    EXPECT_EQ(NSData::dataWithContentsOfFile(path.get())->view(), "plain");
    // Reading a missing file gives 260, and reading a folder gives nil.
    EXPECT_FALSE(NSData::dataWithContentsOfFileOptionsError(ns(docs / "absent").get(), 0, &error));
    EXPECT_EQ(error->code(), 260);
    EXPECT_FALSE(NSData::dataWithContentsOfFile(ns(docs).get())) << "a folder is not a file";
}

TEST(NSFileManagerTest, StringsAndDictionariesGoToFilesAndBack) {
    ScopedConfiguration config;
    fs::path docs = fs::path(config.sandboxRoot()) / "Documents";
    auto textPath = ns(docs / "LegalInfo.html");
    auto text = NSString::with("<p>Легальная информация</p>");
    rt::Ref<NSError> error;
    ASSERT_TRUE(text->writeToFileAtomicallyEncodingError(textPath.get(), true, NSUTF8StringEncoding, &error));
    EXPECT_TRUE(NSString::stringWithContentsOfFileEncodingError(textPath.get(), NSUTF8StringEncoding, &error)->isEqual(text.get()));
    // The text is not ASCII, so reading it as ASCII fails with 261. Writing it as ASCII fails with
    // 517 and creates no file.
    EXPECT_FALSE(NSString::stringWithContentsOfFileEncodingError(textPath.get(), NSASCIIStringEncoding, &error));
    EXPECT_EQ(error->code(), 261);
    EXPECT_FALSE(text->writeToFileAtomicallyEncodingError(ns(docs / "ascii.txt").get(), true, NSASCIIStringEncoding, &error));
    EXPECT_EQ(error->code(), 517);
    EXPECT_FALSE(fs::exists(docs / "ascii.txt"));

    auto dictPath = ns(docs / "appconfig.plist");
    // The dictionary mixes strings, a date and binary data holding a zero byte and 0xFF, so the
    // round trip covers each of these kinds.
    auto config1 = NSDictionary::with({{"LSResource_0_1", "8589934592"},
                                       {"title", "Кино"},
                                       {"when", NSDate::dateWithTimeIntervalSince1970(1330837567)},
                                       {"blob", NSData::dataWithBytes(std::string_view("\0\xff", 2))}});
    ASSERT_TRUE(config1->writeToFileAtomically(dictPath.get(), true));
    auto back = NSDictionary::dictionaryWithContentsOfFile(dictPath.get());
    ASSERT_TRUE(back);
    // The dictionary read back equals the original, value by value.
    EXPECT_TRUE(back->isEqual(config1.get()));

    tn_test::writeFile(docs / "array.plist", "<plist version=\"1.0\"><array><string>a</string></array></plist>");
    // A property list with an array at its root, a file cut off mid-key and a missing file all
    // give nil.
    EXPECT_FALSE(NSDictionary::dictionaryWithContentsOfFile(ns(docs / "array.plist").get()));
    tn_test::writeFile(docs / "broken.plist", "<plist><dict><key>a");
    EXPECT_FALSE(NSDictionary::dictionaryWithContentsOfFile(ns(docs / "broken.plist").get()));
    EXPECT_FALSE(NSDictionary::dictionaryWithContentsOfFile(ns(docs / "absent.plist").get()));
    // NSNull has no property-list form, so the write fails and no file is made.
    EXPECT_FALSE(NSDictionary::with({{"bad", NSNull::null()}})->writeToFileAtomically(ns(docs / "null.plist").get(), true));
    EXPECT_FALSE(fs::exists(docs / "null.plist"));
}
