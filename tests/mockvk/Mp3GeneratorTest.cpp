/*
 * Checks generated audio by walking its MPEG frame headers. The tone generator must give a
 * constant-bit-rate MPEG-1 Layer III stream at 44.1 kHz whose frames fill the file exactly after
 * the ID3 tag. The tag writer must store ASCII names as ISO-8859-1 and other names as UTF-16 with
 * a byte order mark. The prepared fixture files must pass the same walk.
 */
#include "mockvk/Id3Writer.h"
#include "mockvk/Mp3Generator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using mockvk::Mp3Generator;
using mockvk::ToneSpec;

// What walk found; a walk that stops at a header it cannot read leaves clean false.
struct FrameWalk {
    std::size_t audioStart{0};
    int frames{0};
    int bitrate{0};  // kbps of the first frame; -1 when frames disagree
    bool clean{false};  // the frames tile the rest of the file exactly
};

// Walks MPEG-1 Layer III frames after the ID3 tag.
FrameWalk walk(const std::string& file) {
    static const int kBitrates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    FrameWalk result;
    if (file.compare(0, 3, "ID3") != 0) return result;
    std::size_t tagSize = 0;
    // The tag size is syncsafe, seven bits from each of bytes 6 to 9: bytes 00 00 02 01 give (2 <<
    // 7) | 1 = 257, so audio starts at 10 + 257 = 267.
    for (int i = 6; i < 10; ++i) tagSize = (tagSize << 7) | (static_cast<unsigned char>(file[i]) & 0x7F);
    std::size_t at = 10 + tagSize;
    result.audioStart = at;
    while (at + 4 <= file.size()) {
        auto b = [&](std::size_t k) { return static_cast<unsigned char>(file[at + k]); };
        if (b(0) != 0xFF || (b(1) & 0xFE) != 0xFA) return result;  // sync, MPEG-1, Layer III
        int kbps = kBitrates[b(2) >> 4];
        if ((b(2) >> 2 & 3) != 0 || kbps == 0) return result;  // 44.1 kHz
        if (result.frames == 0) result.bitrate = kbps;
        // Once the bitrate is -1, every later frame differs from it too, so a mixed stream stays
        // -1.
        if (kbps != result.bitrate) result.bitrate = -1;
        // Frame length is 144 * bitrate / sample rate, plus the padding bit: at 128 kbps, 144 *
        // 128000 / 44100 truncates to 417, so frames are 417 or 418 bytes.
        at += 144 * kbps * 1000 / 44100 + ((b(2) >> 1) & 1);
        ++result.frames;
    }
    // Reached only when fewer than four bytes remain, so a leftover tail or an overrun past the
    // end leaves clean false.
    result.clean = at == file.size();
    return result;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(Mp3GeneratorTest, ToneIsConstantBitRateMpegOfTheRightLength) {
    for (int kbps : {128, 320}) {
        ToneSpec spec;
        spec.title = "Tone";
        spec.artist = "mockvk";
        spec.seconds = 2.0;
        spec.kbps = kbps;
        std::string file = Mp3Generator::generate(spec);
        FrameWalk w = walk(file);
        EXPECT_TRUE(w.clean) << kbps;
        EXPECT_EQ(w.bitrate, kbps);
        // Each Layer III frame holds 1152 samples, so two seconds at 44.1 kHz need about 76.6
        // frames; the 0.1 s tolerance allows roughly four frames either way.
        double seconds = w.frames * 1152.0 / 44100.0;
        EXPECT_NEAR(seconds, 2.0, 0.1) << kbps;
    }
}

TEST(Mp3GeneratorTest, TagCarriesTheNames) {
    std::string tag = mockvk::Id3Writer::tag("Snow", "Пятый Этаж", "Album", 3000);
    EXPECT_EQ(tag.substr(0, 5), std::string("ID3\3\0", 5));
    // A version 2.3 frame header is ten bytes (id, size, flags), so offset 10 is the text encoding
    // byte.
    std::size_t title = tag.find("TIT2");
    ASSERT_NE(title, std::string::npos);
    EXPECT_EQ(tag.substr(title + 10, 5), std::string("\0Snow", 5));  // ISO-8859-1 for ASCII
    std::size_t artist = tag.find("TPE1");
    ASSERT_NE(artist, std::string::npos);
    // UTF-16 with a little-endian byte order mark: "П" is U+041F.
    EXPECT_EQ(tag.substr(artist + 10, 5), std::string("\1\xFF\xFE\x1F\x04", 5));
    // Byte 7 is the lowest of the four size bytes. The size is the encoding byte, the two-byte
    // mark and ten UTF-16 units: 1 + 2 + 20 = 23.
    EXPECT_EQ(static_cast<unsigned char>(tag[artist + 7]), 1 + 2 + 2 * 10);  // frame size
    EXPECT_NE(tag.find("TLEN"), std::string::npos);
}

TEST(Mp3GeneratorTest, FixtureFilesAreMade) {
    for (const char* name : {"tone-440hz-3s-128k.mp3", "tone-440hz-3s-320k.mp3", "tone-220hz-10s-128k.mp3"}) {
        // A fixture that cannot be read yields an empty string, which walk rejects, so a missing
        // file fails here.
        std::string file = readFile(std::string(MOCKVK_FIXTURE_DIR) + "/" + name);
        FrameWalk w = walk(file);
        EXPECT_TRUE(w.clean) << name;
        // Three seconds at 44.1 kHz are about 115 frames, so more than 100 rules out a cut-short
        // file.
        EXPECT_GT(w.frames, 100) << name;
    }
    // Bytes 1 to 3 of a PNG signature spell PNG.
    EXPECT_EQ(readFile(std::string(MOCKVK_FIXTURE_DIR) + "/cover-300.png").substr(1, 3), "PNG");
}

}  // namespace
