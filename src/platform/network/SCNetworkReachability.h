// Reachability flags in the platform's vocabulary, computed from the kernel's network state.
//
// What a target means on Linux:
// - an address: the route the kernel would pick for it (longest prefix, then a link that is
//   running, then the lowest metric; routes of every table count but the local one, since policy
//   rules are not evaluated). A unicast route through a
//   running link is reachable; through a link that is up without carrier, "connection required";
//   a blackhole, unreachable or prohibit route, or no route, is not reachable.
// - the zero address (the internet) and a host name: a default route, IPv4 or IPv6. A host name
//   is not resolved (that would block and reach the network), so it reads as the internet;
//   numeric names are addresses and "localhost" names are the loopback address.
// - a link-local address (169.254/16, fe80::/10, the local Wi-Fi target): direct on any running
//   broadcast link other than loopback and WWAN that has an address of that family, whatever the
//   routes say.
// - the loopback address or one of the host's own addresses: reachable, local and direct.
// is-WWAN comes from the kind of the chosen link (NetworkLinkKindOf), transient connection from a
// point-to-point link, is-direct from an on-link route. The platform's on-demand, on-traffic and
// intervention flags have no kernel counterpart and are never set.
#pragma once

#include "platform/network/NetworkState.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr;

using SCNetworkReachabilityFlags = std::uint32_t;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsTransientConnection = 1u << 0;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsReachable = 1u << 1;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsConnectionRequired = 1u << 2;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsConnectionOnTraffic = 1u << 3;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsInterventionRequired = 1u << 4;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsConnectionOnDemand = 1u << 5;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsIsLocalAddress = 1u << 16;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsIsDirect = 1u << 17;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsIsWWAN = 1u << 18;

// Flags as text ("reachable|is-direct", "none" for 0), for logs and test messages.
std::string SCNetworkReachabilityFlagsDescription(SCNetworkReachabilityFlags flags);

// What reachability is asked about: a host name or an address.
class ReachabilityTarget {
public:
    // Nothing for an empty name or one holding a NUL.
    static std::optional<ReachabilityTarget> withHostName(std::string_view name);
    // Nothing unless the address is AF_INET or AF_INET6.
    static std::optional<ReachabilityTarget> withAddress(const sockaddr* address);
    static ReachabilityTarget withAddress(const IPAddress& address);
    // The all-zero IPv4 address and the IPv4 link-local network 169.254.0.0.
    static ReachabilityTarget internet();
    static ReachabilityTarget localWiFi();

    bool isHostName() const { return isHostName_; }
    const std::string& hostName() const { return hostName_; }
    const IPAddress& address() const { return address_; }

private:
    ReachabilityTarget() = default;
    bool isHostName_{false};
    std::string hostName_;
    IPAddress address_;
};

// The flags of a target in a given state (a pure function).
SCNetworkReachabilityFlags SCNetworkReachabilityFlagsForState(const NetworkState& state,
                                                              const ReachabilityTarget& target);

// The flags now, from the default state provider; false when the state cannot be read.
bool SCNetworkReachabilityGetFlags(const ReachabilityTarget& target, SCNetworkReachabilityFlags* flags);
