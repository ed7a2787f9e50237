// The interface address list (getifaddrs): one entry per address of every interface, in the
// kernel's order, with name, flags, family, address, netmask and broadcast or peer address.
// Entries without an address keep their place with family AF_UNSPEC, so a walker must skip them.
// Link-level entries (AF_PACKET) carry their family but no IP address.
//
// The list comes from a source that tests can replace (a fixed list) for the whole process.
#pragma once

#include "platform/network/IPAddress.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct InterfaceAddress {
    std::string name;
    unsigned flags{0};                  // IFF_UP, IFF_RUNNING, IFF_LOOPBACK...
    int family{0};                      // the address's family; AF_UNSPEC when there is none
    std::optional<IPAddress> address;   // AF_INET and AF_INET6 entries only
    std::optional<IPAddress> netmask;
    // The broadcast address (IFF_BROADCAST) or the point-to-point peer (IFF_POINTOPOINT).
    std::optional<IPAddress> destination;
};

class InterfaceAddressSource {
public:
    virtual ~InterfaceAddressSource() = default;
    // The current list; nothing when it cannot be read (errno tells why).
    virtual std::optional<std::vector<InterfaceAddress>> copyAddresses() const = 0;

    // The system's list (getifaddrs, freed before returning).
    static std::shared_ptr<InterfaceAddressSource> system();
    // Always answers the given list; for tests.
    static std::shared_ptr<InterfaceAddressSource> fixed(std::vector<InterfaceAddress> addresses);

    // The process-wide source (the system's until replaced).
    static std::shared_ptr<InterfaceAddressSource> defaultSource();
    static void setDefaultSource(std::shared_ptr<InterfaceAddressSource> source);
};

// The list from the default source.
std::optional<std::vector<InterfaceAddress>> copyInterfaceAddresses();
