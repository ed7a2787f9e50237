/*
 * Exercises PortMapper's local-address lookup, its private-range check and its mapping lifecycle
 * against two backends. FakeMappingService, installed as the default PortMappingBackend, delivers
 * replies through a pipe the mapper watches. FakeNATPMPGateway is a UDP socket on a loopback
 * address that the real NATPMPMappingBackend reaches through a NetworkState whose default route
 * names it. The fixture installs interface lists, network state and backends as process-wide
 * defaults and resets them in its destructor. Renewals and retries are driven by
 * tn_test::ManualClock and runMainLoopUntil rather than by wall time.
 */
#include "core/device/PortMapper.h"

#include "core/device/NATPMPMappingBackend.h"

#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/network/InterfaceAddress.h"
#include "platform/network/NetworkFixtures.h"
#include "platform/network/NetworkState.h"
#include "platform/runtime/Runtime.h"

#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Returns the address in network byte order, as in_addr holds it; text inet_pton cannot parse
// leaves it 0.
uint32_t ip(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

// The address is set only when given, so AF_UNSPEC and AF_PACKET rows carry none.
InterfaceAddress entry(const char* name, unsigned flags, int family, const char* address = nullptr) {
    InterfaceAddress e;
    e.name = name;
    e.flags = flags;
    e.family = family;
    if (address) e.address = IPAddress::parse(address);
    return e;
}

// A usable interface needs both IFF_UP and IFF_RUNNING; an entry with only IFF_BROADCAST counts as
// down.
constexpr unsigned kUp = IFF_UP | IFF_RUNNING;

class UnreadableList final : public InterfaceAddressSource {
public:
    // std::nullopt means the list could not be read, which differs from an empty list.
    std::optional<std::vector<InterfaceAddress>> copyAddresses() const override { return std::nullopt; }
};

// A mapping service in the test's hands: replies go through a pipe, as the real service's socket.
class FakeMappingService final : public PortMappingBackend {
public:
    // The pipe's read end is the descriptor the mapper watches. signal() writes one byte to make
    // it readable. processResult consumes that byte and passes the pending reply to the owner's
    // Reply, or returns failProcessing when that is nonzero.
    class FakeSession final : public Session {
    public:
        explicit FakeSession(FakeMappingService& owner) : owner_(owner) {
            // If the pipe cannot be made, both ends stay -1, and reads and writes on them fail.
            if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
        }
        ~FakeSession() override {
            // Clearing the owner's pointer lets a test see that the mapper released its session,
            // and stops send() from signalling a closed pipe.
            owner_.session = nullptr;
            ::close(fds_[0]);
            ::close(fds_[1]);
        }
        int fd() const override { return fds_[0]; }
        int32_t processResult() override {
            char byte;
            if (::read(fds_[0], &byte, 1) != 1) return -1;
            if (owner_.failProcessing) return owner_.failProcessing;
            // Dereferences pending unconditionally, so every signal must follow a send() that set
            // it.
            auto [error, address, port] = *owner_.pending;
            owner_.reply(error, address, port);
            return 0;
        }
        void signal() { (void)!::write(fds_[1], "r", 1); }

    private:
        FakeMappingService& owner_;
        int fds_[2]{-1, -1};
    };

    // Records the call, the mapping and the reply callback, and hands ownership of the new session
    // to the caller while keeping a raw pointer. With answerAtOnce set, the reply is already
    // waiting in the pipe when the mapper starts watching it.
    int32_t createMapping(const Mapping& m, Reply r, std::unique_ptr<Session>& out) override {
        ++created;
        last = m;
        reply = std::move(r);
        auto s = std::make_unique<FakeSession>(*this);
        session = s.get();
        out = std::move(s);
        if (answerAtOnce) send(std::get<0>(*answerAtOnce), std::get<1>(*answerAtOnce), std::get<2>(*answerAtOnce));
        return 0;
    }
    // A reply as the service sends it (port in host order here, sent in network order).
    void send(int32_t error, uint32_t address, uint16_t port) {
        // A port of 18080 is stored as htons(18080), so the mapper must convert it back to report
        // publicPort() == 18080.
        pending = std::make_tuple(error, address, htons(port));
        // Without a session the reply is only kept, and it goes out with a later session's first
        // read.
        if (session) session->signal();
    }

    int created{0};
    Mapping last;
    Reply reply;
    FakeSession* session{nullptr};
    std::optional<std::tuple<int32_t, uint32_t, uint16_t>> pending;
    std::optional<std::tuple<int32_t, uint32_t, uint16_t>> answerAtOnce;
    // When nonzero, this value is returned from processResult in place of a reply, for example
    // -65563.
    int32_t failProcessing{0};
};

// A NAT-PMP gateway of the test's making on 127.0.0.N:5351, answering on the main run loop. N is
// the first free one from the test's own start, so that tests running side by side do not meet.
class FakeNATPMPGateway {
public:
    struct Request {
        uint8_t opcode{0};
        uint16_t internalPort{0}, suggestedPort{0};
        uint32_t lifetime{0};
    };

    // Tries up to 40 hosts from firstHost on and keeps the first that binds: the tests start at
    // 10, 50, 90 and 130, giving disjoint ranges 10–49, 50–89, 90–129 and 130–169. For host 10 the
    // address is htonl(0x7F00000A), stored in network order.
    explicit FakeNATPMPGateway(int firstHost) {
        for (int host = firstHost; host < firstHost + 40 && fd_ < 0; ++host) {
            // The socket is non-blocking, so answer()'s receive loop ends once the queue is empty.
            int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(NATPMPMappingBackend::kServerPort);
            a.sin_addr.s_addr = htonl(0x7F000000u | uint32_t(host));
            if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                fd_ = fd;
                address_ = a.sin_addr.s_addr;
            } else {
                ::close(fd);
            }
        }
        // Without a bound socket no run-loop source is added, and the test records a failure.
        if (fd_ < 0) {
            ADD_FAILURE() << "no free address for the gateway";
            return;
        }
        source_ = NSRunLoop::mainRunLoop()->addFileDescriptor(fd_, NSRunLoop::FdReadable, [this](unsigned) { answer(); });
    }
    ~FakeNATPMPGateway() { stop(); }

    // The gateway goes away; its address stays, with nothing listening on the port.
    void stop() {
        // std::exchange zeroes the source and descriptor, so the destructor's stop() after an
        // explicit one does nothing.
        if (source_) NSRunLoop::mainRunLoop()->removeFileDescriptor(std::exchange(source_, 0));
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }
    uint32_t address() const { return address_; }
    // A request has arrived and is not yet answered (a datagram on loopback arrives within the
    // sender's call).
    bool hasPending() const {
        // A zero timeout makes the check instant: it reports a datagram already queued and never
        // waits for one.
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

    std::vector<Request> requests;
    // How it answers.
    bool silent{false};
    uint16_t resultCode{0};
    uint32_t publicAddress{0};
    // By default the gateway grants the suggested port, or the internal port plus 10000 when none
    // is suggested, so 8080 becomes 18080.
    std::function<uint16_t(const Request&)> grant = [](const Request& r) {
        return r.suggestedPort ? r.suggestedPort : uint16_t(r.internalPort + 10000);
    };
    // This lifetime is returned for a granted mapping; a request with lifetime 0 is answered with
    // port 0 and lifetime 0.
    uint32_t lifetime{7200};

private:
    // Drains every queued datagram. Each one is recorded, and the port and lifetime fields are
    // read big-endian only when at least 12 bytes arrived. The reply echoes the opcode plus 128
    // and the result code, then appends either the public address or the mapping's ports and
    // lifetime.
    void answer() {
        uint8_t packet[64];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        ssize_t size;
        while ((size = ::recvfrom(fd_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &fromLength)) >= 2) {
            Request r;
            r.opcode = packet[1];
            if (size >= 12) {
                r.internalPort = uint16_t(packet[4] << 8 | packet[5]);
                r.suggestedPort = uint16_t(packet[6] << 8 | packet[7]);
                r.lifetime = uint32_t(packet[8]) << 24 | uint32_t(packet[9]) << 16 | uint32_t(packet[10]) << 8 | packet[11];
            }
            requests.push_back(r);
            // A silent gateway still records each request, which is how the retry test counts
            // attempts.
            if (silent) continue;
            std::vector<uint8_t> reply = {0, uint8_t(128 + r.opcode), uint8_t(resultCode >> 8), uint8_t(resultCode), 0, 0, 0x10, 0};
            if (r.opcode == 0) {
                // publicAddress is already in network order, so its bytes go out as stored.
                const auto* a = reinterpret_cast<const uint8_t*>(&publicAddress);
                reply.insert(reply.end(), a, a + 4);
            } else {
                uint16_t port = r.lifetime ? grant(r) : 0;
                uint32_t life = r.lifetime ? lifetime : 0;
                reply.insert(reply.end(), {packet[4], packet[5], uint8_t(port >> 8), uint8_t(port), uint8_t(life >> 24),
                                           uint8_t(life >> 16), uint8_t(life >> 8), uint8_t(life)});
            }
            ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        }
    }

    int fd_{-1};
    uint32_t address_{0};
    NSRunLoop::FdSourceId source_{0};
};

class PortMapperTest : public ::testing::Test {
protected:
    // The defaults are process-wide, so they are reset after every test, including the network
    // provider saved at construction.
    ~PortMapperTest() override {
        InterfaceAddressSource::setDefaultSource(nullptr);
        PortMappingBackend::setDefaultBackend(nullptr);
        NetworkStateProvider::setDefaultProvider(previousNetwork_);
    }
    // A network whose default route goes through the gateway (none: no default route).
    void useGateway(std::optional<uint32_t> gateway) {
        NetworkState state;
        state.links = {tn_test::loopbackLink(), tn_test::ethernetLink()};
        state.addresses = {tn_test::address(1, "127.0.0.1", 8), tn_test::address(2, "192.168.1.23", 24)};
        state.routes = {tn_test::route("192.168.1.0", 24, 2)};
        if (gateway) {
            NetworkRoute viaGateway = tn_test::route("0.0.0.0", 0, 2);
            viaGateway.gateway = IPAddress::v4NetworkOrder(*gateway);
            state.routes.push_back(viaGateway);
        }
        NetworkStateProvider::setDefaultProvider(NetworkStateProvider::fixed(std::move(state)));
    }
    // Captured when the fixture is built, before any test installs its own network state.
    std::shared_ptr<NetworkStateProvider> previousNetwork_ = NetworkStateProvider::defaultProvider();
    void useInterfaces(std::vector<InterfaceAddress> list) {
        InterfaceAddressSource::setDefaultSource(InterfaceAddressSource::fixed(std::move(list)));
    }
    std::shared_ptr<FakeMappingService> useFakeService() {
        auto fake = std::make_shared<FakeMappingService>();
        PortMappingBackend::setDefaultBackend(fake);
        return fake;
    }
    // Maps a null string to "(nil)" so that failing comparisons print something readable.
    static std::string text(const rt::Ref<NSString>& s) { return s ? s->utf8() : "(nil)"; }
};

}  // namespace

