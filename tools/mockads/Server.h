// The local ad server: one process-local server on 127.0.0.1 that plays the ad service for the
// ad library, over plain HTTP and over TLS with a certificate authority made at start. It serves
// the ad-URL builder script (with Last-Modified and 304), an ad reply per "slotname" (see
// AdBook), activation overlays, the MRAID scripts, pings, clicks and landing pages, and takes
// bad-ad reports. README.md tables every path.
//
// Construct it to start it (port 0 picks a free port); it stops in its destructor. Listeners
// run on their own threads; the ad book, holds, faults and request log are thread safe and may
// be changed by a test while requests are served.
#pragma once

#include "localserver/Faults.h"
#include "localserver/RequestLog.h"
#include "mockads/AdBook.h"
#include "mockads/Holds.h"

#include <ctime>
#include <functional>
#include <memory>
#include <string>

namespace mockads {

struct ServerOptions {
    int port{0};       // plain HTTP; 0: any free port
    int httpsPort{0};  // TLS; 0: any free port
    bool tls{true};    // false: no TLS listener
    // One line per request ("GET /mads/ad -> 200"); no queries, no bodies.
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
    std::string caCertificatePath() const;
    std::string caCertificatePem() const;

    // What it answers, what keeps waiting, what misbehaves, and what arrived.
    AdBook& ads();
    Holds& holds();
    localserver::Faults& faults();
    localserver::RequestLog& requests();
    // The builder script's modification time (its Last-Modified, whole seconds); a test moves
    // it on to make the script new.
    std::time_t scriptModified() const;
    void setScriptModified(std::time_t when);

    // Stops both listeners; held requests and scripted waits end at once.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// "Sun, 06 Nov 1994 08:49:37 GMT" of a time, and back; the reader also takes the form without
// the zone, which the ad library sends in If-Modified-Since. -1 when unreadable.
std::string httpDate(std::time_t when);
std::time_t parseHttpDate(const std::string& text);

}  // namespace mockads
