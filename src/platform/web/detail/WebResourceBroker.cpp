/*
 * Runs a process-wide broker that listens on a Unix socket inside a freshly made private temporary
 * folder and answers the web processes' extension on a detached thread. serve polls the listener
 * and every client connection together, and reads one whole length-prefixed message from each
 * readable client within a deadline. answerQuestion splits that message into four NUL-separated
 * fields and asks the resource registry for a handler; when one takes the request, it files a
 * Pending under a fresh random token in a shared, bounded table. The reply carries that token, or
 * an empty one. take later removes the entry by token under the same lock, so each token is
 * answered at most once.
 */
#include "platform/web/detail/WebResourceBroker.h"

#include "platform/foundation/Log.h"
#include "platform/web/detail/WebResourceProtocol.h"
#include "platform/web/detail/WebResourceRegistry.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace web::detail {

namespace {

// Answers not fetched (the page went away first) are forgotten beyond this many.
constexpr size_t kMaxPending = 256;
// How long one question may take to arrive whole once it has begun.
constexpr int kReadTimeoutMs = 2000;

// The serving thread appends to this table and take removes from it, on whatever thread calls
// take, so every access holds lock. Entries stay oldest first, so trimming from the front drops
// the oldest.
struct PendingTable {
    std::mutex lock;
    std::deque<std::pair<std::string, WebResourceBroker::Pending>> entries;
};

// Allocated on first use and never deleted, so no static destructor runs on it at exit while the
// detached serving thread may still reach it.
PendingTable& pendingTable() {
    static PendingTable* const t = new PendingTable;
    return *t;
}

// Builds 32 hexadecimal digits from four 32-bit draws, each written low nibble first; for example,
// bits 0x1234abcd add "dcba4321". The static device is shared by every caller, so the lock
// serialises draws.
std::string newToken() {
    static std::mutex lock;
    static std::random_device device;
    std::lock_guard guard(lock);
    static const char* const digits = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 4; ++i) {
        uint32_t bits = device();
        for (int j = 0; j < 8; ++j) token.push_back(digits[(bits >> (4 * j)) & 0xF]);
    }
    return token;
}

// Only processes of the program's own user may ask (WebKit's web processes are).
bool peerIsOwnUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // SO_PEERCRED gives the credentials of the process that connected; a failing getsockopt counts
    // as a refusal.
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == getuid();
}

}  // namespace

// Never deleted, because the atexit handler registered in the constructor calls shared() again at
// exit and needs a live object.
WebResourceBroker& WebResourceBroker::shared() {
    static WebResourceBroker* const broker = new WebResourceBroker;
    return *broker;
}

WebResourceBroker::WebResourceBroker() {
    std::error_code error;
    // When the temporary directory cannot be found, the error path falls back to /tmp.
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    // mkdtemp rewrites the trailing XXXXXX in place, so after the call pattern holds the real
    // folder name.
    std::string pattern = (base / "tunorin-web-XXXXXX").string();
    // mkdtemp makes the folder 0700: only the program's user reaches the socket.
    if (!mkdtemp(pattern.data())) {
        tn::Log::warning("WebView", std::string("no folder for the resource broker: ") + std::strerror(errno));
        return;
    }
    std::string path = pattern + "/broker";
    sockaddr_un address{};
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // sun_path must also hold a terminating NUL; address is zeroed, so copying exactly size bytes
    // leaves that NUL in place when the length check passes.
    if (listener < 0 || path.size() >= sizeof address.sun_path) {
        if (listener >= 0) close(listener);
        rmdir(pattern.c_str());
        return;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    // A failure unwinds in reverse order: close the socket, remove any socket file bind may have
    // made, then remove the empty folder.
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 16) != 0) {
        tn::Log::warning("WebView", std::string("the resource broker cannot listen: ") + std::strerror(errno));
        close(listener);
        unlink(path.c_str());
        rmdir(pattern.c_str());
        return;
    }
    // These are set only on success, so empty values tell callers that the broker did not start.
    folder_ = pattern;
    socketPath_ = path;
    // The folder goes with the process.
    std::atexit([] {
        WebResourceBroker& b = shared();
        unlink(b.socketPath_.c_str());
        rmdir(b.folder_.c_str());
    });
    // The thread owns listener and returns only on a poll error other than EINTR; it is detached
    // because the broker is never destroyed or joined.
    std::thread([this, listener] { serve(listener); }).detach();
}

