#include "localserver/Listeners.h"

#include "localserver/Faults.h"
#include "localserver/Router.h"
#include "localserver/Sockets.h"
#include "localserver/TlsIdentity.h"

#include <httplib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace localserver {

struct Listeners::Impl {
    // Not owned; stop, which the destructor calls, uses it, so the Faults must outlive these
    // listeners.
    Faults* faults{nullptr};
    std::unique_ptr<TlsIdentity> identity;
    std::unique_ptr<httplib::Server> http;
    std::unique_ptr<httplib::SSLServer> https;
    std::thread httpThread;
    std::thread httpsThread;
    int httpPort{0};
    int httpsPort{0};
    std::filesystem::path directory;
    // Makes the steps of stop run at most once, whether reached from stop or from the destructor.
    std::once_flag stopped;
};

namespace {

// Writing to a connection the client already closed must not kill the process.
void ignoreBrokenPipes() {
    struct sigaction current {};
    // Only the default SIGPIPE disposition is replaced, so a handler or ignore already set by the
    // host program stays.
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(SIGPIPE, SIG_IGN);
}

int bindListener(httplib::Server& listener, int port) {
    // bind_to_any_port returns the chosen port or a negative number; a fixed port is reported as
    // itself or -1, so the caller checks for <= 0 either way.
    if (port == 0) return listener.bind_to_any_port("127.0.0.1");
    return listener.bind_to_port("127.0.0.1", port) ? port : -1;
}

void tune(httplib::Server& listener) {
    listener.set_keep_alive_timeout(2);
    listener.set_read_timeout(30);
    listener.set_write_timeout(30);
}

}  // namespace

Listeners::Listeners(Router& router, Faults& faults, ListenerOptions options) : impl_{std::make_unique<Impl>()} {
    ignoreBrokenPipes();
    Impl& d = *impl_;
    d.faults = &faults;
    const std::string& name = options.name;

    d.http = std::make_unique<httplib::Server>();
    tune(*d.http);
    // Routes go in before binding; false marks each Exchange from this listener as plain HTTP.
    router.install(*d.http, false);
    d.httpPort = bindListener(*d.http, options.port);
    if (d.httpPort <= 0) throw std::runtime_error(name + ": cannot listen on 127.0.0.1:" + std::to_string(options.port));

    if (options.tls) {
        d.identity = TlsIdentity::generate(name);
        if (!d.identity) throw std::runtime_error(name + ": cannot make the TLS certificate");

        d.https = std::make_unique<httplib::SSLServer>(d.identity->certificate(), d.identity->privateKey());
        if (!d.https->is_valid()) throw std::runtime_error(name + ": the TLS listener refused its certificate");
        tune(*d.https);
        router.install(*d.https, true);
        d.httpsPort = bindListener(*d.https, options.httpsPort);
        if (d.httpsPort <= 0) {
            throw std::runtime_error(name + ": cannot listen on 127.0.0.1:" + std::to_string(options.httpsPort));
        }
        // mkdtemp rewrites the six trailing X characters in place, hence the writable buffer of a
        // std::string.
        std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        if (const char* made = mkdtemp(pattern.data())) d.directory = made;
        if (d.directory.empty()) throw std::runtime_error(name + ": cannot make a temporary directory");
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before any address is printed.
        std::ofstream(d.directory / "ca.pem") << d.identity->authorityPem();
    }
    // Set before the threads start, so every Exchange sees both ports; httpsPort stays 0 without
    // TLS.
    router.setPorts(d.httpPort, d.httpsPort);
    // d lives on the heap in impl_ until stop joins these threads, so the captured reference
    // outlives every use.
    d.httpThread = std::thread([&d] { d.http->listen_after_bind(); });
    if (d.https) d.httpsThread = std::thread([&d] { d.https->listen_after_bind(); });
    // The library ignores a stop() that comes before its accept loop runs, which would leave
    // the listener thread in accept() for ever: the server is ready once both loops run.
    auto running = [&d] { return d.http->is_running() && (!d.https || d.https->is_running()); };
    // Polls each millisecond for about five seconds at most, and does not throw if the loops are
    // still not running then.
    for (int i = 0; i < 5000 && !running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Listeners::~Listeners() { stop(); }

void Listeners::stop() {
    Impl& d = *impl_;
    std::call_once(d.stopped, [&d] {
        // Stalled and delayed answers wake first, so the listeners' workers can finish.
        d.faults->shutdown();
        if (d.http) d.http->stop();
        if (d.https) d.https->stop();
        // Idle keep-alive connections would hold the listeners' workers until their time-out.
        shutDownSockets([&d](int local, int) { return local == d.httpPort || (d.https && local == d.httpsPort); });
        if (d.httpThread.joinable()) d.httpThread.join();
        if (d.httpsThread.joinable()) d.httpsThread.join();
        if (!d.directory.empty()) {
            std::error_code ignored;
            // Errors are ignored, so a folder already removed leaves stop quiet.
            std::filesystem::remove_all(d.directory, ignored);
        }
    });
}

int Listeners::port() const { return impl_->httpPort; }
int Listeners::httpsPort() const { return impl_->httpsPort; }
std::string Listeners::baseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->httpPort); }

std::string Listeners::httpsBaseUrl() const {
    // Without TLS httpsPort is 0, and the empty string tells callers there is no TLS address.
    return impl_->httpsPort ? "https://127.0.0.1:" + std::to_string(impl_->httpsPort) : std::string();
}

std::string Listeners::caCertificatePath() const {
    return impl_->directory.empty() ? std::string() : (impl_->directory / "ca.pem").string();
}

std::string Listeners::caCertificatePem() const {
    return impl_->identity ? impl_->identity->authorityPem() : std::string();
}

}  // namespace localserver
