// Zip archives made by the tests with minizip's writer: entries in the order given, a name
// ending in "/" is a folder.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tn_test {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// The archive's bytes.
std::string makeZip(const ZipEntries& entries);

}  // namespace tn_test
