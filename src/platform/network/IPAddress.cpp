/*
 * Builds and inspects a family tag plus 16 bytes. IPv4 uses only the first four bytes and leaves
 * the rest zero, so the defaulted equality, which compares the family and all 16 bytes, matches
 * addresses however they were made. Conversions use inet_pton, inet_ntop and plain byte copies of
 * socket address structures, and the class and prefix tests read the bytes directly.
 */
#include "platform/network/IPAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

// The header sets family_ to the literal 2 so that it need not include the socket headers; this
// check stops the build if that value differs from AF_INET.
static_assert(AF_INET == 2, "the default family of IPAddress is AF_INET");

IPAddress IPAddress::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    IPAddress ip;
    ip.bytes_[0] = a;
    ip.bytes_[1] = b;
    ip.bytes_[2] = c;
    ip.bytes_[3] = d;
    return ip;
}

IPAddress IPAddress::v4NetworkOrder(std::uint32_t sAddr) {
    IPAddress ip;
    std::memcpy(ip.bytes_.data(), &sAddr, 4);
    return ip;
}

IPAddress IPAddress::v6(const std::array<std::uint8_t, 16>& bytes) {
    IPAddress ip;
    ip.family_ = AF_INET6;
    ip.bytes_ = bytes;
    return ip;
}

std::optional<IPAddress> IPAddress::parse(std::string_view text) {
    std::string s(text);
    // inet_pton reads a C string and stops at the first NUL, so without this check an address
    // followed by a NUL and more text would parse.
    if (s.find('\0') != std::string::npos) return std::nullopt;
    IPAddress ip;
    // IPv4 is tried first. It writes only four bytes and leaves the other twelve zero.
    if (::inet_pton(AF_INET, s.c_str(), ip.bytes_.data()) == 1) return ip;
    ip.family_ = AF_INET6;
    if (::inet_pton(AF_INET6, s.c_str(), ip.bytes_.data()) == 1) return ip;
    return std::nullopt;
}

std::optional<IPAddress> IPAddress::fromSockaddr(const sockaddr* address) {
    if (!address) return std::nullopt;
    if (address->sa_family == AF_INET) {
        sockaddr_in in{};
        // The address is copied rather than cast, so the source need not be aligned. The caller
        // must supply at least a full sockaddr_in here, or a sockaddr_in6 below.
        std::memcpy(&in, address, sizeof in);
        return v4NetworkOrder(in.sin_addr.s_addr);
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, address, sizeof in6);
        return fromBytes(AF_INET6, &in6.sin6_addr, 16);
    }
    return std::nullopt;
}

std::optional<IPAddress> IPAddress::fromBytes(int family, const void* bytes, std::size_t size) {
    IPAddress ip;
    if (family == AF_INET && size == 4) {
        std::memcpy(ip.bytes_.data(), bytes, 4);
        return ip;
    }
    if (family == AF_INET6 && size == 16) {
        ip.family_ = AF_INET6;
        std::memcpy(ip.bytes_.data(), bytes, 16);
        return ip;
    }
    return std::nullopt;
}

bool IPAddress::isV4() const { return family_ == AF_INET; }

std::uint32_t IPAddress::v4NetworkOrder() const {
    if (!isV4()) return 0;
    std::uint32_t s = 0;
    std::memcpy(&s, bytes_.data(), 4);
    return s;
}

std::string IPAddress::toString() const {
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(family_, bytes_.data(), text, sizeof text);
    return text;
}

bool IPAddress::isUnspecified() const {
    for (std::size_t i = 0; i < size(); ++i)
        if (bytes_[i] != 0) return false;
    return true;
}

bool IPAddress::isLoopback() const {
    if (isV4()) return bytes_[0] == 127;
    static const auto one = *parse("::1");
    return *this == one;
}

bool IPAddress::isLinkLocal() const {
    if (isV4()) return bytes_[0] == 169 && bytes_[1] == 254;
    // fe80::/10 fixes the first byte and the top two bits of the second, so 0xfe80 through 0xfebf
    // match.
    return bytes_[0] == 0xfe && (bytes_[1] & 0xc0) == 0x80;
}

IPAddress IPAddress::unmapped() const {
    if (isV4()) return *this;
    static const std::uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(bytes_.data(), prefix, 12) != 0) return *this;
    return v4(bytes_[12], bytes_[13], bytes_[14], bytes_[15]);
}

bool IPAddress::inPrefix(const IPAddress& network, int prefixLength) const {
    if (family_ != network.family_ || prefixLength < 0 || prefixLength > static_cast<int>(size() * 8)) return false;
    int full = prefixLength / 8, rest = prefixLength % 8;
    if (std::memcmp(bytes_.data(), network.bytes_.data(), static_cast<std::size_t>(full)) != 0) return false;
    if (rest == 0) return true;
    auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
    return (bytes_[static_cast<std::size_t>(full)] & mask) == (network.bytes_[static_cast<std::size_t>(full)] & mask);
}
