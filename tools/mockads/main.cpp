// mockads: the local ad server as a program. Prints its addresses and serves until SIGINT or
// SIGTERM.
//   mockads [--port N] [--https-port N] [--no-tls] [--log]
#include "localserver/Program.h"
#include "mockads/Server.h"

#include <cstdio>
#include <string>

namespace {

void usage() { std::fprintf(stderr, "usage: mockads [--port N] [--https-port N] [--no-tls] [--log]\n"); }

void printLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    mockads::ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        if (!localserver::readServerOption(argc, argv, i, options, printLine)) {
            usage();
            return 2;
        }
    }
    return localserver::serveUntilStopped<mockads::Server>(options, [](mockads::Server&) {}, [](mockads::Server& server) {
        std::printf("script %s/mads/static/sdk/native/sdk-core-v40.js\n", server.baseUrl().c_str());
    });
}
