#include "platform/foundation/DamagedFile.h"

#include "platform/foundation/detail/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace tn {

std::string DamagedFile::asideName(const std::string& name, int n) { return name + ".damaged-" + std::to_string(n); }

int DamagedFile::moveAside(const std::string& path, std::string& keptAs) { return moveAsideIn(AT_FDCWD, path, keptAs); }

int DamagedFile::moveAsideIn(int folder, const std::string& name, std::string& keptName) {
    for (int n = 1; n <= kMaximumNumber; ++n) {
        std::string aside = asideName(name, n);
        if (::linkat(folder, name.c_str(), folder, aside.c_str(), 0) != 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        if (::unlinkat(folder, name.c_str(), 0) != 0) {
            int err = errno;
            // Not moved, then: the file stays as it was found, under its own name only.
            ::unlinkat(folder, aside.c_str(), 0);
            return err;
        }
        keptName = std::move(aside);
        return 0;
    }
    return EEXIST;
}

int DamagedFile::copyAside(const std::string& path, std::string_view bytes, std::string& keptAs) {
    std::string temporary;
    if (int err = rt::detail::writeTemporaryFile(path, bytes, temporary)) return err;
    int err = EEXIST;
    for (int n = 1; n <= kMaximumNumber; ++n) {
        std::string aside = asideName(path, n);
        if (::link(temporary.c_str(), aside.c_str()) == 0) {
            keptAs = std::move(aside);
            err = 0;
            break;
        }
        if (errno != EEXIST) {
            err = errno;
            break;
        }
        // Only a copy this makes (a plain file of the same size) is worth reading whole.
        struct stat st {};
        if (::lstat(aside.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) != bytes.size())
            continue;
        int readErr = 0;
        std::optional<std::string> earlier = rt::detail::readWholeFile(aside, readErr);
        if (earlier && *earlier == bytes) {
            keptAs = std::move(aside);
            err = 0;
            break;
        }
    }
    ::unlink(temporary.c_str());
    return err;
}

}  // namespace tn
