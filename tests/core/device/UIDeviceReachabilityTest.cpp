// The device's addresses and network: socket address text, the Wi-Fi address and reachability
// from a given network state, the public address from a local server, watchers, the Wi-Fi check
// and the cellular routines.
#include "core/device/UIDeviceReachability.h"

#include "localserver/RefusedPort.h"
#include "mockvk/Server.h"
#include "platform/foundation/Configuration.h"
#include "platform/network/InterfaceAddress.h"
#include "platform/network/NetworkFixtures.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIAlertView.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace tn_test;

namespace {

class ReachabilityWatcherAdopter : public NSObject {
    TN_DECLARE_CLASS(ReachabilityWatcherAdopter, NSObject)
public:
    void reachabilityChanged() { ++changes; }
    int changes{0};
};

}  // namespace

TN_DEFINE_CLASS(ReachabilityWatcherAdopter) {
    b.adopt(ReachabilityWatcherProtocol::protocol());
    b.method<&ReachabilityWatcherAdopter::reachabilityChanged>(ReachabilityWatcherProtocol::reachabilityChanged);
}

namespace {

InterfaceAddress entry(const char* name, const char* ip, unsigned flags = IFF_UP | IFF_RUNNING) {
    InterfaceAddress a;
    a.name = name;
    a.flags = flags;
    a.address = IPAddress::parse(ip);
    a.family = a.address->family();
    return a;
}

// A network of the test's making in place of the kernel's, for the test's scope.
class UIDeviceReachabilityTest : public testing::Test {
protected:
    void TearDown() override {
        NetworkStateProvider::setDefaultProvider(previousProvider_);
        InterfaceAddressSource::setDefaultSource(previousSource_);
        for (const auto& alert : UIAlertView::shownAlerts()) alert->dismissWithClickedButtonIndexAnimated(0, false);
        UIDeviceReachability::setPublicAddressLookupURL("");
    }

    void useNetwork(const NetworkState& state, std::vector<InterfaceAddress> addresses) {
        NetworkStateProvider::setDefaultProvider(NetworkStateProvider::fixed(state));
        InterfaceAddressSource::setDefaultSource(InterfaceAddressSource::fixed(std::move(addresses)));
    }

    static NetworkState wifiNetwork() {
        NetworkState s;
        s.links = {loopbackLink(), ethernetLink(), wifiLink()};
        s.addresses = {address(1, "127.0.0.1", 8), address(3, "192.168.1.40", 24)};
        s.routes = {route("0.0.0.0", 0, 3, "192.168.1.1"), route("192.168.1.0", 24, 3)};
        return s;
    }

    std::shared_ptr<NetworkStateProvider> previousProvider_ = NetworkStateProvider::defaultProvider();
    std::shared_ptr<InterfaceAddressSource> previousSource_ = InterfaceAddressSource::defaultSource();
};

}  // namespace

TEST_F(UIDeviceReachabilityTest, SocketAddressesAsText) {
    sockaddr_in v4{};
    ASSERT_TRUE(UIDeviceReachability::addressFromStringAddress(std::string("10.0.0.1"), &v4));
    EXPECT_EQ(v4.sin_family, AF_INET);
    v4.sin_port = htons(8080);
    EXPECT_EQ(UIDeviceReachability::stringFromAddress(reinterpret_cast<sockaddr*>(&v4)), "10.0.0.1:8080");

    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    EXPECT_EQ(UIDeviceReachability::stringFromAddress(reinterpret_cast<sockaddr*>(&v6)), std::nullopt);
    EXPECT_EQ(UIDeviceReachability::stringFromAddress(nullptr), std::nullopt);

    for (const std::optional<std::string>& bad : {std::optional<std::string>(), std::optional<std::string>(""),
                                                   std::optional<std::string>("10.0.0"),
                                                   std::optional<std::string>("host.example")}) {
        sockaddr_in out{};
        EXPECT_FALSE(UIDeviceReachability::addressFromStringAddress(bad, &out)) << bad.value_or("(nil)");
    }
}