TEST_F(PortMapperTest, LocalAddressIsTheFirstUpNonLoopbackIPv4Entry) {
    // The loopback, address-less, link-level, IPv6-only and down entries are all skipped, and
    // wlan0's IPv4 entry wins over the later eth1.
    useInterfaces({
        entry("lo", kUp | IFF_LOOPBACK, AF_INET, "127.0.0.1"),
        entry("tun0", kUp, AF_UNSPEC),               // no address at all
        entry("wlan0", kUp, AF_PACKET),              // link level
        entry("wlan0", kUp, AF_INET6, "fe80::1"),    // IPv6 only so far
        entry("eth0", IFF_BROADCAST, AF_INET, "10.0.0.5"),  // down
        entry("wlan0", kUp, AF_INET, "192.168.1.23"),
        entry("eth1", kUp, AF_INET, "10.9.9.9"),
    });
    EXPECT_EQ(PortMapper::rawLocalAddress(), ip("192.168.1.23"));
    EXPECT_EQ(text(PortMapper::localAddress()), "192.168.1.23");
}

TEST_F(PortMapperTest, NoLocalAddressWithoutAnIPv4InterfaceUpOrAList) {
    useInterfaces({entry("lo", kUp | IFF_LOOPBACK, AF_INET, "127.0.0.1"), entry("wlan0", kUp, AF_INET6, "2001:db8::1"),
                   entry("wlan0", kUp, AF_UNSPEC)});
    EXPECT_EQ(PortMapper::rawLocalAddress(), 0u);
    EXPECT_EQ(PortMapper::localAddress(), nullptr);
    // An unreadable list also yields no local address.
    InterfaceAddressSource::setDefaultSource(std::make_shared<UnreadableList>());
    EXPECT_EQ(PortMapper::localAddress(), nullptr);
}

