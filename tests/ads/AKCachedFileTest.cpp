/*
 * Exercises AKCachedFile against a local mock ads server. It downloads a URL into Caches/<host>/,
 * reports through delegate methods a recorder registers, revalidates with If-Modified-Since, and
 * keeps its file on a 304 or an error. It also covers redirects the owner may refuse,
 * cache-busting query parameters, cancelling, clearing, switching URLs and reading images at the
 * scale their name implies. Outcomes are read from the recorder's event list, which grows across
 * repeated validations of the same file.
 */
#include "ads/net/AKCachedFile.h"

#include "ads/AdsServerTesting.h"
#include "ads/util/AKNetworkUtilities.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Runtime.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fd = AKCachedFileDelegate;
namespace fs = std::filesystem;

// The served script contains the text "ADKIT_buildAdURL", which the tests look for.
const std::string kScriptPath = "/mads/static/sdk/native/sdk-core-v40.js";

// Writes down the outcomes; may refuse redirects and act inside its calls.
class FileRecorder : public NSObject {
    // Records each delegate callback in order. A test can make it refuse redirects or run code
    // inside the end callback.
    TN_DECLARE_CLASS(FileRecorder, NSObject)
public:
    std::vector<std::string> events;
    rt::Ref<NSError> error;
    bool refuseRedirects{false};
    std::function<void(AKCachedFile*)> onEnd;

    // Records the target's scheme. Returning nullptr lets the redirect go ahead; otherwise the
    // error with code 7 refuses it.
    rt::Ref<NSError> shouldRedirect(AKCachedFile*, NSURL* url) {
        events.push_back("redirect " + url->scheme()->utf8());
        if (!refuseRedirects) return nullptr;
        return NSError::errorWithDomain("test", 7, "not a web address");
    }
    void didEnd(AKCachedFile* file) {
        events.push_back("end");
        // Runs inside the callback, so a test can start a new download before AKCachedFile
        // returns.
        if (onEnd) onEnd(file);
    }
    void didFail(AKCachedFile*, NSError* e) {
        events.push_back("fail");
        // Stays null when the failure is a bad status, since none is passed.
        error = rt::Ref<NSError>(e);
    }
};

// Binds the member functions to the delegate selectors AKCachedFile calls.
TN_DEFINE_CLASS(FileRecorder) {
    b.method<&FileRecorder::shouldRedirect>(fd::cachedFileShouldRedirectToURL);
    b.method<&FileRecorder::didEnd>(fd::cachedFileDownloadDidEnd);
    b.method<&FileRecorder::didFail>(fd::cachedFileDownloadDidFail);
}

class AKCachedFileTest : public testing::Test {
protected:
    // The event list is never cleared, so outcomes is a running total. For example, the third
    // validation of a file waits for three events.
    void run(AKCachedFile* file, FileRecorder* recorder, size_t outcomes, const std::function<void()>& start) {
        start();
        ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return recorder->events.size() >= outcomes; }, 30))
            << file->description();
    }
    fs::path caches() const { return fs::path(tn::Configuration::sandboxRoot()) / "Library/Caches"; }

    // Runs the mock ads server for the life of each test.
    tn_test::AdsServerScope ads_;
};

using Events = std::vector<std::string>;

TEST_F(AKCachedFileTest, RevalidatesWithTheServersDateAndKeepsTheFileOn304) {
    rt::Ref<FileRecorder> recorder = FileRecorder::alloc();
    rt::Ref<AKCachedFile> file = AKCachedFile::alloc()->initWithDelegateURL(recorder.get(), ads_.url(kScriptPath).get());
    EXPECT_FALSE(file->fileExists());
    run(file.get(), recorder.get(), 1, [&] { file->validate(); });
    ASSERT_EQ(recorder->events, (Events{"end"}));
    EXPECT_EQ(file->httpStatusCode(), 200);
    ASSERT_TRUE(file->fileExists());
    EXPECT_NE(file->contentAsString()->utf8().find("ADKIT_buildAdURL"), std::string::npos);
    // Caches/<host>/<"%x" of the URL's hash>
    EXPECT_EQ(fs::path(file->filePath()->utf8()).parent_path(), caches() / "127.0.0.1");

    // The file carries the server's date, which the next request repeats without its zone.
    std::string lastModified = mockads::httpDate(ads_.server().scriptModified());
    // An HTTP date ends with the four characters " GMT"; the file stores, and later sends, the
    // date without them.
    std::string zoneless = lastModified.substr(0, lastModified.size() - 4);
    EXPECT_EQ(file->fileModificationDate()->utf8(), zoneless);
    // Recorded so the 304 and the 500 can be shown to leave the file unwritten.
    auto before = fs::last_write_time(file->filePath()->utf8());
    run(file.get(), recorder.get(), 2, [&] { file->validate(); });
    EXPECT_EQ(recorder->events, (Events{"end", "end"}));
    EXPECT_EQ(file->httpStatusCode(), 304);
    auto revalidation = ads_.server().requests().last(kScriptPath);
    ASSERT_TRUE(revalidation);
    EXPECT_EQ(revalidation->header("If-Modified-Since"), zoneless);
    EXPECT_EQ(fs::last_write_time(file->filePath()->utf8()), before) << "the file is untouched";

    // A server error leaves the earlier file as it was.
    ads_.server().faults().add(kScriptPath, localserver::Fault::status(500), 1);
    run(file.get(), recorder.get(), 3, [&] { file->validate(); });
    EXPECT_EQ(recorder->events.back(), "fail");
    EXPECT_FALSE(recorder->error) << "a bad status has no error object";
    EXPECT_EQ(file->httpStatusCode(), 500);
    EXPECT_NE(file->contentAsString()->utf8().find("ADKIT_buildAdURL"), std::string::npos);
    EXPECT_EQ(fs::last_write_time(file->filePath()->utf8()), before);

    // A newer script is downloaded again.
    ads_.server().setScriptModified(ads_.server().scriptModified() + 3600);
    run(file.get(), recorder.get(), 4, [&] { file->validate(); });
    EXPECT_EQ(recorder->events.back(), "end");
    EXPECT_EQ(file->httpStatusCode(), 200);
    std::string newer = mockads::httpDate(ads_.server().scriptModified());
    EXPECT_EQ(file->fileModificationDate()->utf8(), newer.substr(0, newer.size() - 4));

    // Deletes the file from disk.
    file->invalidate();
    EXPECT_FALSE(file->fileExists());
}

