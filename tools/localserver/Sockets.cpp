/*
 * Walks the process's descriptors under /proc/self/fd and shuts down, in both directions, each
 * connected socket whose local and peer ports the caller's predicate accepts. Descriptors that are
 * not connected sockets, listening ones included, fail getsockname or getpeername and are skipped.
 */
#include "localserver/Sockets.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

namespace localserver {

namespace {

// Host-order port, or -1 for a family other than IPv4 and IPv6.
int portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

}  // namespace

void shutDownSockets(const std::function<bool(int localPort, int peerPort)>& match) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        // Skips "." and ".."; every other entry is named by a descriptor number.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        int fd = std::atoi(entry->d_name);
        sockaddr_storage local{}, peer{};
        socklen_t localLength = sizeof local, peerLength = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) continue;
        if (match(portOf(local), portOf(peer))) shutdown(fd, SHUT_RDWR);
    }
    closedir(dir);
}

}  // namespace localserver
