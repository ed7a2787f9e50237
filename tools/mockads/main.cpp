// mockads: the local ad server as a program. Prints its addresses and serves until SIGINT or
// SIGTERM.
//   mockads [--port N] [--https-port N] [--no-tls] [--log]
#include "mockads/Server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

void usage() { std::fprintf(stderr, "usage: mockads [--port N] [--https-port N] [--no-tls] [--log]\n"); }

bool number(const char* text, int& out) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (!text[0] || *end || value < 0 || value > 65535) return false;
    out = static_cast<int>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    mockads::ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue && number(argv[i + 1], options.port)) {
            ++i;
        } else if (arg == "--https-port" && hasValue && number(argv[i + 1], options.httpsPort)) {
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

    // The signals are waited for below; blocked before the listener threads exist, so only
    // this thread receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        mockads::Server server(options);
        std::printf("http %s\n", server.baseUrl().c_str());
        if (server.httpsPort()) {
            std::printf("https %s\n", server.httpsBaseUrl().c_str());
            std::printf("ca %s\n", server.caCertificatePath().c_str());
        }
        std::printf("script %s/mads/static/sdk/native/sdk-core-v40.js\n", server.baseUrl().c_str());
        std::fflush(stdout);
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
