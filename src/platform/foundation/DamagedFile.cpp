#include "platform/foundation/DamagedFile.h"

#include "platform/foundation/detail/FileIO.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>

namespace {

using Calls = tn::DamagedFile::FileSystemCalls;

std::atomic<const Calls*> callsForTesting{nullptr};

const Calls& fileSystem() {
    const Calls* calls = callsForTesting.load();
    return calls ? *calls : tn::DamagedFile::systemCalls();
}

// The ways a file may take its new name, tried in this order until the file system allows one.
enum class Way { renameNoReplace, linkThenUnlink, claimThenRename };

// Whether `err` says the file system has no such call, so that the next way is tried.
bool refused(Way way, int err) {
    switch (way) {
        case Way::renameNoReplace:
            // EPERM too: a sandbox that does not know the call answers so, and a real refusal
            // of the move is then answered again by the last way.
            return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EPERM;
        case Way::linkThenUnlink:
            return err == EPERM || err == ENOSYS || err == EOPNOTSUPP || err == EMLINK;
        case Way::claimThenRename:
            return false;
    }
    return false;
}

Way nextWay(Way way) { return way == Way::renameNoReplace ? Way::linkThenUnlink : Way::claimThenRename; }

// One try to give the file `name` the name `aside`, which must not replace a file there:
// 0, EEXIST when `aside` is taken, else the errno of the failure, the file then as it was.
int tryMove(Way way, int folder, const char* name, const char* aside) {
    switch (way) {
        case Way::renameNoReplace:
            return fileSystem().renameNoReplace(folder, name, folder, aside) == 0 ? 0 : errno;
        case Way::linkThenUnlink: {
            if (fileSystem().link(folder, name, folder, aside) != 0) return errno;
            // Another file renamed onto the name since the link (a store's write) is not this
            // one's to remove; nor is there anything to remove once the name has gone.
            struct stat kept {}, own {};
            if (::fstatat(folder, name, &own, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) return 0;
            } else if (::fstatat(folder, aside, &kept, AT_SYMLINK_NOFOLLOW) == 0 &&
                       (own.st_dev != kept.st_dev || own.st_ino != kept.st_ino)) {
                return 0;
            }
            if (::unlinkat(folder, name, 0) == 0 || errno == ENOENT) return 0;
            const int err = errno;
            ::unlinkat(folder, aside, 0);
            return err;
        }
        case Way::claimThenRename: {
            // The name made first, so that the rename, which replaces, replaces only this.
            const int claim = ::openat(folder, aside, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (claim < 0) return errno;
            ::close(claim);
            if (::renameat(folder, name, folder, aside) == 0) return 0;
            const int err = errno;
            ::unlinkat(folder, aside, 0);
            return err;
        }
    }
    return EINVAL;
}

// Gives the file `name` in `folder` the first free name "<base>.damaged-N". A taken name for
// which `standsFor` answers true already keeps the file: nothing is moved (`moved` false) and
// that name is the answer. 0 with the name in `keptName`, else the errno of the failure.
template <class StandsFor>
int keepAside(int folder, const std::string& name, const std::string& base, StandsFor standsFor, std::string& keptName,
              bool& moved) {
    Way way = Way::renameNoReplace;
    for (int n = 1; n <= tn::DamagedFile::kMaximumNumber;) {
        std::string aside = tn::DamagedFile::asideName(base, n);
        const int err = tryMove(way, folder, name.c_str(), aside.c_str());
        if (err == 0 || (err == EEXIST && standsFor(aside))) {
            moved = err == 0;
            keptName = std::move(aside);
            return 0;
        }
        if (err == EEXIST) {
            ++n;
        } else if (refused(way, err)) {
            way = nextWay(way);  // the same number, the next way
        } else {
            return err;
        }
    }
    return EEXIST;
}

}  // namespace

namespace tn {

std::string DamagedFile::asideName(const std::string& name, int n) { return name + ".damaged-" + std::to_string(n); }

const DamagedFile::FileSystemCalls& DamagedFile::systemCalls() {
    static const FileSystemCalls calls{
        [](int fromFolder, const char* from, int toFolder, const char* to) {
            return ::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE);
        },
        [](int fromFolder, const char* from, int toFolder, const char* to) { return ::linkat(fromFolder, from, toFolder, to, 0); },
    };
    return calls;
}

void DamagedFile::useCallsForTesting(const FileSystemCalls* calls) { callsForTesting.store(calls); }

int DamagedFile::moveAside(const std::string& path, std::string& keptAs) { return moveAsideIn(AT_FDCWD, path, keptAs); }

int DamagedFile::moveAsideIn(int folder, const std::string& name, std::string& keptName) {
    bool moved = false;
    return keepAside(folder, name, name, [](const std::string&) { return false; }, keptName, moved);
}

int DamagedFile::copyAside(const std::string& path, std::string_view bytes, std::string& keptAs) {
    // Written whole and flushed to the disk under a name of its own first, the copy then takes
    // its number as a damaged file moved aside does.
    std::string temporary;
    if (int err = rt::detail::writeTemporaryFile(path, bytes, temporary)) return err;
    auto sameBytes = [&bytes](const std::string& aside) {
        // Only a copy this makes (a plain file of the same size) is worth reading whole.
        struct stat st {};
        if (::lstat(aside.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) != bytes.size())
            return false;
        int readErr = 0;
        std::optional<std::string> earlier = rt::detail::readWholeFile(aside, readErr);
        return earlier && *earlier == bytes;
    };
    bool moved = false;
    const int err = keepAside(AT_FDCWD, temporary, path, sameBytes, keptAs, moved);
    if (!moved) ::unlink(temporary.c_str());
    return err;
}

}  // namespace tn
