/*
 * Blocks SIGINT and SIGTERM in the calling thread, whose mask later threads inherit, then collects
 * one synchronously with sigwait; readNumber parses decimal option values.
 */
#include "localserver/Program.h"

#include <pthread.h>

#include <csignal>
#include <cstdlib>

namespace localserver {

namespace {

sigset_t stopSet() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

bool readNumber(const char* text, int& out) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // Rejects empty text, trailing characters such as "80x", and values outside 0 to 1000000, so
    // "-5" fails.
    if (!text[0] || *end || value < 0 || value > 1000000) return false;
    out = static_cast<int>(value);
    return true;
}

StopSignals::StopSignals() {
    sigset_t signals = stopSet();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int StopSignals::wait() {
    sigset_t signals = stopSet();
    int received = 0;
    sigwait(&signals, &received);
    return received;
}

}  // namespace localserver
