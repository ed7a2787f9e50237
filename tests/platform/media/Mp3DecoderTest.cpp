/*
 * Tests media::Mp3Decoder on files made by encodeSineMp3: exact lengths from the info frame,
 * seeking, float output, ID3 text, refusing input that isn't MP3, and feed mode. In feed mode
 * bytes arrive in pieces, and decode answers NeedMore until more is fed or endOfInput is called.
 * The feed tests bound what the decoder holds before it finds sync. They check that a seek answers
 * an offset in the stream as sent. Under the address sanitizer, they watch allocation sizes
 * through malloc hooks while a huge tag streams past.
 */
#include "platform/media/Mp3Decoder.h"
#include "platform/foundation/Unicode.h"
#include "platform/media/MpegSync.h"

#include "MediaFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

namespace {

using media::Mp3Decoder;

// Decodes to the end and answers the frames produced.
int64_t decodeAll(Mp3Decoder& d) {
    // Stops on Done, Error or NeedMore, while Ok and NewFormat keep it decoding. Bytes are summed
    // and divided once at the end: at 16-bit stereo, 529200 bytes make 132300 frames.
    std::vector<uint8_t> pcm(16384);
    int64_t bytes = 0;
    for (;;) {
        size_t got = 0;
        const auto st = d.decode(pcm.data(), pcm.size(), &got);
        bytes += int64_t(got);
        if (st == Mp3Decoder::Status::Done || st == Mp3Decoder::Status::Error || st == Mp3Decoder::Status::NeedMore) break;
    }
    return bytes / int64_t(d.format().bytesPerFrame());
}

TEST(Mp3DecoderTest, ExactDurationOfGeneratedFiles) {
    tn_test::TempDir dir;
    struct Case {
        tn_test::ToneOptions tone;
        int64_t frames;
    };
    // 3 s at 44100 Hz is 132300 frames; 185.6 s mono is 8184960; 1.25 s at 48000 Hz is 60000.
    const std::vector<Case> cases = {
        {{.seconds = 3.0}, 132300},
        {{.seconds = 185.6, .channels = 1, .kbps = 64}, 8184960},
        {{.seconds = 1.25, .rate = 48000, .kbps = 320}, 60000},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("song.mp3", tn_test::encodeSineMp3(c.tone));
        Mp3Decoder d;
        ASSERT_TRUE(d.openFile(path)) << d.error();
        EXPECT_EQ(d.format().rate, c.tone.rate);
        EXPECT_EQ(d.format().channels, c.tone.channels);
        // The length must be exact before anything is decoded, and then equal to what decoding
        // produces.
        EXPECT_EQ(d.lengthInFrames(), c.frames);
        EXPECT_DOUBLE_EQ(d.durationSeconds().value_or(0), c.tone.seconds);
        EXPECT_EQ(decodeAll(d), c.frames);
    }
}

TEST(Mp3DecoderTest, SeekToTimeThenDecodeTheRest) {
    tn_test::TempDir dir;
    const std::string path = dir.file("song.mp3", tn_test::encodeSineMp3({.seconds = 3.0}));
    Mp3Decoder d;
    ASSERT_TRUE(d.openFile(path));
    // 1.5 s × 44100 = 66150. The seek answers the frame it reached.
    EXPECT_EQ(d.seekToTime(1.5), 66150);
    EXPECT_EQ(d.tellFrame(), 66150);
    EXPECT_EQ(decodeAll(d), 132300 - 66150);
    // Past the end is the end.
    EXPECT_EQ(d.seekToTime(10.0), 132300);
}

TEST(Mp3DecoderTest, FloatOutput) {
    tn_test::TempDir dir;
    const std::string path = dir.file("song.mp3", tn_test::encodeSineMp3({.seconds = 1.0}));
    // Float32 stereo: two 4-byte samples make the 8 bytes of a frame.
    Mp3Decoder d(media::SampleFormat::Float32);
    ASSERT_TRUE(d.openFile(path));
    EXPECT_EQ(d.format().bytesPerFrame(), 8u);
    std::vector<uint8_t> pcm(8192);
    size_t got = 0;
    // Loops while a call only announces the format; the first other status must carry samples.
    while (d.decode(pcm.data(), pcm.size(), &got) == Mp3Decoder::Status::NewFormat) {}
    ASSERT_GT(got, 0u);
    float peak = 0;
    // Each 4 bytes is one float. The sine's amplitude of 8000 out of 32767 peaks near 0.24, which
    // lies above 0.1 and within ±1.
    for (size_t i = 0; i + 4 <= got; i += 4) {
        float v;
        std::memcpy(&v, pcm.data() + i, 4);
        peak = std::max(peak, std::abs(v));
    }
    EXPECT_GT(peak, 0.1f);
    EXPECT_LE(peak, 1.0f);
}

TEST(Mp3DecoderTest, ReadsId3TextFields) {
    tn_test::TempDir dir;
    struct Case {
        const char* name;
        tn_test::ToneOptions tone;
        std::optional<std::string> title, artist, album;
    };
    const std::vector<Case> cases = {
        {"v2", {.title = "Title", .artist = "Artist", .album = "Album"}, "Title", "Artist", "Album"},
        {"v1 only", {.title = "Old", .artist = "Tag", .album = "Here", .id3v2 = false, .id3v1 = true}, "Old", "Tag", "Here"},
        {"no title", {.artist = "Artist", .album = "Album"}, std::nullopt, "Artist", "Album"},
        {"no tag", {}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("song.mp3", tn_test::encodeSineMp3(c.tone));
        Mp3Decoder d;
        ASSERT_TRUE(d.openFile(path)) << c.name;
        const media::Mp3Tags t = d.tags();
        EXPECT_EQ(t.title, c.title) << c.name;
        EXPECT_EQ(t.artist, c.artist) << c.name;
        EXPECT_EQ(t.album, c.album) << c.name;
        // Tags don't change the length: the default 2 s at 44100 Hz is 88200 frames.
        EXPECT_EQ(d.lengthInFrames(), 88200) << c.name;
    }
}

TEST(Mp3DecoderTest, AnIllFormedUtf16TitleReadsAsText) {
    tn_test::TempDir dir;
    // An ID3v2.3 tag with one title frame in UTF-16 whose middle unit is a lone surrogate.
    const std::vector<uint8_t> frame = {'T', 'I', 'T', '2', 0, 0, 0, 9, 0, 0, 1, 0xff, 0xfe, 'A', 0, 0x00, 0xdc, 'B', 0};
    // The tag's size is its last byte alone, which holds because the frame is 19 bytes, under 128.
    std::vector<uint8_t> file = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, uint8_t(frame.size())};
    file.insert(file.end(), frame.begin(), frame.end());
    // With no tag fields, the encoded audio carries no tag of its own, so the handmade tag is the
    // file's only one.
    const auto audio = tn_test::encodeSineMp3({.seconds = 0.5, .id3v2 = false});
    file.insert(file.end(), audio.begin(), audio.end());

    Mp3Decoder d;
    ASSERT_TRUE(d.openFile(dir.file("song.mp3", file))) << d.error();
    const std::optional<std::string> title = d.tags().title;
    ASSERT_TRUE(title.has_value());
    EXPECT_TRUE(rt::isValidUTF8(*title)) << *title;
    EXPECT_EQ(title->front(), 'A');
    EXPECT_EQ(title->back(), 'B');
    // The lone surrogate must come out as U+FFFD, whose UTF-8 form is EF BF BD.
    EXPECT_NE(title->find("\xEF\xBF\xBD"), std::string::npos) << *title;
}

TEST(Mp3DecoderTest, RefusesWhatIsNotMp3) {
    tn_test::TempDir dir;
    // 100000 bytes of text, an empty file and a missing path must each fail to open with an error
    // message.
    std::string text(100000, 'a');
    const std::vector<std::string> paths = {
        dir.file("text.mp3", std::vector<uint8_t>(text.begin(), text.end())),
        dir.file("empty.mp3", {}),
        dir.path() + "/missing.mp3",
    };
    for (const std::string& p : paths) {
        Mp3Decoder d;
        EXPECT_FALSE(d.openFile(p)) << p;
        EXPECT_FALSE(d.error().empty()) << p;
    }
}

TEST(Mp3DecoderTest, FeedModeDecodesWhatArrivesInPieces) {
    const auto file = tn_test::encodeSineMp3({.seconds = 2.0, .title = "Fed"});
    Mp3Decoder d;
    // openFeed is told the whole stream's size up front.
    ASSERT_TRUE(d.openFeed(int64_t(file.size())));
    std::vector<uint8_t> pcm(16384);
    int64_t frames = 0;
    bool sawFormat = false, sawNeedMore = false;
    size_t fed = 0;
    for (;;) {
        size_t got = 0;
        const auto st = d.decode(pcm.data(), pcm.size(), &got);
        if (st == Mp3Decoder::Status::NewFormat) sawFormat = true;
        if (got) frames += int64_t(got / d.format().bytesPerFrame());
        if (st == Mp3Decoder::Status::Done) break;
        ASSERT_NE(st, Mp3Decoder::Status::Error) << d.error();
        if (st == Mp3Decoder::Status::NeedMore) {
            sawNeedMore = true;
            // Only after every byte has been fed does endOfInput tell the decoder nothing more
            // will come, which lets it finish with Done.
            if (fed == file.size()) {
                d.endOfInput();
                continue;
            }
            // Pieces of 1000 bytes, so NeedMore comes many times.
            const size_t n = std::min<size_t>(1000, file.size() - fed);
            ASSERT_TRUE(d.feed(file.data() + fed, n));
            fed += n;
        }
    }
    EXPECT_TRUE(sawFormat);
    EXPECT_TRUE(sawNeedMore);
    EXPECT_EQ(d.format().rate, 44100);
    EXPECT_EQ(d.lengthInFrames(), 88200);
    EXPECT_EQ(frames, 88200);
}

// An ID3v2.3 tag whose header claims `claimed` body bytes, with `body` zero bytes (padding) after it.
std::vector<uint8_t> id3Tag(size_t claimed, size_t body) {
    // ID3v2 sizes use four bytes of 7 bits each, high bits first; (1 << 28) - 1 is the largest
    // size they can hold.
    std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0,
                                uint8_t((claimed >> 21) & 0x7f), uint8_t((claimed >> 14) & 0x7f),
                                uint8_t((claimed >> 7) & 0x7f), uint8_t(claimed & 0x7f)};
    // Ten header bytes, then `body` zeros. The body may be shorter than claimed, so the tag can
    // run past the end of the stream.
    tag.resize(10 + body, 0);
    return tag;
}

