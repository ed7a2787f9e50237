#include "core/device/PortMapper.h"

#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/network/InterfaceAddress.h"
#include "platform/runtime/Runtime.h"

#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <tuple>

namespace {

uint32_t ip(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

InterfaceAddress entry(const char* name, unsigned flags, int family, const char* address = nullptr) {
    InterfaceAddress e;
    e.name = name;
    e.flags = flags;
    e.family = family;
    if (address) e.address = IPAddress::parse(address);
    return e;
}

constexpr unsigned kUp = IFF_UP | IFF_RUNNING;

class UnreadableList final : public InterfaceAddressSource {
public:
    std::optional<std::vector<InterfaceAddress>> copyAddresses() const override { return std::nullopt; }
};

// A mapping service in the test's hands: replies go through a pipe, as the real service's socket.
class FakeMappingService final : public PortMappingBackend {
public:
    class FakeSession final : public Session {
    public:
        explicit FakeSession(FakeMappingService& owner) : owner_(owner) {
            if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
        }
        ~FakeSession() override {
            owner_.session = nullptr;
            ::close(fds_[0]);
            ::close(fds_[1]);
        }
        int fd() const override { return fds_[0]; }
        int32_t processResult() override {
            char byte;
            if (::read(fds_[0], &byte, 1) != 1) return -1;
            if (owner_.failProcessing) return owner_.failProcessing;
            auto [error, address, port] = *owner_.pending;
            owner_.reply(error, address, port);
            return 0;
        }
        void signal() { (void)!::write(fds_[1], "r", 1); }

    private:
        FakeMappingService& owner_;
        int fds_[2]{-1, -1};
    };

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
        pending = std::make_tuple(error, address, htons(port));
        if (session) session->signal();
    }

    int created{0};
    Mapping last;
    Reply reply;
    FakeSession* session{nullptr};
    std::optional<std::tuple<int32_t, uint32_t, uint16_t>> pending;
    std::optional<std::tuple<int32_t, uint32_t, uint16_t>> answerAtOnce;
    int32_t failProcessing{0};
};

class PortMapperTest : public ::testing::Test {
protected:
    ~PortMapperTest() override {
        InterfaceAddressSource::setDefaultSource(nullptr);
        PortMappingBackend::setDefaultBackend(nullptr);
    }
    void useInterfaces(std::vector<InterfaceAddress> list) {
        InterfaceAddressSource::setDefaultSource(InterfaceAddressSource::fixed(std::move(list)));
    }
    std::shared_ptr<FakeMappingService> useFakeService() {
        auto fake = std::make_shared<FakeMappingService>();
        PortMappingBackend::setDefaultBackend(fake);
        return fake;
    }
    static std::string text(const rt::Ref<NSString>& s) { return s ? s->utf8() : "(nil)"; }
};

}  // namespace

TEST_F(PortMapperTest, LocalAddressIsTheFirstUpNonLoopbackIPv4Entry) {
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

    useInterfaces({entry("wlan0", kUp, AF_INET, "172.31.255.1")});
    EXPECT_TRUE(PortMapper::localAddressIsPrivate());
    useInterfaces({entry("wlan0", kUp, AF_INET, "172.32.0.1")});
    EXPECT_FALSE(PortMapper::localAddressIsPrivate());
}

TEST_F(PortMapperTest, WithoutAMappingServiceOpeningFails) {
    auto mapper = PortMapper::alloc()->initWithPort(8080);
    EXPECT_FALSE(mapper->open());
    EXPECT_EQ(mapper->error(), PortMappingBackend::kErrorUnknown);
    EXPECT_EQ(mapper->service(), nullptr);
    EXPECT_FALSE(mapper->waitTillOpened());
    EXPECT_EQ(PortMapper::findPublicAddress(), nullptr);
}

TEST_F(PortMapperTest, MappingStatusArrivesOnTheRunLoopAndIsPosted) {
    useInterfaces({entry("wlan0", kUp, AF_INET, "192.168.1.23")});
    auto service = useFakeService();
    auto mapper = PortMapper::alloc()->initWithPort(8080);
    EXPECT_TRUE(mapper->mapTCP());
    int posts = 0;
    auto observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        PortMapperChangedNotification, mapper.get(), nullptr, [&](NSNotification*) { ++posts; });

    ASSERT_TRUE(mapper->open());
    EXPECT_NE(mapper->service(), nullptr);
    EXPECT_EQ(service->last.protocols, PortMappingBackend::kProtocolTCP);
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
    service->answerAtOnce = std::make_tuple(0, ip("203.0.113.7"), uint16_t{0});
    EXPECT_FALSE(mapper->waitTillOpened());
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
    EXPECT_EQ(service->last.protocols, 0u);
    EXPECT_EQ(service->last.internalPort, 0);
    // The mapper was closed and let go: its request ended.
    EXPECT_EQ(service->session, nullptr);
}
