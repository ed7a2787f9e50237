// Finding where MPEG audio starts in a byte stream: past an ID3v2 tag, the first frame header
// that is followed by another header of the same stream. Used to refuse bodies that are not MP3
// (an HTML error page, a truncated redirect) before they reach the decoder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace media {

// How far past the ID3v2 tag a frame must start for the data to count as MPEG audio.
inline constexpr size_t kMpegSyncSearchLimit = 64 * 1024;

struct MpegSyncResult {
    enum Kind { Found, NeedMore, NotMpeg };
    Kind kind = NeedMore;
    // For Found: the offset of the first frame header.
    size_t offset = 0;
};

// Looks at the first `size` bytes of a stream. `complete` says no more bytes will follow, so a
// lone header at the very end is accepted and a short input is refused rather than awaited.
// A stream looked at again as it grows may pass `resume`: where the last NeedMore stopped
// deciding (0 at first). Positions before it were refused for good and are not looked at again,
// so a stream that arrives a byte at a time is not searched from its start at every byte.
MpegSyncResult findMpegSync(const uint8_t* data, size_t size, bool complete, size_t* resume = nullptr);

// The length in bytes of the ID3v2 tag at the start of `data` (header, body and footer), 0 when
// there is none; needs at least 10 bytes to tell.
size_t id3v2TagLength(const uint8_t* data, size_t size);

// The frame length of the MPEG audio header at `p` (4 bytes), 0 when it is not a valid header.
size_t mpegFrameLength(const uint8_t* p);

}  // namespace media
