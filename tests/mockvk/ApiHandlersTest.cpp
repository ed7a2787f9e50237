/*
 * Tests the mock VK API's method handlers through plain HTTP calls. The fixture seeds 12 songs, 12
 * friends with 2 songs each and a catalogue of 60, and call() adds the demo token to each query.
 * Replies are read as XML through XPath (readXml), or as JSON for methods without ".xml", and
 * compared with the server's own state. Covered are token checks, listing, search with decoding
 * and paging, friends in pages of ten, albums, lyrics, permission masks, scripted errors, recorded
 * writes and a wall post with an uploaded photo.
 */
#include "mockvk/MockVkClient.h"
#include "mockvk/Text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace tn_test;

class ApiHandlersTest : public ::testing::Test {
protected:
    static mockvk::ServerOptions options() {
        mockvk::ServerOptions o;
        o.tls = false;
        o.songs = 12;
        o.friends = 12;
        o.friendSongs = 2;
        o.catalogue = 60;
        return o;
    }

    // The query, if any, goes before the token, joined by '&'; call("audio.get.xml", "uid=5")
    // sends "&uid=5&access_token=" plus the token.
    std::string call(const std::string& method, const std::string& query = {}) {
        return apiGet(server, method, "&" + query + (query.empty() ? "" : "&") + "access_token=" + token);
    }

    // Members are initialised in declaration order, so server exists before token and me read from
    // it.
    mockvk::Server server{options()};
    std::string token{server.demoToken()};
    std::string me{server.state().account().uid};
};

// Every case must be refused with error 5: no token, an unknown token, and the demo token after
// revokeTokens(). That token is fetched before revocation.
TEST_F(ApiHandlersTest, TokenIsCheckedOnEveryCall) {
    std::string revoked = server.demoToken();
    mockvk::Server& s = server;
    struct Case {
        std::string query;
        bool revoke;
    };
    for (const Case& c : {Case{"uid=" + me, false}, Case{"uid=" + me + "&access_token=nonsense", false},
                          Case{"uid=" + me + "&access_token=" + revoked, true}}) {
        // Revocation happens only in the third case, so the first two fail for lack of a valid
        // token.
        if (c.revoke) s.sessions().revokeTokens();
        XmlReading xml = readXml(apiGet(s, "audio.get.xml", c.query), "/error/error_code");
        EXPECT_EQ(xml.root, "error") << c.query;
        EXPECT_EQ(xml.texts, std::vector<std::string>{"5"}) << c.query;
    }
    // The JSON form of the method reports the same code as a number.
    auto json = nlohmann::json::parse(apiGet(s, "audio.get", "uid=1"));
    EXPECT_EQ(json["error"]["error_code"], 5);
    // The error echoes the request, never the token.
    EXPECT_EQ(apiGet(s, "audio.get.xml", "access_token=" + revoked).find(revoked), std::string::npos);
}

// The first song's artist gets characters that must be escaped, and the listing must match the
// server's songs in order.
TEST_F(ApiHandlersTest, AudioGetListsTheSeededSongs) {
    server.state().updateSong(server.state().songs(me)[0].aid, [](mockvk::Song& s) { s.artist = "Simon & <Friends>"; });
    std::string body = call("audio.get.xml", "uid=" + me);
    XmlReading aids = readXml(body, "/response/audio/aid");
    ASSERT_TRUE(aids.ok);
    std::vector<mockvk::Song> songs = server.state().songs(me);
    ASSERT_EQ(aids.texts.size(), songs.size());
    for (std::size_t i = 0; i < songs.size(); ++i) EXPECT_EQ(aids.texts[i], songs[i].aid);
    // Names arrive HTML-escaped inside the XML, as VK sends them.
    EXPECT_EQ(readXml(body, "/response/audio[1]/artist").texts[0], "Simon &amp; &lt;Friends&gt;");
    EXPECT_EQ(readXml(body, "/response/audio[1]/url").texts[0],
              server.baseUrl() + "/audio/" + me + "/" + songs[0].aid + ".mp3");
    for (const char* child : {"owner_id", "title", "duration"}) {
        EXPECT_EQ(readXml(body, std::string("/response/audio/") + child).texts.size(), songs.size()) << child;
    }
    // Some, but not every, song carries an album.
    EXPECT_FALSE(readXml(body, "/response/audio/album").texts.empty());
    EXPECT_LT(readXml(body, "/response/audio/album").texts.size(), songs.size());

    // aids narrows the listing to the one song asked for.
    std::string one = call("audio.get.xml", "uid=" + me + "&aids=" + songs[2].aid);
    EXPECT_EQ(readXml(one, "//audio/aid").texts, std::vector<std::string>{songs[2].aid});

    // With no songs the reply is still an empty response element, not an error.
    server.state().removeSongs(me);
    XmlReading empty = readXml(call("audio.get.xml", "uid=" + me), "//audio");
    EXPECT_EQ(empty.root, "response");
    EXPECT_TRUE(empty.texts.empty());
}

