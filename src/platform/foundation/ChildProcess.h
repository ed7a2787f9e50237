// Starting other programs of the desktop (the address opener, the mail program): a program
// name looked up on the PATH and an argument list handed over as it is, never through a shell,
// so nothing in an argument is ever read as a command. A started child is reaped without anyone
// blocking on it: its end is noticed on the main run loop, which then collects it (so it leaves
// no zombie behind) and tells who asked. Start from any thread; the end is told on the main
// thread.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tn {

class ChildProcess {
public:
    // Starts `arguments[0]` with `arguments` as its argument vector and the process's
    // environment. The child's id, or -1 with errno set (no such program, no arguments).
    static pid_t spawn(const std::vector<std::string>& arguments);

    // Collects the child when it ends; `ended` (optional) hears its wait status then, on the main
    // thread (-1, which is neither an exit nor a signal, when it could not be collected). Each
    // child is handed to this once.
    using Ended = std::function<void(int waitStatus)>;
    static void reapWhenEnded(pid_t child, Ended ended = {});
};

}  // namespace tn
