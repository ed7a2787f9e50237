/*
 * Tests the mock collector that takes gzip-compressed upload batches posted to
 * /api/v2/applications/<key>/uploads. gzip compresses each body with zlib, and post sends it with
 * gzip and install-id headers. One test checks that an upload is decompressed, split into lines
 * each marked valid JSON or not, and kept with its headers and decoded key. Another checks that
 * replies come from the queue first, then the responder, then the standing reply. The rest check
 * that held replies wait for the test, that a dropped connection records nothing, and that the TLS
 * listener uses its own authority.
 */
#include "mockcollector/Collector.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace {

using mockcollector::Collector;
using mockcollector::CollectorOptions;
using mockcollector::Reply;
using std::chrono::seconds;

// windowBits 31 is zlib's 15 plus 16, selecting a gzip header and trailer. The buffer is
// deflateBound plus slack so one Z_FINISH call completes, and is then trimmed to total_out.
std::string gzip(const std::string& text) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, text.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The key goes into the path as given, so tests pass it already percent-encoded.
httplib::Result post(httplib::Client& client, const std::string& key, const std::string& body) {
    httplib::Headers headers{{"Content-Encoding", "gzip"}, {"x-install-id", "install-1"}};
    return client.Post(("/api/v2/applications/" + key + "/uploads").c_str(), headers, gzip(body), "application/x-gzip");
}

// Plain HTTP only; default options, as in the TLS test, also start the HTTPS listener.
CollectorOptions plain() {
    CollectorOptions o;
    o.tls = false;
    return o;
}

// The key decodes to "ab-+09 é": %2B to '+', %20 to a space and the two UTF-8 bytes to é. target
// keeps the raw form, while requests() is keyed by the decoded path.
TEST(CollectorTest, KeepsEveryLineWithItsHeadersAndAnswersTheDefault) {
    Collector collector(plain());
    httplib::Client client("127.0.0.1", collector.port());
    // The middle line is cut short, so it is kept but marked invalid JSON; the final line feed is
    // what endsWithLineFeed records.
    const std::string body = "{\"dt\":\"s\",\"nth\":1}\n{\"dt\":\"e\",\"n\":\"broken\n{\"dt\":\"c\"}\n";
    httplib::Result reply = post(client, "ab-%2B09%20%C3%A9", body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "{}");

    ASSERT_EQ(collector.uploadCount(), 1u);
    mockcollector::Upload upload = collector.uploads()[0];
    EXPECT_FALSE(upload.tls);
    EXPECT_EQ(upload.applicationKey, "ab-+09 é");
    EXPECT_EQ(upload.target, "/api/v2/applications/ab-%2B09%20%C3%A9/uploads");
    // Header lookup ignores case: the request sent x-install-id and Content-Encoding.
    EXPECT_EQ(upload.header("X-Install-Id"), "install-1");
    EXPECT_EQ(upload.header("content-encoding"), "gzip");
    EXPECT_EQ(upload.body, body);
    EXPECT_TRUE(upload.endsWithLineFeed);
    struct Expected {
        std::string text;
        bool valid;
    };
    const std::vector<Expected> expected = {
        {"{\"dt\":\"s\",\"nth\":1}", true}, {"{\"dt\":\"e\",\"n\":\"broken", false}, {"{\"dt\":\"c\"}", true}};
    ASSERT_EQ(upload.lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(upload.lines[i].text, expected[i].text);
        EXPECT_EQ(upload.lines[i].validJson, expected[i].valid) << expected[i].text;
    }
    EXPECT_EQ(collector.requests().count("/api/v2/applications/ab-+09 é/uploads"), 1u);
}

// Queued replies are used once each, in order; then the responder is asked and its reply used when
// it returns one, else the standing reply applies. The third upload contains "amp", so the
// responder answers; the fourth doesn't, so 204 comes back.
TEST(CollectorTest, ScriptedRepliesInOrderThenTheResponderThenTheStandingOne) {
    Collector collector(plain());
    httplib::Client client("127.0.0.1", collector.port());
    collector.setReply(Reply{204, "", "text/plain"});
    collector.queueReply(Reply{500, "{\"error\":\"busy\"}"});
    collector.queueReply(Reply{404, "gone"});
    collector.setResponder([](const mockcollector::Upload& upload) -> std::optional<Reply> {
        if (upload.body.find("\"amp\"") == std::string::npos) return std::nullopt;
        return Reply{200, "{\"amp\":[]}"};
    });

    struct Step {
        std::string body;
        int status;
        std::string reply;
    };
    for (const Step& step : {Step{"{}\n", 500, "{\"error\":\"busy\"}"}, Step{"{}\n", 404, "gone"},
                             Step{"{\"amp\":1}\n", 200, "{\"amp\":[]}"}, Step{"{}\n", 204, ""}}) {
        httplib::Result reply = post(client, "abc", step.body);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, step.status);
        EXPECT_EQ(reply->body, step.reply);
    }
    EXPECT_EQ(collector.uploadCount(), 4u);
}

// With replies held the upload is already recorded while the client still waits; releasing the
// hold lets the 200 through.
TEST(CollectorTest, HeldRepliesWaitForTheTestAndDropsRecordNothing) {
    Collector collector(plain());
    collector.holdReplies(true);
    std::future<int> status = std::async(std::launch::async, [&] {
        httplib::Client client("127.0.0.1", collector.port());
        httplib::Result reply = post(client, "abc", "{\"dt\":\"e\"}\n");
        return reply ? reply->status : -1;
    });
    ASSERT_TRUE(collector.waitForUploads(1, std::chrono::milliseconds(10000)));
    EXPECT_EQ(status.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    collector.holdReplies(false);
    EXPECT_EQ(status.get(), 200);

    // The "*" drop fault is limited to one use: that request gets no response and isn't recorded,
    // and the next one succeeds.
    collector.faults().add("*", localserver::Fault::drop(), 1);
    httplib::Client client("127.0.0.1", collector.port());
    EXPECT_FALSE(post(client, "abc", "{}\n"));
    EXPECT_EQ(collector.uploadCount(), 1u);
    EXPECT_TRUE(post(client, "abc", "{}\n"));
    EXPECT_EQ(collector.uploadCount(), 2u);
}

// Default options serve TLS; httpsHost is loopback plus the HTTPS port, the upload is flagged tls
// and the CA is available as PEM.
TEST(CollectorTest, ServesOverTlsWithItsOwnAuthority) {
    Collector collector;
    ASSERT_GT(collector.httpsPort(), 0);
    EXPECT_EQ(collector.httpsHost(), "127.0.0.1:" + std::to_string(collector.httpsPort()));
    httplib::SSLClient client("127.0.0.1", collector.httpsPort());
    client.set_ca_cert_path(collector.caCertificatePath().c_str());
    client.enable_server_certificate_verification(true);
    httplib::Result reply = client.Post("/api/v2/applications/abc/uploads", {{"Content-Encoding", "gzip"}},
                                        gzip("{\"dt\":\"h\"}\n"), "application/x-gzip");
    ASSERT_TRUE(reply) << httplib::to_string(reply.error());
    EXPECT_EQ(reply->status, 200);
    ASSERT_EQ(collector.uploadCount(), 1u);
    EXPECT_TRUE(collector.uploads()[0].tls);
    EXPECT_EQ(collector.caCertificatePem().rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
}

}  // namespace