// %26 in q must decode to '&' before matching, and the recorded request shows the decoded value.
TEST_F(ApiHandlersTest, SearchDecodesTheQuery) {
    server.state().addSong(mockvk::Song{"", "777", "AC&DC", "Highway Tune"});
    std::string body = call("audio.search.xml", "q=AC%26DC&count=50&offset=0");
    EXPECT_EQ(readXml(body, "//audio/artist").texts, std::vector<std::string>{"AC&amp;DC"});
    EXPECT_EQ(server.requests().last("/method/audio.search.xml")->param("q"), "AC&DC");

    // "Северный" percent-encoded as UTF-8, matching case-insensitively.
    std::string cyrillic = call("audio.search.xml", "q=%D1%81%D0%B5%D0%B2%D0%B5%D1%80%D0%BD%D1%8B%D0%B9&count=50");
    XmlReading artists = readXml(cyrillic, "//audio/artist");
    ASSERT_FALSE(artists.texts.empty());
    for (const std::string& artist : artists.texts) EXPECT_EQ(artist, "Северный Ветер");
}

// q=%20 is one space, matching the whole search set; each page of at most 50 reports the same
// total, and the loop stops at the first empty page. An empty q is error 100.
TEST_F(ApiHandlersTest, SearchPagesThroughTheResults) {
    std::size_t total = server.state().search(" ").size();
    ASSERT_GT(total, 50u);
    std::size_t seen = 0;
    for (int offset = 0;; offset += 50) {
        std::string body = call("audio.search.xml", "q=%20&count=50&offset=" + std::to_string(offset));
        EXPECT_EQ(readXml(body, "/response/count").texts, std::vector<std::string>{std::to_string(total)});
        std::size_t got = readXml(body, "/response/audio").texts.size();
        if (got == 0) break;
        EXPECT_LE(got, 50u);
        seen += got;
    }
    EXPECT_EQ(seen, total);
    EXPECT_EQ(readXml(call("audio.search.xml", "q="), "//error_code").texts, std::vector<std::string>{"100"});
}

// Pages of ten over 12 friends give 10, 2, 0, the first request having an empty offset. Four
// friends are online, and photo_medium comes back when asked for in fields.
TEST_F(ApiHandlersTest, FriendsComeTenAtATime) {
    std::vector<std::size_t> sizes;
    std::vector<std::string> online;
    for (std::string offset : {"", "10", "20"}) {
        std::string body =
            call("friends.get.xml", "uid=" + me + "&order=hints&count=10&offset=" + offset + "&fields=photo_medium");
        sizes.push_back(readXml(body, "/response/user").texts.size());
        for (const std::string& o : readXml(body, "/response/user/online").texts) online.push_back(o);
        if (offset.empty()) {
            EXPECT_EQ(readXml(body, "/response/user/photo_medium").texts.size(), 10u);
        }
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{10, 2, 0}));
    EXPECT_EQ(std::count(online.begin(), online.end(), "1"), 4);

    // A friend has the two seeded songs and one album.
    mockvk::User friendUser = server.state().friends(me)[0];
    std::string songs = call("audio.get.xml", "uid=" + friendUser.uid);
    EXPECT_EQ(readXml(songs, "/response/audio").texts.size(), 2u);
    EXPECT_EQ(readXml(call("audio.getAlbums.xml", "owner_id=" + friendUser.uid), "/response/album/title").texts.size(), 1u);
}

