/*
 * Checks the mock server's media endpoints: song MP3s, a large patterned body, PNG pictures, cover
 * search, the topic file and the movie. Each test fetches with plainClient and inspects the bytes
 * directly, decoding file headers by hand and the PNG image data with zlib. Several tests change
 * server.state() partway through and check that the next answer follows the change. One test
 * counts encodings to show a song file is reused until the song changes. The fixture serves four
 * songs and uses the account's first.
 */
#include "mockvk/MediaHandlers.h"
#include "mockvk/MockVkClient.h"
#include "mockvk/Text.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

using namespace tn_test;

class MediaHandlersTest : public ::testing::Test {
protected:
    static mockvk::ServerOptions options() {
        mockvk::ServerOptions o;
        o.tls = false;
        o.songs = 4;
        o.friends = 0;
        o.catalogue = 0;
        return o;
    }

    // Song URLs combine owner and aid, so the same aid under another owner is a different path.
    std::string songPath(const mockvk::Song& song) { return "/audio/" + song.ownerId + "/" + song.aid + ".mp3"; }

    mockvk::Server server{options()};
    mockvk::Song song{server.state().songs(server.state().account().uid)[0]};
};

TEST_F(MediaHandlersTest, SongIsAnMp3FileWithTagThenFrames) {
    auto reply = plainClient(server)->Get(songPath(song));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200);
    EXPECT_EQ(reply->get_header_value("Content-Type"), "audio/mpeg");
    EXPECT_EQ(reply->get_header_value("Content-Length"), std::to_string(reply->body.size()));
    const std::string& file = reply->body;
    ASSERT_EQ(file.substr(0, 3), "ID3");
    std::size_t tagSize = 0;
    // The ID3v2 tag size in bytes 6 to 9 is synchsafe, seven bits per byte. Bytes 0,0,2,1 give
    // 2·128+1 = 257, so the first audio frame starts at 10+257 = 267.
    for (int i = 6; i < 10; ++i) tagSize = (tagSize << 7) | (static_cast<unsigned char>(file[i]) & 0x7F);
    ASSERT_LT(10 + tagSize + 1, file.size());
    // An MPEG audio frame starts with eleven set bits: 0xFF, then the top three bits of the next
    // byte.
    EXPECT_EQ(static_cast<unsigned char>(file[10 + tagSize]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(file[11 + tagSize]) & 0xE0, 0xE0);
    EXPECT_NE(file.find(song.artist), std::string::npos);

    // The same file again, until the song changes.
    EXPECT_EQ(plainClient(server)->Get(songPath(song))->body, file);
    // Two requests but one encoding: the second answer was the stored file.
    EXPECT_EQ(server.songsEncoded(), 1u);
    server.state().updateSong(song.aid, [](mockvk::Song& s) {
        s.title = "Renamed";
        s.kbps = 320;
    });
    std::string renamed = plainClient(server)->Get(songPath(song))->body;
    EXPECT_NE(renamed.find("Renamed"), std::string::npos);
    // More than twice the size shows the file was built again at the new bit rate instead of
    // coming from the store.
    EXPECT_GT(renamed.size(), file.size() * 2);

    server.state().removeSong(song.aid);
    EXPECT_EQ(plainClient(server)->Get(songPath(song))->status, 404);
    EXPECT_EQ(plainClient(server)->Get("/audio/1/" + song.aid + ".mp3")->status, 404);
}

TEST_F(MediaHandlersTest, RangeRequestsAnswerTheRightBytes) {
    std::string whole = plainClient(server)->Get(songPath(song))->body;
    std::string total = std::to_string(whole.size());
    struct Case {
        std::string range;
        std::size_t from;
        std::size_t length;
    };
    // Three Range forms: closed, open-ended from 1000, and a suffix of the last 10 bytes. For a
    // 5000-byte file the suffix case expects bytes 4990-4999/5000.
    for (const Case& c : {Case{"bytes=100-199", 100, 100}, Case{"bytes=1000-", 1000, whole.size() - 1000},
                          Case{"bytes=-10", whole.size() - 10, 10}}) {
        auto part = plainClient(server)->Get(songPath(song), httplib::Headers{{"Range", c.range}});
        ASSERT_TRUE(part);
        EXPECT_EQ(part->status, 206) << c.range;
        EXPECT_EQ(part->get_header_value("Content-Range"),
                  "bytes " + std::to_string(c.from) + "-" + std::to_string(c.from + c.length - 1) + "/" + total);
        EXPECT_EQ(part->body, whole.substr(c.from, c.length)) << c.range;
    }
    auto beyond = plainClient(server)->Get(songPath(song), httplib::Headers{{"Range", "bytes=" + total + "-"}});
    EXPECT_EQ(beyond->status, 416);
    EXPECT_EQ(beyond->get_header_value("Content-Range"), "bytes */" + total);
}

TEST_F(MediaHandlersTest, BigBodyStreamsThePattern) {
    auto reply = plainClient(server)->Get("/big/1000000");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->body.size(), 1000000u);
    bool pattern = true;
    // A single flag is kept instead of asserting each byte, so a mismatch reports one failure
    // rather than a million.
    for (std::size_t i = 0; i < reply->body.size(); ++i) {
        // bigByte is the server's own generator, so each expected byte comes from the same
        // function that produced it.
        pattern = pattern && static_cast<std::uint8_t>(reply->body[i]) == mockvk::MediaHandlers::bigByte(i);
    }
    EXPECT_TRUE(pattern);
    // A start of 999000 leaves the final 1000 bytes.
    auto part = plainClient(server)->Get("/big/1000000", httplib::Headers{{"Range", "bytes=999000-"}});
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, reply->body.substr(999000));
}

