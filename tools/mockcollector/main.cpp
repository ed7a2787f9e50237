// mockcollector: the local analytics collector as a program. Prints its addresses, then every
// upload as it arrives (its key and each record line), and serves until SIGINT or SIGTERM.
//   mockcollector [--port N] [--https-port N] [--no-tls] [--status N] [--body TEXT] [--log]
#include "localserver/Program.h"
#include "mockcollector/Collector.h"

#include <cstdio>
#include <exception>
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
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue && localserver::readNumber(argv[i + 1], options.port)) {
            ++i;
        } else if (arg == "--https-port" && hasValue && localserver::readNumber(argv[i + 1], options.httpsPort)) {
            ++i;
        } else if (arg == "--status" && hasValue && localserver::readNumber(argv[i + 1], reply.status) &&
                   reply.status >= 100 && reply.status <= 999) {
            ++i;
        } else if (arg == "--body" && hasValue) {
            reply.body = argv[++i];
        } else if (arg == "--no-tls") {
            options.tls = false;
        } else if (arg == "--log") {
            options.logger = print;
        } else {
            usage();
            return 2;
        }
    }

    // Before the listener threads exist, so that only this thread receives them.
    localserver::StopSignals stopSignals;

    try {
        mockcollector::Collector collector(options);
        collector.setReply(reply);
        collector.setUploadObserver([](const mockcollector::Upload& upload) {
            print("upload " + upload.applicationKey + (upload.tls ? " (tls)" : "") + ": " +
                  std::to_string(upload.lines.size()) + " lines");
            for (const mockcollector::Line& line : upload.lines) print((line.validJson ? "  " : "! ") + line.text);
        });
        print("http " + collector.baseUrl());
        if (collector.httpsPort()) {
            print("https " + collector.httpsBaseUrl());
            print("ca " + collector.caCertificatePath());
        }
        stopSignals.wait();
        collector.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
