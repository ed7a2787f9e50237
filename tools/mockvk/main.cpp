// mockvk: the local VK server as a program. Prints its addresses and serves until SIGINT or
// SIGTERM.
//   mockvk [--port N] [--https-port N] [--no-tls] [--songs N] [--kbps 128|320] [--log]
#include "localserver/Program.h"
#include "mockvk/Server.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: mockvk [--port N] [--https-port N] [--no-tls] [--songs N] [--kbps 128|320] [--log]\n");
}

}  // namespace

int main(int argc, char** argv) {
    mockvk::ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue && localserver::readNumber(argv[i + 1], options.port)) {
            ++i;
        } else if (arg == "--https-port" && hasValue && localserver::readNumber(argv[i + 1], options.httpsPort)) {
            ++i;
        } else if (arg == "--songs" && hasValue && localserver::readNumber(argv[i + 1], options.songs)) {
            ++i;
        } else if (arg == "--kbps" && hasValue && localserver::readNumber(argv[i + 1], options.kbps) &&
                   (options.kbps == 128 || options.kbps == 320)) {
            ++i;
        } else if (arg == "--no-tls") {
            options.tls = false;
        } else if (arg == "--log") {
            options.logger = [](const std::string& line) { std::printf("%s\n", line.c_str()); std::fflush(stdout); };
        } else {
            usage();
            return 2;
        }
    }

    // Before the listener threads exist, so that only this thread receives them.
    localserver::StopSignals stopSignals;

    try {
        mockvk::Server server(options);
        std::printf("http %s\n", server.baseUrl().c_str());
        if (server.httpsPort()) {
            std::printf("https %s\n", server.httpsBaseUrl().c_str());
            std::printf("ca %s\n", server.caCertificatePath().c_str());
        }
        std::printf("account %s %s\n", mockvk::State::kDemoEmail, mockvk::State::kDemoPassword);
        std::fflush(stdout);
        stopSignals.wait();
        server.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