TEST_F(PortMapperTest, PrivateRanges) {
    struct Case {
        const char* address;
        bool isPrivate;
    };
    const Case cases[] = {
        {"172.31.255.1", true}, {"172.32.0.1", false}, {"172.15.255.255", false}, {"10.1.2.3", true},
        {"192.168.0.1", true},  {"192.169.0.1", false}, {"169.254.7.7", true},   {"127.0.0.1", true},
        {"0.1.2.3", true},      {"8.8.8.8", false},
    };
    for (const Case& c : cases) EXPECT_EQ(PortMapper::addressIsPrivate(ip(c.address)), c.isPrivate) << c.address;

    // localAddressIsPrivate applies the same check to the chosen interface address.
    useInterfaces({entry("wlan0", kUp, AF_INET, "172.31.255.1")});
    EXPECT_TRUE(PortMapper::localAddressIsPrivate());
    useInterfaces({entry("wlan0", kUp, AF_INET, "172.32.0.1")});
    EXPECT_FALSE(PortMapper::localAddressIsPrivate());
}

TEST_F(PortMapperTest, WithoutAGatewayOpeningFails) {
    // With no default route there is no router to ask, so neither a mapping nor the address-only
    // lookup gets a service.
    useGateway(std::nullopt);
    auto mapper = PortMapper::alloc()->initWithPort(8080);
    EXPECT_FALSE(mapper->open());
    EXPECT_EQ(mapper->error(), PortMappingBackend::kErrorNoRouter);
    EXPECT_EQ(mapper->service(), nullptr);
    EXPECT_FALSE(mapper->waitTillOpened());
    EXPECT_EQ(PortMapper::findPublicAddress(), nullptr);
}

