/*
 * Builds a zip archive for the tests. The given entries are written to a temporary file with
 * minizip, the file is read back as bytes, and then the file is removed.
 */
#include "analytics/InAppZip.h"

#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tn_test {

std::string makeZip(const ZipEntries& entries) {
    char path[] = "/tmp/inapp-zip-XXXXXX";
    int fd = ::mkstemp(path);
    // Only the unique name is needed here. zipOpen64 creates the file itself, so the descriptor is
    // closed at once.
    if (fd >= 0) ::close(fd);
    zipFile zip = zipOpen64(path, APPEND_STATUS_CREATE);
    if (!zip) return {};
    for (const auto& [name, content] : entries) {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 1);
        if (!content.empty()) zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    std::filesystem::remove(path);
    return bytes.str();
}

}  // namespace tn_test
