/*
 * Opens the file with the MP3 decoder, takes its tag fields and keeps the default for each field
 * it lacks. A file whose decoder finds no artist, title or album counts as tagged only when a raw
 * ID3 marker is found at its head or tail.
 */
#include "core/storage/metadataRetriever.h"

#include "platform/media/Mp3Decoder.h"
#include "platform/runtime/Runtime.h"

#include <cstdio>
#include <cstring>

TN_DEFINE_CLASS(metadataRetriever) {}

namespace {

// Whether the file carries an ID3 tag: version 2 at its head or version 1 in its last 128 bytes.
bool hasId3Tag(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char head[3] = {};
    bool found = std::fread(head, 1, 3, f) == 3 && std::memcmp(head, "ID3", 3) == 0;
    // A file shorter than 128 bytes fails this seek and counts as untagged.
    if (!found && std::fseek(f, -128, SEEK_END) == 0) {
        char tail[3] = {};
        found = std::fread(tail, 1, 3, f) == 3 && std::memcmp(tail, "TAG", 3) == 0;
    }
    std::fclose(f);
    return found;
}

std::string durationText(double seconds) {
    char text[64];
    // Three decimals, then trailing zeros and a bare point are cut: 215.300 gives "215.3" and
    // 3.000 gives "3".
    std::snprintf(text, sizeof text, "%.3f", seconds);
    std::string s = text;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

}  // namespace

std::array<std::string, 4> metadataRetriever::getMetadataForFile(const std::string& path) {
    std::array<std::string, 4> result{kUnknownArtist, kUnknownSong, kUnknownAlbum, kUnknownDuration};
    media::Mp3Decoder decoder;
    if (!decoder.openFile(path)) return result;
    media::Mp3Tags tags = decoder.tags();
    // Untagged and with no fields: even the duration stays "---".
    if (!tags.artist && !tags.title && !tags.album && !hasId3Tag(path)) return result;
    if (tags.artist) result[0] = *tags.artist;
    if (tags.title) result[1] = *tags.title;
    if (tags.album) result[2] = *tags.album;
    if (std::optional<double> seconds = decoder.durationSeconds()) result[3] = durationText(*seconds);
    return result;
}
