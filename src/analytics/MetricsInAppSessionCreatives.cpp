// The creatives of the in-app messages: web pages fetched at every consideration, and zip
// archives kept in the creative directory and unpacked next to themselves.
#include "analytics/MetricsDatabase.h"
#include "analytics/MetricsInAppSession.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSURLConnection.h"
#include "platform/foundation/url/NSURLError.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/uikit/UIDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kPageAttempts = 3;
constexpr double kPagePause = 1.0;
constexpr size_t kNameLimit = 256;

bool isWebScheme(const NSURL* url) {
    rt::Ref<NSString> scheme = url ? url->scheme() : nullptr;
    if (!scheme) return false;
    std::string s = scheme->utf8();
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s == "http" || s == "https";
}

// One GET within the limits; the body (nil on a failure) and the status (0 without a reply).
rt::Ref<NSData> fetch(const NSURL* url, const NSURLConnection::Limits& limits, NSInteger* status,
                      rt::Ref<NSError>* error) {
    rt::Ref<NSURLRequest> request = NSURLRequest::requestWithURL(url);
    rt::Ref<NSURLResponse> response;
    rt::Ref<NSData> data = NSURLConnection::sendSynchronousRequest(request.get(), &response, error, limits);
    auto* http = rt::as<NSHTTPURLResponse>(response.get());
    *status = http ? http->statusCode() : 0;
    return data;
}

// An entry's name made safe to join to the destination: "\" read as "/", and nothing that could
// leave the folder (an absolute name, a drive, a ".." part). Empty when refused.
std::optional<std::string> confinedName(std::string name) {
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    if (name.empty() || name.front() == '/' || (name.size() >= 2 && name[1] == ':')) return std::nullopt;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return std::nullopt;
        start = end + 1;
    }
    if (name.find('\0') != std::string::npos) return std::nullopt;
    return name;
}