TEST_F(UIDeviceReachabilityTest, NamesAndAddressesOfThisHost) {
    std::optional<std::string> name = UIDeviceReachability::hostname();
    ASSERT_TRUE(name);
    EXPECT_GT(name->size(), 6u);
    EXPECT_EQ(name->substr(name->size() - 6), ".local");
    EXPECT_EQ(UIDeviceReachability::getIPAddressForHost("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(UIDeviceReachability::getIPAddressForHost(""), std::nullopt);
}

TEST_F(UIDeviceReachabilityTest, TheWiFiAddressIsThatOfTheWiFiLink) {
    useNetwork(wifiNetwork(), {entry("lo", "127.0.0.1", IFF_UP | IFF_RUNNING | IFF_LOOPBACK), entry("eth0", "10.1.1.5"),
                               entry("wlp2s0", "fe80::1"), entry("wlp2s0", "192.168.1.40")});
    EXPECT_EQ(UIDeviceReachability::localWiFiIPAddress(), "192.168.1.40");
    EXPECT_TRUE(UIDeviceReachability::activeWLAN());
    EXPECT_TRUE(UIDeviceReachability::networkAvailable());
    EXPECT_FALSE(UIDeviceReachability::activeWWAN());
    EXPECT_TRUE(UIDeviceReachability::performWiFiCheck());

    NetworkState wired = wifiNetwork();
    wired.links.pop_back();
    useNetwork(wired, {entry("eth0", "10.1.1.5")});
    EXPECT_EQ(UIDeviceReachability::localWiFiIPAddress(), std::nullopt);
    EXPECT_FALSE(UIDeviceReachability::activeWLAN());
}

TEST_F(UIDeviceReachabilityTest, WithoutWiFiTheCheckAsksForItHalfASecondLater) {
    useNetwork(NetworkState{{loopbackLink()}, {address(1, "127.0.0.1", 8)}, {}}, {});
    ManualClock clock;
    EXPECT_FALSE(UIDeviceReachability::networkAvailable());
    EXPECT_FALSE(UIDeviceReachability::performWiFiCheck());
    EXPECT_TRUE(UIAlertView::shownAlerts().empty());
    clock.advance(0.5);
    ASSERT_TRUE(runMainLoopUntil([] { return !UIAlertView::shownAlerts().empty(); }));
    rt::Ref<UIAlertView> alert = UIAlertView::shownAlerts().front();
    EXPECT_EQ(alert->title(), "This application requires WiFi. Please enable WiFi in Settings and run this application again.");
    EXPECT_EQ(alert->message(), "");
    EXPECT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");

    UIDeviceReachability::privateShowAlert(std::nullopt);
    EXPECT_EQ(UIAlertView::shownAlerts().size(), 1u);
}

TEST_F(UIDeviceReachabilityTest, HostAvailabilityFollowsTheRoutes) {
    useNetwork(wifiNetwork(), {});
    EXPECT_TRUE(UIDeviceReachability::hostAvailable("192.168.1.7"));
    useNetwork(NetworkState{{loopbackLink()}, {address(1, "127.0.0.1", 8)}, {}}, {});
    EXPECT_FALSE(UIDeviceReachability::hostAvailable("192.168.1.7"));
    EXPECT_FALSE(UIDeviceReachability::hostAvailable(""));
}

TEST_F(UIDeviceReachabilityTest, PublicAddressIsTheBodyOfASuccessfulLookupOnly) {
    mockvk::ServerOptions options;
    options.seed = false;
    options.tls = false;
    mockvk::Server server(options);
    UIDeviceReachability::setPublicAddressLookupURL(server.baseUrl() + "/tunorin-reporttopicid.txt");

    server.state().setTopicFile("198.51.100.23", 200);
    EXPECT_EQ(UIDeviceReachability::publicIPAddressLookup(), "198.51.100.23");

    server.state().setTopicFile("Not Found", 404);
    EXPECT_EQ(UIDeviceReachability::publicIPAddressLookup(), std::nullopt);

    localserver::RefusedPort refused;
    UIDeviceReachability::setPublicAddressLookupURL(refused.url() + "/");
    EXPECT_EQ(UIDeviceReachability::publicIPAddressLookup(), std::nullopt);

    // With no address of its own the lookup asks the configured service.
    tn::ScopedConfiguration config([&](tn::Settings& s) { s.publicAddressURL = server.baseUrl() + "/tunorin-reporttopicid.txt"; });
    UIDeviceReachability::setPublicAddressLookupURL("");
    server.state().setTopicFile("203.0.113.7", 200);
    EXPECT_EQ(UIDeviceReachability::publicIPAddressLookup(), "203.0.113.7");
}

TEST_F(UIDeviceReachabilityTest, OnlyAdoptersOfTheWatcherProtocolAreScheduled) {
    auto plain = NSObject::alloc();
    EXPECT_FALSE(UIDeviceReachability::scheduleReachabilityWatcher(plain.get()));
    EXPECT_FALSE(UIDeviceReachability::scheduleReachabilityWatcher(nullptr));

    auto watcher = ReachabilityWatcherAdopter::alloc();
    EXPECT_TRUE(UIDeviceReachability::scheduleReachabilityWatcher(watcher.get()));
    UIDeviceReachability::unscheduleReachabilityWatcher();
    UIDeviceReachability::unscheduleReachabilityWatcher();
    EXPECT_EQ(watcher->changes, 0);
}

TEST_F(UIDeviceReachabilityTest, ThereIsNoCellularLinkToBringUp) {
    EXPECT_FALSE(UIDeviceReachability::forceWWAN());
    UIDeviceReachability::shutdownWWAN();
    EXPECT_EQ(startWWAN(&myClientCallback, nullptr), nullptr);
    EXPECT_THROW(StopWWAN(nullptr), rt::Exception);
    EXPECT_THROW(CloseStreams(nullptr), rt::Exception);
    EXPECT_THROW(CleanupAfterWAAN(nullptr), rt::Exception);
    auto* info = new WWANInfo();
    info->isConnected = true;
    StopWWAN(info);
}