// What is held before sync: the tags kept, the sync search window and the piece being fed.
constexpr size_t kPiece = 64 * 1024;
// The bound does not grow with what a tag claims; only the decoder's two limits and the piece size
// set it.
constexpr size_t kHeldBound = media::kMaxHeldTagBytes + media::kMpegSyncSearchLimit + kPiece + 8192;

TEST(Mp3DecoderTest, FeedModeHoldsABoundedAmountOfTagsBeforeSync) {
    const auto song = tn_test::encodeSineMp3({.seconds = 1.0, .title = "Tagged"});
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> tags;
        bool songFollows;
    };
    const size_t big = 600 * 1024;
    const std::vector<Case> cases = {
        // A hostile server: the tag claims 256 MB and keeps sending it.
        {"tag claiming 256 MB", {id3Tag((size_t(1) << 28) - 1, 8u << 20)}, false},
        // Stacked tags: the first fits the limit, the ones that would pass it are dropped.
        {"stacked tags", {id3Tag(big, big), id3Tag(big, big), id3Tag(big, big)}, true},
        {"one tag over the limit", {id3Tag(3u << 20, 3u << 20)}, true},
        {"small tag", {id3Tag(100 * 1024, 100 * 1024)}, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> stream;
        for (const auto& tag : c.tags) stream.insert(stream.end(), tag.begin(), tag.end());
        const size_t songStart = stream.size();
        if (c.songFollows) stream.insert(stream.end(), song.begin(), song.end());

        Mp3Decoder d;
        ASSERT_TRUE(d.openFeed(int64_t(stream.size()))) << c.name;
        size_t mostHeld = 0, fed = 0;
        // Feeds 64 KiB pieces until sync is found or the stream runs out, keeping the most bytes
        // held after any piece.
        while (fed < stream.size() && !d.hasSync()) {
            const size_t n = std::min(kPiece, stream.size() - fed);
            ASSERT_TRUE(d.feed(stream.data() + fed, n)) << c.name << ": " << d.error();
            fed += n;
            mostHeld = std::max(mostHeld, d.heldInputBytes());
        }
        EXPECT_LE(mostHeld, kHeldBound) << c.name;
        // A tag with no song after it must end in Error once input ends.
        if (!c.songFollows) {
            d.endOfInput();
            size_t got = 0;
            std::vector<uint8_t> pcm(1024);
            EXPECT_EQ(d.decode(pcm.data(), pcm.size(), &got), Mp3Decoder::Status::Error) << c.name;
            continue;
        }
        ASSERT_TRUE(d.hasSync()) << c.name;
        // The rest of the song, then the whole of it decodes.
        if (fed < stream.size()) {
            ASSERT_TRUE(d.feed(stream.data() + fed, stream.size() - fed)) << c.name;
        }
        d.endOfInput();
        // The 1 s song gives 44100 frames, whatever tags came before it.
        EXPECT_EQ(decodeAll(d), 44100) << c.name;
        EXPECT_EQ(d.lengthInFrames(), 44100) << c.name;

        // A seek answers where to feed from in the stream as sent, dropped tags counted.
        int64_t reached = -1;
        // Asks for frame 22050, half of the song; reached receives the frame the seek actually
        // lands on.
        std::optional<int64_t> offset = d.prepareFeedSeek(22050, &reached);
        ASSERT_TRUE(offset.has_value()) << c.name;
        ASSERT_GT(*offset, int64_t(songStart)) << c.name;
        ASSERT_LT(*offset, int64_t(stream.size())) << c.name;
        // The offset must fall on 0xff, the first byte of an MPEG frame's sync.
        EXPECT_EQ(stream[size_t(*offset)], 0xff) << c.name;
    }
}

