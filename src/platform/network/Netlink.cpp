/*
 * Wraps rtnetlink sockets. openRouteSocket creates and binds one. dump sends one request tagged
 * with a fresh sequence number, then reads replies into a 64 KiB buffer and passes each matching
 * message to the callback until NLMSG_DONE or an error. A process-wide atomic counter supplies the
 * sequence numbers, so dumps running at the same time get distinct numbers. Failures return false
 * or -1 with errno set.
 */
#include "platform/network/Netlink.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace Netlink {

int openRouteSocket(unsigned groups, bool nonBlocking) {
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), NETLINK_ROUTE);
    if (fd < 0) return -1;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = groups;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        // errno is saved across close so the caller sees the bind error.
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

bool dump(int fd, std::uint16_t type, unsigned char family, const std::function<void(const nlmsghdr&)>& onMessage) {
    static std::atomic<std::uint32_t> nextSeq{1};
    const std::uint32_t seq = nextSeq++;

    // The family sits in the first byte of every request header (ifinfomsg, ifaddrmsg, rtmsg);
    // each is padded to its full size so kernels with strict checking accept it.
    alignas(nlmsghdr) unsigned char request[NLMSG_SPACE(sizeof(ifinfomsg) > sizeof(rtmsg) ? sizeof(ifinfomsg)
                                                                                           : sizeof(rtmsg))] = {};
    // Any type other than RTM_GETLINK and RTM_GETADDR gets the rtmsg size. The buffer holds the
    // larger of ifinfomsg and rtmsg, and ifaddrmsg is smaller than both.
    std::size_t body = type == RTM_GETLINK ? sizeof(ifinfomsg) : type == RTM_GETADDR ? sizeof(ifaddrmsg) : sizeof(rtmsg);
    auto* header = reinterpret_cast<nlmsghdr*>(request);
    header->nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(body));
    header->nlmsg_type = type;
    header->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    header->nlmsg_seq = seq;
    static_cast<unsigned char*>(NLMSG_DATA(header))[0] = family;

    sockaddr_nl kernel{};
    // nl_pid stays 0, which addresses the kernel.
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do sent = ::sendto(fd, request, header->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    while (sent < 0 && errno == EINTR);
    if (sent < 0) return false;

    std::vector<std::uint32_t> buffer(16384);  // 64 KiB, aligned for nlmsghdr
    bool interrupted = false;
    for (;;) {
        sockaddr_nl from{};
        iovec iov{buffer.data(), buffer.size() * sizeof(std::uint32_t)};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        ssize_t n;
        do n = ::recvmsg(fd, &msg, 0);
        while (n < 0 && errno == EINTR);
        if (n < 0) return false;
        // A reply larger than the buffer would arrive cut short, so it fails with EIO instead of
        // being parsed.
        if (n == 0 || (msg.msg_flags & MSG_TRUNC)) {
            errno = EIO;
            return false;
        }
        if (from.nl_pid != 0) continue;  // only the kernel answers dumps
        auto len = static_cast<unsigned>(n);
        for (auto* m = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(m, len); m = NLMSG_NEXT(m, len)) {
            if (m->nlmsg_seq != seq) continue;
            // An interrupted dump is still read to its end, so its remaining replies do not stay
            // in the socket. Only then does it report EAGAIN.
            if (m->nlmsg_flags & NLM_F_DUMP_INTR) interrupted = true;
            if (m->nlmsg_type == NLMSG_DONE) {
                if (interrupted) errno = EAGAIN;
                return !interrupted;
            }
            if (m->nlmsg_type == NLMSG_ERROR) {
                const auto* err = static_cast<const nlmsgerr*>(NLMSG_DATA(m));
                // The kernel reports a negative errno. A message too short to hold the error, or a
                // code that is not negative (including 0), becomes EIO.
                errno = m->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) && err->error < 0 ? -err->error : EIO;
                return false;
            }
            onMessage(*m);
        }
    }
}

}  // namespace Netlink
