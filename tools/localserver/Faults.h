// Scripted misbehaviour for tests: per path (or for every path) a local server can wait before
// answering, stall in the middle of a body, answer broken XML, a truncated body, a chosen
// status, a redirect, a body without Content-Length, or drop the connection. A server adds its
// own faults in a subclass (the VK server's sign-in). Thread safe; owned by the server, applied
// by the Router to each request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace localserver {

struct Fault {
    enum class Kind { Delay, Drop, Status, Redirect, Body, Malformed, Truncate, Stall, Chunked, NoLength };

    // Before the answer.
    static Fault delay(std::chrono::milliseconds wait);         // then answers normally
    static Fault drop();                                        // closes the connection, no answer
    static Fault status(int code, std::string body = {});       // this status and a small page
    static Fault redirect(std::string location, int code = 302);
    static Fault body(std::string text, std::string contentType = "text/plain; charset=utf-8");
    // On the answer's body.
    static Fault malformed();                  // cut in the middle of an element, a stray tag added
    static Fault truncate(std::size_t sent);   // full Content-Length, `sent` bytes, then close
    // `sent` bytes, then nothing for `wait` (zero: until the stalls are released or the server
    // stops), then the rest. With chunked() or noLength() for the same request, that body pauses.
    static Fault stall(std::size_t sent, std::chrono::milliseconds wait = std::chrono::milliseconds{0});
    static Fault chunked();   // Transfer-Encoding: chunked, no Content-Length
    static Fault noLength();  // no Content-Length, no chunks: the body ends when the connection closes

    Kind kind{Kind::Delay};
    int code{0};
    std::chrono::milliseconds wait{0};
    std::size_t bytes{0};
    std::string text;
    std::string contentType;
    // Set when the fault is taken for a request: the releases counted by then. A stall waits for a
    // release after this, so one released between its taking and its pause still goes on.
    unsigned long releasesAtTake{0};
};

class Faults {
public:
    virtual ~Faults() = default;

    // Scripting. A pattern is an exact path, a prefix ending in "*" ("/audio/*"), or "*" for
    // every path. A fault applies to the next `times` matching requests (0: until cleared).
    void add(std::string pattern, Fault fault, int times = 0);
    virtual void clear();  // every fault, a subclass's own too

    // Lets the stalls without an end of their own that are waiting now go on; later ones wait.
    void releaseStalls();

    // Serving: the faults that apply to this request, in the order they were added.
    std::vector<Fault> take(const std::string& path);
    // Waits `wait` (zero: until a release after the fault was taken, given by its releasesAtTake,
    // or shutdown); false when the server is shutting down.
    bool pause(std::chrono::milliseconds wait, unsigned long releasesAtTake = 0);
    void shutdown();

private:
    struct Rule {
        std::string pattern;
        Fault fault;
        int remaining;
    };
    static bool matches(const std::string& pattern, const std::string& path);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Rule> rules_;
    bool shuttingDown_{false};
    unsigned long releases_{0};
};

}  // namespace localserver
