#include "platform/glib/GLibMainContext.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/runtime/Exception.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

static_assert(G_IO_IN == POLLIN && G_IO_OUT == POLLOUT && G_IO_PRI == POLLPRI && G_IO_ERR == POLLERR &&
                  G_IO_HUP == POLLHUP && G_IO_NVAL == POLLNVAL,
              "GLib's poll events are poll()'s");

// One iteration of the context split around the run loop's wait: prepare and query before it,
// check and dispatch after it, as g_main_context_iteration does around its own poll.
class ContextSource final : public NSRunLoop::ExternalEventSource {
public:
    explicit ContextSource(GMainContext* context) : context_(context) {}

    int prepareWait(std::vector<pollfd>& fds, int timeoutMs) override {
        gint priority = G_PRIORITY_DEFAULT;
        bool ready = g_main_context_prepare(context_, &priority);
        gint glibTimeout = -1;
        gint count = g_main_context_query(context_, priority, &glibTimeout, pollFds_.data(), gint(pollFds_.size()));
        if (count > gint(pollFds_.size())) {
            pollFds_.resize(size_t(count));
            count = g_main_context_query(context_, priority, &glibTimeout, pollFds_.data(), count);
        }
        used_ = size_t(count);
        priority_ = priority;
        for (size_t i = 0; i < used_; ++i) fds.push_back(pollfd{pollFds_[i].fd, short(pollFds_[i].events), 0});
        if (ready) return 0;
        if (glibTimeout < 0) return timeoutMs;
        return timeoutMs < 0 ? glibTimeout : std::min(timeoutMs, int(glibTimeout));
    }

    bool handleReady(std::span<const pollfd> fds) override {
        size_t n = std::min(used_, fds.size());
        for (size_t i = 0; i < n; ++i) pollFds_[i].revents = gushort(fds[i].revents);
        if (!g_main_context_check(context_, priority_, pollFds_.data(), gint(n))) return false;
        // A nested run inside dispatch prepares its own iteration over these arrays; this one
        // is done with them.
        g_main_context_dispatch(context_);
        return true;
    }

private:
    GMainContext* context_;
    std::vector<GPollFD> pollFds_ = std::vector<GPollFD>(16);
    size_t used_ = 0;
    gint priority_ = G_PRIORITY_DEFAULT;
};

std::atomic<bool> attached{false};

}  // namespace

namespace glib {

bool MainContext::attachToMainRunLoop() {
    if (attached.load()) return true;
    NSRunLoop* main = NSRunLoop::mainRunLoop();
    if (NSRunLoop::currentRunLoop() != main)
        rt::raise(rt::NSInternalInconsistencyException, "GLib's main context is attached on the main thread");
    GMainContext* context = g_main_context_default();
    // Owned for the process: GLib then lets this thread prepare and dispatch the context.
    if (!g_main_context_acquire(context)) return false;
    static ContextSource* const source = new ContextSource(context);
    main->setExternalEventSource(source);
    attached.store(true);
    return true;
}

bool MainContext::isAttached() { return attached.load(); }

}  // namespace glib
