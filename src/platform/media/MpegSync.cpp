#include "platform/media/MpegSync.h"

namespace media {

namespace {

// Bit rates in kbit/s by [version is MPEG-1][layer index 1..3][bitrate index].
constexpr int kBitrates[2][4][16] = {
    // MPEG-2 and 2.5
    {{0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},          // layer III
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},          // layer II
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}},    // layer I
    // MPEG-1
    {{0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // layer III
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // layer II
     {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}}, // layer I
};
constexpr int kRates[3] = {44100, 48000, 32000};

// The fields that stay the same from frame to frame of one stream.
uint32_t streamSignature(const uint8_t* p) { return (uint32_t(p[1]) << 8 | (p[2] & 0x0c)); }

}  // namespace

size_t mpegFrameLength(const uint8_t* p) {
    if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0) return 0;
    const int version = (p[1] >> 3) & 3;  // 0: 2.5, 1: reserved, 2: MPEG-2, 3: MPEG-1
    const int layer = (p[1] >> 1) & 3;    // 1: III, 2: II, 3: I
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return 0;
    const bool mpeg1 = version == 3;
    const long bitrate = kBitrates[mpeg1][layer][bitrateIndex] * 1000L;
    long rate = kRates[rateIndex];
    if (version == 2) rate /= 2;
    if (version == 0) rate /= 4;
    const int padding = (p[2] >> 1) & 1;
    if (layer == 3) return size_t((12 * bitrate / rate + padding) * 4);
    if (layer == 1 && !mpeg1) return size_t(72 * bitrate / rate + padding);
    return size_t(144 * bitrate / rate + padding);
}

size_t id3v2TagLength(const uint8_t* data, size_t size) {
    if (size < 10 || data[0] != 'I' || data[1] != 'D' || data[2] != '3') return 0;
    if (data[3] == 0xff || data[4] == 0xff) return 0;
    for (int i = 6; i < 10; ++i)
        if (data[i] & 0x80) return 0;
    const size_t body = size_t(data[6]) << 21 | size_t(data[7]) << 14 | size_t(data[8]) << 7 | size_t(data[9]);
    const bool footer = data[5] & 0x10;
    return 10 + body + (footer ? 10 : 0);
}

MpegSyncResult findMpegSync(const uint8_t* data, size_t size, bool complete, size_t* resume) {
    if (size < 10 && !complete) return {MpegSyncResult::NeedMore, 0};
    // Several tags may be stacked; each one is skipped whole, as a player must.
    size_t start = 0;
    for (;;) {
        if (size - start < 10) {
            if (!complete) return {MpegSyncResult::NeedMore, 0};
            break;
        }
        const size_t tag = id3v2TagLength(data + start, size - start);
        if (tag == 0) break;
        start += tag;
        if (start >= size) {
            if (complete) return {MpegSyncResult::NotMpeg, 0};
            return {MpegSyncResult::NeedMore, 0};
        }
    }
    const size_t limit = start + kMpegSyncSearchLimit;
    size_t i = resume && *resume > start ? *resume : start;
    for (; i + 4 <= size && i < limit; ++i) {
        const size_t len = mpegFrameLength(data + i);
        if (len == 0) continue;
        const size_t next = i + len;
        if (next + 4 <= size) {
            if (mpegFrameLength(data + next) && streamSignature(data + next) == streamSignature(data + i))
                return {MpegSyncResult::Found, i};
            continue;
        }
        // The next header has not arrived yet: wait for it unless the stream has ended.
        if (complete) return {MpegSyncResult::Found, i};
        break;
    }
    if (i + 4 > size || i >= limit) {
        if (size >= limit || complete) return {MpegSyncResult::NotMpeg, 0};
    }
    if (resume) *resume = i;
    return {MpegSyncResult::NeedMore, 0};
}

}  // namespace media
