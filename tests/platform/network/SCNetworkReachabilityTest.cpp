/*
 * Table-driven checks of SCNetworkReachabilityFlagsForState, which maps a NetworkState of links,
 * addresses and routes, together with a ReachabilityTarget, to reachability flags. Small builders
 * create each situation, and most derive from a simpler one: ethernet from loopbackOnly,
 * routeRemoved from ethernet, and so on. Further tests cover how target names and addresses are
 * parsed, how links are classified into kinds, and the text form of the flags.
 */
#include "platform/network/SCNetworkReachability.h"

#include "platform/network/NetworkFixtures.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

using namespace tn_test;

namespace {

// One-letter aliases keep each table row on a single line.
constexpr SCNetworkReachabilityFlags R = kSCNetworkReachabilityFlagsReachable;
constexpr SCNetworkReachabilityFlags D = kSCNetworkReachabilityFlagsIsDirect;
constexpr SCNetworkReachabilityFlags L = kSCNetworkReachabilityFlagsIsLocalAddress;
constexpr SCNetworkReachabilityFlags W = kSCNetworkReachabilityFlagsIsWWAN;
constexpr SCNetworkReachabilityFlags T = kSCNetworkReachabilityFlagsTransientConnection;
constexpr SCNetworkReachabilityFlags C = kSCNetworkReachabilityFlagsConnectionRequired;

// Loopback at index 1 with IPv4 and IPv6 addresses and no routes; loopback targets are still
// reachable as local and direct.
NetworkState loopbackOnly() {
    NetworkState s;
    s.links = {loopbackLink()};
    s.addresses = {address(1, "127.0.0.1", 8), address(1, "::1", 128)};
    return s;
}

NetworkState ethernet() {
    NetworkState s = loopbackOnly();
    s.links.push_back(ethernetLink());
    s.addresses.push_back(address(2, "192.168.1.23", 24));
    s.addresses.push_back(address(2, "fe80::23", 64));
    s.routes = {route("0.0.0.0", 0, 2, "192.168.1.1", 100), route("192.168.1.0", 24, 2, nullptr, 100),
                route("fe80::", 64, 2, nullptr, 256)};
    return s;
}

// Wi-Fi at index 3, whose routes all use metric 600.
NetworkState wifi() {
    NetworkState s = loopbackOnly();
    s.links.push_back(wifiLink());
    s.addresses.push_back(address(3, "10.0.0.7", 24));
    s.routes = {route("0.0.0.0", 0, 3, "10.0.0.1", 600), route("10.0.0.0", 24, 3, nullptr, 600)};
    return s;
}

// WWAN at index 4 with a default route that has no gateway; it yields Reachable, IsWWAN and
// TransientConnection.
NetworkState wwanOnly() {
    NetworkState s = loopbackOnly();
    s.links.push_back(wwanLink());
    s.addresses.push_back(address(4, "100.64.12.9", 30));
    s.routes = {route("0.0.0.0", 0, 4, nullptr, 700)};
    return s;
}

// Adds a WWAN default route beside Wi-Fi's metric-600 default. Per the table, the lower metric
// wins: 700 leaves Wi-Fi in use (R), while 50 picks WWAN (R|W|T).
NetworkState wifiAndWwan(std::uint32_t wwanMetric) {
    NetworkState s = wifi();
    s.links.push_back(wwanLink());
    s.addresses.push_back(address(4, "100.64.12.9", 30));
    s.routes.push_back(route("0.0.0.0", 0, 4, nullptr, wwanMetric));
    return s;
}

// The link is up but has no address and no routes, so every target reads 0.
NetworkState upWithoutAddress() {
    NetworkState s = loopbackOnly();
    s.links.push_back(ethernetLink());
    return s;
}

NetworkState routeRemoved() {
    NetworkState s = ethernet();
    // The first entry is the IPv4 default route; the on-link /24 route remains, so local targets
    // stay reachable.
    s.routes.erase(s.routes.begin());  // the default route
    return s;
}

NetworkState cableUnplugged() {
    NetworkState s = ethernet();
    // links[1] is the Ethernet link. With IFF_UP kept and IFF_RUNNING cleared, the table expects
    // ConnectionRequired instead of Reachable.
    s.links[1].flags &= ~static_cast<unsigned>(IFF_RUNNING);
    return s;
}

NetworkState linkDown() {
    NetworkState s = ethernet();
    // With IFF_UP cleared as well the link counts as absent, and even its own address reads 0.
    s.links[1].flags &= ~static_cast<unsigned>(IFF_UP | IFF_RUNNING);
    return s;
}

NetworkState unreachableDefault(bool withUnicast) {
    NetworkState s = routeRemoved();
    // A default route of type RTN_UNREACHABLE alone gives 0, but a unicast default beside it still
    // gives Reachable.
    s.routes.push_back(route("0.0.0.0", 0, 0, nullptr, 4278198272u, RTN_UNREACHABLE));
    if (withUnicast) s.routes.push_back(route("0.0.0.0", 0, 2, "192.168.1.1", 100));
    return s;
}

NetworkState ipv6Only() {
    NetworkState s = loopbackOnly();
    s.links.push_back(ethernetLink());
    s.addresses.push_back(address(2, "fe80::23", 64));
    s.addresses.push_back(address(2, "2001:db8::23", 64));
    s.routes = {route("::", 0, 2, "fe80::1", 1024), route("2001:db8::", 64, 2, nullptr, 256)};
    return s;
}

// A default route found only in RT_TABLE_LOCAL does not make the internet reachable.
NetworkState localTableOnly() {
    NetworkState s = upWithoutAddress();
    NetworkRoute local = route("0.0.0.0", 0, 2, nullptr);
    local.table = RT_TABLE_LOCAL;
    s.routes.push_back(local);
    return s;
}

// A default route in a table other than the main one still counts, per the table's R.
NetworkState otherTable() {
    NetworkState s = routeRemoved();
    NetworkRoute vpn = route("0.0.0.0", 0, 2, "192.168.1.254");
    vpn.table = 51820;
    s.routes.push_back(vpn);
    return s;
}

// Both helpers dereference without checking, so they must only be given valid names and addresses.
ReachabilityTarget host(const char* name) { return *ReachabilityTarget::withHostName(name); }
ReachabilityTarget at(const char* ip) { return ReachabilityTarget::withAddress(*IPAddress::parse(ip)); }

// situation and targetName only label failure messages.
struct Row {
    const char* situation;
    NetworkState state;
    const char* targetName;
    ReachabilityTarget target;
    SCNetworkReachabilityFlags expected;
};

}  // namespace