// The third album's title is escaped in the XML. Empty, short and 3000-character lyrics come back
// unchanged, and an unknown id is error 100.
TEST_F(ApiHandlersTest, AlbumsAndLyrics) {
    std::string albums = call("audio.getAlbums.xml", "owner_id=" + me);
    EXPECT_EQ(readXml(albums, "/response/album/album_id").texts.size(), 3u);
    EXPECT_EQ(readXml(albums, "/response/album/title").texts[2], "Live &amp; Loud");

    for (const std::string& text : {std::string(), std::string("La la la.."), std::string(3000, 'x')}) {
        std::string id = server.state().setLyrics({}, text);
        std::string body = call("audio.getLyrics.xml", "lyrics_id=" + id);
        XmlReading reading = readXml(body, "/response/lyrics/text");
        ASSERT_EQ(reading.texts.size(), 1u);
        EXPECT_EQ(reading.texts[0], text);
    }
    EXPECT_EQ(readXml(call("audio.getLyrics.xml", "lyrics_id=42"), "//error_code").texts,
              std::vector<std::string>{"100"});
}

// Lowering the token's mask by 1024 changes the reported settings to 335886; status.set then fails
// with 7 and stores nothing.
TEST_F(ApiHandlersTest, PermissionsAndScriptedErrors) {
    EXPECT_EQ(readXml(call("getUserSettings.xml"), "//response/settings").texts, std::vector<std::string>{"336910"});

    server.sessions().setTokenMask(token, 336910 - 1024);  // without "status"
    EXPECT_EQ(readXml(call("getUserSettings.xml"), "//response/settings").texts, std::vector<std::string>{"335886"});
    EXPECT_EQ(readXml(call("status.set.xml", "text=hi"), "//error/error_code").texts, std::vector<std::string>{"7"});
    EXPECT_FALSE(server.state().status(me));

    // failMethod scripts a single failure of wall.addComment with code 7, so the same call
    // succeeds next time. An unknown method is error 3.
    server.state().failMethod("wall.addComment", 7, {}, 1);
    std::string denied = call("wall.addComment.xml", "owner_id=-1&post_id=4&text=hello");
    EXPECT_EQ(readXml(denied, "//error/error_code").texts, std::vector<std::string>{"7"});
    EXPECT_EQ(readXml(denied, "//error/error_msg").texts,
              std::vector<std::string>{"Permission to perform this action is denied"});
    std::string accepted = call("wall.addComment.xml", "owner_id=-1&post_id=4&text=hello");
    EXPECT_EQ(readXml(accepted, "//error").texts.size(), 0u);
    EXPECT_EQ(readXml(call("audio.nothing.xml"), "//error_code").texts, std::vector<std::string>{"3"});
}

// Status text is percent-encoded on the way in and stored decoded; an empty text leaves a status
// with empty text.
TEST_F(ApiHandlersTest, WritesAreRecordedDecoded) {
    mockvk::Song song = server.state().songs(me)[1];
    call("status.set.xml", "text=" + mockvk::text::percentEncode("Lo & Behold - Песня (через Tunorin на iPhone)") +
                               "&audio=" + me + "_" + song.aid);
    std::optional<mockvk::StatusUpdate> status = server.state().status(me);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text, "Lo & Behold - Песня (через Tunorin на iPhone)");
    EXPECT_EQ(status->audio, me + "_" + song.aid);
    call("status.set.xml", "text=");
    EXPECT_EQ(server.state().status(me)->text, "");

    // Comments are kept in call order with kind, owner and topic, and the encoded '&' and '='
    // survive inside the text.
    call("wall.addComment.xml", "owner_id=-123&post_id=27&text=" + mockvk::text::percentEncode("a&b=c"));
    call("board.addComment.xml", "gid=456&tid=9&text=wish");
    std::vector<mockvk::Comment> comments = server.state().comments();
    ASSERT_EQ(comments.size(), 2u);
    EXPECT_EQ(comments[0].kind, "wall");
    EXPECT_EQ(comments[0].ownerId, "-123");
    EXPECT_EQ(comments[0].topicId, "27");
    EXPECT_EQ(comments[0].text, "a&b=c");
    EXPECT_EQ(comments[1].kind, "board");

    // Adding a friend's song puts a copy first in the user's list and replies with its new aid; a
    // song that doesn't exist is an error.
    mockvk::Song theirs = server.state().songs(server.state().friends(me)[0].uid)[0];
    std::string added = call("audio.add.xml", "aid=" + theirs.aid + "&oid=" + theirs.ownerId);
    XmlReading newAid = readXml(added, "/response");
    ASSERT_EQ(newAid.texts.size(), 1u);
    EXPECT_EQ(server.state().songs(me).front().aid, newAid.texts[0]);
    EXPECT_EQ(server.state().songs(me).front().title, theirs.title);
    EXPECT_EQ(readXml(call("audio.add.xml", "aid=1&oid=2"), "/error/error_code").texts.size(), 1u);
}

