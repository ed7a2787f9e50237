/*
 * Tests the metrics uploader. Its gzip output is checked against zlib's own inflate, including an
 * input sized so the output is exactly one kDeflateStep. Its upload URL and request headers are
 * compared to fixed strings. UploadFixture stages one header and one event in the session's store,
 * starts uploads on the session's queue, and uses the fixture's collector to choose, hold or count
 * replies. Each upload test calls settle on the session before reading the store or the collector.
 * The rule checked throughout is that staged rows are deleted after a reply that is not 5xx. They
 * are kept after a 5xx, a transport failure, a time-out, a refused certificate, or a compressor
 * that returns nothing.
 */
#include "analytics/MetricsUploader.h"

#include "analytics/AnalyticsTesting.h"
#include "localserver/RefusedPort.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSURLConnection.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/runtime/ClassBuilder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <random>

namespace {

using namespace tn_test;

// An uploader whose compressor cannot start.
class UnstartableCompressorUploader : public MetricsUploader {
    TN_DECLARE_CLASS(UnstartableCompressorUploader, MetricsUploader)
public:
    // Returning null makes compression fail on every call, so the upload path must send nothing
    // and leave the staged rows in place.
    rt::Ref<NSData> gzipDeflatedDataWithData(const NSData*) override { return nullptr; }
};

}  // namespace

TN_DEFINE_CLASS(UnstartableCompressorUploader) {}

namespace {

// Inflates a whole gzip stream with zlib. windowBits 31 (15 plus 16) makes inflate expect a gzip
// header and trailer rather than a zlib one. The loop drains output 8 KiB at a time until inflate
// stops returning Z_OK. Ending on anything but Z_STREAM_END, or with input left over, fails the
// calling test instead of returning early.
std::string inflateGzip(std::string_view compressed) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, 31), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    char buffer[8192];
    int rc = Z_OK;
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        rc = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    } while (rc == Z_OK);
    EXPECT_EQ(rc, Z_STREAM_END);
    EXPECT_EQ(stream.avail_in, 0u) << "bytes after the gzip trailer";
    inflateEnd(&stream);
    return out;
}

// The output depends only on the seed, so the same length and seed give the same bytes here and in
// the test that uses the length found by randomLengthCompressingTo.
std::string randomBytes(size_t length, unsigned seed) {
    std::mt19937 engine(seed);
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(engine() & 0xFF);
    return bytes;
}

// The length of random input that the reference deflate turns into exactly `target` bytes.
size_t randomLengthCompressingTo(size_t target, unsigned seed) {
    // Tries the 64 lengths just below target, because random bytes barely compress and gzip
    // framing adds to their size. A return of 0 means none of them landed exactly on target.
    for (size_t length = target - 64; length < target; ++length) {
        std::string input = randomBytes(length, seed);
        z_stream stream{};
        // These are zlib's default gzip settings: default level, windowBits 31 for gzip framing
        // and memLevel 8.
        deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
        // deflateBound plus slack leaves room for the whole stream, so one Z_FINISH call completes
        // it and total_out is the full gzip size.
        std::string out(deflateBound(&stream, length) + 64, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(input.data());
        stream.avail_in = static_cast<uInt>(length);
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_FINISH);
        size_t produced = stream.total_out;
        deflateEnd(&stream);
        if (produced == target) return length;
    }
    return 0;
}

TEST(MetricsUploaderTest, CompressesToGzipThatInflatesToTheInput) {
    rt::Ref<MetricsUploader> uploader = MetricsUploader::alloc()->initWithSession(nullptr);
    // An empty input must give a non-null, zero-length result, not a bare gzip header.
    rt::Ref<NSData> empty = uploader->gzipDeflatedDataWithData(NSData::data().get());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->length(), 0u);

    // Seed 7 here and in two cases below ties those inputs to the length found. One case then
    // compresses to exactly kDeflateStep bytes and the next to just past it. The exact-size check
    // holds only if the uploader's output matches zlib's default gzip for that input.
    size_t exact = randomLengthCompressingTo(MetricsUploader::kDeflateStep, 7);
    ASSERT_GT(exact, 0u) << "no random input compresses to exactly one step";
    struct Case {
        std::string name;
        std::string input;
    };
    const std::vector<Case> cases = {
        {"one byte", "x"},
        {"text", std::string(5000, 'a') + "{\"dt\":\"e\"}\n"},
        {"exactly one step compressed", randomBytes(exact, 7)},
        {"one step and a byte", randomBytes(exact + 1, 7)},
        {"several steps", randomBytes(100000, 11)},
    };
    for (const Case& c : cases) {
        rt::Ref<NSData> compressed = uploader->gzipDeflatedDataWithData(NSData::dataWithBytes(c.input).get());
        ASSERT_TRUE(compressed) << c.name;
        std::string_view bytes = compressed->view();
        // 18 bytes is the smallest gzip member: a 10-byte header and an 8-byte CRC and length
        // trailer. The next two checks are the gzip magic bytes.
        ASSERT_GE(bytes.size(), 18u) << c.name;
        EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x1f) << c.name;
        EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x8b) << c.name;
        if (c.name == "exactly one step compressed") {
            EXPECT_EQ(bytes.size(), MetricsUploader::kDeflateStep);
        }
        EXPECT_EQ(inflateGzip(bytes), c.input) << c.name;
    }
}

