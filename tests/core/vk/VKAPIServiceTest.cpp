/*
 * Tests VKAPIService against the mock VK server that the VKTest fixture runs, and also the vk
 * helpers that build queries and URLs and read replies. The fixture signs in the demo account
 * first. It counts sign-ins by requests to /authorize, and it can poll in real time from a thread
 * that does not pump the main loop. The service tests check the token check before requests, the
 * album fetch with its saving, and the song refresh. Each test waits on the main loop for the
 * callback, then checks stored models, settings and the requests the server recorded.
 */
#include "core/vk/VKAPIService.h"
#include "core/vk/VKAPI.h"
#include "core/vk/VKTesting.h"
#include "core/model/Album.h"
#include "core/model/Song.h"
#include "core/storage/TunorinSettings.h"
#include "platform/foundation/NSArray.h"
#include "platform/runtime/Runtime.h"

#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using tn_test::runMainLoopUntil;

class VKAPIServiceTest : public tn_test::VKTest {
protected:
    // Each test starts from a signed-in demo account with a stored token.
    VKAPIServiceTest() { signInDemoAccount(); }
    // Every full sign-in goes through /authorize once, so this count tells how many sign-ins
    // happened.
    size_t signIns() { return server.requests().count("/authorize"); }
    // From a thread other than the main one: real time, bounded.
    static bool waitFor(const std::function<bool()>& done) {
        // The loop checks up to 5000 times, 1 ms apart, so it gives up after roughly five seconds.
        for (int i = 0; i < 5000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

// Two device addresses are tried against four outcomes of the settings check, giving 8 cases. Only
// the same address with an Ok reply passes without a new sign-in.
TEST_F(VKAPIServiceTest, TokenCheckMatrix) {
    enum class Settings { Ok, Other, Error, NoReply };
    struct Case {
        bool sameAddress;
        Settings settings;
    };
    const Case cases[] = {{true, Settings::Ok},     {true, Settings::Other},     {true, Settings::Error},
                          {true, Settings::NoReply}, {false, Settings::Ok},       {false, Settings::Other},
                          {false, Settings::Error}, {false, Settings::NoReply}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sameAddress ? "same address, " : "other address, ") +
                     std::to_string(static_cast<int>(c.settings)));
        // Each case starts again from a fresh sign-in with no faults and no method failures.
        signInDemoAccount();
        server.faults().clear();
        server.state().clearMethodFailures();
        TunorinSettings* settings = TunorinSettings::sharedInstance();
        // A stored address that differs from kDeviceAddress forces a new sign-in.
        if (!c.sameAddress) settings->setDeviceIP(std::string("10.1.1.1"));
        std::string token = *settings->accessToken();
        // The stored token is given a narrower mask, so it lacks the full mask that a fresh token
        // gets.
        if (c.settings == Settings::Other) server.sessions().setTokenMask(token, 8);
        if (c.settings == Settings::Error) server.state().failMethod("getUserSettings", 5, "User authorization failed", 1);
        if (c.settings == Settings::NoReply) server.faults().add("/method/getUserSettings.xml", mockvk::Fault::drop());

        size_t before = signIns();
        int runs = 0;
        VKAPIService::sharedInstance()->updateAccessTokenIfNeeded([&] { ++runs; });
        // For example, if the address is the same and the reply is Ok, the closure has already run
        // once before the call returns.
        bool passes = c.sameAddress && c.settings == Settings::Ok;
        if (passes) {
            EXPECT_EQ(runs, 1);  // at once, on the calling thread
            EXPECT_EQ(signIns(), before);
            continue;
        }
        // In every other case the closure waits for the new sign-in, which comes back through the
        // main loop.
        EXPECT_EQ(runs, 0);
        ASSERT_TRUE(runMainLoopUntil([&] { return runs > 0; }, 20.0));
        EXPECT_EQ(runs, 1);
        // That is exactly one new sign-in. The stored address is set back to kDeviceAddress, and
        // the new token has the full mask.
        EXPECT_EQ(signIns(), before + 1);
        EXPECT_EQ(settings->deviceIP(), kDeviceAddress);
        std::optional<std::string> fresh = settings->accessToken();
        ASSERT_TRUE(fresh);
        EXPECT_NE(*fresh, token);
        EXPECT_EQ(server.sessions().token(*fresh)->mask, mockvk::Sessions::kFullMask);
    }
}

// With no stored token, the check is still sent with an empty access_token, and the sign-in that
// follows stores a token the server knows.
TEST_F(VKAPIServiceTest, TokenCheckWithoutStoredTokenSignsInAgain) {
    TunorinSettings::sharedInstance()->saveAccessToken(std::nullopt);
    int runs = 0;
    VKAPIService::sharedInstance()->updateAccessTokenIfNeeded([&] { ++runs; });
    ASSERT_TRUE(runMainLoopUntil([&] { return runs > 0; }, 20.0));
    std::optional<mockvk::RecordedRequest> check = server.requests().last("/method/getUserSettings.xml");
    ASSERT_TRUE(check);
    EXPECT_EQ(check->param("access_token").value_or(""), "");
    EXPECT_TRUE(server.sessions().token(*TunorinSettings::sharedInstance()->accessToken()));
}

TEST_F(VKAPIServiceTest, TokenCheckGivesUpAfterThirtySecondsWithoutAnswer) {
    // Not a byte of an answer until the server stops. (A stalled body would send its headers
    // first, and the moment they reach the client, which no test can see, starts the thirty
    // seconds anew.)
    server.faults().add("/method/getUserSettings.xml", mockvk::Fault::delay(std::chrono::hours(1)));
    // The clock moves only when the thread below advances it.
    tn_test::ManualClock clock;
    std::atomic<bool> returned{false};
    std::atomic<bool> earlyReturn{false};
    // This thread waits in real time until the check has reached the server, because the test
    // thread is blocked inside the call.
    std::thread time([&] {
        if (!waitFor([&] { return server.requests().count("/method/getUserSettings.xml") == 1; })) return;
        // At 29 seconds the call must not have returned yet. Advancing 2 more, to 31 in all,
        // passes the limit.
        clock.advance(29.0);
        earlyReturn = returned.load();
        clock.advance(2.0);
    });
    int runs = 0;
    VKAPIService::sharedInstance()->updateAccessTokenIfNeeded([&] { ++runs; });
    returned = true;
    time.join();
    EXPECT_FALSE(earlyReturn.load());
    // Clearing the faults lets the sign-in that follows the timeout succeed. It happens exactly
    // once.
    server.faults().clear();
    ASSERT_TRUE(runMainLoopUntil([&] { return runs > 0; }, 20.0));
    EXPECT_EQ(server.requests().count("/authorize"), 1u);
}

TEST_F(VKAPIServiceTest, AlbumsAreMergedAndSaved) {
    std::vector<mockvk::Album> expected = server.state().albums(demoUid());
    ASSERT_FALSE(expected.empty());
    // One album exists only on the server, so the merge should add exactly one row.
    server.state().addAlbum(demoUid(), "Rock & Roll");
    rt::Ref<NSArray> received;
    VKAPIService::albumsForUserIdWithCallback(demoUid(), [&](NSArray* albums) { received = rt::Ref<NSArray>(albums); });
    ASSERT_TRUE(runMainLoopUntil([&] { return bool(received); }));
    ASSERT_EQ(received->count(), expected.size() + 1);
    // The new album comes last, with its title and owner as the server sent them.
    auto* last = static_cast<Album*>(received->lastObject());
    EXPECT_EQ(last->title()->utf8(), "Rock & Roll");
    EXPECT_EQ(last->ownerID()->utf8(), demoUid());
    rt::Ref<NSArray> stored = Album::findAllWithUserId(NSString::with(demoUid()).get());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->count(), expected.size() + 1);

