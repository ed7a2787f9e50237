#include "mockvk/Server.h"

#include "mockvk/ApiHandlers.h"
#include "mockvk/MediaHandlers.h"
#include "mockvk/PeerHandlers.h"
#include "mockvk/Router.h"
#include "mockvk/SignInPages.h"
#include "mockvk/Sockets.h"
#include "mockvk/SongFiles.h"
#include "mockvk/TlsIdentity.h"

#include <httplib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace mockvk {

struct Server::Impl {
    Impl()
        : router{log, faults}, signIn{state, sessions, faults}, api{state, sessions}, media{state, files}, peers{state} {}

    State state;
    Sessions sessions;
    Faults faults;
    RequestLog log;
    SongFiles files;
    Router router;
    SignInPages signIn;
    ApiHandlers api;
    MediaHandlers media;
    PeerHandlers peers;
    std::unique_ptr<TlsIdentity> identity;
    std::unique_ptr<httplib::Server> http;
    std::unique_ptr<httplib::SSLServer> https;
    std::thread httpThread;
    std::thread httpsThread;
    int httpPort{0};
    int httpsPort{0};
    std::filesystem::path directory;
    std::once_flag stopped;
};

namespace {

// Writing to a connection the client already closed must not kill the process.
void ignoreBrokenPipes() {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(SIGPIPE, SIG_IGN);
}

int bindListener(httplib::Server& listener, int port) {
    if (port == 0) return listener.bind_to_any_port("127.0.0.1");
    return listener.bind_to_port("127.0.0.1", port) ? port : -1;
}

void tune(httplib::Server& listener) {
    listener.set_keep_alive_timeout(2);
    listener.set_read_timeout(30);
    listener.set_write_timeout(30);
}

}  // namespace

Server::Server(ServerOptions options) : impl_{std::make_unique<Impl>()} {
    ignoreBrokenPipes();
    Impl& d = *impl_;
    d.state.setDefaultKbps(options.kbps);
    if (options.seed) d.state.seedDemo(options.songs, options.friends, options.friendSongs, options.catalogue);

    d.signIn.install(d.router);
    d.api.install(d.router);
    d.media.install(d.router);
    d.peers.install(d.router);

    d.http = std::make_unique<httplib::Server>();
    tune(*d.http);
    d.router.install(*d.http, false);
    d.httpPort = bindListener(*d.http, options.port);
    if (d.httpPort <= 0) throw std::runtime_error("mockvk: cannot listen on 127.0.0.1:" + std::to_string(options.port));

    if (options.tls) {
        d.identity = TlsIdentity::generate();
        if (!d.identity) throw std::runtime_error("mockvk: cannot make the TLS certificate");

        d.https = std::make_unique<httplib::SSLServer>(d.identity->certificate(), d.identity->privateKey());
        if (!d.https->is_valid()) throw std::runtime_error("mockvk: the TLS listener refused its certificate");
        tune(*d.https);
        d.router.install(*d.https, true);
        d.httpsPort = bindListener(*d.https, options.httpsPort);
        if (d.httpsPort <= 0) {
            throw std::runtime_error("mockvk: cannot listen on 127.0.0.1:" + std::to_string(options.httpsPort));
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "mockvk-XXXXXX").string();
        if (const char* made = mkdtemp(pattern.data())) d.directory = made;
        if (d.directory.empty()) throw std::runtime_error("mockvk: cannot make a temporary directory");
        std::ofstream(d.directory / "ca.pem") << d.identity->authorityPem();
    }
    if (options.logger) d.router.setLogger(options.logger);
    d.router.setPorts(d.httpPort, d.httpsPort);
    d.httpThread = std::thread([&d] { d.http->listen_after_bind(); });
    if (d.https) d.httpsThread = std::thread([&d] { d.https->listen_after_bind(); });
    // The library ignores a stop() that comes before its accept loop runs, which would leave
    // the listener thread in accept() for ever: the server is ready once both loops run.
    auto running = [&d] { return d.http->is_running() && (!d.https || d.https->is_running()); };
    for (int i = 0; i < 5000 && !running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Server::~Server() { stop(); }

void Server::stop() {
    Impl& d = *impl_;
    std::call_once(d.stopped, [&d] {
        // Stalled and delayed answers wake first, so the listeners' workers can finish.
        d.faults.shutdown();
        if (d.http) d.http->stop();
        if (d.https) d.https->stop();
        // Idle keep-alive connections would hold the listeners' workers until their time-out.
        shutDownSockets([&d](int local, int) { return local == d.httpPort || (d.https && local == d.httpsPort); });
        if (d.httpThread.joinable()) d.httpThread.join();
        if (d.httpsThread.joinable()) d.httpsThread.join();
        if (!d.directory.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(d.directory, ignored);
        }
    });
}

int Server::port() const { return impl_->httpPort; }
int Server::httpsPort() const { return impl_->httpsPort; }
std::string Server::baseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->httpPort); }

std::string Server::httpsBaseUrl() const {
    return impl_->httpsPort ? "https://127.0.0.1:" + std::to_string(impl_->httpsPort) : std::string();
}

std::string Server::caCertificatePath() const {
    return impl_->directory.empty() ? std::string() : (impl_->directory / "ca.pem").string();
}

std::string Server::caCertificatePem() const { return impl_->identity ? impl_->identity->authorityPem() : std::string(); }

State& Server::state() { return impl_->state; }
Sessions& Server::sessions() { return impl_->sessions; }
Faults& Server::faults() { return impl_->faults; }
RequestLog& Server::requests() { return impl_->log; }
std::size_t Server::songsEncoded() const { return impl_->files.encodedCount(); }

std::string Server::demoToken() { return impl_->sessions.issueToken(impl_->state.account().uid); }


}  // namespace mockvk
