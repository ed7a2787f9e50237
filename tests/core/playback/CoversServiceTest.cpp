/*
 * Checks the cover lookup that answers a song's uid with a local artwork file URL. Stored artwork
 * is answered at once with no request. Otherwise a metadata search goes to the base set in
 * Configuration, and the top-ranked web image in the answer is downloaded into Documents/Artwork.
 * The fixture points that base at a mock server without TLS or seeded data. find() waits for the
 * closure, then keeps spinning so a second call would be counted.
 */
#include "core/playback/CoversService.h"

#include "PlaybackFixture.h"
#include "core/storage/StorageTesting.h"

#include "core/net/XMLDocument.h"
#include "core/net/XMLElement.h"
#include "localserver/RefusedPort.h"
#include "mockvk/Server.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSURL.h"

#include "MediaFixtures.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

class CoversServiceTest : public tn_test::PlaybackFixture {
protected:
    void SetUp() override {
        PlaybackFixture::SetUp();
        // Points searches and image fetches at the mock server so its request log can be checked.
        useMetadataService(vk.baseUrl());
        covers = CoversService::alloc()->initWithLocalStorage(storage.get());
    }

    void useMetadataService(const std::string& base) {
        // Copies the whole current settings and writes them back, so only the metadata base
        // changes.
        tn::Settings settings = tn::Configuration::current();
        settings.metadataBase = base;
        tn::Configuration::set(settings);
    }

    // Asks for the song's cover and waits for the answer; the closure must run exactly once.
    struct Answer {
        int calls = 0;
        std::string uid;
        rt::Ref<NSURL> url;
    };
    Answer find(Song* song) {
        // Shared with the closure so the record stays alive however late the closure runs.
        auto answer = std::make_shared<Answer>();
        covers->findImageForAudioFindBlock(song, [answer](NSString* uid, NSURL* url) {
            ++answer->calls;
            answer->uid = uid ? uid->utf8() : "<nil>";
            answer->url = url;
        });
        // First waits for a call, then spins 0.05 s more so a duplicate call would show up in the
        // count of 1.
        EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return answer->calls > 0; }));
        tn_test::runMainLoopUntil([] { return false; }, 0.05);
        EXPECT_EQ(answer->calls, 1);
        return *answer;
    }

    // Where saved artwork is expected: the documents folder, then Artwork, then the uid.
    std::string artworkPath(const std::string& uid) const { return documents() + "/Artwork/" + uid; }

    mockvk::Server vk{[] {
        mockvk::ServerOptions options;
        options.tls = false;
        options.seed = false;
        return options;
    }()};
    rt::Ref<CoversService> covers;
};

// With artwork already saved, the closure runs before findImageForAudioFindBlock returns, and the
// mock server sees zero requests.
TEST_F(CoversServiceTest, StoredCoverIsAnsweredBeforeReturning) {
    auto song = makeSong("201", "");
    const std::string png = "\x89PNG stored";
    storage->saveArtworkForSongWithUIDWithData("201", NSData::dataWithBytes(png).get());
    int calls = 0;
    rt::Ref<NSURL> answered;
    covers->findImageForAudioFindBlock(song.get(), [&](NSString* uid, NSURL* url) {
        ++calls;
        EXPECT_EQ(uid->utf8(), "201");
        answered = url;
    });
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->path()->utf8(), artworkPath("201"));
    EXPECT_EQ(vk.requests().total(), 0u);
}

// Two requests in all. The first is track.search with track, artist and the configured api key, in
// that order. The second is a fetch under /img/300x300/, whose PNG bytes end up in the artwork
// file.
TEST_F(CoversServiceTest, LargestImageIsDownloadedAndStored) {
    auto song = makeSong("202", "", false, "Kukushka", "Kino");
    const Answer answer = find(song.get());
    EXPECT_EQ(answer.uid, "202");
    ASSERT_TRUE(answer.url);
    EXPECT_EQ(answer.url->path()->utf8(), artworkPath("202"));
    EXPECT_TRUE(storage->hasSavedArtworkForSongWithUID("202"));

    auto search = vk.requests().last("/2.0/");
    ASSERT_TRUE(search);
    EXPECT_EQ(search->target.rfind("/2.0/?&method=track.search&track=Kukushka&artist=Kino&api_key=", 0), 0u)
        << search->target;
    EXPECT_EQ(search->param("api_key"), tn::Configuration::current().metadataApiKey);
    const auto images = vk.requests().all();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[1].path.rfind("/img/300x300/", 0), 0u) << images[1].path;
    EXPECT_EQ(tn_test::fileBytes(artworkPath("202")).rfind("\x89PNG", 0), 0u);
}

// Non-ASCII text is percent-encoded byte by byte, a space as %20 and the ampersand as %26, so
// "Кино & Co" arrives as one artist value.
TEST_F(CoversServiceTest, TitleAndArtistReachTheServicePercentEncoded) {
    auto song = makeSong("203", "", false, "Звезда по имени Солнце", "Кино & Co");
    find(song.get());
    auto search = vk.requests().last("/2.0/");
    ASSERT_TRUE(search);
    EXPECT_EQ(search->param("track"), "Звезда по имени Солнце");
    EXPECT_EQ(search->param("artist"), "Кино & Co");
    EXPECT_NE(search->target.find("&track=%D0%97%D0%B2%D0%B5%D0%B7%D0%B4%D0%B0%20%D0%BF"), std::string::npos)
        << search->target;
    EXPECT_NE(search->target.find("&artist=%D0%9A%D0%B8%D0%BD%D0%BE%20%26%20Co&"), std::string::npos) << search->target;
}

