/*
 * Exercises the mock server's fault injection. Each test queues faults for a path through
 * server.faults(), requests that path, and checks what arrived on the wire. Requests go either
 * through the httplib client from plainClient or through the socket-level rawGet. A fault added
 * with a count is used up after that many requests, so a test can check the plain answer right
 * after. Stall faults hold a reply partway through the body until releaseStalls, an end time, or
 * the server's stop. The release tests show that a release frees only stalls that have already
 * been taken.
 */
#include "mockvk/MockVkClient.h"
#include "localserver/Faults.h"
#include "localserver/RefusedPort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace tn_test;
using mockvk::Fault;
using std::chrono::milliseconds;

class FaultsTest : public ::testing::Test {
protected:
    // Plain HTTP lets rawGet's bare socket and plainClient reach the server; the two songs give
    // the drop test a song file to fetch.
    static mockvk::ServerOptions options() {
        mockvk::ServerOptions o;
        o.tls = false;
        o.songs = 2;
        o.friends = 0;
        o.catalogue = 0;
        return o;
    }

    std::string settingsTarget() { return "/method/getUserSettings.xml?access_token=" + token; }
    std::string normalBody() { return plainClient(server)->Get(settingsTarget())->body; }

    mockvk::Server server{options()};
    // Built after server because members are initialised in declaration order, and settingsTarget
    // needs the token.
    std::string token{server.demoToken()};
    const std::string path{"/method/getUserSettings.xml"};
};

TEST_F(FaultsTest, DelayAnswersLate) {
    server.faults().add(path, Fault::delay(milliseconds(150)));
    auto start = std::chrono::steady_clock::now();
    auto reply = plainClient(server)->Get(settingsTarget());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    // The time covers the whole round trip, so it only bounds the delay from below.
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(150));
}

TEST_F(FaultsTest, AnswersReplacedBeforeTheHandler) {
    struct Case {
        Fault fault;
        int status;
        std::string bodyHas;
        std::string header;
    };
    // Each case adds its fault for a single request, so the next case finds no leftover fault on
    // the path.
    for (const Case& c : {Case{Fault::status(503), 503, "503", ""},
                          Case{Fault::status(500, "<error>boom</error>"), 500, "boom", ""},
                          Case{Fault::redirect("/elsewhere", 301), 301, "", "/elsewhere"},
                          Case{Fault::body("not xml at all"), 200, "not xml at all", ""}}) {
        server.faults().add(path, c.fault, 1);
        auto reply = plainClient(server)->Get(settingsTarget());
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        // An empty bodyHas (the redirect case) always passes, since finding an empty string
        // returns 0.
        EXPECT_NE(reply->body.find(c.bodyHas), std::string::npos) << reply->body;
        if (!c.header.empty()) {
            EXPECT_EQ(reply->get_header_value("Location"), c.header);
        }
    }
    EXPECT_EQ(plainClient(server)->Get(settingsTarget())->status, 200);  // each applied once
}

TEST_F(FaultsTest, MalformedXmlDoesNotParse) {
    // The unfaulted body is checked first, so a failure below can only come from the malformed
    // fault.
    ASSERT_TRUE(readXml(normalBody(), "/response").ok);
    server.faults().add(path, Fault::malformed());
    EXPECT_FALSE(readXml(normalBody(), "/response").ok);
}

TEST_F(FaultsTest, DropClosesWithoutAnAnswerOnce) {
    // A wildcard path: the drop hits any song file, and only the first request for one.
    server.faults().add("/audio/*", Fault::drop(), 1);
    mockvk::Song song = server.state().songs(server.state().account().uid)[0];
    std::string target = "/audio/" + song.ownerId + "/" + song.aid + ".mp3";
    RawReply dropped = rawGet(server.port(), target);
    EXPECT_TRUE(dropped.closed);
    // No bytes arrived at all, so rawGet found no header block.
    EXPECT_TRUE(dropped.headers.empty());
    RawReply served = rawGet(server.port(), target);
    EXPECT_NE(served.headers.find("200 OK"), std::string::npos);
}