// Makes the directories from `root` down to `relative`, refusing any part that is a link or a
// file: nothing is followed out of the destination.
bool makeDirectories(const fs::path& root, const fs::path& relative) {
    fs::path current = root;
    for (const fs::path& part : relative) {
        if (part.empty() || part == ".") continue;
        current /= part;
        struct stat st {};
        if (::lstat(current.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return false;
            continue;
        }
        if (::mkdir(current.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

struct ZipCloser {
    void operator()(void* zip) const { unzClose(zip); }
};

}  // namespace

std::string MetricsInAppSession::inappDataDirectory() {
    return (fs::path(MetricsDatabase::metricsDirectoryPath()) / "inappData").string();
}

std::string MetricsInAppSession::zipDestinationForRule(int64_t ruleId) {
    char name[64];
    std::snprintf(name, sizeof name, "inapp_rule_%lld.zip", static_cast<long long>(ruleId));
    return (fs::path(inappDataDirectory()) / name).string();
}

bool MetricsInAppSession::shouldUseTabletCreative(const NSDictionary* rule) const {
    std::optional<std::string> devices = MetricsDatabase::safeStringValueFromDictionary(rule, "devices");
    if (devices && *devices == "universal") return true;
    return UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad;
}

rt::Ref<NSURL> MetricsInAppSession::URLForInAppRule(const NSDictionary* rule) const {
    std::optional<std::string> location = MetricsDatabase::safeStringValueFromDictionary(
        rule, shouldUseTabletCreative(rule) ? "tablet_location" : "phone_location");
    return location ? NSURL::URLWithString(*location) : nullptr;
}

bool MetricsInAppSession::inAppRulePointsToZip(const NSDictionary* rule) const {
    rt::Ref<NSURL> url = URLForInAppRule(rule);
    rt::Ref<NSString> path = url ? url->path() : nullptr;
    if (!path) return false;
    return fs::path(path->utf8()).extension() == ".zip";
}

rt::Ref<NSData> MetricsInAppSession::downloadInAppDataForRule(const NSDictionary* rule, rt::Ref<NSError>* error) {
    rt::Ref<NSURL> url = URLForInAppRule(rule);
    // Only web addresses: a creative must not read local files or other schemes' sources.
    if (!isWebScheme(url.get())) {
        if (error) *error = NSError::errorWithDomain("NSURLErrorDomain", -1002, "unsupported URL");
        return nullptr;
    }
    // One deadline for the attempts and the pauses between them.
    const CreativeLimits limits = creativeLimits();
    const bool bounded = limits.deadline > 0;
    const double deadline = rt::Clock::monotonic() + limits.deadline;
    rt::Ref<NSData> data;
    rt::Ref<NSError> failure;
    NSInteger status = 0;
    for (int attempt = 0; attempt < kPageAttempts && !data; ++attempt) {
        const double remaining = deadline - rt::Clock::monotonic();
        if (bounded && remaining <= 0) break;
        data = fetch(url.get(), {limits.pageBytes, bounded ? remaining : 0.0}, &status, &failure);
        if (data) break;
        // A page past its limit would bring as much again, and past the deadline no time is left.
        if (failure && failure->code() == NSURLErrorDataLengthExceedsMaximum) break;
        if (bounded && rt::Clock::monotonic() >= deadline) break;
        NSThread::sleepForTimeInterval(kPagePause);
    }
    if (error) *error = failure;
    if (!data || status < 200 || status > 299) return nullptr;
    return data;
}

std::optional<std::string> MetricsInAppSession::fetchInAppForRule(const NSDictionary* rule) {
    rt::Ref<NSError> error;
    rt::Ref<NSData> data = downloadInAppDataForRule(rule, &error);
    if (!data) {
        log("fetchInAppForRule", "Error retrieving In-App HTML: " +
                                     (error ? error->localizedDescription()->utf8() : std::string("(null)")) + "\n" +
                                     (error ? error->description() : std::string("(null)")));
        return std::nullopt;
    }
    return std::string(data->view());
}

bool MetricsInAppSession::downloadAndSaveZipForInAppRule(const NSDictionary* rule, const std::string& destination) {
    rt::Ref<NSURL> url = URLForInAppRule(rule);
    if (!isWebScheme(url.get())) return false;
    NSInteger status = 0;
    rt::Ref<NSError> error;
    const CreativeLimits limits = creativeLimits();
    rt::Ref<NSData> data = fetch(url.get(), {limits.archiveBytes, std::max(limits.deadline, 0.0)}, &status, &error);
    // Only a successful reply is an archive: an error page kept in its place would be a dead
    // creative that is never fetched again.
    if (!data || status < 200 || status > 299) return false;
    std::string partial = destination + ".part";
    if (!data->writeToFileAtomically(NSString::with(partial).get(), false)) return false;
    std::error_code ec;
    fs::rename(partial, destination, ec);
    if (ec) {
        fs::remove(partial, ec);
        return false;
    }
    return true;
}

bool MetricsInAppSession::decompressZipDataForRule(const NSDictionary* rule, int64_t ruleId) {
    std::string zip = zipDestinationForRule(ruleId);
    std::error_code ec;
    if (!fs::exists(zip, ec) && !downloadAndSaveZipForInAppRule(rule, zip)) return false;
    if (unzipFile(zip, inappDataDirectory(), true)) return true;
    // An archive that does not open is dropped, so that the next consideration fetches it again.
    fs::remove(zip, ec);
    return false;
}

bool MetricsInAppSession::unzipFile(const std::string& zipPath, const std::string& directory, bool makeZipDirectory) {
    constexpr const char* operation = "unzipFile";
    std::unique_ptr<void, ZipCloser> zip(unzOpen64(zipPath.c_str()));
    if (!zip) {
        log(operation, "Invalid ZIP file");
        return false;
    }
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK || global.number_entry > kMaximumArchiveEntries) {
        log(operation, "Invalid ZIP file");
        return false;
    }
    fs::path destination = directory;
    if (makeZipDirectory) destination /= fs::path(zipPath).stem();
    std::error_code made;
    fs::create_directories(destination, made);
    if (!fs::is_directory(destination, made)) return false;

    uint64_t written = 0;
    std::vector<char> buffer(64 * 1024);
    for (int rc = unzGoToFirstFile(zip.get()); rc == UNZ_OK; rc = unzGoToNextFile(zip.get())) {
        unz_file_info64 info{};
        char name[kNameLimit + 1] = {};
        if (unzGetCurrentFileInfo64(zip.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        // Names of 256 bytes and more were cut short by the name buffer: refused, not truncated.
        if (info.size_filename >= kNameLimit) continue;
        std::optional<std::string> safe = confinedName(std::string(name, info.size_filename));
        if (!safe) continue;
        // Links are neither made nor followed: an entry recorded as a link is skipped.
        uint32_t mode = static_cast<uint32_t>(info.external_fa >> 16);
        if ((info.version >> 8) == 3 && S_ISLNK(mode)) continue;
        fs::path relative = *safe;
        if (safe->back() == '/') {
            makeDirectories(destination, relative);
            continue;
        }
        if (!makeDirectories(destination, relative.parent_path())) continue;
        if (unzOpenCurrentFile(zip.get()) != UNZ_OK) continue;
        fs::path target = destination / relative;
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        bool tooLarge = false;
        if (fd >= 0) {
            int n = 0;
            while ((n = unzReadCurrentFile(zip.get(), buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
                written += static_cast<uint64_t>(n);
                // The declared sizes may lie: what is actually unpacked is counted.
                if (written > kMaximumArchiveBytes) {
                    tooLarge = true;
                    break;
                }
                if (::write(fd, buffer.data(), static_cast<size_t>(n)) != n) break;
            }
            ::close(fd);
        }
        unzCloseCurrentFile(zip.get());
        if (tooLarge) {
            log(operation, "Invalid ZIP file");
            std::error_code ec;
            fs::remove_all(destination, ec);
            return false;
        }
    }
    return true;
}