TEST_F(PortMapperTest, MappingStatusArrivesOnTheRunLoopAndIsPosted) {
    useInterfaces({entry("wlan0", kUp, AF_INET, "192.168.1.23")});
    auto service = useFakeService();
    auto mapper = PortMapper::alloc()->initWithPort(8080);
    // TCP is mapped unless told otherwise.
    EXPECT_TRUE(mapper->mapTCP());
    int posts = 0;
    auto observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        PortMapperChangedNotification, mapper.get(), nullptr, [&](NSNotification*) { ++posts; });

    // open() succeeds as soon as the request is made, but isMapped stays false until a reply is
    // processed on the run loop.
    ASSERT_TRUE(mapper->open());
    EXPECT_NE(mapper->service(), nullptr);
    EXPECT_EQ(service->last.protocols, PortMappingBackend::kProtocolTCP);
    // The port is handed to the backend in network order.
    EXPECT_EQ(service->last.internalPort, htons(8080));
    EXPECT_FALSE(mapper->isMapped());

    service->send(0, ip("203.0.113.7"), 18080);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return posts == 1; }));
    EXPECT_EQ(mapper->error(), 0);
    EXPECT_EQ(text(rt::Ref<NSString>(mapper->publicAddress())), "203.0.113.7");
    EXPECT_EQ(mapper->rawPublicAddress(), ip("203.0.113.7"));
    EXPECT_EQ(mapper->publicPort(), 18080);
    EXPECT_TRUE(mapper->isMapped());

    // The router answering with the local address itself is no mapping.
    service->send(0, ip("192.168.1.23"), 18080);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return posts == 2; }));
    EXPECT_FALSE(mapper->isMapped());

    // A service that can no longer be read ends the request.
    service->failProcessing = -65563;
    service->send(0, 0, 0);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return posts == 3; }));
    // The error stays set after the session ends, and only close() resets it to 0.
    EXPECT_EQ(mapper->error(), -65563);
    EXPECT_EQ(mapper->service(), nullptr);
    EXPECT_EQ(mapper->publicAddress(), nullptr);
    EXPECT_EQ(mapper->publicPort(), 0);
    mapper->close();
    EXPECT_EQ(mapper->error(), 0);
    NSNotificationCenter::defaultCenter()->removeObserver(observer.get());
}