TEST(SCNetworkReachabilityTest, FlagsFromNetworkStates) {
    const auto internet = ReachabilityTarget::internet();
    const auto localWiFi = ReachabilityTarget::localWiFi();
    const Row rows[] = {
        {"no interfaces", NetworkState{}, "internet", internet, 0},
        {"no interfaces", NetworkState{}, "local Wi-Fi", localWiFi, 0},
        {"no interfaces", NetworkState{}, "host name", host("api.vk.com"), 0},
        {"loopback only", loopbackOnly(), "internet", internet, 0},
        {"loopback only", loopbackOnly(), "local Wi-Fi", localWiFi, 0},
        {"loopback only", loopbackOnly(), "127.0.0.1", at("127.0.0.1"), R | L | D},
        {"loopback only", loopbackOnly(), "localhost", host("localhost"), R | L | D},
        {"loopback only", loopbackOnly(), "::1", at("::1"), R | L | D},
        {"loopback down", NetworkState{{loopbackLink(IFF_LOOPBACK)}, {}, {}}, "127.0.0.1", at("127.0.0.1"), 0},
        {"Ethernet with default route", ethernet(), "internet", internet, R},
        {"Ethernet with default route", ethernet(), "local Wi-Fi", localWiFi, R | D},
        {"Ethernet with default route", ethernet(), "host name", host("api.vk.com"), R},
        {"Ethernet with default route", ethernet(), "numeric host name", host("192.168.1.50"), R | D},
        {"Ethernet with default route", ethernet(), "on-link host", at("192.168.1.50"), R | D},
        {"Ethernet with default route", ethernet(), "own address", at("192.168.1.23"), R | L | D},
        {"Ethernet with default route", ethernet(), "remote address", at("203.0.113.9"), R},
        {"Ethernet with default route", ethernet(), "IPv6 link-local", at("fe80::99"), R | D},
        {"Wi-Fi", wifi(), "internet", internet, R},
        {"Wi-Fi", wifi(), "local Wi-Fi", localWiFi, R | D},
        {"WWAN only", wwanOnly(), "internet", internet, R | W | T},
        {"WWAN only", wwanOnly(), "host name", host("api.vk.com"), R | W | T},
        {"WWAN only", wwanOnly(), "local Wi-Fi", localWiFi, 0},
        {"Wi-Fi preferred over WWAN", wifiAndWwan(700), "internet", internet, R},
        {"WWAN preferred by metric", wifiAndWwan(50), "internet", internet, R | W | T},
        {"Wi-Fi and WWAN", wifiAndWwan(50), "local Wi-Fi", localWiFi, R | D},
        {"interface up without address", upWithoutAddress(), "internet", internet, 0},
        {"interface up without address", upWithoutAddress(), "local Wi-Fi", localWiFi, 0},
        {"route removed", routeRemoved(), "internet", internet, 0},
        {"route removed", routeRemoved(), "remote address", at("203.0.113.9"), 0},
        {"route removed", routeRemoved(), "on-link host", at("192.168.1.50"), R | D},
        {"route removed", routeRemoved(), "local Wi-Fi", localWiFi, R | D},
        {"cable unplugged", cableUnplugged(), "internet", internet, C},
        {"cable unplugged", cableUnplugged(), "local Wi-Fi", localWiFi, C | D},
        {"link down", linkDown(), "internet", internet, 0},
        {"link down", linkDown(), "own address", at("192.168.1.23"), 0},
        {"unreachable default route", unreachableDefault(false), "internet", internet, 0},
        {"unicast beside unreachable default", unreachableDefault(true), "internet", internet, R},
        {"IPv6 only", ipv6Only(), "internet", internet, R},
        {"IPv6 only", ipv6Only(), "host name", host("api.vk.com"), R},
        {"IPv6 only", ipv6Only(), "local Wi-Fi", localWiFi, 0},
        {"IPv6 only", ipv6Only(), "IPv4-mapped remote", at("::ffff:203.0.113.9"), 0},
        {"local table only", localTableOnly(), "internet", internet, 0},
        {"default route in another table", otherTable(), "internet", internet, R},
    };
    // Descriptions are compared instead of raw numbers, so a failure shows flag names.
    for (const auto& row : rows) {
        EXPECT_EQ(SCNetworkReachabilityFlagsDescription(SCNetworkReachabilityFlagsForState(row.state, row.target)),
                  SCNetworkReachabilityFlagsDescription(row.expected))
            << row.situation << ", target " << row.targetName;
    }
}

