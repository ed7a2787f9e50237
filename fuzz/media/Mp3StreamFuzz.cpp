// Feeds arbitrary bytes to the MP3 decoder in feed mode, as a stream arrives: in pieces of the
// size the first byte picks, the input repeated as many times as it says (so that long tags and
// stacks of them are met). Before sync the decoder holds no more than the tag limit, the sync
// search window and one piece; decoding ends (with the end of the stream or an error) within a
// bound of calls; a seek once synced answers an offset inside the stream.
#include "FuzzTarget.h"

#include "platform/media/Mp3Decoder.h"
#include "platform/media/MpegSync.h"

#include <algorithm>
#include <vector>

namespace {

constexpr size_t kPieceSizes[8] = {1, 7, 64, 417, 4096, 16384, 65536, 1 << 20};
// Room for the header of a frame found at the end of the window and the frame after it.
constexpr size_t kFrameRoom = 8192;

}  // namespace

TN_FUZZ_TARGET(mp3_stream) {
    if (size < 2) return 0;
    const size_t piece = kPieceSizes[data[0] & 7];
    const size_t repeats = 1 + (data[0] >> 3);
    const bool knownLength = data[1] & 1;
    const bool seekOnce = data[1] & 2;
    std::vector<uint8_t> stream;
    stream.reserve((size - 2) * repeats);
    for (size_t r = 0; r < repeats; ++r) stream.insert(stream.end(), data + 2, data + size);

    media::Mp3Decoder decoder;
    TN_FUZZ_CHECK(decoder.openFeed(knownLength ? std::optional<int64_t>(int64_t(stream.size())) : std::nullopt));
    const size_t bound = media::kMaxHeldTagBytes + media::kMpegSyncSearchLimit + piece + kFrameRoom;

    std::vector<uint8_t> pcm(8192);
    size_t fed = 0;
    bool ended = false, sought = false;
    // Every call either takes input, produces audio, or ends; a decoder that spins is a hang.
    size_t idle = 0;
    while (idle < 64) {
        size_t got = 0;
        const media::Mp3Decoder::Status status = decoder.decode(pcm.data(), pcm.size(), &got);
        idle = got ? 0 : idle + 1;
        if (status == media::Mp3Decoder::Status::Done || status == media::Mp3Decoder::Status::Error) return 0;
        if (status == media::Mp3Decoder::Status::NewFormat) {
            const media::AudioFormat format = decoder.format();
            TN_FUZZ_CHECK(format.valid());
            continue;
        }
        if (seekOnce && !sought && decoder.hasSync() && status == media::Mp3Decoder::Status::Ok) {
            sought = true;
            int64_t reached = -1;
            if (std::optional<int64_t> offset = decoder.prepareFeedSeek(0, &reached)) {
                TN_FUZZ_CHECK(*offset >= 0 && size_t(*offset) <= stream.size() && reached >= 0);
                fed = size_t(*offset);
                ended = false;
            }
            continue;
        }
        if (status != media::Mp3Decoder::Status::NeedMore) continue;
        if (fed == stream.size()) {
            TN_FUZZ_CHECK(!ended);
            decoder.endOfInput();
            ended = true;
            continue;
        }
        const size_t n = std::min(piece, stream.size() - fed);
        const bool taken = decoder.feed(stream.data() + fed, n);
        fed += n;
        idle = 0;
        if (!decoder.hasSync()) TN_FUZZ_CHECK(decoder.heldInputBytes() <= bound);
        if (!taken) {
            size_t none = 0;
            TN_FUZZ_CHECK(decoder.decode(pcm.data(), pcm.size(), &none) == media::Mp3Decoder::Status::Error);
            return 0;
        }
    }
    tn_fuzz::fail("the decoder made no progress", __FILE__, __LINE__);
    return 0;
}
