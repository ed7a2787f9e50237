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
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

using namespace tn_test;

namespace {

// Test-only NSObject subclass registered with the runtime that adopts the watcher protocol. It
// counts callbacks in changes so a test can confirm that none arrived.
class ReachabilityWatcherAdopter : public NSObject {
    TN_DECLARE_CLASS(ReachabilityWatcherAdopter, NSObject)
public:
    // Bound below to the protocol's reachabilityChanged selector, so each call from the
    // reachability code increments changes.
    void reachabilityChanged() { ++changes; }
    int changes{0};
};

}  // namespace

// Adopting the protocol here is what lets scheduleReachabilityWatcher accept the class; a plain
// NSObject without it is refused. The method binding maps the protocol's selector onto the member
// function.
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
    // Puts back the providers captured when the fixture was built and dismisses any alert a Wi-Fi
    // check left on screen. It also clears the lookup URL override and stops any kept cellular
    // link, so none of this state reaches the next test.
    void TearDown() override {
        NetworkStateProvider::setDefaultProvider(previousProvider_);
        InterfaceAddressSource::setDefaultSource(previousSource_);
        for (const auto& alert : UIAlertView::shownAlerts()) alert->dismissWithClickedButtonIndexAnimated(0, false);
        UIDeviceReachability::setPublicAddressLookupURL("");
        UIDeviceReachability::shutdownWWAN();
    }

    // Replaces both the network state provider and the interface address source with fixed ones.
    // They are separate inputs, so a test can supply routes with an empty address list, as the
    // host test does.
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

    // Captured when the fixture is constructed, before any test body swaps them, so TearDown can
    // restore the originals.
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

    // Only IPv4 is rendered as text: an IPv6 address and a null pointer both give nullopt.
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    EXPECT_EQ(UIDeviceReachability::stringFromAddress(reinterpret_cast<sockaddr*>(&v6)), std::nullopt);
    EXPECT_EQ(UIDeviceReachability::stringFromAddress(nullptr), std::nullopt);

    // Each of these is rejected: no value, empty text, a dotted address with only three parts, and
    // a host name that would need resolving.
    for (const std::optional<std::string>& bad : {std::optional<std::string>(), std::optional<std::string>(""),
                                                   std::optional<std::string>("10.0.0"),
                                                   std::optional<std::string>("host.example")}) {
        sockaddr_in out{};
        // Streams "(nil)" for the no-value case, so a failure message still tells the cases apart.
        EXPECT_FALSE(UIDeviceReachability::addressFromStringAddress(bad, &out)) << bad.value_or("(nil)");
    }
}

TEST_F(UIDeviceReachabilityTest, NamesAndAddressesOfThisHost) {
    std::optional<std::string> name = UIDeviceReachability::hostname();
    ASSERT_TRUE(name);
    EXPECT_GT(name->size(), 6u);
    EXPECT_EQ(name->substr(name->size() - 6), ".local");
    // A literal address resolves to itself, and an empty host gives no address at all.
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
    // Dropping the last link removes Wi-Fi but keeps ethernet with its address, so there is no
    // Wi-Fi address and WLAN reads as inactive.
    wired.links.pop_back();
    useNetwork(wired, {entry("eth0", "10.1.1.5")});
    EXPECT_EQ(UIDeviceReachability::localWiFiIPAddress(), std::nullopt);
    EXPECT_FALSE(UIDeviceReachability::activeWLAN());
}

TEST_F(UIDeviceReachabilityTest, WithoutWiFiTheCheckAsksForItHalfASecondLater) {
    // With only loopback and no routes, no network is available. The check fails at once, but its
    // alert waits until the manual clock passes half a second and the main loop runs.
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

    // Showing a second alert with no text while the first is up adds nothing, so the count stays
    // at one.
    UIDeviceReachability::privateShowAlert(std::nullopt);
    EXPECT_EQ(UIAlertView::shownAlerts().size(), 1u);
}

TEST_F(UIDeviceReachabilityTest, HostAvailabilityFollowsTheRoutes) {
    // With the default route any address is reachable; with loopback alone it is not. An empty
    // host is never reachable.
    useNetwork(wifiNetwork(), {});
    EXPECT_TRUE(UIDeviceReachability::hostAvailable("192.168.1.7"));
    useNetwork(NetworkState{{loopbackLink()}, {address(1, "127.0.0.1", 8)}, {}}, {});
    EXPECT_FALSE(UIDeviceReachability::hostAvailable("192.168.1.7"));
    EXPECT_FALSE(UIDeviceReachability::hostAvailable(""));
}

