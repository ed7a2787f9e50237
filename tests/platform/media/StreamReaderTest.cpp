/*
 * Tests of StreamReader against the mock server and a bare socket server. Each request goes
 * through readAll, which starts a reader that writes into a ByteBuffer and pulls 4 KiB chunks out
 * until the buffer reports something other than Data, gathering the body, the buffer's error and
 * the response the reader reported. The tests cover verification against an extra certificate
 * authority, a range read from an offset, dropping of skipped bytes when a server ignores the
 * range, and refusal of schemes other than HTTP and HTTPS, directly or through a redirect.
 */
#include "platform/media/MpegSync.h"
#include "platform/media/StreamReader.h"

#include "MediaFixtures.h"
#include "mockvk/Server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

using media::ByteBuffer;
using media::StreamError;
using media::StreamReader;
using media::StreamRequest;

// error is set only when a read ends with Failed; response stays empty if the reader never called
// back.
struct ReadResult {
    std::vector<uint8_t> body;
    std::optional<StreamError> error;
    std::optional<media::StreamResponse> response;
};

// Reads a whole body through a buffer smaller than the body, as the player does.
ReadResult readAll(StreamRequest request) {
    // 32 KiB against bodies such as the 100000-byte one below, so the reader has to wait for this
    // loop to make room several times.
    ByteBuffer buffer(32 * 1024);
    ReadResult r;
    // The response callback writes r.response under this lock because it may run off this thread;
    // r is returned only after cancel().
    std::mutex m;
    StreamReader reader(std::move(request), buffer, [&](const media::StreamResponse& resp) {
        std::lock_guard<std::mutex> lock(m);
        r.response = resp;
    });
    reader.start();
    std::vector<uint8_t> chunk(4096);
    for (;;) {
        size_t got = 0;
        // Any result other than Data ends the loop: Failed also records the buffer's error, any
        // other result keeps the body as gathered.
        const auto st = buffer.read(chunk.data(), chunk.size(), &got);
        if (st == ByteBuffer::ReadResult::Data) {
            r.body.insert(r.body.end(), chunk.begin(), chunk.begin() + long(got));
            continue;
        }
        if (st == ByteBuffer::ReadResult::Failed) r.error = buffer.error();
        break;
    }
    // Stops the reader before the buffer, the lock and r, which the callback captures by
    // reference, leave this frame.
    reader.cancel();
    return r;
}

class StreamReaderTest : public ::testing::Test {
protected:
    // One song is added for owner "42"; songPath builds its URL path from the song's owner and id.
    StreamReaderTest() : server_(mockvk::ServerOptions{.seed = false}) {
        song_ = server_.state().addSongs("42", 1).front();
    }
    std::string songPath() const { return "/audio/" + song_.ownerId + "/" + song_.aid + ".mp3"; }

    mockvk::Server server_;
    mockvk::Song song_;
};

TEST_F(StreamReaderTest, HttpsIsVerifiedAgainstTheConfiguredAuthority) {
    ASSERT_FALSE(server_.httpsBaseUrl().empty());
    // extraCaFile names the mock server's certificate authority for this request only, so the
    // second request below, without it, must be refused.
    StreamRequest trusted{.url = server_.httpsBaseUrl() + songPath()};
    trusted.extraCaFile = server_.caCertificatePath();
    const ReadResult ok = readAll(trusted);
    ASSERT_FALSE(ok.error) << ok.error->message;
    ASSERT_TRUE(ok.response);
    EXPECT_EQ(ok.response->status, 200);
    EXPECT_EQ(ok.response->totalLength, int64_t(ok.body.size()));
    // The body must contain an MPEG frame sync, showing the reader delivered the audio bytes
    // themselves.
    EXPECT_EQ(media::findMpegSync(ok.body.data(), ok.body.size(), true).kind, media::MpegSyncResult::Found);

    // Without the authority the same server is refused.
    const ReadResult refused = readAll(StreamRequest{.url = server_.httpsBaseUrl() + songPath()});
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->kind, StreamError::Kind::Connection);
    EXPECT_TRUE(refused.body.empty());
}

TEST_F(StreamReaderTest, RangeFromAnOffsetGivesTheRestOfTheBody) {
    const ReadResult whole = readAll(StreamRequest{.url = server_.baseUrl() + songPath()});
    ASSERT_FALSE(whole.error);
    // With offset 1000 the server answers 206, totalLength still gives the whole body's size, and
    // the tail must equal the whole body from byte 1000 on.
    const ReadResult tail = readAll(StreamRequest{.url = server_.baseUrl() + songPath(), .offset = 1000});
    ASSERT_FALSE(tail.error);
    ASSERT_TRUE(tail.response);
    EXPECT_EQ(tail.response->status, 206);
    EXPECT_TRUE(tail.response->rangeHonoured);
    EXPECT_EQ(tail.response->totalLength, int64_t(whole.body.size()));
    EXPECT_TRUE(std::equal(tail.body.begin(), tail.body.end(), whole.body.begin() + 1000, whole.body.end()));
}

TEST_F(StreamReaderTest, AServerThatIgnoresTheRangeHasTheSkippedBytesDropped) {
    // Each byte depends on its position, so a body handed on from the wrong offset fails the
    // comparison below.
    std::string body(100000, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = char(i % 251);
    // A bare server that answers 200 with everything, whatever the request asked for.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the system pick a free loopback port; getsockname reads it back to build the
    // URL.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::string request;
    // Keeps the request head in request for the Range check; it is read only after join, which
    // orders these writes before it.
    std::thread serving([&] {
        const int c = ::accept(listener, nullptr, nullptr);
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, size_t(n));
        }
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\nConnection: close\r\n\r\n";
        ::send(c, head.data(), head.size(), MSG_NOSIGNAL);
        ::send(c, body.data(), body.size(), MSG_NOSIGNAL);
        ::close(c);
    });
    const ReadResult r = readAll(
        StreamRequest{.url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/whole", .offset = 60000});
    serving.join();
    ::close(listener);
    EXPECT_NE(request.find("Range: bytes=60000-"), std::string::npos);
    ASSERT_FALSE(r.error) << r.error->message;
    ASSERT_TRUE(r.response);
    EXPECT_EQ(r.response->status, 200);
    EXPECT_FALSE(r.response->rangeHonoured);
    // The reader drops the first 60000 of the 100000 bytes itself, leaving 40000, which must be
    // exactly the body from byte 60000.
    ASSERT_EQ(r.body.size(), 40000u);
    EXPECT_EQ(std::string(r.body.begin(), r.body.end()), body.substr(60000));
}

TEST_F(StreamReaderTest, OnlyHttpAndHttpsAreFollowed) {
    tn_test::LocalHttpServer plain;
    plain.server().Get("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/passwd");
    });
    plain.start();
    // A redirect from an HTTP server to a file: URL and a file: URL asked for directly must both
    // fail with an empty body.
    for (const std::string& url : {plain.url("/elsewhere"), std::string("file:///etc/passwd")}) {
        const ReadResult r = readAll(StreamRequest{.url = url});
        ASSERT_TRUE(r.error) << url;
        EXPECT_TRUE(r.body.empty()) << url;
    }
}

}  // namespace
