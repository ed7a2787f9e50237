#include "platform/media/Mp3Decoder.h"
#include "platform/media/MpegSync.h"

#include "MediaFixtures.h"

#include <gtest/gtest.h>

namespace {

using media::Mp3Decoder;

// Decodes to the end and answers the frames produced.
int64_t decodeAll(Mp3Decoder& d) {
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
    EXPECT_EQ(d.seekToTime(1.5), 66150);
    EXPECT_EQ(d.tellFrame(), 66150);
    EXPECT_EQ(decodeAll(d), 132300 - 66150);
    // Past the end is the end.
    EXPECT_EQ(d.seekToTime(10.0), 132300);
}

TEST(Mp3DecoderTest, FloatOutput) {
    tn_test::TempDir dir;
    const std::string path = dir.file("song.mp3", tn_test::encodeSineMp3({.seconds = 1.0}));
    Mp3Decoder d(media::SampleFormat::Float32);
    ASSERT_TRUE(d.openFile(path));
    EXPECT_EQ(d.format().bytesPerFrame(), 8u);
    std::vector<uint8_t> pcm(8192);
    size_t got = 0;
    while (d.decode(pcm.data(), pcm.size(), &got) == Mp3Decoder::Status::NewFormat) {}
    ASSERT_GT(got, 0u);
    float peak = 0;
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
        EXPECT_EQ(d.lengthInFrames(), 88200) << c.name;
    }
}

TEST(Mp3DecoderTest, RefusesWhatIsNotMp3) {
    tn_test::TempDir dir;
    std::string text(100000, 'a');
    const std::vector<std::string> paths = {
        dir.file("text.mp3", std::vector<uint8_t>(text.begin(), text.end())),
        dir.file("empty.mp3", {}),
        (dir.path() / "missing.mp3").string(),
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
            if (fed == file.size()) {
                d.endOfInput();
                continue;
            }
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

TEST(Mp3DecoderTest, FeedModeRefusesABodyWithoutSync) {
    std::vector<uint8_t> junk(media::kMpegSyncSearchLimit + 1, 'x');
    Mp3Decoder d;
    ASSERT_TRUE(d.openFeed());
    bool accepted = true;
    for (size_t i = 0; i < junk.size() && accepted; i += 4096)
        accepted = d.feed(junk.data() + i, std::min<size_t>(4096, junk.size() - i));
    EXPECT_FALSE(accepted);
    size_t got = 0;
    std::vector<uint8_t> pcm(1024);
    EXPECT_EQ(d.decode(pcm.data(), pcm.size(), &got), Mp3Decoder::Status::Error);
    EXPECT_FALSE(d.hasSync());
}

TEST(Mp3DecoderTest, FeedModeFindsSyncAfterJunkAndRefusesAShortJunkBody) {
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
    ASSERT_TRUE(shortJunk.feed(reinterpret_cast<const uint8_t*>(page.data()), page.size()));
    shortJunk.endOfInput();
    size_t got = 0;
    EXPECT_EQ(shortJunk.decode(pcm.data(), pcm.size(), &got), Mp3Decoder::Status::Error);
}

}  // namespace
