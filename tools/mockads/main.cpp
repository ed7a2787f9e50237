// mockads: the local ad server as a program. Prints its addresses and serves until SIGINT or
// SIGTERM.
//   mockads [--port N] [--https-port N] [--no-tls] [--log]
#include "localserver/Program.h"
#include "mockads/Server.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

void usage() { std::fprintf(stderr, "usage: mockads [--port N] [--https-port N] [--no-tls] [--log]\n"); }

}  // namespace

int main(int argc, char** argv) {
    mockads::ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue && localserver::readNumber(argv[i + 1], options.port)) {
            ++i;
        } else if (arg == "--https-port" && hasValue && localserver::readNumber(argv[i + 1], options.httpsPort)) {
            ++i;
        } else if (arg == "--no-tls") {
            options.tls = false;
        } else if (arg == "--log") {
            options.logger = [](const std::string& line) {
                std::printf("%s\n", line.c_str());
                std::fflush(stdout);
            };
        } else {
            usage();
            return 2;
        }
    }

    // Before the listener threads exist, so that only this thread receives them.
    localserver::StopSignals stopSignals;

    try {
        mockads::Server server(options);
        std::printf("http %s\n", server.baseUrl().c_str());
        if (server.httpsPort()) {
            std::printf("https %s\n", server.httpsBaseUrl().c_str());
            std::printf("ca %s\n", server.caCertificatePath().c_str());
        }
        std::printf("script %s/mads/static/sdk/native/sdk-core-v40.js\n", server.baseUrl().c_str());
        std::fflush(stdout);
        stopSignals.wait();
        server.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
