// An IPv4 or IPv6 address as a plain value: parsing and printing, conversion from and to socket
// addresses, and prefix tests. Used by the network state, the reachability flags and the
// interface address list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr;

class IPAddress {
public:
    // Construction
    static IPAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
    // The address held in network byte order, as in `in_addr::s_addr`.
    static IPAddress v4NetworkOrder(std::uint32_t sAddr);
    static IPAddress v6(const std::array<std::uint8_t, 16>& bytes);
    static std::optional<IPAddress> parse(std::string_view text);
    // AF_INET and AF_INET6 socket addresses; anything else gives nothing.
    static std::optional<IPAddress> fromSockaddr(const sockaddr* address);
    // Raw bytes of the given family (4 or 16 of them), as netlink delivers them.
    static std::optional<IPAddress> fromBytes(int family, const void* bytes, std::size_t size);
    IPAddress() = default;  // 0.0.0.0

    // Reading
    int family() const { return family_; }  // AF_INET or AF_INET6
    bool isV4() const;
    std::size_t size() const { return isV4() ? 4 : 16; }
    const std::uint8_t* bytes() const { return bytes_.data(); }
    std::uint32_t v4NetworkOrder() const;  // 0 for IPv6
    std::string toString() const;

    // Classes of addresses
    bool isUnspecified() const;  // 0.0.0.0 or ::
    bool isLoopback() const;     // 127.0.0.0/8 or ::1
    bool isLinkLocal() const;    // 169.254.0.0/16 or fe80::/10
    // An IPv4-mapped IPv6 address (::ffff:a.b.c.d) as the IPv4 address; otherwise itself.
    IPAddress unmapped() const;

    // Whether this address lies in network/prefixLength (same family only).
    bool inPrefix(const IPAddress& network, int prefixLength) const;

    friend bool operator==(const IPAddress&, const IPAddress&) = default;

private:
    int family_{2};  // AF_INET, without pulling the socket headers into every caller
    std::array<std::uint8_t, 16> bytes_{};
};
