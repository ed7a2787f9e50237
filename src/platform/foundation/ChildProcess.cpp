#include "platform/foundation/ChildProcess.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSThread.h"

#include <cerrno>
#include <csignal>
#include <memory>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tn {

pid_t ChildProcess::spawn(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments.front().empty()) {
        errno = EINVAL;
        return -1;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // The program blocks its stop signals on every thread to take them on its run loop; a child
    // would inherit that mask and could then not be stopped by them.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child = -1;
    int failed = posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        errno = failed;
        return -1;
    }
    return child;
}

namespace {

// The status told when the child could not be collected: no exit, no signal.
constexpr int kNotCollected = -1;

struct Watch {
    pid_t child = -1;
    int descriptor = -1;
    NSRunLoop::FdSourceId source = 0;
    ChildProcess::Ended ended;
};

void finish(const std::shared_ptr<Watch>& watch, int status) {
    if (watch->ended) watch->ended(status);
}

}  // namespace

void ChildProcess::reapWhenEnded(pid_t child, Ended ended) {
    if (child <= 0) return;
    NSRunLoop* main = NSRunLoop::mainRunLoop();
    // Watched from the main thread, so that its descriptor source is known before it can fire.
    if (!NSThread::isMainThread()) {
        main->performBlock([child, ended = std::move(ended)]() mutable { reapWhenEnded(child, std::move(ended)); });
        return;
    }
    auto watch = std::make_shared<Watch>();
    watch->child = child;
    watch->ended = std::move(ended);
    // A process descriptor becomes readable when the child ends: the main loop waits for it
    // beside its other sources.
    int fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    if (fd >= 0) {
        watch->descriptor = fd;
        watch->source = main->addFileDescriptor(fd, NSRunLoop::FdReadable, [watch](unsigned) {
            int status = 0;
            pid_t reaped = waitpid(watch->child, &status, WNOHANG);
            if (reaped == 0) return;
            NSRunLoop::mainRunLoop()->removeFileDescriptor(watch->source);
            close(watch->descriptor);
            finish(watch, reaped == watch->child ? status : kNotCollected);
        });
        if (watch->source != 0) return;
        close(fd);
    }
    // Kernels without process descriptors: a thread of its own waits for the child.
    std::thread([watch] {
        int status = 0;
        pid_t reaped;
        do {
            reaped = waitpid(watch->child, &status, 0);
        } while (reaped < 0 && errno == EINTR);
        if (reaped != watch->child) status = kNotCollected;
        NSRunLoop::mainRunLoop()->performBlock([watch, status] { finish(watch, status); });
    }).detach();
}

}  // namespace tn
