/*
 * Writes byte buffers to files, reads whole files back, and turns POSIX error numbers into NSError
 * values for the platform's Cocoa error domain. An atomic write first fills a new sibling file
 * through writeTemporaryFile, then renames it over the target and syncs the containing folder so
 * the new name is also durable. A direct write truncates the target in place instead. Every writer
 * and reader retries interrupted system calls and hands back an errno-style code, which fileError
 * turns into a readable message naming the file's last path component.
 */
#include "platform/foundation/detail/FileIO.h"

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSString.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <cstdlib>
#include <cstring>

namespace rt::detail {

namespace {

// Whole writes through EINTR and short writes.
bool writeAll(int fd, std::string_view bytes) {
    // Each pass drops the bytes already written, so short writes continue from where they stopped;
    // on a real failure errno is left set for the caller to read.
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string folderOf(const std::string& path) {
    // For example "a/b/c.txt" gives "a/b", "c.txt" gives "." and "/c.txt" gives "/".
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Mixes a per-process random seed and the pid (in the high 32 bits) with a counter that grows on
// every call, so two calls in one process never share a counter step; printed as 16 hex digits,
// with the 17th char for the terminator.
std::string uniqueSuffix() {
    static std::atomic<uint64_t> counter{0};
    static const uint64_t seed = std::random_device{}();
    uint64_t v = (seed ^ (uint64_t(::getpid()) << 32)) + counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// An fsync of the directory makes a rename inside it durable; if the folder can't be opened the
// sync is silently skipped.
void syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

// Returns 0 and sets `made` to the new file's path, or returns an errno value and leaves `made`
// untouched.
int writeTemporaryFile(const std::string& path, std::string_view bytes, std::string& made) {
    if (path.empty()) return ENOENT;
    // Made here rather than with mkstemp, which would give the saved file mode 0600.
    std::string temporary;
    int fd = -1;
    // O_EXCL refuses an existing name, so only EEXIST leads to a new suffix, at most 100 times;
    // any other open error returns at once.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = path + ".tn-" + uniqueSuffix();
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    int err = 0;
    // errno is captured before close, so a later close failure can't overwrite the cause of an
    // earlier write or fsync failure.
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    // A partly written temporary file is removed so failures leave nothing behind.
    if (err) {
        ::unlink(temporary.c_str());
        return err;
    }
    made = std::move(temporary);
    return 0;
}

// rename replaces the target in a single step, so readers see either the old content or the new,
// never a mix.
int writeFileAtomically(const std::string& path, std::string_view bytes) {
    if (path.empty()) return ENOENT;
    std::string temporary;
    if (int err = writeTemporaryFile(path, bytes, temporary)) return err;
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temporary.c_str());
        return err;
    }
    // The folder sync's own failure is not reported; the data itself was already synced before the
    // rename.
    syncFolder(folderOf(path));
    return 0;
}

// Opens with O_TRUNC, so a failure partway through leaves the target truncated or partly written.
int writeFileDirectly(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int err = writeAll(fd, bytes) ? 0 : errno;
    if (::close(fd) != 0 && !err) err = errno;
    return err;
}

// A null path gives an empty string, which writeTemporaryFile and writeFileAtomically answer with
// ENOENT.
std::string pathOf(const NSString* path) { return path ? path->utf8() : std::string(); }

// Returns the content with err set to 0, or nullopt with err set to the failing errno.
std::optional<std::string> readWholeFile(const std::string& path, int& err) {
    err = 0;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return std::nullopt;
    }
    struct stat st {};
    // Opening a directory read-only succeeds, so it is rejected here as EISDIR; if fstat itself
    // fails the read just goes ahead.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        err = EISDIR;
        return std::nullopt;
    }
    std::string out;
    // The size is only a capacity hint; the loop reads until end of file, so a file that grows
    // meanwhile is still read in full.
    if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

Ref<NSError> fileError(int err, const std::string& path, FileAction action) {
    // The platform's codes (NSFileNoSuchFileError and its kin).
    NSInteger code;
    const char* what;
    // Listing and examining count as reading, so they take the reading-side code of each pair.
    bool reading = action == FileAction::Read || action == FileAction::List || action == FileAction::Attributes;
    switch (err) {
        case ENOENT:
        // For example ENOENT with path "/tmp/notes.txt" and FileAction::Read gives code 260 and
        // "The file “notes.txt” couldn’t be opened because there is no such file."
        case ENOTDIR: code = reading ? 260 : 4; what = "there is no such file"; break;
        case EACCES:
        case EPERM: code = reading ? 257 : 513; what = "you don’t have permission"; break;
        case EEXIST:
        case ENOTEMPTY: code = 516; what = "an item with the same name already exists"; break;
        case ENOSPC:
        case EDQUOT: code = 640; what = "there isn’t enough space"; break;
        case EROFS: code = 642; what = "the volume is read only"; break;
        // Unmapped errors fall back to the system's own text for the errno.
        default: code = reading ? 256 : 512; what = std::strerror(err); break;
    }
    const char* verb = "";
    switch (action) {
        case FileAction::Read: verb = "opened"; break;
        case FileAction::Write: verb = "saved"; break;
        case FileAction::Remove: verb = "removed"; break;
        case FileAction::Create: verb = "created"; break;
        case FileAction::Move: verb = "moved"; break;
        case FileAction::Copy: verb = "copied"; break;
        case FileAction::List: verb = "listed"; break;
        case FileAction::Attributes: verb = "examined"; break;
    }
    // Only the last path component is shown in the message; a path without a slash is used whole.
    std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    std::string description = "The file “" + name + "” couldn’t be " + verb + " because " + what + ".";
    // The raw errno is kept as the underlying POSIX error, next to the full path.
    Ref<NSError> underlying = NSError::errorWithDomain(NSPOSIXErrorDomain.get(), err);
    return NSError::errorWithDomain(NSCocoaErrorDomain.get(), code,
                                    NSDictionary::with({{NSLocalizedDescriptionKey, description},
                                                        {NSFilePathErrorKey, path},
                                                        {NSUnderlyingErrorKey, underlying}})
                                        .get());
}

}  // namespace rt::detail