TEST_F(MediaHandlersTest, PicturesAreRealPngs) {
    auto reply = plainClient(server)->Get("/img/40x30/336699.png");
    ASSERT_TRUE(reply);
    const std::string& png = reply->body;
    ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // IHDR's width and height are 4-byte big-endian values at offsets 16 and 20, so their low
    // bytes at 19 and 23 hold 40 and 30.
    EXPECT_EQ(static_cast<unsigned char>(png[19]), 40);
    EXPECT_EQ(static_cast<unsigned char>(png[23]), 30);
    // The top right pixel keeps the asked colour (the lighter band runs along the diagonal).
    std::size_t idat = png.find("IDAT");
    // The chunk length is the four bytes before IDAT, but only the low two are read. That is
    // enough for a 30-row picture whose raw data is 3630 bytes.
    std::size_t length = (static_cast<unsigned char>(png[idat - 2]) << 8) | static_cast<unsigned char>(png[idat - 1]);
    // Raw scanlines: 30 rows, each a filter byte plus 40 RGB pixels, so 30·121 = 3630 bytes.
    std::string raw(30 * (40 * 3 + 1), '\0');
    uLongf rawLength = raw.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawLength,
                         reinterpret_cast<const Bytef*>(png.data() + idat + 4), length),
              Z_OK);
    // Row 0 starts with its filter byte, so pixel 39 sits at 1+39·3 = 118; its RGB must equal the
    // 33 66 99 asked for in the URL.
    EXPECT_EQ(raw.substr(1 + 39 * 3, 3), "\x33\x66\x99");
    EXPECT_EQ(plainClient(server)->Get("/img/5000x10/336699.png")->status, 404);
}

TEST_F(MediaHandlersTest, CoverSearchOffersImagesBySize) {
    // The track is UTF-8 percent-encoded and the artist contains an encoded ampersand, so the test
    // checks that the server decodes both.
    std::string query = "/2.0/?&method=track.search&track=" + mockvk::text::percentEncode("Снег и ветер") +
                        "&artist=Lo%20%26%20Behold&api_key=7c15274a1022fb6be07fc55b932bc86d";
    std::string body = plainClient(server)->Get(query)->body;
    XmlReading sizes = readXml(body, "//image/@size");
    EXPECT_EQ(sizes.texts, (std::vector<std::string>{"small", "medium", "large", "extralarge"}));
    XmlReading images = readXml(body, "//image");
    ASSERT_EQ(images.texts.size(), 4u);
    std::string largest = images.texts[3];
    // The largest image must point at a 300x300 picture on this same server.
    ASSERT_EQ(largest.rfind(server.baseUrl() + "/img/300x300/", 0), 0u);
    EXPECT_EQ(plainClient(server)->Get(largest.substr(server.baseUrl().size()))->status, 200);
    std::optional<mockvk::RecordedRequest> asked = server.requests().last("/2.0/");
    EXPECT_EQ(asked->param("track"), "Снег и ветер");
    EXPECT_EQ(asked->param("artist"), "Lo & Behold");

    // Sizes come from the state: duplicates are kept, and an empty list gives no image elements at
    // all.
    server.state().setCoverSizes({"small", "small"});
    EXPECT_EQ(readXml(plainClient(server)->Get(query)->body, "//image/@size").texts.size(), 2u);
    server.state().setCoverSizes({});
    EXPECT_TRUE(readXml(plainClient(server)->Get(query)->body, "//image").texts.empty());
    // A wrong api_key gives a status of failed on the root element.
    XmlReading refused = readXml(plainClient(server)->Get("/2.0/?method=track.search&track=x&api_key=nope")->body,
                                 "/metadata/@status");
    EXPECT_EQ(refused.texts, std::vector<std::string>{"failed"});
}

TEST_F(MediaHandlersTest, TopicFileAnswersWhatWasSet) {
    auto first = plainClient(server)->Get("/tunorin-reporttopicid.txt");
    EXPECT_EQ(first->body, "4\n");
    // The second argument is the HTTP status, so the file can also be served as an error page,
    // body included.
    server.state().setTopicFile("27\n", 200);
    EXPECT_EQ(plainClient(server)->Get("/tunorin-reporttopicid.txt")->body, "27\n");
    server.state().setTopicFile("<html>gone</html>", 404);
    auto gone = plainClient(server)->Get("/tunorin-reporttopicid.txt");
    EXPECT_EQ(gone->status, 404);
    EXPECT_EQ(gone->body, "<html>gone</html>");
}

TEST_F(MediaHandlersTest, TheMovieIsAnMp4WithRanges) {
    auto whole = plainClient(server)->Get("/tunorin.mp4");
    ASSERT_EQ(whole->status, 200);
    EXPECT_EQ(whole->get_header_value("Content-Type"), "video/mp4");
    ASSERT_GT(whole->body.size(), 1000u);
    EXPECT_EQ(whole->body.substr(4, 4), "ftyp") << "an ISO media file";
    EXPECT_NE(whole->body.find("avc1"), std::string::npos) << "with H.264 video";
    auto part = plainClient(server)->Get("/tunorin.mp4", httplib::Headers{{"Range", "bytes=0-99"}});
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, whole->body.substr(0, 100));

    // With an empty movie the route answers 404.
    server.state().setMovie("");
    EXPECT_EQ(plainClient(server)->Get("/tunorin.mp4")->status, 404);
}

}  // namespace
