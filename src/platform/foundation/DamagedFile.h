// Keeping a damaged file for later inspection or recovery, beside its own name as
// "<name>.damaged-N", N the first number no file takes. Each copy gets its name through a hard
// link, which never replaces a file already there: a file found damaged later never takes the
// place of the copy of an earlier one, even when two processes set files aside at once. The
// stores whose file may be damaged keep it so (the user defaults and the configuration store
// through PropertyListStoreFile, the metrics database, the keychain).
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
    // the file then left under its own name only. The folder is not flushed to the disk.
    static int moveAside(const std::string& path, std::string& keptAs);
    // The same for a file named in a folder held open (`folder` a descriptor of it); `keptName`
    // is the new name in that folder.
    static int moveAsideIn(int folder, const std::string& name, std::string& keptName);

    // Keeps `bytes`, the file at `path` as it was read, beside it as a copy; the file stays in
    // place. An earlier copy of the same bytes stands for it, so a file read again unchanged is
    // not copied twice. 0 with the copy's path in `keptAs`, else the errno of the failure and
    // nothing new left beside the file.
    static int copyAside(const std::string& path, std::string_view bytes, std::string& keptAs);
};

}  // namespace tn
