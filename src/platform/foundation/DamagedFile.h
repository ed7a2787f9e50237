// Keeping a damaged file for later inspection or recovery, beside its own name as
// "<name>.damaged-N", N the first number no file takes. A copy never replaces a file already
// there: a file found damaged later never takes the place of the copy of an earlier one, even
// when two processes set files aside at once. The stores whose file may be damaged keep it so
// (the user defaults and the configuration store through PropertyListStoreFile, the metrics
// database, the keychain).
//
// Each copy takes its name in the first way the file system allows: a rename that does not
// replace (one step); a hard link, then the file's own name removed; or, where the file system
// has neither (exFAT, FAT, many network shares), the number's name first made for itself by an
// exclusive create, then the file renamed onto it. In every way the file is kept byte for byte.
//
// Class operations only; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tn {

class DamagedFile {
public:
    // The numbers tried, from 1: with every one taken, a file is not kept aside (EEXIST).
    static constexpr int kMaximumNumber = 9999;

    // The name of the N-th copy of the file `name`.
    static std::string asideName(const std::string& name, int n);

    // Moves the file aside: 0 with the path it now has in `keptAs`, else the errno of the failure,
    // the file then left under its own name only. ENOENT: the file had gone (another process set
    // it aside first, or removed it), and nothing is left to keep. The folder is not flushed to
    // the disk.
    static int moveAside(const std::string& path, std::string& keptAs);
    // The same for a file named in a folder held open (`folder` a descriptor of it); `keptName`
    // is the new name in that folder.
    static int moveAsideIn(int folder, const std::string& name, std::string& keptName);

    // Keeps `bytes`, the file at `path` as it was read, beside it as a copy, on the disk before it
    // counts; the file stays in place. An earlier copy of the same bytes stands for it, so a file
    // read again unchanged is not copied twice. 0 with the copy's path in `keptAs`, else the errno
    // of the failure and nothing new left beside the file.
    static int copyAside(const std::string& path, std::string_view bytes, std::string& keptAs);

    // The two calls a file system may refuse, each answering 0, or -1 with errno set, as the
    // system's do: renameat2 with RENAME_NOREPLACE (exFAT's driver and many network file systems
    // answer EINVAL) and linkat (EPERM where there are no hard links).
    struct FileSystemCalls {
        int (*renameNoReplace)(int fromFolder, const char* from, int toFolder, const char* to);
        int (*link)(int fromFolder, const char* from, int toFolder, const char* to);
    };
    static const FileSystemCalls& systemCalls();
    // Tests: the calls every set-aside makes from now on (null: the system's). `calls` outlives
    // its use.
    static void useCallsForTesting(const FileSystemCalls* calls);
};

}  // namespace tn
