/*
 * Wires the local server together. Impl owns the state, sessions, faults, log, song files, router
 * and each handler group. The constructor seeds the world and installs every route, then starts
 * the listeners last, so no request arrives before the routes exist. The accessors hand out
 * references into Impl, which stay valid for as long as the Server lives.
 */
#include "mockvk/Server.h"

#include "localserver/Listeners.h"
#include "mockvk/ApiHandlers.h"
#include "mockvk/MediaHandlers.h"
#include "mockvk/PeerHandlers.h"
#include "mockvk/SignInPages.h"
#include "mockvk/SongFiles.h"

namespace mockvk {

struct Server::Impl {
    // Members are initialised in declaration order, so state, sessions, faults, log and files
    // exist before the router and handlers that keep references to them.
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
    // Declared last, so it is destroyed first, before the router and state its requests reach.
    std::unique_ptr<localserver::Listeners> listeners;
};

Server::Server(ServerOptions options) : impl_{std::make_unique<Impl>()} {
    Impl& d = *impl_;
    d.state.setDefaultKbps(options.kbps);
    if (options.seed) d.state.seedDemo(options.songs, options.friends, options.friendSongs, options.catalogue);

    d.signIn.install(d.router);
    d.api.install(d.router);
    d.media.install(d.router);
    d.peers.install(d.router);
    // Set before the listeners are created, so the very first request is already logged.
    if (options.logger) d.router.setLogger(options.logger);
    d.listeners = std::make_unique<localserver::Listeners>(
        d.router, d.faults, localserver::ListenerOptions{"mockvk", options.port, options.httpsPort, options.tls});
}

Server::~Server() { stop(); }

void Server::stop() { impl_->listeners->stop(); }

int Server::port() const { return impl_->listeners->port(); }
int Server::httpsPort() const { return impl_->listeners->httpsPort(); }
std::string Server::baseUrl() const { return impl_->listeners->baseUrl(); }
std::string Server::httpsBaseUrl() const { return impl_->listeners->httpsBaseUrl(); }
std::string Server::caCertificatePath() const { return impl_->listeners->caCertificatePath(); }
std::string Server::caCertificatePem() const { return impl_->listeners->caCertificatePem(); }

State& Server::state() { return impl_->state; }
Sessions& Server::sessions() { return impl_->sessions; }
Faults& Server::faults() { return impl_->faults; }
RequestLog& Server::requests() { return impl_->log; }
std::size_t Server::songsEncoded() const { return impl_->files.encodedCount(); }

std::string Server::demoToken() { return impl_->sessions.issueToken(impl_->state.account().uid); }

}  // namespace mockvk
