// rtnetlink sockets (private to this folder): opening one, subscribed to change groups or not,
// and running a dump request to its end.
#pragma once

#include <cstdint>
#include <functional>

struct nlmsghdr;

namespace Netlink {

// A NETLINK_ROUTE socket (close-on-exec), bound to the given multicast groups (RTMGRP_*), or
// -1 with errno set.
int openRouteSocket(unsigned groups, bool nonBlocking);

// Sends a dump request (RTM_GETLINK, RTM_GETADDR or RTM_GETROUTE) for the family and hands every
// reply message to `onMessage`. False with errno set when the kernel reports an error, the
// socket fails, or the dump was interrupted by a change (EAGAIN: dump again).
bool dump(int fd, std::uint16_t type, unsigned char family, const std::function<void(const nlmsghdr&)>& onMessage);

}  // namespace Netlink
