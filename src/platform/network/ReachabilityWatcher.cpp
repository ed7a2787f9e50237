/*
 * Implements the watcher. open() subscribes a route netlink socket to link, address and route
 * changes and builds the watcher, and the constructor takes the first flags from the provider.
 * Each processEvents() empties the socket without parsing the messages, recomputes the flags
 * through SCNetworkReachabilityFlagsForState and calls the handler only when they changed. A
 * socket error closes the descriptor, and the watcher stays silent from then on.
 */
#include "platform/network/ReachabilityWatcher.h"

#include "platform/network/Netlink.h"

#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

std::unique_ptr<ReachabilityWatcher> ReachabilityWatcher::open(const ReachabilityTarget& target, ChangeHandler onChange,
                                                               std::shared_ptr<NetworkStateProvider> provider) {
    // The five groups are the kernel events that can change what
    // SCNetworkReachabilityFlagsForState reads: links, IPv4 and IPv6 addresses, and IPv4 and IPv6
    // routes.
    int fd = Netlink::openRouteSocket(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                                          RTMGRP_IPV6_ROUTE,
                                      true);
    if (fd < 0) return nullptr;
    if (!provider) provider = NetworkStateProvider::defaultProvider();
    return std::unique_ptr<ReachabilityWatcher>(
        new ReachabilityWatcher(target, std::move(onChange), std::move(provider), fd));
}

ReachabilityWatcher::ReachabilityWatcher(const ReachabilityTarget& target, ChangeHandler onChange,
                                         std::shared_ptr<NetworkStateProvider> provider, int fd)
    : target_(target), onChange_(std::move(onChange)), provider_(std::move(provider)), fd_(fd) {
    // The starting flags are read here, so the first processEvents() reports only a change made
    // after the watcher was opened.
    flags_ = compute();
}

ReachabilityWatcher::~ReachabilityWatcher() {
    if (fd_ >= 0) ::close(fd_);
}

SCNetworkReachabilityFlags ReachabilityWatcher::compute() const {
    auto state = provider_->copyState();
    // An unreadable state gives 0, the same value as an unreachable target, so a move between the
    // two fires no change.
    return state ? SCNetworkReachabilityFlagsForState(*state, target_) : 0;
}

bool ReachabilityWatcher::processEvents() {
    if (fd_ < 0) return false;
    // The messages only say that something changed; the flags come from a fresh state, so an
    // overrun (ENOBUFS) loses nothing.
    std::vector<std::uint32_t> buffer(4096);
    for (;;) {
        ssize_t n = ::recv(fd_, buffer.data(), buffer.size() * sizeof(std::uint32_t), MSG_DONTWAIT);
        // Any completed read, even one of zero bytes, loops for more. EAGAIN means the socket is
        // drained. Any other error closes the socket and sets fd_ to -1, so every later call
        // returns false at once.
        if (n >= 0 || errno == EINTR || errno == ENOBUFS) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    SCNetworkReachabilityFlags now = compute();
    if (now == flags_) return true;
    flags_ = now;
    // The handler may destroy this watcher; nothing of it is touched afterwards.
    if (auto handler = onChange_) handler(now);
    return true;
}
