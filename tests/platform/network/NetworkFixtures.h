// Network states for reachability tests: a few typical links and builders for addresses and
// routes.
#pragma once

#include "platform/network/NetworkState.h"

#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>

namespace tn_test {

// Up and running; each link builder below adds the flags of its kind of link.
inline constexpr unsigned kUpRunning = IFF_UP | IFF_RUNNING;
inline constexpr unsigned short kRawIP = 519;  // ARPHRD_RAWIP

// The builders give indexes 1 to 4 and distinct names, so one state can hold all four links at
// once.
inline NetworkLink loopbackLink(unsigned flags = kUpRunning | IFF_LOOPBACK) {
    return {1, "lo", flags, ARPHRD_LOOPBACK, "", false};
}
inline NetworkLink ethernetLink(unsigned flags = kUpRunning | IFF_BROADCAST | IFF_MULTICAST) {
    return {2, "eth0", flags, ARPHRD_ETHER, "", false};
}
inline NetworkLink wifiLink(unsigned flags = kUpRunning | IFF_BROADCAST | IFF_MULTICAST) {
    return {3, "wlp2s0", flags, ARPHRD_ETHER, "wlan", true};
}
// The mobile data link uses the raw IP hardware type and point-to-point, no-ARP flags.
inline NetworkLink wwanLink(unsigned flags = kUpRunning | IFF_POINTOPOINT | IFF_NOARP) {
    return {4, "rmnet_data0", flags, kRawIP, "", false};
}

// ip must be valid address text: parse's result is dereferenced without a check.
inline NetworkLinkAddress address(int link, const char* ip, int prefix) {
    return {link, *IPAddress::parse(ip), prefix};
}

// Without a gateway, the route keeps NetworkRoute's default gateway; metric 0 and a unicast type
// are used unless given.
inline NetworkRoute route(const char* destination, int prefix, int link, const char* gateway = nullptr,
                          std::uint32_t metric = 0, unsigned char type = RTN_UNICAST) {
    NetworkRoute r;
    r.destination = *IPAddress::parse(destination);
    r.prefixLength = prefix;
    r.linkIndex = link;
    if (gateway) r.gateway = *IPAddress::parse(gateway);
    r.metric = metric;
    r.type = type;
    return r;
}

}  // namespace tn_test
