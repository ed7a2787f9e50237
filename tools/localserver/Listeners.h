// The listeners of a local server on 127.0.0.1: one for plain HTTP and, unless turned off, one
// for TLS with a throw-away certificate authority made at start (its PEM written to a temporary
// file for clients to trust). Both serve the routes of one Router; the faults it applies end
// their waits when the listeners stop.
//
// Constructed to start (port 0 picks a free port), stopped in the destructor. Each listener runs
// on its own thread; the accessors may be read from any thread.
#pragma once

#include <memory>
#include <string>

namespace localserver {

class Faults;
class Router;

struct ListenerOptions {
    // The server's name: in error messages, the certificate and the authority file's folder.
    std::string name{"localserver"};
    int port{0};       // plain HTTP; 0: any free port
    int httpsPort{0};  // TLS; 0: any free port
    bool tls{true};    // false: no TLS listener (httpsPort() is 0)
};

class Listeners {
public:
    // Installs the router's routes on both listeners, binds and starts them; throws
    // std::runtime_error when it cannot listen or cannot make the certificate.
    Listeners(Router& router, Faults& faults, ListenerOptions options);
    ~Listeners();
    Listeners(const Listeners&) = delete;
    Listeners& operator=(const Listeners&) = delete;

    // Addresses.
    int port() const;
    int httpsPort() const;  // 0 without TLS
    std::string baseUrl() const;       // "http://127.0.0.1:<port>"
    std::string httpsBaseUrl() const;  // "https://127.0.0.1:<httpsPort>", empty without TLS
    // The authority to trust for the TLS listener, as a PEM file (removed at stop) and as text.
    std::string caCertificatePath() const;
    std::string caCertificatePem() const;

    // Stops both listeners; waits for the requests under way (stalls and delays end at once).
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace localserver