#if defined(__SANITIZE_ADDRESS__)
// Allocation hooks are only available under the address sanitizer. GCC marks it with
// __SANITIZE_ADDRESS__, and Clang reports it through __has_feature.
#define TN_TEST_HAS_ALLOCATION_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TN_TEST_HAS_ALLOCATION_HOOKS 1
#endif
#endif

#ifdef TN_TEST_HAS_ALLOCATION_HOOKS
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));

std::atomic<size_t> largestAllocation{0};
std::atomic<bool> watchingAllocations{false};

// Runs for every allocation in the process but records only while watching. On failure,
// compare_exchange_weak reloads seen, so a larger size recorded by another thread is never
// overwritten.
void noteAllocation(const volatile void*, size_t size) {
    if (!watchingAllocations.load(std::memory_order_relaxed)) return;
    size_t seen = largestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

// Releases are not measured.
void noteRelease(const volatile void*) {}
#endif

TEST(Mp3DecoderTest, FeedModeSkipsATagAfterSyncWithoutHoldingIt) {
#ifndef TN_TEST_HAS_ALLOCATION_HOOKS
    GTEST_SKIP() << "allocations are watched through the address sanitizer";
#else
    // The static makes the hooks install only once, however many times the test runs.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteRelease) != 0;
    ASSERT_TRUE(installed);
    // A song, then a tag that claims 256 MB and keeps coming until the stream ends.
    const auto song = tn_test::encodeSineMp3({.seconds = 1.0, .title = "Before the tag"});
    std::vector<uint8_t> stream = song;
    // Only 2 MiB of the claimed 256 MiB follow, so the input ends inside the tag.
    const auto tag = id3Tag((size_t(1) << 28) - 1, 2u << 20);
    stream.insert(stream.end(), tag.begin(), tag.end());

    Mp3Decoder d;
    ASSERT_TRUE(d.openFeed());
    // Watching starts after the decoder is opened. The 16 KiB buffer and the 4096-byte pieces are
    // both well under the 1 MiB limit.
    largestAllocation = 0;
    watchingAllocations = true;
    std::vector<uint8_t> pcm(16384);
    int64_t frames = 0;
    size_t fed = 0;
    for (;;) {
        size_t got = 0;
        const auto st = d.decode(pcm.data(), pcm.size(), &got);
        if (got) frames += int64_t(got / d.format().bytesPerFrame());
        if (st == Mp3Decoder::Status::Done || st == Mp3Decoder::Status::Error) break;
        if (st != Mp3Decoder::Status::NeedMore) continue;
        if (fed == stream.size()) {
            d.endOfInput();
            continue;
        }
        const size_t n = std::min<size_t>(4096, stream.size() - fed);
        ASSERT_TRUE(d.feed(stream.data() + fed, n)) << d.error();
        fed += n;
    }
    watchingAllocations = false;
    // All 44100 frames of the song still come out, and the tag after them yields none.
    EXPECT_EQ(frames, 44100);
    // Nothing near the size the tag claims, nor the part of it that arrived, was set aside.
    EXPECT_LT(largestAllocation.load(), size_t(1) << 20);
#endif
}

// A server may send a stream a few bytes at a time; the decoder gathers small pieces before the
// library sees them (its cost is measured by the media benchmark). What is gathered is decoded
// once and in order, reaches the library at the end of the input, and is dropped by a seek.
TEST(Mp3DecoderTest, FeedModeGathersPiecesOfAFewBytes) {
    const auto file = tn_test::encodeSineMp3({.seconds = 2.0, .title = "Dribbled"});
    Mp3Decoder d;
    ASSERT_TRUE(d.openFeed());
    std::vector<uint8_t> pcm(16384);
    int64_t frames = 0;
    size_t fed = 0;
    for (;;) {
        size_t got = 0;
        const auto st = d.decode(pcm.data(), pcm.size(), &got);
        if (got) frames += int64_t(got / d.format().bytesPerFrame());
        if (st == Mp3Decoder::Status::Done) break;
        ASSERT_NE(st, Mp3Decoder::Status::Error) << d.error();
        if (st != Mp3Decoder::Status::NeedMore) continue;
        if (fed == file.size()) {
            d.endOfInput();
            continue;
        }
        ASSERT_TRUE(d.feed(file.data() + fed, 1));
        fed += 1;
    }
    EXPECT_EQ(frames, 88200) << "every sample, once, in order";

    // A seek drops what was gathered: feeding resumes at the answered offset.
    int64_t reached = -1;
    Mp3Decoder again;
    ASSERT_TRUE(again.openFeed(int64_t(file.size())));
    size_t at = 0;
    // Feeds a byte at a time and decodes after each, until sync is found and at least 6000 bytes
    // are in. The seek then comes while bytes are still being gathered.
    while (!again.hasSync() || at < 6000) {
        ASSERT_TRUE(again.feed(file.data() + at, 1));
        ++at;
        size_t got = 0;
        // Drains the decoder until it asks for more, so each byte is fed only when asked for.
        while (again.decode(pcm.data(), pcm.size(), &got) != Mp3Decoder::Status::NeedMore) {
        }
    }
    // Frame 44100, the middle of the 88200-frame song.
    const auto offset = again.prepareFeedSeek(44100, &reached);
    ASSERT_TRUE(offset);
    ASSERT_LT(size_t(*offset), file.size());
    int64_t after = 0;
    // Feeding resumes at the answered offset, in 100-byte pieces.
    for (size_t i = size_t(*offset);;) {
        size_t got = 0;
        const auto st = again.decode(pcm.data(), pcm.size(), &got);
        if (got) after += int64_t(got / again.format().bytesPerFrame());
        if (st == Mp3Decoder::Status::Done) break;
        ASSERT_NE(st, Mp3Decoder::Status::Error) << again.error();
        if (st != Mp3Decoder::Status::NeedMore) continue;
        if (i == file.size()) {
            again.endOfInput();
            continue;
        }
        const size_t n = std::min<size_t>(100, file.size() - i);
        ASSERT_TRUE(again.feed(file.data() + i, n));
        i += n;
    }
    // reached plus what came after must total exactly 88200.
    EXPECT_EQ(reached + after, 88200) << "the rest of the song after the seek, nothing twice";
}

TEST(Mp3DecoderTest, FeedModeRefusesABodyWithoutSync) {
    // One byte more than the sync search limit, all 'x', so no sync can be found within it.
    std::vector<uint8_t> junk(media::kMpegSyncSearchLimit + 1, 'x');
    Mp3Decoder d;
    ASSERT_TRUE(d.openFeed());
    bool accepted = true;
    // Stops at the first piece that is refused.
    for (size_t i = 0; i < junk.size() && accepted; i += 4096)
        accepted = d.feed(junk.data() + i, std::min<size_t>(4096, junk.size() - i));
    EXPECT_FALSE(accepted);
    size_t got = 0;
    std::vector<uint8_t> pcm(1024);
    EXPECT_EQ(d.decode(pcm.data(), pcm.size(), &got), Mp3Decoder::Status::Error);
    EXPECT_FALSE(d.hasSync());
}

TEST(Mp3DecoderTest, FeedModeFindsSyncAfterJunkAndRefusesAShortJunkBody) {
    // 3000 junk bytes come before a real song; sync must be found past them, and the whole second
    // must decode.
    auto body = std::vector<uint8_t>(3000, 'j');
    const auto song = tn_test::encodeSineMp3({.seconds = 1.0});
    body.insert(body.end(), song.begin(), song.end());
    Mp3Decoder d;
    ASSERT_TRUE(d.openFeed());
    ASSERT_TRUE(d.feed(body.data(), body.size()));
    d.endOfInput();
    std::vector<uint8_t> pcm(16384);
    int64_t frames = 0;
    for (;;) {
        size_t got = 0;
        const auto st = d.decode(pcm.data(), pcm.size(), &got);
        if (got) frames += int64_t(got / d.format().bytesPerFrame());
        if (st == Mp3Decoder::Status::Done || st == Mp3Decoder::Status::Error) break;
    }
    EXPECT_EQ(frames, 44100);

    Mp3Decoder shortJunk;
    ASSERT_TRUE(shortJunk.openFeed());
    const std::string page = "<html>Forbidden</html>";
    // The short page is accepted, since it stays within the search limit, but decode fails once
    // input ends without sync.
    ASSERT_TRUE(shortJunk.feed(reinterpret_cast<const uint8_t*>(page.data()), page.size()));
    shortJunk.endOfInput();
    size_t got = 0;
    EXPECT_EQ(shortJunk.decode(pcm.data(), pcm.size(), &got), Mp3Decoder::Status::Error);
}

}  // namespace

#undef TN_TEST_HAS_ALLOCATION_HOOKS
