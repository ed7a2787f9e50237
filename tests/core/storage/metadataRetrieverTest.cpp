// The tag reader: defaults for what cannot be read, fields from ID3 version 2 or 1, the duration.
#include "core/storage/metadataRetriever.h"

#include "mockvk/Mp3Generator.h"
#include "platform/media/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

using tn_test::ToneOptions;

namespace {

// The four slots in the order the reader returns them: artist, title, album and the duration as
// text. A field that cannot be read keeps its slot from here.
const std::array<std::string, 4> kDefaults{"Unknown artist", "Unknown song", "Unknown album", "---"};

class metadataRetrieverTest : public testing::Test {
protected:
    // Encodes a sine tone with the given options as MP3 bytes, writes them under `name` in the
    // temporary folder and returns the file's path.
    std::string song(const std::string& name, const ToneOptions& tone) {
        return dir_.file(name, tn_test::encodeSineMp3(tone));
    }

    tn_test::TempDir dir_;
};

}  // namespace

// A missing path, an empty path, a file that opens with the ID3 marker but holds only filler
// bytes, and a playable tone with no tags all give the whole default set. Even the untagged tone
// keeps "---" in the duration slot.
TEST_F(metadataRetrieverTest, WhatCannotBeReadGivesTheDefaults) {
    EXPECT_EQ(metadataRetriever::getMetadataForFile(dir_.path() + "/missing.mp3"), kDefaults);
    EXPECT_EQ(metadataRetriever::getMetadataForFile(song("untagged.mp3", ToneOptions{})), kDefaults);
    std::string junk = "ID3\x03";
    junk.resize(4096, '\x55');
    EXPECT_EQ(metadataRetriever::getMetadataForFile(dir_.file("junk.mp3", {junk.begin(), junk.end()})), kDefaults);
    EXPECT_EQ(metadataRetriever::getMetadataForFile(""), kDefaults);
}

TEST_F(metadataRetrieverTest, TagFieldsWithTheirDefaultsAndTheDuration) {
    // Texts beyond Latin-1 travel as UTF-16 in the tag.
    mockvk::ToneSpec spec;
    spec.artist = "Кино";
    spec.title = "Группа крови";
    spec.album = "Звезда по имени Солнце";
    spec.seconds = 2.0;
    // The generator hands back the whole file as a string of bytes, which is then copied into the
    // folder.
    std::string file = mockvk::Mp3Generator::generate(spec);
    auto tags = metadataRetriever::getMetadataForFile(dir_.file("full.mp3", {file.begin(), file.end()}));
    EXPECT_EQ(tags[0], "Кино");
    EXPECT_EQ(tags[1], "Группа крови");
    EXPECT_EQ(tags[2], "Звезда по имени Солнце");
    // The duration comes back as text, so it is parsed with strtod and compared within 0.05 s. On
    // failure the raw text is printed.
    EXPECT_NEAR(std::strtod(tags[3].c_str(), nullptr), 2.0, 0.05) << tags[3];

    ToneOptions noTitle;
    noTitle.seconds = 1.0;
    noTitle.artist = "Artist";
    noTitle.album = "Album";
    tags = metadataRetriever::getMetadataForFile(song("notitle.mp3", noTitle));
    EXPECT_EQ(tags[0], "Artist");
    // Only the missing title falls back to its default; artist, album and the duration are still
    // read from the same file.
    EXPECT_EQ(tags[1], "Unknown song");
    EXPECT_EQ(tags[2], "Album");
    EXPECT_NEAR(std::strtod(tags[3].c_str(), nullptr), 1.0, 0.05) << tags[3];

    ToneOptions v1;
    v1.artist = "Artist";
    // The file carries an ID3 version 1 tag and no version 2 tag, so the artist can only come from
    // version 1. Title and album are unset there and fall back to their defaults.
    v1.id3v2 = false;
    v1.id3v1 = true;
    tags = metadataRetriever::getMetadataForFile(song("v1.mp3", v1));
    EXPECT_EQ(tags[0], "Artist");
    EXPECT_EQ(tags[1], "Unknown song");
    EXPECT_EQ(tags[2], "Unknown album");
}
