// MPEG audio decoding on libmpg123, in two modes. File mode opens a file, measures its exact
// length by scanning it, seeks to a time and reads its ID3 text fields. Feed mode takes bytes as
// they arrive from the network and reports when it needs more, when the format is known and
// when frames are ready; it refuses a body whose first 64 KiB past its ID3v2 tags hold no MPEG
// frame. Before that check it holds at most kMaxHeldTagBytes of tags: a tag may claim 256 MB and
// tags may be stacked, so a tag that would pass the limit is dropped as it streams by (feed mode
// reads no tags) and the byte offsets it answers still count the dropped bytes.
// One decoder is used by one thread at a time; it owns its libmpg123 handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace media {

enum class SampleFormat { S16, Float32 };

// Feed mode: the most ID3v2 tag data held before the first MPEG frame.
inline constexpr size_t kMaxHeldTagBytes = 1024 * 1024;
// After sync, input given in smaller pieces is gathered to this size (or to the end of the
// input) before the decoder sees it.
inline constexpr size_t kMinFeedPiece = 4096;

struct AudioFormat {
    long rate = 0;
    int channels = 0;
    SampleFormat sample = SampleFormat::S16;

    size_t bytesPerFrame() const { return size_t(channels) * (sample == SampleFormat::S16 ? 2 : 4); }
    bool valid() const { return rate > 0 && channels > 0; }
    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// The text fields of the ID3 tags (version 2 preferred, version 1 as fallback), in UTF-8.
struct Mp3Tags {
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> album;
};

class Mp3Decoder {
public:
    enum class Status {
        Ok,          // PCM was produced
        NewFormat,   // the output format is known or changed; call format(), then decode again
        NeedMore,    // feed mode: more input is needed
        Done,        // the end of the stream
        Error,       // the data cannot be decoded; see error()
    };

    explicit Mp3Decoder(SampleFormat sample = SampleFormat::S16);
    ~Mp3Decoder();
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    // File mode
    // Opens the file and scans it for its exact length; false when it is missing or not MPEG audio.
    bool openFile(const std::string& path);
    // Moves to the frame nearest to `seconds` (clamped to the stream); answers the frame reached.
    int64_t seekToFrame(int64_t frame);
    int64_t seekToTime(double seconds);
    Mp3Tags tags();

    // Feed mode
    // Starts feed mode; `totalBytes` (when known) lets the decoder estimate the length.
    bool openFeed(std::optional<int64_t> totalBytes = std::nullopt);
    // Adds input. Before the first frame is found the input is checked for MPEG sync; a body
    // without one in its first 64 KiB makes the decoder fail.
    bool feed(const uint8_t* data, size_t size);
    // The size of the whole input, once the transfer has told it.
    void setTotalBytes(int64_t totalBytes);
    // MPEG sync has been found in the input.
    bool hasSync() const;
    // The input held back until sync is found (tags within the limit and what follows them).
    size_t heldInputBytes() const;
    // The input has ended: what is held back for the sync check is released to the decoder.
    void endOfInput();
    // Prepares a seek: answers the byte offset of the input from which to feed next (the caller
    // restarts its transfer there), or nothing when the decoder cannot seek yet.
    std::optional<int64_t> prepareFeedSeek(int64_t frame, int64_t* frameReached);

    // Both modes
    // Decodes into `out` (at most `capacity` bytes); `produced` receives the bytes written.
    Status decode(uint8_t* out, size_t capacity, size_t* produced);
    AudioFormat format() const;
    // Total length in frames, when known (exact in file mode, from the stream's info frame or its
    // size in feed mode).
    std::optional<int64_t> lengthInFrames();
    std::optional<double> durationSeconds();
    // The frame the next decode produces.
    int64_t tellFrame();
    const std::string& error() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace media
