// The kernel's view of the network at one moment: links, their addresses and the routes, as
// rtnetlink reports them, plus what sysfs says about the kind of each link. Reachability flags
// are computed from it as a pure function (ReachabilityFlags.h), so tests hand in a state of
// their own through a NetworkStateProvider.
//
// A provider is safe from any thread; a state is a plain value.
#pragma once

#include "platform/network/IPAddress.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One network link (interface).
struct NetworkLink {
    int index{0};
    std::string name;
    unsigned flags{0};        // IFF_UP, IFF_RUNNING, IFF_LOOPBACK, IFF_POINTOPOINT, IFF_BROADCAST...
    unsigned short type{0};   // ARPHRD_ETHER, ARPHRD_LOOPBACK, ARPHRD_PPP, ARPHRD_RAWIP, ARPHRD_NONE...
    std::string devType;      // DEVTYPE of the device's sysfs uevent ("wlan", "wwan"...), empty when none
    bool wireless{false};     // the link has a wireless (802.11) extension in sysfs
};

// How a link reaches the network, as far as reachability cares.
enum class NetworkLinkKind { loopback, ethernet, wifi, wwan, other };
// Loopback by flag or type; WWAN by sysfs DEVTYPE "wwan", by the PPP and raw-IP types or by the
// names modems get (wwan*, ppp*, rmnet*, ccmni*, pdp_ip*); Wi-Fi by DEVTYPE "wlan" or the
// wireless extension; Ethernet by type; anything else (tunnels, bridges without type) other.
NetworkLinkKind NetworkLinkKindOf(const NetworkLink& link);

// One address assigned to a link.
struct NetworkLinkAddress {
    int linkIndex{0};
    IPAddress address;
    int prefixLength{0};
};

// One route; a multipath route appears once per next hop.
struct NetworkRoute {
    IPAddress destination;             // its family is the route's family
    int prefixLength{0};               // 0 for a default route
    std::optional<IPAddress> gateway;  // none for an on-link route
    int linkIndex{0};                  // 0 for routes without an output link (blackhole...)
    std::uint32_t metric{0};
    std::uint32_t table{254};          // RT_TABLE_MAIN
    unsigned char type{1};             // RTN_UNICAST, RTN_BLACKHOLE, RTN_UNREACHABLE, RTN_PROHIBIT...
};

struct NetworkState {
    std::vector<NetworkLink> links;
    std::vector<NetworkLinkAddress> addresses;
    std::vector<NetworkRoute> routes;

    const NetworkLink* link(int index) const;
};

class NetworkStateProvider {
public:
    virtual ~NetworkStateProvider() = default;
    // The current state; nothing when it cannot be read (errno tells why).
    virtual std::optional<NetworkState> copyState() const = 0;

    // The kernel's state over rtnetlink and sysfs.
    static std::shared_ptr<NetworkStateProvider> kernel();
    // Always answers the given state; for tests.
    static std::shared_ptr<NetworkStateProvider> fixed(NetworkState state);

    // The process-wide provider that reachability uses unless given another (the kernel's until
    // replaced; tests install their own).
    static std::shared_ptr<NetworkStateProvider> defaultProvider();
    static void setDefaultProvider(std::shared_ptr<NetworkStateProvider> provider);
};