TEST(SCNetworkReachabilityTest, Targets) {
    // Rejected: an empty name, and a name with an embedded NUL, which the explicit length of 8
    // keeps.
    EXPECT_FALSE(ReachabilityTarget::withHostName(""));
    EXPECT_FALSE(ReachabilityTarget::withHostName(std::string_view("vk.com\0x", 8)));
    auto name = ReachabilityTarget::withHostName("api.vk.com");
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->isHostName());
    EXPECT_EQ(name->hostName(), "api.vk.com");
    // Bracketed IPv6 literals, localhost in any case with a trailing dot, and names under
    // .localhost become address targets; notlocalhost stays a host name.
    EXPECT_EQ(host("[::1]").address().toString(), "::1");
    EXPECT_EQ(host("LOCALHOST.").address().toString(), "127.0.0.1");
    EXPECT_EQ(host("player.localhost").address().toString(), "127.0.0.1");
    EXPECT_TRUE(host("notlocalhost").isHostName());

    sockaddr_in zero{};
    zero.sin_family = AF_INET;
    auto internet = ReachabilityTarget::withAddress(reinterpret_cast<sockaddr*>(&zero));
    ASSERT_TRUE(internet);
    EXPECT_TRUE(internet->address().isUnspecified());
    EXPECT_EQ(ReachabilityTarget::localWiFi().address().toString(), "169.254.0.0");
    // Only internet address families are accepted; AF_UNIX gives no target.
    sockaddr unix{};
    unix.sa_family = AF_UNIX;
    EXPECT_FALSE(ReachabilityTarget::withAddress(&unix));
}

// Per these rows, an Ethernet-type wlan0 becomes Wi-Fi either by a true last field or by the
// string field "wlan". The string "wwan" makes usb0 WWAN, and PPP is WWAN too. Among ARPHRD_NONE
// links, wwan0 is WWAN while a point-to-point tun0 is other.
TEST(SCNetworkReachabilityTest, LinkKinds) {
    struct Case {
        NetworkLink link;
        NetworkLinkKind kind;
    } cases[] = {
        {loopbackLink(), NetworkLinkKind::loopback},
        {ethernetLink(), NetworkLinkKind::ethernet},
        {wifiLink(), NetworkLinkKind::wifi},
        {{5, "wlan0", kUpRunning, ARPHRD_ETHER, "", true}, NetworkLinkKind::wifi},
        {{5, "wlan0", kUpRunning, ARPHRD_ETHER, "wlan", false}, NetworkLinkKind::wifi},
        {wwanLink(), NetworkLinkKind::wwan},
        {{6, "wwan0", kUpRunning, ARPHRD_NONE, "", false}, NetworkLinkKind::wwan},
        {{6, "usb0", kUpRunning, ARPHRD_ETHER, "wwan", false}, NetworkLinkKind::wwan},
        {{7, "ppp0", kUpRunning | IFF_POINTOPOINT, ARPHRD_PPP, "", false}, NetworkLinkKind::wwan},
        {{8, "tun0", kUpRunning | IFF_POINTOPOINT, ARPHRD_NONE, "", false}, NetworkLinkKind::other},
    };
    for (const auto& c : cases) EXPECT_EQ(NetworkLinkKindOf(c.link), c.kind) << c.link.name;
}

TEST(SCNetworkReachabilityTest, DescriptionNamesEveryFlag) {
    EXPECT_EQ(SCNetworkReachabilityFlagsDescription(0), "none");
    // Names are joined with '|' in a fixed order that does not follow the order the flags were
    // combined in.
    EXPECT_EQ(SCNetworkReachabilityFlagsDescription(R | W | T), "reachable|transient-connection|is-wwan");
}
