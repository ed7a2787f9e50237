// The tags of a local audio file, for songs found in Documents without a row in the store:
// artist, title, album and the duration in seconds as text, each with its default when the file
// cannot be read, holds no MPEG audio or has no ID3 tag, or the tag lacks the field. Never
// fails outwards. Class operation; any thread.
#pragma once

#include "platform/runtime/NSObject.h"

#include <array>
#include <string>

class metadataRetriever : public NSObject {
    TN_DECLARE_CLASS(metadataRetriever, NSObject)
public:
    static constexpr const char* kUnknownArtist = "Unknown artist";
    static constexpr const char* kUnknownSong = "Unknown song";
    static constexpr const char* kUnknownAlbum = "Unknown album";
    static constexpr const char* kUnknownDuration = "---";

    // {artist, title, album, duration}; the duration is decimal ("3", "215.301").
    static std::array<std::string, 4> getMetadataForFile(const std::string& path);

    metadataRetriever() = default;
};
