// Watches the reachability of one target: a netlink socket subscribed to the kernel's link,
// address and route changes, whose descriptor the owner watches on its run loop. When it is
// readable the owner calls processEvents(), which drains the socket, recomputes the flags from
// the state provider and calls onChange only when they differ from the last ones.
//
// Lives on the thread that owns it (the run loop's); not shared between threads. Owned by its
// creator through the unique_ptr; closing the socket is its teardown.
#pragma once

#include "platform/network/SCNetworkReachability.h"

#include <functional>
#include <memory>

class ReachabilityWatcher {
public:
    using ChangeHandler = std::function<void(SCNetworkReachabilityFlags flags)>;

    // Opens the socket and reads the current flags. Nothing when the socket cannot be opened
    // (errno tells why). Without a provider the default one is used.
    static std::unique_ptr<ReachabilityWatcher> open(const ReachabilityTarget& target, ChangeHandler onChange,
                                                     std::shared_ptr<NetworkStateProvider> provider = nullptr);
    ~ReachabilityWatcher();
    ReachabilityWatcher(const ReachabilityWatcher&) = delete;
    ReachabilityWatcher& operator=(const ReachabilityWatcher&) = delete;

    // Run-loop integration
    int fd() const { return fd_; }
    // Drains what the kernel sent, recomputes, and reports a change. False when the socket has
    // failed (the watcher then reports nothing more).
    bool processEvents();

    // The flags last computed (0 while the state cannot be read, as for an unreachable target).
    SCNetworkReachabilityFlags flags() const { return flags_; }
    const ReachabilityTarget& target() const { return target_; }

private:
    ReachabilityWatcher(const ReachabilityTarget& target, ChangeHandler onChange,
                        std::shared_ptr<NetworkStateProvider> provider, int fd);
    SCNetworkReachabilityFlags compute() const;

    ReachabilityTarget target_;
    ChangeHandler onChange_;
    std::shared_ptr<NetworkStateProvider> provider_;
    int fd_{-1};
    SCNetworkReachabilityFlags flags_{0};
};