TEST_F(AKCachedFileTest, HostsThatCannotNameAFolderWriteNothing) {
    // A host of "..", "." or nothing cannot name a folder. No path is made, validate fails at once
    // without an error object, no request is sent and nothing is written under Caches.
    for (const char* address : {"http://../x.js", "http://./x.js", "http:///x.js"}) {
        rt::Ref<FileRecorder> recorder = FileRecorder::alloc();
        rt::Ref<AKCachedFile> file = AKCachedFile::alloc()->initWithDelegateURL(recorder.get(), NSURL::URLWithString(address).get());
        EXPECT_FALSE(file->filePath()) << address;
        file->validate();
        EXPECT_EQ(recorder->events, (Events{"fail"})) << address << ": told at once";
        EXPECT_FALSE(recorder->error);
        EXPECT_FALSE(file->fileExists());
    }
    EXPECT_TRUE(!fs::exists(caches()) || fs::is_empty(caches()));
    EXPECT_EQ(ads_.server().requests().total(), 0u);
}

TEST_F(AKCachedFileTest, RedirectsAskTheOwner) {
    rt::Ref<FileRecorder> recorder = FileRecorder::alloc();
    recorder->refuseRedirects = true;
    rt::Ref<AKCachedFile> file =
        AKCachedFile::alloc()->initWithDelegateURL(recorder.get(), ads_.url("/mads/redirect-away").get());
    run(file.get(), recorder.get(), 2, [&] { file->validate(); });
    // The server redirects to a non-web scheme. The owner refuses it, so the download fails with
    // the owner's code-7 error and no file, yet the destination and the redirect's headers are
    // still recorded.
    EXPECT_EQ(recorder->events, (Events{"redirect tunorin-store", "fail"}));
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->code(), 7);
    EXPECT_FALSE(file->fileExists());
    EXPECT_EQ(file->httpDestinationURL()->absoluteString()->utf8(), "tunorin-store://app/1");
    // The redirect's own headers are kept.
    EXPECT_TRUE(AKNetworkUtilities::headerValueForName(file->httpHeaders(), "Location"));

    // A click tracker follows a hop to a web address and ends at the landing page.
    rt::Ref<FileRecorder> follower = FileRecorder::alloc();
    rt::Ref<AKCachedFile> ping =
        AKCachedFile::alloc()->initWithDelegateURL(follower.get(), ads_.url("/aclk/t-1/part").get());
    run(ping.get(), follower.get(), 2, [&] { ping->validate(); });
    // A hop to an http address is allowed by default, and the download ends at the landing page.
    EXPECT_EQ(follower->events, (Events{"redirect http", "end"}));
    EXPECT_EQ(ping->httpDestinationURL()->absoluteString()->utf8(), ads_.address("/mads/landing"));
}

TEST_F(AKCachedFileTest, CacheBusterAndFileNames) {
    rt::Ref<FileRecorder> recorder = FileRecorder::alloc();
    rt::Ref<AKCachedFile> file =
        AKCachedFile::alloc()->initWithDelegateURL(recorder.get(), ads_.url("/mads/ping/impression?n=1").get());
    run(file.get(), recorder.get(), 1, [&] { file->validateWithCacheBuster(); });
    EXPECT_EQ(recorder->events, (Events{"end"}));
    auto ping = ads_.server().requests().last("/mads/ping/impression");
    ASSERT_TRUE(ping);
    // The cache buster adds "&unique=" and a run of digits after the existing query.
    EXPECT_EQ(ping->target.rfind("/mads/ping/impression?n=1&unique=", 0), 0u) << ping->target;
    std::string unique = ping->param("unique").value_or("");
    EXPECT_FALSE(unique.empty());
    EXPECT_EQ(unique.find_first_not_of("0123456789"), std::string::npos) << unique;

    rt::Ref<AKCachedFile> other =
        AKCachedFile::alloc()->initWithDelegateURL(recorder.get(), ads_.url("/mads/ping/impression?n=2").get());
    // Different queries give different file names under the same host folder.
    EXPECT_NE(file->filePath()->utf8(), other->filePath()->utf8());
    EXPECT_EQ(fs::path(file->filePath()->utf8()).parent_path(), fs::path(other->filePath()->utf8()).parent_path());
    EXPECT_EQ(other->description().rfind("<AKCachedFile: 0x", 0), 0u);
}

