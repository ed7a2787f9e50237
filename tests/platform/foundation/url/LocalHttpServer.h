// A small HTTP server on 127.0.0.1 for URL-loading tests: the test registers its routes, then
// starts it. Handlers that must hold a body back wait at the gate, which the test opens one
// piece at a time; the server notes bodies a client abandoned and bodies sent to the end.
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace tn_test {

class Gate {
public:
    // Lets `count` more pieces through.
    void open(int count = 1) {
        std::lock_guard guard(lock_);
        permits_ += count;
        changed_.notify_all();
    }
    // Waits for a permit; false once the server is shutting down.
    bool pass() {
        std::unique_lock guard(lock_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(guard, [&] { return permits_ > 0 || closed_; });
        --waiting_;
        if (closed_) return false;
        --permits_;
        return true;
    }
    int waiting() {
        std::lock_guard guard(lock_);
        return waiting_;
    }
    void close() {
        std::lock_guard guard(lock_);
        closed_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int permits_{0};
    int waiting_{0};
    bool closed_{false};
};

class LocalHttpServer {
public:
    LocalHttpServer() {
        // One exchange per connection, so that stopping never waits for an idle client.
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    ~LocalHttpServer() {
        gate_.close();
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // Routes go in before start().
    httplib::Server& routes() { return server_; }
    // The socket listens from construction on, so clients may connect at once. Returns once the
    // server runs, since stopping a server that has not started yet would not stop it.
    void start() {
        thread_ = std::thread([this] {
            server_.listen_after_bind();
            ended_.store(true);
        });
        while (!server_.is_running() && !ended_.load()) std::this_thread::yield();
    }

    std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }
    int port() const { return port_; }
    Gate& gate() { return gate_; }

    // For content providers: the releaser that counts how bodies ended.
    httplib::ContentProviderResourceReleaser countEnd() {
        return [this](bool success) { (success ? completed_ : abandoned_).fetch_add(1); };
    }
    int abandoned() const { return abandoned_.load(); }
    int completed() const { return completed_.load(); }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_{0};
    Gate gate_;
    std::atomic<bool> ended_{false};
    std::atomic<int> abandoned_{0};
    std::atomic<int> completed_{0};
};

}  // namespace tn_test
