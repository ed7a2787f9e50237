// mockcollector: the local analytics collector as a program. Prints its addresses, then every
// upload as it arrives (its key and each record line), and serves until SIGINT or SIGTERM.
//   mockcollector [--port N] [--https-port N] [--no-tls] [--status N] [--body TEXT] [--log]
#include "localserver/Program.h"
#include "mockcollector/Collector.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: mockcollector [--port N] [--https-port N] [--no-tls] [--status N] [--body TEXT] [--log]\n");
}

std::mutex printLock;

void print(const std::string& line) {
    std::lock_guard hold(printLock);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    mockcollector::CollectorOptions options;
    mockcollector::Reply reply;
    for (int i = 1; i < argc; ++i) {
        if (localserver::readServerOption(argc, argv, i, options, print)) continue;
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--status" && hasValue && localserver::readNumber(argv[i + 1], reply.status) &&
            reply.status >= 100 && reply.status <= 999) {
            ++i;
        } else if (arg == "--body" && hasValue) {
            reply.body = argv[++i];
        } else {
            usage();
            return 2;
        }
    }
    return localserver::serveUntilStopped<mockcollector::Collector>(
        options,
        [&](mockcollector::Collector& server) {
            server.setReply(reply);
            server.setUploadObserver([](const mockcollector::Upload& upload) {
                print("upload " + upload.applicationKey + (upload.tls ? " (tls)" : "") + ": " +
                      std::to_string(upload.lines.size()) + " lines");
                for (const mockcollector::Line& line : upload.lines) print((line.validJson ? "  " : "! ") + line.text);
            });
        },
        [](mockcollector::Collector&) {});
}