TEST_F(AKCachedFileTest, AnOwnerStartingAgainInsideItsCallKeepsTheNewDownload) {
    rt::Ref<FileRecorder> recorder = FileRecorder::alloc();
    rt::Ref<AKCachedFile> file = AKCachedFile::alloc()->initWithDelegateURL(recorder.get(), ads_.url(kScriptPath).get());
    int ends = 0;
    // Starts again from inside the first two end callbacks. All three downloads finish and reach
    // the server, and the last is a 304 because the first one left the file on disk.
    recorder->onEnd = [&](AKCachedFile* f) {
        if (++ends < 3) f->beginFetchWithCacheBuster(false);
    };
    run(file.get(), recorder.get(), 3, [&] { file->validate(); });
    EXPECT_EQ(recorder->events, (Events{"end", "end", "end"}));
    EXPECT_EQ(ads_.server().requests().count(kScriptPath), 3u);
    EXPECT_EQ(file->httpStatusCode(), 304);
}

TEST_F(AKCachedFileTest, CancelClearAndNewURLs) {
    rt::Ref<FileRecorder> recorder = FileRecorder::alloc();
    rt::Ref<AKCachedFile> file = AKCachedFile::alloc()->initWithDelegateURL(recorder.get(), ads_.url(kScriptPath).get());
    file->setUserInfo(NSDictionary::with({{"slot", "a"}}).get());
    EXPECT_TRUE(rt::as<NSString>(file->userInfo()->objectForKey("slot"_ns))->equals("a"));
    run(file.get(), recorder.get(), 1, [&] { file->validate(); });
    rt::Ref<NSData> script = file->contentAsData();
    ASSERT_TRUE(script);
    EXPECT_GT(script->length(), 100u);

    // A download cancelled while held tells nothing.
    ads_.server().holds().hold(kScriptPath);
    file->validateWithCacheBuster();
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return ads_.server().holds().waiting(kScriptPath) == 1; }, 30));
    file->cancel();
    // Released only after cancelling; the held download then produces no event, as the next check
    // confirms.
    ads_.server().holds().release(kScriptPath);

    // Moving to another URL deletes the old file and fetches the new one.
    std::string oldPath = file->filePath()->utf8();
    // Switching to another URL deletes the old file before fetching the new one.
    run(file.get(), recorder.get(), 2, [&] { file->validateWithDelegateURL(recorder.get(), ads_.url("/mads/landing").get()); });
    EXPECT_EQ(recorder->events, (Events{"end", "end"})) << "the cancelled download said nothing";
    EXPECT_FALSE(fs::exists(oldPath));
    EXPECT_NE(file->contentAsString()->utf8().find("Tunorin"), std::string::npos);

    // Clearing forgets the URL, path and headers. Setting the same URL again finds the file still
    // on disk, because the path comes from the URL.
    file->clear();
    EXPECT_FALSE(file->sourceURL());
    EXPECT_FALSE(file->filePath());
    EXPECT_FALSE(file->httpHeaders());
    file->setSourceURL(ads_.url("/mads/landing").get());
    file->setDelegate(nullptr);
    EXPECT_TRUE(file->fileExists()) << "clearing forgets the file without deleting it";
    EXPECT_FALSE(file->delegate());
}

TEST_F(AKCachedFileTest, ImagesNamedForDoubleScale) {
    // A 4x2-pixel image drawn at scale 1 and written as PNG into each file's path.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(4, 2), false, 1.0);
    rt::Ref<UIImage> drawn = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    std::vector<uint8_t> png = UIImagePNGRepresentation(drawn.get());
    // A name ending in "@2x" loads at scale 2, halving the size in points to 2x1; the plain name
    // stays 4x2 at scale 1.
    for (const auto& [name, scale] : {std::pair<const char*, double>{"/img/logo@2x.png", 2.0}, {"/img/logo.png", 1.0}}) {
        rt::Ref<AKCachedFile> file = AKCachedFile::alloc()->initWithDelegateURL(nullptr, ads_.url(name).get());
        // Nothing was fetched, so the host folder has to be created before writing.
        fs::create_directories(fs::path(file->filePath()->utf8()).parent_path());
        NSData::dataWithBytes(png.data(), png.size())->writeToFileAtomically(file->filePath(), true);
        rt::Ref<UIImage> image = file->contentAsImage();
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->scale(), scale) << name;
        EXPECT_EQ(image->size(), CGSizeMake(4 / scale, 2 / scale)) << name;
    }
}

}  // namespace