// small, small and mega all rank 0, so no image is fetched: the search is the only request and no
// file is written.
TEST_F(CoversServiceTest, OnlySmallImagesGiveNilOnce) {
    vk.state().setCoverSizes({"small", "small", "mega"});
    auto song = makeSong("204", "", false, "Track", "Artist");
    const Answer answer = find(song.get());
    EXPECT_FALSE(answer.url);
    EXPECT_EQ(vk.requests().count("/2.0/"), 1u);
    EXPECT_EQ(vk.requests().total(), 1u);
    EXPECT_FALSE(fs::exists(artworkPath("204")));
}

// A 404 page, a dropped connection and an empty PNG body each give a nil URL and no artwork.
// Faults are cleared per run, so only one applies at a time.
TEST_F(CoversServiceTest, FailedImageFetchWritesNothing) {
    auto song = makeSong("205", "", false, "Track", "Artist");
    const std::vector<mockvk::Fault> faults = {mockvk::Fault::status(404, "<html>gone</html>"), mockvk::Fault::drop(),
                                               mockvk::Fault::body("", "image/png")};
    for (const mockvk::Fault& fault : faults) {
        vk.faults().clear();
        vk.faults().add("/img/*", fault);
        const Answer answer = find(song.get());
        EXPECT_FALSE(answer.url);
        EXPECT_FALSE(fs::exists(artworkPath("205")));
        EXPECT_EQ(storage->artworksCount(), 0u);
    }
}

// A port that refuses connections makes the search fail, and the closure still runs exactly once
// with nil.
TEST_F(CoversServiceTest, FailedSearchGivesNilOnce) {
    localserver::RefusedPort refused;
    useMetadataService(refused.url());
    EXPECT_FALSE(find(makeSong("206", "").get()).url);
}

// Answers of one's own: the ranking among equal sizes and addresses that are not on the web.
TEST_F(CoversServiceTest, FirstOfTheLargestWebImagesIsChosen) {
    // A local server stands in for the metadata service, so each case can send its own XML and log
    // which picture names are fetched.
    tn_test::LocalHttpServer service;
    std::string answerXml;
    service.server().Get("/2.0/", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(answerXml, "text/xml");
    });
    std::vector<std::string> fetched;
    service.server().Get(R"(/pic/(\w+)\.png)", [&](const httplib::Request& req, httplib::Response& res) {
        fetched.push_back(req.matches[1]);
        res.set_content("\x89PNG " + std::string(req.matches[1]), "image/png");
    });
    service.start();
    useMetadataService("http://127.0.0.1:" + std::to_string(service.port()));
    // Builds an image element, with a size attribute only when one is given, whose text is a URL
    // on this server.
    auto image = [&](const std::string& size, const std::string& name) {
        return "<image" + (size.empty() ? "" : " size=\"" + size + "\"") + ">" + service.url("/pic/" + name + ".png") +
               "</image>";
    };
    struct Case {
        std::string images;
        std::string expected;  // empty: no image
    };
    // First case: large ranks 2 and mega 0, so the first large image, c, beats the later d.
    // Second: empty, Large and medium rank 0, 0 and 1, so m. Third: all rank 0, so no image.
    // Fourth and fifth: a non-web URL at top rank gives no image, and the medium web image is not
    // used instead.
    const std::vector<Case> cases = {
        {image("small", "a") + image("medium", "b") + image("large", "c") + image("large", "d") + image("mega", "e"), "c"},
        {image("", "a") + image("Large", "b") + image("medium", "m"), "m"},
        {image("small", "a") + image("", "b"), ""},
        {"<image size=\"extralarge\">file:///etc/passwd</image>" + image("medium", "m"), ""},
        {"<image size=\"extralarge\">ftp://127.0.0.1/pic.png</image>", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.images);
        // Distinct uids 300, 301 and so on keep one case's saved artwork from answering the next
        // case.
        const std::string uid = "30" + std::to_string(n++);
        answerXml = "<metadata status=\"ok\"><results><trackmatches><track>" + c.images + "</track></trackmatches></results></metadata>";
        fetched.clear();
        const Answer answer = find(makeSong(uid, "", false, "T", "A").get());
        if (c.expected.empty()) {
            EXPECT_FALSE(answer.url);
            EXPECT_TRUE(fetched.empty());
            EXPECT_FALSE(fs::exists(artworkPath(uid)));
        } else {
            ASSERT_TRUE(answer.url);
            EXPECT_EQ(fetched, std::vector<std::string>{c.expected});
            EXPECT_EQ(tn_test::fileBytes(artworkPath(uid)), "\x89PNG " + c.expected);
        }
    }
}

// Ranks run 0 to 3 for small, medium, large and extralarge. Any other value, a missing attribute,
// a different letter case and a null element all give 0.
TEST_F(CoversServiceTest, ImageSizeRanks) {
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"<image size=\"small\"/>", 0},  {"<image size=\"medium\"/>", 1}, {"<image size=\"large\"/>", 2},
        {"<image size=\"extralarge\"/>", 3}, {"<image/>", 0},             {"<image size=\"mega\"/>", 0},
        {"<image size=\"Large\"/>", 0},
    };
    for (const auto& [xml, rank] : cases) {
        auto document = XMLDocument::alloc()->initWithXMLStringOptionsError(xml, 0, nullptr);
        ASSERT_TRUE(document) << xml;
        EXPECT_EQ(covers->imageSizeFromXMLElement(document->rootElement().get()), rank) << xml;
    }
    EXPECT_EQ(covers->imageSizeFromXMLElement(nullptr), 0);
}

}  // namespace
