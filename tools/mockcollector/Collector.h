// The local analytics collector: one process-local server on 127.0.0.1 that takes the analytics
// library's uploads ("POST /api/v2/applications/<key>/uploads", a gzip body of record lines,
// one JSON object per line) over plain HTTP and over TLS with a certificate authority made at
// start. It keeps every upload (headers, the key, each line as it came with whether it is valid
// JSON) and answers each with a scripted reply: by default status 200 and the body "{}", so the
// client's reply hooks run. Delays and dropped connections come from the shared faults; a held
// reply waits until the test lets it go.
//
// Construct it to start it (port 0 picks a free port); it stops in its destructor. Listeners run
// on their own threads; the uploads, replies, faults and request log are thread safe and may be
// read and changed by a test while requests are served.
#pragma once

#include "localserver/Faults.h"
#include "localserver/RequestLog.h"
#include "localserver/Router.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mockcollector {

// One line of an upload body, without its line feed.
struct Line {
    std::string text;
    bool validJson{false};  // a complete JSON object and nothing else
};

struct Upload {
    bool tls{false};
    std::string applicationKey;  // the path's key, decoded
    std::string target;          // the path as it arrived, still percent-encoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // inflated
    std::vector<Line> lines;
    bool endsWithLineFeed{false};

    std::optional<std::string> header(const std::string& name) const;  // case-insensitive
};

// What an upload is answered with.
struct Reply {
    int status{200};
    std::string body{"{}"};
    std::string contentType{"application/json"};
};

struct CollectorOptions {
    int port{0};       // plain HTTP; 0: any free port
    int httpsPort{0};  // TLS; 0: any free port
    bool tls{true};    // false: no TLS listener
    // Further routes beside the uploads (the hosts of creatives, say), installed before the
    // listeners start.
    std::vector<std::function<void(localserver::Router&)>> routes;
    // One line per request ("POST /api/v2/applications/../uploads -> 200"); no bodies.
    std::function<void(const std::string& line)> logger;
};

class Collector {
public:
    static constexpr const char* kUploadPattern = "/api/v2/applications/([^/]+)/uploads";
    // The in-app rule download, and the creatives the rules point to.
    static constexpr const char* kAmpPattern = "/api/v2/applications/([^/]+)/amp";
    static constexpr const char* kCreativePattern = "/creatives/(.+)";

    explicit Collector(CollectorOptions options = {});  // throws std::runtime_error when it cannot listen
    ~Collector();
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // Addresses: "127.0.0.1:<port>" as the analytics host setting takes it, and the bases.
    int port() const;
    int httpsPort() const;
    std::string host() const;       // "127.0.0.1:<port>"
    std::string httpsHost() const;  // "127.0.0.1:<httpsPort>", empty without TLS
    std::string baseUrl() const;
    std::string httpsBaseUrl() const;
    std::string caCertificatePath() const;
    std::string caCertificatePem() const;

    // Replies. Queued replies answer the next uploads in order; then the responder (when it
    // answers one), then the standing reply.
    void setReply(Reply reply);
    void queueReply(Reply reply);
    // Called on the listener's thread for each upload that no queued reply answers.
    using Responder = std::function<std::optional<Reply>(const Upload&)>;
    void setResponder(Responder responder);
    // While held, each upload is recorded at once but its reply waits until it is let go (or
    // the collector stops): a slow collector whose pace the test decides.
    void holdReplies(bool hold);

    // What arrived.
    std::vector<Upload> uploads() const;
    std::size_t uploadCount() const;
    // Waits (real time, at most `bound`) until at least `count` uploads have arrived.
    bool waitForUploads(std::size_t count, std::chrono::milliseconds bound) const;
    // Called on the listener's thread for each upload as it arrives, before it is recorded.
    void setUploadObserver(std::function<void(const Upload&)> observer);
    void clearUploads();

    // In-app rules and creatives. The rule download ("GET .../amp") is recorded like an upload
    // (without a body) and answered with the amp reply ({"amp":[]} unless set). Creatives are
    // served at "/creatives/<name>" from what the test put there; faults on that path make the
    // error pages, redirects, slow and dropped replies.
    void setAmpReply(Reply reply);
    std::vector<Upload> ampRequests() const;
    void setCreative(const std::string& name, std::string body, std::string contentType = "text/html; charset=utf-8");
    std::string creativeUrl(const std::string& name) const;  // on the plain listener
    // Requests for the creative so far, those a fault answered included.
    std::size_t creativeRequestCount(const std::string& name) const;
    // A creative that never ends: a chunked body of `piece` bytes at a time, one piece every
    // `pace` of real time (zero: as fast as the client reads), for as long as the client reads
    // or until the collector stops. Its bytes handed to the connections (every request's
    // together) and the number of its bodies that have ended (the client left, or the stop).
    void setEndlessCreative(const std::string& name, std::size_t piece, std::chrono::milliseconds pace);
    struct EndlessCreative {
        std::uint64_t bytesSent{0};
        std::size_t ended{0};
    };
    EndlessCreative endlessCreative(const std::string& name) const;

    localserver::Faults& faults();
    localserver::RequestLog& requests();

    // Stops both listeners; waits for the requests under way (delays end at once).
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace mockcollector