TEST_F(PortMapperTest, AskedForPortNotGrantedIsAnError) {
    auto service = useFakeService();
    auto mapper = PortMapper::alloc()->initWithPort(8080);
    mapper->setMapUDP(true);
    mapper->setDesiredPublicPort(9000);
    // The reply grants port 0 although 9000 was asked for, which makes the open fail.
    service->answerAtOnce = std::make_tuple(0, ip("203.0.113.7"), uint16_t{0});
    EXPECT_FALSE(mapper->waitTillOpened());
    // Mapping both protocols asks for the sum of the two protocol flags.
    EXPECT_EQ(service->last.protocols, PortMappingBackend::kProtocolTCP + PortMappingBackend::kProtocolUDP);
    EXPECT_EQ(service->last.desiredPublicPort, htons(9000));
    EXPECT_EQ(mapper->error(), PortMapper::kErrorNoPortGranted);
    mapper->close();
    EXPECT_EQ(mapper->service(), nullptr);
}

TEST_F(PortMapperTest, FindPublicAddressAsksForTheAddressOnly) {
    auto service = useFakeService();
    service->answerAtOnce = std::make_tuple(0, ip("198.51.100.2"), uint16_t{0});
    EXPECT_EQ(text(PortMapper::findPublicAddress()), "198.51.100.2");
    // The address-only lookup asks for no protocol and no internal port.
    EXPECT_EQ(service->last.protocols, 0u);
    EXPECT_EQ(service->last.internalPort, 0);
    // The mapper was closed and let go: its request ended.
    EXPECT_EQ(service->session, nullptr);
}