TEST_F(FaultsTest, TruncatedBodyEndsShortOfItsLength) {
    std::string full = normalBody();
    server.faults().add(path, Fault::truncate(20));
    RawReply reply = rawGet(server.port(), settingsTarget());
    EXPECT_TRUE(reply.closed);
    // Content-Length still announces the full body, but only 20 bytes follow before the close.
    EXPECT_EQ(reply.header("Content-Length"), std::to_string(full.size()));
    EXPECT_EQ(reply.body, full.substr(0, 20));
    // The truncate fault was added with no count, so it still applies, and httplib fails on the
    // short body.
    EXPECT_FALSE(plainClient(server)->Get(settingsTarget()));
}

TEST_F(FaultsTest, StallKeepsTheRestBack) {
    std::string full = normalBody();
    server.faults().add(path, Fault::stall(30));
    // After 300 ms of silence rawGet gives up with the connection still open, because the server
    // holds back everything after byte 30.
    RawReply reply = rawGet(server.port(), settingsTarget(), milliseconds(300));
    EXPECT_FALSE(reply.closed);
    EXPECT_EQ(reply.body, full.substr(0, 30));

    auto client = plainClient(server);
    // 300000 microseconds, so the client's read gives up instead of waiting out the stall.
    client->set_read_timeout(0, 300000);
    auto timedOut = client->Get(settingsTarget());
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(timedOut.error(), httplib::Error::Read);
    // The open stalls end when the server stops at the end of the test.
}

TEST_F(FaultsTest, StallWithAnEndDeliversEverything) {
    std::string full = normalBody();
    // The second argument ends the stall after 100 ms on its own, so the whole body arrives
    // without a release.
    server.faults().add(path, Fault::stall(30, milliseconds(100)));
    RawReply reply = rawGet(server.port(), settingsTarget());
    EXPECT_EQ(reply.body, full);
}

TEST_F(FaultsTest, BodiesWithoutContentLength) {
    std::string full = normalBody();
    // Counted once: the raw read uses this fault, and a second one is added for the httplib read
    // that checks the decoded body.
    server.faults().add(path, Fault::chunked(), 1);
    RawReply chunked = rawGet(server.port(), settingsTarget());
    EXPECT_EQ(chunked.header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(chunked.header("Content-Length"), "");
    server.faults().add(path, Fault::chunked(), 1);
    EXPECT_EQ(plainClient(server)->Get(settingsTarget())->body, full);

    // With neither a length nor chunking, the reader can only find the end of the body by the
    // close, which rawGet records.
    server.faults().add(path, Fault::noLength(), 1);
    RawReply closing = rawGet(server.port(), settingsTarget());
    EXPECT_EQ(closing.header("Content-Length"), "");
    EXPECT_EQ(closing.header("Transfer-Encoding"), "");
    EXPECT_TRUE(closing.closed);
    EXPECT_EQ(closing.body, full);
}

// A stall inside a body without a length holds it until the test lets it go.
TEST_F(FaultsTest, AStallHoldsABodyWithoutALengthUntilReleased) {
    const std::string full = normalBody();
    // Both faults apply to the same request: framing without a length, plus a stall after 30
    // bytes.
    server.faults().add(path, Fault::noLength(), 1);
    server.faults().add(path, Fault::stall(30), 1);
    RawReply held = rawGet(server.port(), settingsTarget(), milliseconds(300));
    EXPECT_FALSE(held.closed);
    EXPECT_EQ(held.header("Content-Length"), "");
    EXPECT_EQ(held.body, full.substr(0, 30));

    for (Fault framing : {Fault::noLength(), Fault::chunked()}) {
        server.faults().add(path, framing, 1);
        server.faults().add(path, Fault::stall(30), 1);
        std::atomic<bool> done{false};
        std::string body;
        std::thread reader([&] {
            auto reply = plainClient(server)->Get(settingsTarget());
            if (reply) body = reply->body;
            // done is atomic because the polling loop below reads it from the test thread; body is
            // only read after join.
            done = true;
        });
        // Released until the reader has it all: a release before the stall began lets nothing go.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < bound) {
            server.faults().releaseStalls();
            std::this_thread::sleep_for(milliseconds(1));
        }
        reader.join();
        EXPECT_EQ(body, full);
    }
}