TEST(MetricsUploaderTest, RequestCarriesTheHeadersAndAnEscapedKey) {
    AnalyticsFixture fixture;
    rt::Ref<MetricsUploader> uploader = MetricsUploader::alloc()->initWithSession(nullptr);
    // The key is percent-escaped in the path. The space becomes %20, and é, two bytes in UTF-8,
    // becomes %C3%A9. The boolean picks https over http.
    rt::Ref<NSURL> url = MetricsUploader::uploadURL("ab cd-é", false);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString()->utf8(),
              "http://" + fixture.collector().host() + "/api/v2/applications/ab%20cd-%C3%A9/uploads");
    EXPECT_EQ(MetricsUploader::uploadURL("0f", true)->absoluteString()->utf8(),
              "https://" + fixture.collector().host() + "/api/v2/applications/0f/uploads");
    // The scheme still comes from the flag, not the host string, and the host's trailing slash
    // does not double the path separator.
    fixture.setAnalyticsHost("https://collector.example.org:8443/");
    EXPECT_EQ(MetricsUploader::uploadURL("0f", false)->absoluteString()->utf8(),
              "http://collector.example.org:8443/api/v2/applications/0f/uploads");

    fixture.clock().advance(0.75);
    rt::Ref<NSData> body = NSData::dataWithBytes("gzip bytes");
    rt::Ref<NSMutableURLRequest> request = uploader->createRequestWithURL(url.get(), "install-1", "iOS_2.18.5", body.get());
    EXPECT_EQ(request->method(), "POST");
    EXPECT_EQ(request->cachePolicy(), NSURLRequestReloadIgnoringLocalCacheData);
    EXPECT_EQ(request->timeoutInterval(), 60.0);
    using Fields = NSURLRequest::HeaderFields;
    // The whole header set is compared, so any extra header fails the test. Content-Length counts
    // the 10 bytes of the body passed in.
    EXPECT_EQ(request->headerFields(), (Fields{{"x-upload-time", "1300000000"},
                                               {"x-install-id", "install-1"},
                                               {"x-client-version", "iOS_2.18.5"},
                                               {"Content-Type", "application/x-gzip"},
                                               {"Content-Encoding", "gzip"},
                                               {"Content-Length", "10"}}));
    EXPECT_EQ(request->HTTPBody()->view(), "gzip bytes");
}

// A store holding one staged upload, on a session whose queue the uploads run on.
class UploadFixture : public ::testing::Test {
protected:
    void SetUp() override {
        session = fixture.makeSession();
        onQueue(session.get(), [&] {
            MetricsDatabase* store = session->db();
            ASSERT_TRUE(store->addHeaderWithSequenceNumber(1, "{\"seq\":1}\n", nullptr));
            ASSERT_TRUE(store->addEventWithBlobString("{\"dt\":\"e\",\"n\":\"one\"}\n"));
            ASSERT_TRUE(store->stageEventsForUpload(1));
        });
    }

    // Starts an upload on the queue; `replies` counts the callbacks.
    void upload(MetricsUploader* uploader = nullptr) {
        // Null means the session's own uploader. The failing-compressor test passes a separate
        // uploader bound to the same session.
        MetricsUploader* u = uploader ? uploader : session->uploader();
        rt::Ref<MetricsSession> s = session;
        // The counter and body list are captured as shared_ptr copies, so the block and the reply
        // callback share them with the fixture however late the reply comes.
        auto counter = replies;
        auto bodies = replyBodies;
        dispatch_async(session->queue(), [u, s, counter, bodies] {
            u->uploaderWithApplicationKey(kAnalyticsKey, false, "install-1", "iOS_2.18.5", [counter, bodies](NSDictionary* reply) {
                ++*counter;
                // A reply with no body under kMetricsResponseBodyKey records "(none)", so a
                // missing body still shows in replyBodies.
                auto* body = rt::as<NSData>(reply->objectForKey(NSString::with(kMetricsResponseBodyKey).get()));
                bodies->push_back(body ? std::string(body->view()) : std::string("(none)"));
            });
        });
    }

