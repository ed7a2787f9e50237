// The program: bootstraps the runtime, then runs the main run loop until SIGINT or SIGTERM.
#include "platform/dispatch/NSRunLoop.h"
#include "platform/runtime/Bootstrap.h"

#include <csignal>
#include <cstdio>
#include <sys/signalfd.h>
#include <unistd.h>

int main() {
    rt::bootstrap();

    // The stop signals arrive through a descriptor on the main loop, so stopping runs on the
    // main thread between two items, never inside one.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    int fd = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0) {
        std::perror("tunorin: signalfd");
        return 1;
    }
    NSRunLoop* loop = NSRunLoop::mainRunLoop();
    unsigned signo = 0;
    loop->addFileDescriptor(fd, NSRunLoop::FdReadable, [&](unsigned) {
        signalfd_siginfo info{};
        if (read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            signo = info.ssi_signo;
            loop->stop();
        }
    });
    std::printf("tunorin: running; press Ctrl-C to stop\n");
    std::fflush(stdout);
    while (signo == 0) loop->run();
    close(fd);
    std::printf("tunorin: stopped (signal %u)\n", signo);
    return 0;
}