TEST_F(UIDeviceReachabilityTest, PublicAddressIsTheBodyOfASuccessfulLookupOnly) {
    mockvk::ServerOptions options;
    // No seeded data and plain HTTP, so baseUrl is an http URL that the lookup can fetch directly.
    options.seed = false;
    options.tls = false;
    mockvk::Server server(options);
    UIDeviceReachability::setPublicAddressLookupURL(server.baseUrl() + "/tunorin-reporttopicid.txt");

    // Only a 200 response yields its body as the address. A 404 body or a refused connection both
    // give nullopt.
    server.state().setTopicFile("198.51.100.23", 200);
    EXPECT_EQ(UIDeviceReachability::publicIPAddressLookup(), "198.51.100.23");

    server.state().setTopicFile("Not Found", 404);
    EXPECT_EQ(UIDeviceReachability::publicIPAddressLookup(), std::nullopt);

    // A port nothing listens on, so the connection is refused rather than timing out.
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
    // Scheduling takes only objects that adopt the watcher protocol: a plain object and null are
    // refused. Unscheduling twice in a row is allowed, and no change is reported meanwhile.
    auto plain = NSObject::alloc();
    EXPECT_FALSE(UIDeviceReachability::scheduleReachabilityWatcher(plain.get()));
    EXPECT_FALSE(UIDeviceReachability::scheduleReachabilityWatcher(nullptr));

    auto watcher = ReachabilityWatcherAdopter::alloc();
    EXPECT_TRUE(UIDeviceReachability::scheduleReachabilityWatcher(watcher.get()));
    UIDeviceReachability::unscheduleReachabilityWatcher();
    UIDeviceReachability::unscheduleReachabilityWatcher();
    EXPECT_EQ(watcher->changes, 0);
}

TEST_F(UIDeviceReachabilityTest, TheCellularRoutinesRefuseNoBlock) {
    // Each cellular routine throws rt::Exception when given no block. A block allocated on the
    // heap and marked connected is accepted by StopWWAN.
    EXPECT_THROW(StopWWAN(nullptr), rt::Exception);
    EXPECT_THROW(CloseStreams(nullptr), rt::Exception);
    EXPECT_THROW(CleanupAfterWAAN(nullptr), rt::Exception);
    auto* info = new WWANInfo();
    info->isConnected = true;
    StopWWAN(info);
    UIDeviceReachability::shutdownWWAN();
}

namespace {

// The what-is-my-address service's stand-in: a TCP listener on 127.0.0.1 that never answers;
// the cellular link is the connection itself.
class AddressServiceListener {
public:
    AddressServiceListener() {
        // Binding port 0 on loopback lets the kernel pick a free port, which getsockname reads
        // back. A failure is recorded but construction continues; port_ then stays 0 because a was
        // zeroed.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            ADD_FAILURE() << "no listener: " << std::strerror(errno);
        port_ = ntohs(a.sin_port);
    }
    ~AddressServiceListener() {
        if (peer_ >= 0) ::close(peer_);
        ::close(fd_);
    }
    int port() const { return port_; }
    // The next connection made to it (the one before let go), waited for at most five seconds.
    bool accepted() {
        // Closing the previous peer first makes each call wait for a new connection. The
        // forced-again step needs this to tell the new link's connection from the old one.
        if (peer_ >= 0) ::close(std::exchange(peer_, -1));
        if (waitFor(fd_)) peer_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        return peer_ >= 0;
    }
    // Whether the last accepted connection was closed from the other end, waited for at most five
    // seconds.
    bool peerClosed() {
        // A zero-byte recv means the other end shut the connection down. Pending data, an error or
        // a timeout all give false.
        char byte;
        return peer_ >= 0 && waitFor(peer_) && ::recv(peer_, &byte, 1, 0) == 0;
    }

private:
    // Waits up to 5000 ms and is true only when this one descriptor is readable.
    static bool waitFor(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 5000) == 1;
    }
    int fd_{-1};
    int peer_{-1};
    int port_{0};
};

// Stands in for the name service: one name is the loopback address, every other does not resolve.
class LoopbackNameService {
public:
    // The only name that resolves. The by-name test builds an https URL from it, which still
    // reaches the plain TCP listener.
    static constexpr const char* kName = "whatismyaddress.tunorin.test";
    LoopbackNameService() {
        // Installs a resolver on CFWriteStream in place of the system's. Any other name fails with
        // EAI_NONAME, which the refusal test expects to see printed.
        CFWriteStream::setHostResolver([](const std::string& host, uint16_t port) {
            CFWriteStream::Resolution r;
            if (host != kName) {
                r.error = EAI_NONAME;
                return r;
            }
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // The result is the raw bytes of a sockaddr_in holding the loopback address and the
            // requested port in network byte order.
            const auto* bytes = reinterpret_cast<const uint8_t*>(&a);
            r.addresses.emplace_back(bytes, bytes + sizeof a);
            return r;
        });
    }
    ~LoopbackNameService() { CFWriteStream::setHostResolver(nullptr); }
};

