#include "platform/network/InterfaceAddress.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/socket.h>

TEST(InterfaceAddressTest, SystemListHasTheLoopbackAddress) {
    auto list = InterfaceAddressSource::system()->copyAddresses();
    ASSERT_TRUE(list);
    bool found = false;
    for (const auto& entry : *list) {
        // Only entries with an address must be IPv4 or IPv6; entries without one may carry another
        // family.
        if (entry.address) {
            EXPECT_TRUE(entry.family == AF_INET || entry.family == AF_INET6) << entry.name;
        }
        if (entry.name != "lo" || entry.family != AF_INET) continue;
        found = true;
        EXPECT_TRUE(entry.flags & IFF_LOOPBACK);
        ASSERT_TRUE(entry.address);
        EXPECT_EQ(entry.address->toString(), "127.0.0.1");
        ASSERT_TRUE(entry.netmask);
        EXPECT_EQ(entry.netmask->toString(), "255.0.0.0");
    }
    EXPECT_TRUE(found);
}

TEST(InterfaceAddressTest, AFixedListReplacesTheSystemOne) {
    std::vector<InterfaceAddress> fixed = {
        {"lo", IFF_UP | IFF_LOOPBACK, AF_INET, IPAddress::v4(127, 0, 0, 1), IPAddress::v4(255, 0, 0, 0)},
        {"tun0", IFF_UP, AF_UNSPEC, std::nullopt, std::nullopt},
        {"wlan0", IFF_UP | IFF_RUNNING, AF_INET, IPAddress::v4(192, 168, 1, 23), IPAddress::v4(255, 255, 255, 0)},
    };
    // The previous default source is put back right after the copy, before any assertion can
    // return from the test, so later tests see the system list again.
    auto previous = InterfaceAddressSource::defaultSource();
    InterfaceAddressSource::setDefaultSource(InterfaceAddressSource::fixed(fixed));
    auto list = copyInterfaceAddresses();
    InterfaceAddressSource::setDefaultSource(previous);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    // The tun0 entry keeps its place with AF_UNSPEC and no address.
    EXPECT_EQ((*list)[1].family, AF_UNSPEC);
    EXPECT_FALSE((*list)[1].address);
    EXPECT_EQ((*list)[2].address->toString(), "192.168.1.23");
}