// The upload URL must be on this server. The multipart body is posted to its path, and the stored
// upload must hold exactly the PNG bytes and the filename.
TEST_F(ApiHandlersTest, WallPostWithAPhoto) {
    auto server_ = nlohmann::json::parse(call("photos.getWallUploadServer", "owner_id=" + me));
    std::string uploadUrl = server_["response"]["upload_url"];
    ASSERT_EQ(uploadUrl.rfind(server.baseUrl() + "/upload/wall/", 0), 0u);

    // The application's multipart body: two blanks before "boundary", no closing "--".
    std::string boundary = "0xKhTmLbOuNdArY-1234";
    std::string png = "\x89PNG\r\n\x1a\n-pretend-picture-";
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"Tunorin.png\"\r\n" +
                       "Content-Type: image/png\r\n\r\n" + png + "\r\n--" + boundary + "\r\n";
    auto uploaded = plainClient(server)->Post(uploadUrl.substr(server.baseUrl().size()),
                                              httplib::Headers{{"Content-Transfer-Encoding", "8bit"}}, body,
                                              "multipart/form-data;  boundary=" + boundary);
    ASSERT_TRUE(uploaded);
    ASSERT_EQ(uploaded->status, 200);
    auto reply = nlohmann::json::parse(uploaded->body);
    ASSERT_EQ(server.state().uploads().size(), 1u);
    EXPECT_EQ(server.state().uploads()[0].data, png);
    EXPECT_EQ(server.state().uploads()[0].fileName, "Tunorin.png");

    // server, photo and hash from the upload reply go back to saveWallPhoto, whose last entry must
    // have an id starting "photo" plus the uid and '_'.
    auto saved = nlohmann::json::parse(call("photos.saveWallPhoto", "owner_id=" + me + "&server=" +
                                                                        std::to_string(reply["server"].get<int>()) +
                                                                        "&photo=" + reply["photo"].get<std::string>() +
                                                                        "&hash=" + reply["hash"].get<std::string>()));
    std::string photoId = saved["response"].back()["id"];
    EXPECT_EQ(photoId.rfind("photo" + me + "_", 0), 0u);

    mockvk::Song song = server.state().songs(me)[0];
    // Three comma-separated attachments, the photo, the song and a link, which the post keeps
    // apart and in order.
    std::string attachment = photoId + ",audio" + me + "_" + song.aid + ",http://store.example/app";
    auto posted = nlohmann::json::parse(
        call("wall.post", "owner_id=" + me + "&message=" + mockvk::text::percentEncode("Artist - Title") +
                              "&attachment=" + mockvk::text::percentEncode(attachment)));
    EXPECT_TRUE(posted["response"]["post_id"].is_number());
    std::vector<mockvk::WallPost> posts = server.state().wallPosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].message, "Artist - Title");
    EXPECT_EQ(posts[0].attachments.size(), 3u);
    EXPECT_EQ(posts[0].attachments[2], "http://store.example/app");

    // This call, lacking owner_id, is error 100.
    auto wrong = nlohmann::json::parse(call("photos.saveWallPhoto", "server=1&photo=x&hash=y"));
    EXPECT_EQ(wrong["error"]["error_code"], 100);
}

}  // namespace
