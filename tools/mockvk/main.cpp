// mockvk: the local VK server as a program. Prints its addresses and serves until SIGINT or
// SIGTERM.
//   mockvk [--port N] [--https-port N] [--no-tls] [--songs N] [--kbps 128|320] [--log]
#include "mockvk/Server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: mockvk [--port N] [--https-port N] [--no-tls] [--songs N] [--kbps 128|320] [--log]\n");
}

bool number(const char* text, int& out) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (!text[0] || *end || value < 0 || value > 1000000) return false;
    out = static_cast<int>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    mockvk::ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue && number(argv[i + 1], options.port)) {
            ++i;
        } else if (arg == "--https-port" && hasValue && number(argv[i + 1], options.httpsPort)) {
            ++i;
        } else if (arg == "--songs" && hasValue && number(argv[i + 1], options.songs)) {
            ++i;
        } else if (arg == "--kbps" && hasValue && number(argv[i + 1], options.kbps) &&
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

    // The signals are waited for below; blocked before the listener threads exist, so only
    // this thread receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        mockvk::Server server(options);
        std::printf("http %s\n", server.baseUrl().c_str());
        if (server.httpsPort()) {
            std::printf("https %s\n", server.httpsBaseUrl().c_str());
            std::printf("ca %s\n", server.caCertificatePath().c_str());
        }
        std::printf("account %s %s\n", mockvk::State::kDemoEmail, mockvk::State::kDemoPassword);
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