    std::string storedBody() {
        std::string body;
        // Read on the session's queue, like the writes in SetUp. An empty string means no rows
        // remain staged.
        onQueue(session.get(), [&] { body = session->db()->uploadBlobString(); });
        return body;
    }

    AnalyticsFixture fixture;
    rt::Ref<MetricsSession> session;
    std::shared_ptr<std::atomic<int>> replies = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::vector<std::string>> replyBodies = std::make_shared<std::vector<std::string>>();
};

TEST_F(UploadFixture, TheStatusDecidesWhetherTheRowsGo) {
    const std::string staged = "{\"seq\":1}\n{\"dt\":\"e\",\"n\":\"one\"}\n";
    struct Case {
        int status;
        std::string body;
        bool deleted;
    };
    // Only 500, 599 and 503, the 5xx cases, keep the rows. Every other status, 404 and 600
    // included, deletes them.
    const std::vector<Case> cases = {{200, "", true},  {204, "", true},  {404, "not here", true},
                                     {499, "{}", true}, {600, "", true},  {500, "{\"retry\":1}", false},
                                     {599, "", false},  {503, "", false}};
    int expectedReplies = 0;
    for (const Case& c : cases) {
        // A case that deleted the rows leaves nothing to send, so the store is staged again before
        // the next case.
        if (storedBody().empty()) SetUp();
        fixture.collector().setReply({c.status, c.body, "application/json"});
        // Counted before the upload so each case checks for exactly one more arrival.
        size_t before = fixture.collector().uploadCount();
        upload();
        ASSERT_TRUE(settle(session.get()));
        ASSERT_EQ(fixture.collector().uploadCount(), before + 1) << c.status;
        // The collector's recorded body equals the plain staged text: the header line followed by
        // the event line.
        EXPECT_EQ(fixture.collector().uploads().back().body, staged) << c.status;
        EXPECT_EQ(storedBody().empty(), c.deleted) << c.status;
        EXPECT_FALSE(session->uploader()->isUploading());
        // A body reaches the callback whatever the status, a 5xx one too.
        if (!c.body.empty()) ++expectedReplies;
        EXPECT_EQ(replies->load(), expectedReplies) << c.status;
        if (!c.body.empty()) {
            EXPECT_EQ(replyBodies->back(), c.body);
        }
    }
}

TEST_F(UploadFixture, TransportFailuresKeepTheRows) {
    const std::string staged = storedBody();
    // Nobody listening.
    localserver::RefusedPort refused;
    // Points the uploader at a port with nothing listening, so the connection fails without any
    // reply.
    fixture.setAnalyticsHost("127.0.0.1:" + std::to_string(refused.port()));
    upload();
    ASSERT_TRUE(settle(session.get()));
    EXPECT_EQ(storedBody(), staged);
    EXPECT_FALSE(session->uploader()->isUploading());

    // A collector that takes the upload and never answers within the time-out.
    fixture.setAnalyticsHost(fixture.collector().host());
    fixture.collector().holdReplies(true);
    // The 5-second time-out, with the clock moved 6 seconds below, expires the held request. The
    // wait for its arrival comes first, so the clock moves only once the request is out.
    session->uploader()->setTimeoutInterval(5.0);
    upload();
    ASSERT_TRUE(fixture.collector().waitForUploads(1, std::chrono::seconds(20)));
    fixture.clock().advance(6.0);
    ASSERT_TRUE(settle(session.get()));
    // Replies are released only after the time-out has been handled and settled.
    fixture.collector().holdReplies(false);
    EXPECT_EQ(storedBody(), staged);
    EXPECT_EQ(replies->load(), 0);
    EXPECT_FALSE(session->uploader()->isUploading());

    // The next upload sends the same rows again.
    upload();
    ASSERT_TRUE(settle(session.get()));
    EXPECT_EQ(fixture.collector().uploads().back().body, staged);
    // This time the default reply arrives, so the rows are deleted.
    EXPECT_EQ(storedBody(), "");
}