TEST_F(PortMapperTest, NATPMPMapsThePortAndKeepsTheMappingUntilClosed) {
    FakeNATPMPGateway gateway(10);
    gateway.publicAddress = ip("203.0.113.7");
    useGateway(gateway.address());
    useInterfaces({entry("eth0", kUp, AF_INET, "192.168.1.23")});
    tn_test::ManualClock clock;
    int posts = 0;
    auto mapper = PortMapper::alloc()->initWithPort(8080);
    auto observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        PortMapperChangedNotification, mapper.get(), nullptr, [&](NSNotification*) { ++posts; });

    // The first request asks for the public address (opcode 0) and the second maps TCP (opcode 2).
    // The gateway's default grant gives 8080 + 10000 = 18080.
    ASSERT_TRUE(mapper->waitTillOpened());
    EXPECT_EQ(text(rt::Ref<NSString>(mapper->publicAddress())), "203.0.113.7");
    EXPECT_EQ(mapper->publicPort(), 18080);
    EXPECT_TRUE(mapper->isMapped());
    EXPECT_EQ(posts, 1);
    ASSERT_EQ(gateway.requests.size(), 2u);
    EXPECT_EQ(gateway.requests[0].opcode, 0);
    EXPECT_EQ(gateway.requests[1].opcode, 2);  // TCP
    EXPECT_EQ(gateway.requests[1].internalPort, 8080);
    EXPECT_EQ(gateway.requests[1].suggestedPort, 0);
    EXPECT_EQ(gateway.requests[1].lifetime, NATPMPMappingBackend::kDefaultLifetime);

    // Renewed at half its lifetime, asking for the port it has; the public address moved meanwhile.
    gateway.publicAddress = ip("203.0.113.8");
    // The gateway grants 7200 seconds, so renewal is due at 3600: nothing is sent at 3599, and the
    // next second brings the address request and the mapping request.
    clock.advance(3599);
    EXPECT_FALSE(gateway.hasPending());
    clock.advance(1);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return posts == 2; }));
    ASSERT_EQ(gateway.requests.size(), 4u);
    EXPECT_EQ(gateway.requests[2].opcode, 0);
    EXPECT_EQ(gateway.requests[3].suggestedPort, 18080);
    EXPECT_EQ(text(rt::Ref<NSString>(mapper->publicAddress())), "203.0.113.8");
    EXPECT_EQ(mapper->publicPort(), 18080);

    // Closing deletes the mapping at the gateway.
    mapper->close();
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return gateway.requests.size() == 5; }));
    EXPECT_EQ(gateway.requests[4].opcode, 2);
    EXPECT_EQ(gateway.requests[4].internalPort, 8080);
    EXPECT_EQ(gateway.requests[4].suggestedPort, 0);
    EXPECT_EQ(gateway.requests[4].lifetime, 0u);
    NSNotificationCenter::defaultCenter()->removeObserver(observer.get());
}

TEST_F(PortMapperTest, NATPMPMapsBothProtocolsAndFindsThePublicAddress) {
    FakeNATPMPGateway gateway(50);
    gateway.publicAddress = ip("198.51.100.2");
    useGateway(gateway.address());
    auto mapper = PortMapper::alloc()->initWithPort(8080);
    mapper->setMapUDP(true);
    mapper->setDesiredPublicPort(9000);
    // The UDP mapping (opcode 1) is granted 9000 and the TCP mapping 9001, so the two reported
    // ports can be told apart.
    gateway.grant = [](const FakeNATPMPGateway::Request& r) { return uint16_t(r.opcode == 1 ? 9000 : 9001); };
    ASSERT_TRUE(mapper->waitTillOpened());
    ASSERT_EQ(gateway.requests.size(), 3u);
    EXPECT_EQ(gateway.requests[1].opcode, 1);  // UDP, then TCP
    EXPECT_EQ(gateway.requests[2].opcode, 2);
    EXPECT_EQ(gateway.requests[1].suggestedPort, 9000);
    EXPECT_EQ(gateway.requests[2].suggestedPort, 9000);
    EXPECT_EQ(mapper->publicPort(), 9001);  // the TCP mapping's
    mapper->close();
    // Both mappings are deleted.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return gateway.requests.size() == 5; }));
    // Both deletions carry lifetime 0, and their opcodes sum to 3, one UDP and one TCP, in either
    // order.
    EXPECT_EQ(gateway.requests[3].lifetime + gateway.requests[4].lifetime, 0u);
    EXPECT_EQ(gateway.requests[3].opcode + gateway.requests[4].opcode, 3);

    gateway.requests.clear();
    // With the gateway still running, the lookup sends only the address request.
    EXPECT_EQ(text(PortMapper::findPublicAddress()), "198.51.100.2");
    ASSERT_EQ(gateway.requests.size(), 1u);
    EXPECT_EQ(gateway.requests[0].opcode, 0);
}

