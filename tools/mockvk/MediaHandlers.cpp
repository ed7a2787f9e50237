/*
 * Registers three GET routes on the shared Router: song finds the record in State, checks its
 * owner, looks up its album title and hands the bytes from SongFiles to a stream callback that
 * returns a piece by offset and length; big builds such a callback over a generated pattern; image
 * renders a PNG in one piece.
 */
#include "mockvk/MediaHandlers.h"

#include "mockvk/PngWriter.h"
#include "mockvk/LocalServer.h"
#include "mockvk/SongFiles.h"
#include "mockvk/State.h"
#include "mockvk/Text.h"

#include <algorithm>
#include <memory>

namespace mockvk {

namespace {
constexpr long kLargestPicture = 2048;
constexpr std::uint64_t kLargestBody = std::uint64_t{1} << 36;
}  // namespace

void MediaHandlers::install(Router& router) {
    router.get("/audio/([0-9-]+)/([0-9]+)\\.mp3", [this](const Exchange& ex) { return song(ex); });
    router.get("/big/([0-9]+)", [](const Exchange& ex) { return big(ex); });
    router.get("/img/([0-9]+)x([0-9]+)/([0-9a-fA-F]{6})\\.png", [](const Exchange& ex) { return image(ex); });
}

Answer MediaHandlers::song(const Exchange& ex) {
    std::optional<Song> found = state_.song(ex.captures.at(1));
    // A song asked for under another owner's path is answered 404, the same as a missing one.
    if (!found || found->ownerId != ex.captures.at(0)) return Answer::notFound();
    std::string albumTitle;
    for (const Album& album : state_.albums(found->ownerId)) {
        // The title of the last matching album wins; a song with no matching album gets an empty
        // album title.
        if (album.albumId == found->albumId) albumTitle = album.title;
    }
    std::shared_ptr<const std::string> file = files_.fileFor(*found, albumTitle);
    Answer answer;
    answer.contentType = "audio/mpeg";
    answer.headers.emplace_back("Accept-Ranges", "bytes");
    answer.streamLength = file->size();
    // The callback holds its own shared_ptr, so the file stays alive for as long as the stream is
    // read.
    answer.stream = [file](std::uint64_t offset, std::size_t length) { return file->substr(offset, length); };
    return answer;
}

Answer MediaHandlers::big(const Exchange& ex) {
    long requested = text::toLong(ex.captures.at(0), -1);
    // With -1 passed as the fallback, a number toLong cannot parse is rejected along with negative
    // ones.
    if (requested < 0 || static_cast<std::uint64_t>(requested) > kLargestBody) return Answer::notFound();
    Answer answer;
    answer.contentType = "application/octet-stream";
    answer.headers.emplace_back("Accept-Ranges", "bytes");
    answer.streamLength = static_cast<std::uint64_t>(requested);
    answer.stream = [](std::uint64_t offset, std::size_t length) {
        // One period of the pattern repeated past a piece's size, so a piece is one copy.
        static const std::string pattern = [] {
            // 251 × 263 bytes is a whole number of periods, so a piece starting at offset % 251
            // lines up: offset 1000 starts at index 247, and bigByte(1000) is 247.
            std::string p(251 * 263, '\0');
            for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<char>(bigByte(i));
            return p;
        }();
        std::string piece;
        piece.reserve(length);
        while (piece.size() < length) {
            std::size_t start = static_cast<std::size_t>((offset + piece.size()) % 251);
            piece.append(pattern, start, std::min(length - piece.size(), pattern.size() - start));
        }
        return piece;
    };
    return answer;
}

Answer MediaHandlers::image(const Exchange& ex) {
    long width = text::toLong(ex.captures.at(0), 0);
    long height = text::toLong(ex.captures.at(1), 0);
    if (width < 1 || height < 1 || width > kLargestPicture || height > kLargestPicture) return Answer::notFound();
    return Answer::bytes(PngWriter::picture(static_cast<int>(width), static_cast<int>(height), ex.captures.at(2)),
                         "image/png");
}

}  // namespace mockvk
