// The MP3 file of each song, made on the first request for it and kept until the song's name,
// length, pitch or bit rate changes. Thread safe; owned by the Server.
#pragma once

#include "mockvk/Records.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace mockvk {

class SongFiles {
public:
    std::shared_ptr<const std::string> fileFor(const Song& song, const std::string& albumTitle);
    std::size_t encodedCount() const;  // how many files were made so far

private:
    struct Entry {
        std::string signature;
        std::shared_ptr<const std::string> data;
    };

    mutable std::mutex mutex_;
    std::map<std::string, Entry> files_;
    std::size_t encoded_{0};
};

}  // namespace mockvk
