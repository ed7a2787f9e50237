// The program: bootstraps the runtime, then runs the main loop until SIGINT or SIGTERM.
#include "platform/runtime/Bootstrap.h"

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

int main() {
    rt::bootstrap();

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    int fd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (fd < 0) {
        std::perror("tunorin: signalfd");
        return 1;
    }
    std::printf("tunorin: running; press Ctrl-C to stop\n");
    std::fflush(stdout);
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, -1) < 0) {
    }
    signalfd_siginfo info{};
    if (read(fd, &info, sizeof info) < 0) info.ssi_signo = 0;
    close(fd);
    std::printf("tunorin: stopped (signal %u)\n", info.ssi_signo);
    return 0;
}
