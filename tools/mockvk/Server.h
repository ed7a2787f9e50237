// The local VK server: one process-local server on 127.0.0.1 that plays VK (sign-in pages, the
// XML and JSON API, the wall upload), the music-metadata service, the maker's topic file and
// the file hosts (songs, pictures, large bodies), over plain HTTP and over TLS with a
// certificate authority made at start.
//
// Construct it to start it (port 0 picks a free port); it stops in its destructor. Listeners
// run on their own threads; the state, sessions, faults and request log are thread safe and
// may be read and changed by a test while requests are served.
#pragma once

#include "mockvk/Faults.h"
#include "mockvk/LocalServer.h"
#include "mockvk/Sessions.h"
#include "mockvk/State.h"

#include <functional>
#include <memory>
#include <string>

namespace mockvk {

struct ServerOptions {
    int port{0};       // plain HTTP; 0: any free port
    int httpsPort{0};  // TLS; 0: any free port
    bool tls{true};    // false: no TLS listener (httpsPort() is 0, links use plain HTTP)
    // The demo world: the account's songs, its friends and their songs, and catalogue songs
    // that only search finds. seed false leaves the state empty.
    bool seed{true};
    int songs{40};
    int friends{12};
    int friendSongs{5};
    int catalogue{120};
    int kbps{128};  // 128 or 320
    // One line per request ("GET /method/audio.get.xml -> 200"); no queries, no bodies.
    std::function<void(const std::string& line)> logger;
};

class Server {
public:
    explicit Server(ServerOptions options = {});  // throws std::runtime_error when it cannot listen
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Addresses.
    int port() const;
    int httpsPort() const;
    std::string baseUrl() const;       // "http://127.0.0.1:<port>"
    std::string httpsBaseUrl() const;  // "https://127.0.0.1:<httpsPort>", empty without TLS
    // The certificate authority to trust for the TLS listener, as a PEM file and as text.
    std::string caCertificatePath() const;
    std::string caCertificatePem() const;

    // The world, the sign-in's memory, the scripted faults and what arrived.
    State& state();
    Sessions& sessions();
    Faults& faults();
    RequestLog& requests();
    std::size_t songsEncoded() const;  // MP3 files made so far
    // A fresh access token for the demo account with every permission, without the sign-in.
    std::string demoToken();

    // Stops both listeners; waits for the requests under way (stalls and delays end at once).
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace mockvk