TEST_F(UploadFixture, AnEmptyStoreOrACompressorThatCannotStartSendsNothing) {
    // A second uploader on the same session, so its failure shows on the shared store.
    rt::Ref<MetricsUploader> failing = UnstartableCompressorUploader::alloc()->initWithSession(session.get());
    upload(failing.get());
    ASSERT_TRUE(settle(session.get()));
    EXPECT_EQ(fixture.collector().uploadCount(), 0u);
    // The rows were never sent, so they stay.
    EXPECT_FALSE(storedBody().empty());
    EXPECT_FALSE(failing->isUploading());

    upload();
    ASSERT_TRUE(settle(session.get()));
    ASSERT_EQ(fixture.collector().uploadCount(), 1u);
    // The first real upload removed the rows, so this start finds an empty store and sends
    // nothing.
    upload();
    ASSERT_TRUE(settle(session.get()));
    EXPECT_EQ(fixture.collector().uploadCount(), 1u);
    EXPECT_FALSE(session->uploader()->isUploading());
    EXPECT_EQ(replies->load(), 1);  // the default reply "{}" of the one upload
}

TEST_F(UploadFixture, ASecondStartWhileUploadingIsRefused) {
    tn::LogCapture log;
    // Held replies keep the first upload in flight while the second start runs and while
    // isUploading is checked.
    fixture.collector().holdReplies(true);
    // Both starts in one block: the first one's send is queued behind it.
    rt::Ref<MetricsSession> s = session;
    dispatch_async(session->queue(), [s] {
        s->uploader()->uploaderWithApplicationKey(kAnalyticsKey, false, "install", "iOS_2.18.5");
        s->uploader()->uploaderWithApplicationKey(kAnalyticsKey, false, "install", "iOS_2.18.5");
    });
    ASSERT_TRUE(fixture.collector().waitForUploads(1, std::chrono::seconds(20)));
    EXPECT_TRUE(session->uploader()->isUploading());
    fixture.collector().holdReplies(false);
    ASSERT_TRUE(settle(session.get()));
    EXPECT_FALSE(session->uploader()->isUploading());
    EXPECT_EQ(fixture.collector().uploadCount(), 1u);
    // The refusal is only logged. The searched text must match the uploader's message exactly, two
    // spaces included.
    EXPECT_NE(log.text().find("Upload already in progress.  Aborting."), std::string::npos);
    // The single upload's reply still deletes the rows.
    EXPECT_EQ(storedBody(), "");
}

TEST(MetricsUploaderTlsTest, UploadsOverVerifiedTls) {
    AnalyticsFixture fixture(true);
    rt::Ref<MetricsSession> session = fixture.makeSession();
    // Each call adds a header with its own sequence number and one event, then stages that
    // sequence.
    auto stage = [&](const std::string& line, int32_t sequence) {
        onQueue(session.get(), [&] {
            ASSERT_TRUE(session->db()->addHeaderWithSequenceNumber(sequence, "{\"seq\":" + std::to_string(sequence) + "}\n", nullptr));
            ASSERT_TRUE(session->db()->addEventWithBlobString(line));
            ASSERT_TRUE(session->db()->stageEventsForUpload(sequence));
        });
    };
    stage("{\"dt\":\"e\"}\n", 1);
    dispatch_async(session->queue(), [session] {
        session->uploader()->uploaderWithApplicationKey(kAnalyticsKey, true, "install", "iOS_2.18.5");
    });
    ASSERT_TRUE(settle(session.get()));
    ASSERT_EQ(fixture.collector().uploadCount(), 1u);
    // The fixture was built with true, and the collector reports this upload as arriving over TLS.
    EXPECT_TRUE(fixture.collector().uploads()[0].tls);

    // Without the collector's authority the certificate is refused and the rows stay.
    NSURLConnection::setExtraCertificateAuthorityFile("");
    stage("{\"dt\":\"e2\"}\n", 2);
    dispatch_async(session->queue(), [session] {
        session->uploader()->uploaderWithApplicationKey(kAnalyticsKey, true, "install", "iOS_2.18.5");
    });
    ASSERT_TRUE(settle(session.get()));
    // The count stays at one: the refused certificate leaves no upload recorded by the collector.
    EXPECT_EQ(fixture.collector().uploadCount(), 1u);
    std::string body;
    onQueue(session.get(), [&] { body = session->db()->uploadBlobString(); });
    // Only the second sequence's rows remain staged, since the first upload's reply deleted its
    // own.
    EXPECT_EQ(body, "{\"seq\":2}\n{\"dt\":\"e2\"}\n");
}

}  // namespace
