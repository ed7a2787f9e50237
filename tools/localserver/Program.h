// What the local servers' programs share: reading their common options, printing their addresses
// and serving until SIGINT or SIGTERM arrives on the main thread.
#pragma once

#include <cstdio>
#include <exception>
#include <string>

namespace localserver {

// A whole number from 0 to 1,000,000 (ports, counts); false for anything else.
bool readNumber(const char* text, int& out);

// Blocks SIGINT and SIGTERM for the whole process (make it before any listener thread exists,
// so that only this thread receives them); `wait` returns the one that came.
class StopSignals {
public:
    StopSignals();
    int wait();
};

// Reads an option that every local server takes into its options (`port`, `httpsPort`, `tls`,
// `logger`): --port N, --https-port N, --no-tls, --log (lines to `log`). Moves `i` past a value;
// false when argv[i] is none of them or its value is not a number.
template <class Options, class Log>
bool readServerOption(int argc, char** argv, int& i, Options& options, Log log) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--port" && hasValue && readNumber(argv[i + 1], options.port)) {
        ++i;
    } else if (arg == "--https-port" && hasValue && readNumber(argv[i + 1], options.httpsPort)) {
        ++i;
    } else if (arg == "--no-tls") {
        options.tls = false;
    } else if (arg == "--log") {
        options.logger = log;
    } else {
        return false;
    }
    return true;
}

// Starts a `Server` on `options`, lets `setUp` prepare it, prints its addresses (http, then https
// and the certificate to trust when it has TLS) and `announce`'s own lines, and serves until
// SIGINT or SIGTERM. Answers the program's exit status: 1 when the server could not start.
template <class Server, class Options, class SetUp, class Announce>
int serveUntilStopped(const Options& options, SetUp setUp, Announce announce) {
    // Before the listener threads exist, so that only this thread receives them.
    StopSignals signals;
    try {
        Server server(options);
        setUp(server);
        std::printf("http %s\n", server.baseUrl().c_str());
        if (server.httpsPort()) {
            std::printf("https %s\n", server.httpsBaseUrl().c_str());
            std::printf("ca %s\n", server.caCertificatePath().c_str());
        }
        announce(server);
        std::fflush(stdout);
        signals.wait();
        server.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace localserver
