// Every request the server received, in arrival order, with its query decoded, so tests can
// count calls per path and assert what the client sent. Kept in memory only (it holds tokens
// and the posted password). Thread safe; owned by the Server.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace localserver {

struct RecordedRequest {
    bool tls = false;
    std::string method;  // "GET", "POST"...
    std::string path;    // without the query
    std::string target;  // path and query as they arrived, still percent-encoded
    std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first decoded value of a query key, or nullopt.
    std::optional<std::string> param(const std::string& key) const;
    std::optional<std::string> header(const std::string& name) const;  // case-insensitive
};

class RequestLog {
public:
    void record(RecordedRequest request);
    // Called on the serving thread as each request is recorded (its faults already taken), so a
    // test acts on a request's arrival at the moment it shows in the log.
    using Observer = std::function<void(const RecordedRequest&)>;
    void setObserver(Observer observer);

    std::size_t count(const std::string& path) const;
    std::size_t total() const;
    std::vector<RecordedRequest> all() const;
    std::vector<RecordedRequest> forPath(const std::string& path) const;
    std::optional<RecordedRequest> last(const std::string& path) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
    Observer observer_;
};

}  // namespace localserver