    // Again: the same rows, none added.
    received = nullptr;
    // A second fetch of the same albums adds no rows.
    VKAPIService::albumsForUserIdWithCallback(demoUid(), [&](NSArray* albums) { received = rt::Ref<NSArray>(albums); });
    ASSERT_TRUE(runMainLoopUntil([&] { return bool(received); }));
    EXPECT_EQ(Album::findAll()->count(), expected.size() + 1);
}

// A VK error reply gives the callback an empty array and saves no albums.
TEST_F(VKAPIServiceTest, AlbumsOfAVKErrorAreEmpty) {
    server.state().failMethod("audio.getAlbums", 15, "Access denied");
    rt::Ref<NSArray> received;
    VKAPIService::albumsForUserIdWithCallback(demoUid(), [&](NSArray* albums) { received = rt::Ref<NSArray>(albums); });
    ASSERT_TRUE(runMainLoopUntil([&] { return bool(received); }));
    EXPECT_EQ(received->count(), 0u);
    EXPECT_FALSE(Album::findAll());
}

TEST_F(VKAPIServiceTest, SongRefreshTakesTheNewAddress) {
    mockvk::Song remote = server.state().songs(demoUid()).front();
    rt::Ref<Song> song = Song::createOne();
    song->setUid(NSString::with(remote.aid).get());
    song->setOwnerID(NSString::with(remote.ownerId).get());
    song->setTitle(NSString::with("old").get());
    // The server now has a new title and a new address for the song, and the refresh must take
    // both.
    server.state().updateSong(remote.aid, [](mockvk::Song& s) {
        s.title = "Fresh & new";
        s.url = "http://127.0.0.1:9/moved.mp3";
    });
    bool done = false;
    std::thread::id doneOn;
    VKAPIService::sharedInstance()->updateSongCompleteBlock(song.get(), [&] {
        done = true;
        doneOn = std::this_thread::get_id();
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
    // The completion runs on the main thread, which is the thread the test runs on.
    EXPECT_EQ(doneOn, std::this_thread::get_id());
    EXPECT_EQ(song->title()->utf8(), "Fresh & new");
    EXPECT_EQ(song->url()->utf8(), "http://127.0.0.1:9/moved.mp3");
    std::optional<mockvk::RecordedRequest> get = server.requests().last("/method/audio.get.xml");
    ASSERT_TRUE(get);
    // The audio.get request names the song by its id and its owner.
    EXPECT_EQ(get->param("aids"), remote.aid);
    EXPECT_EQ(get->param("uid"), remote.ownerId);
}

TEST_F(VKAPIServiceTest, SongWithoutOwnerStillCompletes) {
    rt::Ref<Song> song = Song::createOne();
    song->setUid(NSString::with("123").get());
    bool done = false;
    VKAPIService::sharedInstance()->updateSongCompleteBlock(song.get(), [&] { done = true; });
    ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
    std::optional<mockvk::RecordedRequest> get = server.requests().last("/method/audio.get.xml");
    ASSERT_TRUE(get);
    EXPECT_TRUE(get->query.empty());  // the pairs end at the missing owner
    // The completion still runs, and the song remains the only row.
    EXPECT_EQ(Song::findAll()->count(), 1u);
}

TEST(VKAPITest, QueriesEncodeEachValue) {
    // The query starts with "&", and each value has its &, =, + and spaces percent-encoded.
    EXPECT_EQ(vk::queryString({{"q", "AC&DC = +1"}, {"count", "50"}}), "&q=AC%26DC%20%3D%20%2B1&count=50");
    // Pairs stop at the first missing value. If the first value is missing, the query is empty.
    EXPECT_EQ(vk::queryString({{"uid", std::nullopt}, {"access_token", "t"}}), "");
    // For example, uid=1 is kept, the missing aids ends the query, and x=2 is dropped.
    EXPECT_EQ(vk::queryString({{"uid", "1"}, {"aids", std::nullopt}, {"x", "2"}}), "&uid=1");
    // Non-ASCII text is percent-encoded as well.
    EXPECT_EQ(vk::queryString({{"q", "Кино"}}), "&q=%D0%9A%D0%B8%D0%BD%D0%BE");
}

TEST(VKAPITest, MethodAddresses) {
    tn::ScopedConfiguration api([](tn::Settings& s) { s.vkApiBase = "https://api.example.test"; });
    // Method URLs go under /method/ and get ".xml" unless the third argument is true.
    EXPECT_EQ(vk::methodURL("audio.get", {{"uid", "1"}, {"aids", "2"}})->absoluteString()->utf8(),
              "https://api.example.test/method/audio.get.xml?&uid=1&aids=2");
    EXPECT_EQ(vk::methodURL("wall.post", {{"message", "a b"}}, true)->absoluteString()->utf8(),
              "https://api.example.test/method/wall.post?&message=a%20b");
}

TEST(VKAPITest, RepliesAndErrors) {
    auto parse = [](std::string_view body) { return vk::parseReply(NSData::dataWithBytes(body).get()); };
    // A response element means there is no error.
    EXPECT_FALSE(vk::replyError(parse("<response><audio/></response>").get()));
    // An error element becomes an NSError in VKAPIErrorDomain, carrying the reply's code and
    // message.
    rt::Ref<NSError> error = vk::replyError(
        parse("<error><error_code>7</error_code><error_msg>Permission to perform this action is denied</error_msg></error>").get());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain()->utf8(), "VKAPIErrorDomain");
    EXPECT_EQ(error->code(), 7);
    EXPECT_EQ(error->localizedDescription()->utf8(), "Permission to perform this action is denied");
    // Anything that is not a VK reply, such as an HTML page, or no data at all, gives
    // kErrorNotAReply.
    rt::Ref<NSError> other = vk::replyError(parse("<html><body>Bad gateway</body></html>").get());
    ASSERT_TRUE(other);
    EXPECT_EQ(other->code(), vk::kErrorNotAReply);
    EXPECT_FALSE(vk::parseReply(nullptr));
    EXPECT_EQ(vk::replyError(nullptr)->code(), vk::kErrorNotAReply);
}

}  // namespace
