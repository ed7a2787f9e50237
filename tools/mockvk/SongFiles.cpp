/*
 * Caches one generated MP3 per song aid, keyed by a signature of every field the encoder uses; a
 * request whose signature differs encodes again and replaces the entry. Shared pointers let
 * earlier callers keep the old bytes after a replacement.
 */
#include "mockvk/SongFiles.h"

#include "mockvk/Mp3Generator.h"

namespace mockvk {

std::shared_ptr<const std::string> SongFiles::fileFor(const Song& song, const std::string& albumTitle) {
    // Newline-joined; the album title is included, so moving a song to another album makes a new
    // file.
    std::string signature = song.artist + '\n' + song.title + '\n' + albumTitle + '\n' + std::to_string(song.duration) +
                            '\n' + std::to_string(song.pitch) + '\n' + std::to_string(song.kbps);
    std::lock_guard lock(mutex_);
    auto it = files_.find(song.aid);
    if (it != files_.end() && it->second.signature == signature) return it->second.data;

    // Encoding takes a few milliseconds; holding the lock keeps one song from being made twice.
    ToneSpec spec;
    spec.title = song.title;
    spec.artist = song.artist;
    spec.album = albumTitle;
    spec.seconds = song.duration;
    spec.frequency = song.pitch;
    spec.kbps = song.kbps;
    auto data = std::make_shared<const std::string>(Mp3Generator::generate(spec));
    // Counts encodings only, not cache hits.
    ++encoded_;
    files_[song.aid] = Entry{signature, data};
    return data;
}

std::size_t SongFiles::encodedCount() const {
    std::lock_guard lock(mutex_);
    return encoded_;
}

}  // namespace mockvk
