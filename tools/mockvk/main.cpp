// mockvk: the local VK server as a program. Prints its addresses and serves until SIGINT or
// SIGTERM.
//   mockvk [--port N] [--https-port N] [--no-tls] [--songs N] [--kbps 128|320] [--log]
#include "localserver/Program.h"
#include "mockvk/Server.h"

#include <cstdio>
#include <string>

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: mockvk [--port N] [--https-port N] [--no-tls] [--songs N] [--kbps 128|320] [--log]\n");
}

void printLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    mockvk::ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        if (localserver::readServerOption(argc, argv, i, options, printLine)) continue;
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--songs" && hasValue && localserver::readNumber(argv[i + 1], options.songs)) {
            ++i;
        } else if (arg == "--kbps" && hasValue && localserver::readNumber(argv[i + 1], options.kbps) &&
                   (options.kbps == 128 || options.kbps == 320)) {
            ++i;
        } else {
            usage();
            return 2;
        }
    }
    return localserver::serveUntilStopped<mockvk::Server>(
        options, [](mockvk::Server&) {},
        [](mockvk::Server&) { std::printf("account %s %s\n", mockvk::State::kDemoEmail, mockvk::State::kDemoPassword); });
}
