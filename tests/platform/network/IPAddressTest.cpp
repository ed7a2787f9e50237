/*
 * Tests of IPAddress: parsing and printing of both families, prefix membership, address classes,
 * unmapping of IPv4-mapped IPv6 addresses, network byte order, and building from socket addresses
 * of each family, another family and null.
 */
#include "platform/network/IPAddress.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

TEST(IPAddressTest, ParsesAndPrintsBothFamilies) {
    // Each text is already in canonical form, so toString must give back exactly the same string.
    for (const char* text : {"0.0.0.0", "192.168.1.23", "255.255.255.255", "::", "::1", "fe80::1", "2001:db8::42"}) {
        auto ip = IPAddress::parse(text);
        ASSERT_TRUE(ip) << text;
        EXPECT_EQ(ip->toString(), text);
    }
    EXPECT_EQ(IPAddress::parse("192.168.1.23")->family(), AF_INET);
    EXPECT_EQ(IPAddress::parse("::1")->family(), AF_INET6);
    for (const char* bad : {"", "1.2.3", "1.2.3.256", "vk.com", "::g", "1.2.3.4 "})
        EXPECT_FALSE(IPAddress::parse(bad)) << bad;
    // The NUL lies inside the view's eight bytes, so parse must reject it by looking at the whole
    // view, not at a C string prefix.
    EXPECT_FALSE(IPAddress::parse(std::string_view("1.2.3.4\0", 8)));
}

TEST(IPAddressTest, PrefixesAndClasses) {
    auto ip = [](const char* t) { return *IPAddress::parse(t); };
    struct Case {
        const char* address;
        const char* network;
        int prefix;
        bool inside;
    } cases[] = {
        {"192.168.1.23", "192.168.1.0", 24, true}, {"192.168.2.23", "192.168.1.0", 24, false},
        {"172.31.255.1", "172.16.0.0", 12, true},  {"172.32.0.1", "172.16.0.0", 12, false},
        {"8.8.8.8", "0.0.0.0", 0, true},           {"10.0.0.1", "10.0.0.1", 32, true},
        {"10.0.0.1", "10.0.0.0", 33, false},       {"fe80::1", "fe80::", 10, true},
        {"fd00::5", "fd00::", 64, true},           {"8.8.8.8", "::", 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ip(c.address).inPrefix(ip(c.network), c.prefix), c.inside) << c.address << " in " << c.network << "/" << c.prefix;

    EXPECT_TRUE(ip("127.0.0.2").isLoopback());
    EXPECT_TRUE(ip("::1").isLoopback());
    EXPECT_TRUE(ip("169.254.0.0").isLinkLocal());
    // febf::1 and fec0::1 sit either side of the upper edge of fe80::/10, so isLinkLocal has to
    // test ten bits rather than a whole group.
    EXPECT_TRUE(ip("febf::1").isLinkLocal());
    EXPECT_FALSE(ip("fec0::1").isLinkLocal());
    EXPECT_TRUE(ip("::").isUnspecified());
    EXPECT_EQ(ip("::ffff:192.168.1.23").unmapped(), ip("192.168.1.23"));
    // v4NetworkOrder gives the address in network byte order, hence the comparison with htonl of
    // the host-order value.
    EXPECT_EQ(IPAddress::v4(192, 168, 1, 23).v4NetworkOrder(), htonl(0xC0A80117u));
}

TEST(IPAddressTest, FromSocketAddresses) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(0x7F000001u);
    EXPECT_EQ(IPAddress::fromSockaddr(reinterpret_cast<sockaddr*>(&in)), IPAddress::v4(127, 0, 0, 1));
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    // Setting only the last of the sixteen bytes to 1 gives ::1.
    in6.sin6_addr.s6_addr[15] = 1;
    EXPECT_EQ(IPAddress::fromSockaddr(reinterpret_cast<sockaddr*>(&in6))->toString(), "::1");
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    // A Unix socket address and a null pointer both give no address.
    EXPECT_FALSE(IPAddress::fromSockaddr(reinterpret_cast<sockaddr*>(&un)));
    EXPECT_FALSE(IPAddress::fromSockaddr(nullptr));
}