// Linear search over at most kMaxPending entries; the function returns right after the erase, so
// the invalidated iterator is never used again.
std::optional<WebResourceBroker::Pending> WebResourceBroker::take(const std::string& token) {
    PendingTable& t = pendingTable();
    std::lock_guard lock(t.lock);
    for (auto it = t.entries.begin(); it != t.entries.end(); ++it) {
        if (it->first != token) continue;
        Pending p = std::move(it->second);
        t.entries.erase(it);
        return p;
    }
    return std::nullopt;
}

// The payload is "id\0address\0referer\0page"; for example, "7\0a\0\0b" splits into "7", "a", ""
// and "b". One NUL too many gives five fields, and the payload is refused.
std::string WebResourceBroker::answerQuestion(const std::string& payload) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t end = payload.find('\0', start);
        fields.push_back(payload.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (fields.size() != 4) return {};
    char* end = nullptr;
    uint64_t pageId = std::strtoull(fields[0].c_str(), &end, 10);
    // An empty id, or one with trailing characters such as "12x", is refused because end does not
    // reach the string's terminator.
    if (fields[0].empty() || *end != '\0') return {};
    WebResourceRequest request{fields[1], fields[2], fields[3]};
    // Runs before the table lock is taken, so handler decisions never run under it. It runs on the
    // serving thread, so every other client waits in the meantime.
    std::optional<uint64_t> handler = handlerTaking(request);
    if (!handler) return {};
    std::string token = newToken();
    PendingTable& t = pendingTable();
    std::lock_guard lock(t.lock);
    t.entries.emplace_back(token, Pending{*handler, pageId, std::move(request)});
    while (t.entries.size() > kMaxPending) t.entries.pop_front();
    return token;
}

// The poll set is rebuilt on each pass, with the listener in slot 0 and the clients after it, and
// poll blocks without a time-out.
void WebResourceBroker::serve(int listener) {
    std::vector<int> clients;
    for (;;) {
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        for (int c : clients) fds.push_back({c, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        std::vector<int> keep;
        for (size_t i = 1; i < fds.size(); ++i) {
            int c = fds[i].fd;
            // Clients with no event are kept untouched. POLLHUP and POLLERR go on to the read,
            // which fails and closes the connection.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                keep.push_back(c);
                continue;
            }
            char header[4];
            std::string payload;
            // One deadline covers both header and body, so a client that starts a message must
            // finish it within kReadTimeoutMs while the other clients wait.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
            bool ok = protocol::receiveFully(c, header, 4, deadline);
            uint32_t length = ok ? protocol::readLength(reinterpret_cast<unsigned char*>(header)) : 0;
            // A length over kMaxMessage fails before anything is allocated, and the connection is
            // closed.
            ok = ok && length <= protocol::kMaxMessage;
            if (ok) {
                payload.resize(length);
                ok = length == 0 || protocol::receiveFully(c, payload.data(), length, deadline);
            }
            if (ok) {
                std::string token = answerQuestion(payload);
                std::string reply;
                // An empty token goes out as a bare four-byte zero length, which tells the
                // extension to let the request go on unchanged.
                protocol::appendLength(reply, uint32_t(token.size()));
                reply += token;
                ok = protocol::sendFully(c, reply);
            }
            // Any read, size or send failure closes the connection; the extension opens a new one
            // for its next question.
            if (ok) keep.push_back(c);
            else close(c);
        }
        clients = std::move(keep);
        // Accepting comes after the clients are served, so a new connection joins the poll set on
        // the next pass; a peer of another user is closed at once.
        if (fds[0].revents & POLLIN) {
            int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0 && peerIsOwnUser(c)) clients.push_back(c);
            else if (c >= 0) close(c);
        }
    }
}

}  // namespace web::detail