// Callback handed to startWWAN: refCon points at an int that counts the calls.
void countCalls(void* refCon) { ++*static_cast<int*>(refCon); }

// What the cellular routines printed while `body` ran.
std::string printedBy(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    body();
    // Flushed before reading the capture, so output still buffered from body is included.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

// forceWWAN connects to the configured publicAddressURL. Its trace shows the stream opening and
// the client callback getting event 1, where the refusal cases get event 8. The listener then
// accepts the connection it made.
TEST_F(UIDeviceReachabilityTest, ForcingTheCellularLinkConnectsToTheAddressService) {
    AddressServiceListener service;
    tn::ScopedConfiguration config(
        [&](tn::Settings& s) { s.publicAddressURL = "http://127.0.0.1:" + std::to_string(service.port()) + "/"; });
    bool forced = false;
    std::string out = printedBy([&] { forced = UIDeviceReachability::forceWWAN(); });
    EXPECT_TRUE(forced);
    EXPECT_NE(out.find("CFWriteStreamOpen returned with no error - calling CFRunLoopRun\n"
                       "MyCFWriteStreamClientCallBack entered - event is 1\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("myClientCallback entered - value from refCon is 0\nwrite stream connected\n"
                       "after CFRunLoopRun - returning\n"),
              std::string::npos)
        << out;
    ASSERT_TRUE(service.accepted());

    // Forced again, the link kept so far is stopped for the new one: its connection is closed.
    out = printedBy([&] { forced = UIDeviceReachability::forceWWAN(); });
    EXPECT_TRUE(forced);
    EXPECT_NE(out.find("stopWWAN entered\n"), std::string::npos) << out;
    EXPECT_TRUE(service.peerClosed());
    ASSERT_TRUE(service.accepted());

    out = printedBy([] { UIDeviceReachability::shutdownWWAN(); });
    // Shutting down stops the kept link and prints only this line; the listener sees its
    // connection closed.
    EXPECT_EQ(out, "stopWWAN entered\n");
    EXPECT_TRUE(service.peerClosed());
}

TEST_F(UIDeviceReachabilityTest, TheServiceByNameGivesTheBlockWithItsOpenStream) {
    AddressServiceListener service;
    LoopbackNameService names;
    tn::ScopedConfiguration config([&](tn::Settings& s) {
        s.publicAddressURL = "https://" + std::string(LoopbackNameService::kName) + ":" + std::to_string(service.port()) + "/";
    });
    int calls = 0;
    WWANInfo* info = nullptr;
    printedBy([&] { info = startWWAN(&countCalls, &calls); });
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(info->isConnected);
    EXPECT_FALSE(info->isError);
    EXPECT_TRUE(info->streamsCreated);
    EXPECT_TRUE(info->clientSet);
    ASSERT_TRUE(info->writeStream);
    EXPECT_EQ(info->writeStream->status(), kCFStreamStatusOpen);
    EXPECT_TRUE(service.accepted());
    // StopWWAN closes the stream, which the listener sees as an orderly close.
    printedBy([&] { StopWWAN(info); });
    EXPECT_TRUE(service.peerClosed());
}

TEST_F(UIDeviceReachabilityTest, NoCellularLinkWhenTheServiceRefusesOrDoesNotResolve) {
    localserver::RefusedPort refused;
    LoopbackNameService names;
    struct Case {
        std::string url;
        const char* printed;
    };
    const Case cases[] = {
        {refused.url() + "/", "write stream error 111 .. giving up\n"},  // ECONNREFUSED
        {"http://nowhere.tunorin.test/", "write stream error -2 .. giving up\n"},  // EAI_NONAME
    };
    for (const Case& c : cases) {
        // The configuration is scoped to each iteration, so each case's URL is undone before the
        // next case.
        tn::ScopedConfiguration config([&](tn::Settings& s) { s.publicAddressURL = c.url; });
        int calls = 0;
        WWANInfo* info = nullptr;
        std::string out = printedBy([&] { info = startWWAN(&countCalls, &calls); });
        EXPECT_EQ(info, nullptr) << c.url;
        EXPECT_EQ(calls, 0) << c.url;
        EXPECT_NE(out.find(std::string("MyCFWriteStreamClientCallBack entered - event is 8\n") + c.printed), std::string::npos)
            << out;
        EXPECT_NE(out.find("after CFRunLoopRun - returning\n"), std::string::npos) << out;

        // forced starts true, so a false result must come from forceWWAN itself. With no link
        // kept, shutdownWWAN then prints nothing.
        bool forced = true;
        printedBy([&] { forced = UIDeviceReachability::forceWWAN(); });
        EXPECT_FALSE(forced) << c.url;
        EXPECT_EQ(printedBy([] { UIDeviceReachability::shutdownWWAN(); }), "") << c.url;
    }
}