// A request that has taken its stall but not begun to wait when the test releases the stalls
// goes on: it was waiting already as far as the test can tell (its request is in the log).
TEST_F(FaultsTest, AStallReleasedBetweenItsTakingAndItsPauseGoesOn) {
    // A standalone Faults rather than the server's, so the test drives take and pause itself with
    // no request in between.
    localserver::Faults faults;
    faults.add(path, Fault::stall(0), 1);
    // take hands out the queued stall; its releasesAtTake is what pause is given, so a release
    // after the take still counts.
    std::vector<Fault> taken = faults.take(path);
    ASSERT_EQ(taken.size(), 1u);
    faults.releaseStalls();
    auto paused = std::async(std::launch::async, [&] { return faults.pause(milliseconds(0), taken[0].releasesAtTake); });
    bool wentOn = paused.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // If pause never returned, shutdown ends it, so the future's destructor does not block the
    // test forever.
    if (!wentOn) faults.shutdown();
    EXPECT_TRUE(wentOn);
    // get is called only once the future is ready; pause gives true when a release ends it.
    EXPECT_TRUE(!wentOn || paused.get());

    // One taken after the release waits for the next.
    faults.add(path, Fault::stall(0), 1);
    std::vector<Fault> later = faults.take(path);
    auto waiting = std::async(std::launch::async, [&] { return faults.pause(milliseconds(0), later[0].releasesAtTake); });
    // No answer within 50 ms shows this pause is still waiting, since its take came after the only
    // release.
    EXPECT_EQ(waiting.wait_for(milliseconds(50)), std::future_status::timeout);
    faults.releaseStalls();
    EXPECT_TRUE(waiting.get());
}

// The servers' order as a test sees it: a release made the moment a stalled request shows in the
// log (here on the serving thread itself, so nothing comes between) lets that request go on.
TEST_F(FaultsTest, AStallReleasedAsSoonAsItsRequestIsLoggedGoesOn) {
    const std::string full = normalBody();
    for (Fault framing : {Fault::stall(30), Fault::noLength(), Fault::chunked()}) {
        server.faults().add(path, framing, 1);
        // A bare stall is a single fault; the framing faults get a stall added for the same
        // request.
        if (framing.kind != Fault::Kind::Stall) server.faults().add(path, Fault::stall(30), 1);
        server.requests().setObserver([&](const localserver::RecordedRequest& request) {
            if (request.path == path) server.faults().releaseStalls();
        });
        auto client = plainClient(server);
        // Bounded: a stall that missed the release would hold the body until the server stops.
        client->set_read_timeout(20, 0);
        auto reply = client->Get(settingsTarget());
        // Cleared before the asserts so that a failing round does not leave the observer set.
        server.requests().setObserver(nullptr);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->body, full);
    }
}

TEST_F(FaultsTest, RedirectChainsHopThenArrive) {
    // Three hop statuses sit in front of the real target; the test expects each reply to drop one
    // of them.
    std::string target = "/redirect/301,302,303" + settingsTarget();
    std::vector<int> hops;
    // At most five hops, stopping as soon as the target no longer starts with /redirect/ (rfind at
    // 0 is a prefix test).
    for (int i = 0; i < 5 && target.rfind("/redirect/", 0) == 0; ++i) {
        auto reply = plainClient(server)->Get(target);
        ASSERT_TRUE(reply);
        hops.push_back(reply->status);
        // Location is absolute, so the base URL is cut off to get a path for the next Get.
        target = reply->get_header_value("Location").substr(server.baseUrl().size());
    }
    EXPECT_EQ(hops, (std::vector<int>{301, 302, 303}));
    EXPECT_EQ(target, settingsTarget());

    auto following = plainClient(server);
    following->set_follow_location(true);
    auto arrived = following->Get("/redirect/302,307" + settingsTarget());
    ASSERT_TRUE(arrived);
    EXPECT_EQ(readXml(arrived->body, "//settings").texts, std::vector<std::string>{"336910"});
    // The loop form redirects to itself, query included, so a following client would never arrive.
    EXPECT_EQ(plainClient(server)->Get("/redirect/loop?x=1")->get_header_value("Location"),
              server.baseUrl() + "/redirect/loop?x=1");
}

TEST_F(FaultsTest, RefusedPortRefuses) {
    // Nothing accepts on the port RefusedPort gives, so the connection attempt itself fails.
    localserver::RefusedPort refused;
    ASSERT_GT(refused.port(), 0);
    httplib::Client client("127.0.0.1", refused.port());
    auto reply = client.Get("/");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), httplib::Error::Connection);
}

}  // namespace
