// Feeds arbitrary bytes as a song file found in Documents to the tag reader. It answers four
// texts whatever the file holds: each tag field or its default, and the duration as a decimal
// number of seconds (at most three places after the point) or "---". A file without MPEG audio
// gets the four defaults.
#include "FuzzTarget.h"

#include "core/storage/metadataRetriever.h"
#include "platform/foundation/NSString.h"
#include "platform/media/Mp3Decoder.h"
#include "platform/runtime/Runtime.h"

#include <fstream>
#include <string>

namespace {

struct MetadataReaderEnvironment {
    tn_fuzz::TemporaryDirectory directory;
    std::string path = directory.file("song.mp3");
};

bool isDuration(const std::string& text) {
    if (text == metadataRetriever::kUnknownDuration) return true;
    size_t point = text.find('.');
    std::string whole = text.substr(0, point);
    if (whole.empty() || whole.find_first_not_of("0123456789") != std::string::npos) return false;
    if (point == std::string::npos) return true;
    std::string fraction = text.substr(point + 1);
    return !fraction.empty() && fraction.size() <= 3 && fraction.find_first_not_of("0123456789") == std::string::npos &&
           fraction.back() != '0';
}

}  // namespace

TN_FUZZ_TARGET_IN(metadata_reader, MetadataReaderEnvironment) {
    rt::AutoreleasePool pool;
    {
        std::ofstream out(environment.path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        TN_FUZZ_CHECK(out.good());
    }
    const std::array<std::string, 4> tags = metadataRetriever::getMetadataForFile(environment.path);
    for (const std::string& text : tags) {
        TN_FUZZ_CHECK(!text.empty());
        TN_FUZZ_CHECK(NSString::with(text)->utf8() == text);
    }
    TN_FUZZ_CHECK(isDuration(tags[3]));

    media::Mp3Decoder decoder;
    if (!decoder.openFile(environment.path)) {
        TN_FUZZ_CHECK(tags[0] == metadataRetriever::kUnknownArtist && tags[1] == metadataRetriever::kUnknownSong &&
                      tags[2] == metadataRetriever::kUnknownAlbum && tags[3] == metadataRetriever::kUnknownDuration);
    }
    return 0;
}