TEST_F(PortMapperTest, NATPMPRefusalsAreTheServicesErrors) {
    FakeNATPMPGateway gateway(90);
    gateway.publicAddress = ip("203.0.113.7");
    useGateway(gateway.address());
    // Gateway result codes map to service errors: 1 and 5 to unsupported, 2 to disabled, 3 and 4
    // to transient, and any other code to unknown.
    const std::pair<uint16_t, int32_t> results[] = {
        {1, PortMappingBackend::kErrorNATPortMappingUnsupported}, {2, PortMappingBackend::kErrorNATPortMappingDisabled},
        {3, PortMappingBackend::kErrorTransient},                 {4, PortMappingBackend::kErrorTransient},
        {5, PortMappingBackend::kErrorNATPortMappingUnsupported}, {99, PortMappingBackend::kErrorUnknown},
    };
    for (auto [result, error] : results) {
        gateway.resultCode = result;
        auto mapper = PortMapper::alloc()->initWithPort(8080);
        EXPECT_FALSE(mapper->waitTillOpened()) << result;
        EXPECT_EQ(mapper->error(), error) << result;
        EXPECT_EQ(mapper->publicAddress(), nullptr) << result;
        mapper->close();
    }

    // A port asked for and not granted.
    gateway.resultCode = 0;
    gateway.grant = [](const FakeNATPMPGateway::Request&) { return uint16_t(0); };
    auto mapper = PortMapper::alloc()->initWithPort(8080);
    mapper->setDesiredPublicPort(9000);
    EXPECT_FALSE(mapper->waitTillOpened());
    EXPECT_EQ(mapper->error(), PortMapper::kErrorNoPortGranted);
    mapper->close();

    // Nothing listening at the gateway: its refusal ends the request.
    gateway.stop();
    mapper = PortMapper::alloc()->initWithPort(8080);
    EXPECT_FALSE(mapper->waitTillOpened());
    EXPECT_EQ(mapper->error(), PortMappingBackend::kErrorNATPortMappingUnsupported);
    EXPECT_EQ(mapper->service(), nullptr);
}

TEST_F(PortMapperTest, NATPMPGivesUpOnASilentGatewayAfterNineTries) {
    FakeNATPMPGateway gateway(130);
    gateway.silent = true;
    useGateway(gateway.address());
    tn_test::ManualClock clock;
    auto mapper = PortMapper::alloc()->initWithPort(8080);
    // The first address request goes out at open. Each later one follows after a wait that starts
    // at kFirstWait and doubles after every send.
    ASSERT_TRUE(mapper->open());
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return gateway.requests.size() == 1; }));
    double wait = NATPMPMappingBackend::kFirstWait;
    // The loop runs kAttempts − 1 times, so the last wait is kFirstWait · 2^(kAttempts − 1); the
    // check against 64 pins that product.
    for (size_t sent = 2; sent <= size_t(NATPMPMappingBackend::kAttempts); ++sent, wait *= 2) {
        // Short of the wait by an eighth of a second, a time both clocks hold exactly.
        clock.advance(wait - 0.125);
        EXPECT_FALSE(gateway.hasPending()) << sent;
        clock.advance(0.125);
        ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return gateway.requests.size() == sent; })) << sent;
    }
    EXPECT_EQ(wait, 64.0);
    // With no answer, every retry repeats the address request and no mapping request is ever sent.
    for (const FakeNATPMPGateway::Request& r : gateway.requests) EXPECT_EQ(r.opcode, 0);
    // After the last request, one more full wait without a reply sets kErrorTimeout; an eighth of
    // a second before that, the error is still 0.
    clock.advance(wait - 0.125);
    EXPECT_EQ(mapper->error(), 0);
    clock.advance(0.125);
    EXPECT_EQ(mapper->error(), PortMappingBackend::kErrorTimeout);
    EXPECT_FALSE(mapper->waitTillOpened());
    // The timeout adds no request beyond kAttempts.
    EXPECT_EQ(gateway.requests.size(), size_t(NATPMPMappingBackend::kAttempts));
    mapper->close();
}
