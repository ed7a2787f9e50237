// What the program and its extension inside WebKit's web processes agree on: the private scheme
// that serves the program's answers, the rules message, and the exchange over the broker's
// socket. Header-only and free of the project's libraries, so that the extension (which is
// loaded into WebKit's own processes) can include it.
//
// Exchange: the extension sends one request at a time on its connection and waits for the
// reply. Each message is a 32-bit little-endian length and that many bytes. A request is
// "<page id>\0<address>\0<Referer>\0<page address>"; a reply is the token of the program's
// answer, or empty when the request goes on unchanged.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace web::protocol {

// Answers are served at "<scheme>://answer/<token>".
inline constexpr const char* kScheme = "tn-resource";
inline constexpr const char* kAnswerPrefix = "tn-resource://answer/";

// The program's message to every extension when its rules change: a string array ("as") of
// last path components to ask about, or kEveryRequest.
inline constexpr const char* kRulesMessage = "tn-resource-rules";
inline constexpr const char* kEveryRequest = "*";

// The largest message either side accepts.
inline constexpr uint32_t kMaxMessage = 64 * 1024;

// The last component of an address's path: after the last "/" of the part before any "?" or
// "#" (the whole address when it has no "/").
inline std::string_view lastPathComponent(std::string_view url) {
    size_t end = url.find_first_of("?#");
    if (end != std::string_view::npos) url = url.substr(0, end);
    size_t slash = url.rfind('/');
    return slash == std::string_view::npos ? url : url.substr(slash + 1);
}

inline void appendLength(std::string& out, uint32_t n) {
    for (int i = 0; i < 4; ++i) out.push_back(char((n >> (8 * i)) & 0xFF));
}

inline uint32_t readLength(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// Sends every byte on a socket; false when the peer has gone.
inline bool sendFully(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Reads exactly `length` bytes before the deadline; false on a time-out or when the peer has gone.
inline bool receiveFully(int fd, char* into, size_t length, std::chrono::steady_clock::time_point deadline) {
    size_t done = 0;
    while (done < length) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        ssize_t n = recv(fd, into + done, length - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace web::protocol
