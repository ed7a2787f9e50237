/*
 * Runs one NAT-PMP port-mapping request per session over a UDP socket connected to the default
 * IPv4 gateway. createMapping finds the gateway in the network state, connects the socket and
 * starts a session. The session works through a fixed list of steps (public address, then UDP,
 * then TCP mapping), one request at a time, resending on a doubling timer. processResult runs when
 * the socket is readable and drains answers into handleAnswer, which either moves to the next step
 * or reports. After the last step the reply gets the address and port, and a timer starts the next
 * round at half the shortest lifetime.
 */
#include "core/device/NATPMPMappingBackend.h"

#include "platform/dispatch/NSTimer.h"
#include "platform/network/NetworkState.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Opcodes of the requests; an answer's is 128 more.
constexpr uint8_t kOpPublicAddress = 0;
constexpr uint8_t kOpMapUDP = 1;
constexpr uint8_t kOpMapTCP = 2;
constexpr uint8_t kOpAnswer = 128;

// The gateway of the IPv4 default route with the lowest metric, in network byte order.
std::optional<uint32_t> natpmpDefaultGateway() {
    // A missing state snapshot means no gateway, and createMapping then fails with kErrorNoRouter.
    std::optional<NetworkState> state = NetworkStateProvider::defaultProvider()->copyState();
    if (!state) return std::nullopt;
    const NetworkRoute* best = nullptr;
    for (const NetworkRoute& route : state->routes) {
        // Only IPv4 routes with prefix length 0 (the default routes) and of type 1 are considered.
        if (!route.destination.isV4() || route.prefixLength != 0 || route.type != 1) continue;
        if (!route.gateway || !route.gateway->isV4() || route.gateway->isUnspecified()) continue;
        // The strict less-than keeps the first route listed when metrics tie.
        if (!best || route.metric < best->metric) best = &route;
    }
    if (!best) return std::nullopt;
    return best->gateway->v4NetworkOrder();
}

// The service's error for a NAT-PMP result code.
int32_t natpmpResultError(uint16_t result) {
    switch (result) {
        case 1:  // unsupported version
        case 5:  // unsupported opcode
            return PortMappingBackend::kErrorNATPortMappingUnsupported;
        case 2: return PortMappingBackend::kErrorNATPortMappingDisabled;  // not authorized or refused
        case 3:  // network failure: the gateway has no public address yet
        case 4:  // out of resources
            return PortMappingBackend::kErrorTransient;
        default: return PortMappingBackend::kErrorUnknown;
    }
}

// Big-endian reads of the wire format: bytes 0x1F 0x90 give 8080.
uint16_t natpmpRead16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t natpmpRead32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

class NATPMPSession final : public PortMappingBackend::Session {
public:
    NATPMPSession(int fd, const PortMappingBackend::Mapping& mapping, PortMappingBackend::Reply reply)
        : fd_(fd), mapping_(mapping), reply_(std::move(reply)) {
        // Every round starts with the address request, and the mapping steps follow in opcode
        // order, so with both protocols the steps are 0, 1, 2.
        steps_.push_back(kOpPublicAddress);
        if (mapping.protocols & PortMappingBackend::kProtocolUDP) steps_.push_back(kOpMapUDP);
        if (mapping.protocols & PortMappingBackend::kProtocolTCP) steps_.push_back(kOpMapTCP);
        // Each slot, indexed by opcode, starts with the desired public port in host order; slot 0
        // is never sent, since the address request carries no port.
        suggested_.fill(ntohs(mapping.desiredPublicPort));
    }

    ~NATPMPSession() override {
        // Invalidating first keeps the timer from calling into a session that is being destroyed.
        if (timer_) timer_->invalidate();
        // The mappings end with the request: lifetime 0 and no suggested port delete them.
        for (uint8_t op : {kOpMapUDP, kOpMapTCP})
            if (granted_[op] != 0) sendRequest(op, 0, 0);
        ::close(fd_);
    }

    int fd() const override { return fd_; }

    void start() { beginRound(); }

    // Drains every queued datagram, matching each against the request under way. Returns 0 once
    // the socket would block, or an error code for any other socket error.
    int32_t processResult() override {
        std::weak_ptr<bool> alive = alive_;
        for (;;) {
            uint8_t packet[64];
            // 64 bytes hold any answer read here, which uses at most 16 bytes; longer datagrams
            // are cut.
            ssize_t size = ::recv(fd_, packet, sizeof packet, MSG_DONTWAIT);
            if (size < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
                // The gateway's ICMP port-unreachable: nothing listens for NAT-PMP there.
                return errno == ECONNREFUSED ? PortMappingBackend::kErrorNATPortMappingUnsupported
                                             : PortMappingBackend::kErrorUnknown;
            }
            handleAnswer(packet, size_t(size));
            // The reply called from handleAnswer may have destroyed this session; the expired flag
            // shows it, and the loop stops before touching a member.
            if (alive.expired()) return 0;
        }
    }

private:
    // A round asks for the address and every mapping, in turn; the first round, and each renewal.
    void beginRound() {
        // Starting again at step 0 makes a renewal round ask for the address as well as every
        // mapping.
        step_ = 0;
        beginStep();
    }

    void beginStep() {
        // Each step restarts its retry count and wait, so a slow step does not shorten the next
        // one's tries.
        attempts_ = 1;
        wait_ = NATPMPMappingBackend::kFirstWait;
        sendCurrent();
        armTimer(wait_);
    }

    void sendCurrent() {
        const uint8_t op = steps_[step_];
        // A ttl of 0 asks for kDefaultLifetime, 7200 s.
        const uint32_t lifetime = mapping_.ttl ? mapping_.ttl : NATPMPMappingBackend::kDefaultLifetime;
        sendRequest(op, suggested_[op], lifetime);
    }

    void sendRequest(uint8_t op, uint16_t suggestedPort, uint32_t lifetime) {
        // Layout: byte 0 is the version (0), byte 1 the opcode, bytes 2-3 are reserved zero, 4-5
        // the internal port, 6-7 the suggested public port and 8-11 the lifetime, all big-endian.
        // The address request is only its first 2 bytes.
        std::array<uint8_t, 12> request{};
        size_t size = 2;
        request[1] = op;
        if (op != kOpPublicAddress) {
            std::memcpy(&request[4], &mapping_.internalPort, 2);  // already in network order
            request[6] = uint8_t(suggestedPort >> 8);
            request[7] = uint8_t(suggestedPort);
            // A lifetime of 7200 (0x00001C20) becomes the bytes 00 00 1C 20.
            for (int i = 0; i < 4; ++i) request[8 + i] = uint8_t(lifetime >> (24 - 8 * i));
            size = 12;
        }
        // A refused datagram shows up as the socket's error and is answered by processResult.
        (void)!::send(fd_, request.data(), size, MSG_DONTWAIT | MSG_NOSIGNAL);
    }

    // One timer at a time: arming replaces any pending one. The block captures a raw this, so it
    // calls onTimer only while the weak flag is alive.
    void armTimer(double seconds) {
        if (timer_) timer_->invalidate();
        std::weak_ptr<bool> alive = alive_;
        timer_ = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(seconds, false, [this, alive](NSTimer*) {
            if (!alive.expired()) onTimer();
        });
    }

    // Either starts the renewal round that is due or resends the current request. The waits run
    // 0.25, 0.5, 1 … 64 s over nine sends, so a step times out 127.75 s after its first send.
    void onTimer() {
        timer_ = nullptr;
        if (renewalDue_) {
            renewalDue_ = false;
            beginRound();
            return;
        }
        // After the ninth send's wait, attempts_ is 9, so there is no tenth send.
        if (attempts_ >= NATPMPMappingBackend::kAttempts) {
            report(PortMappingBackend::kErrorTimeout, 0, 0);
            return;
        }
        ++attempts_;
        wait_ *= 2;
        sendCurrent();
        armTimer(wait_);
    }

    void handleAnswer(const uint8_t* packet, size_t size) {
        // step_ at the end means the round finished or failed, and renewalDue_ means only the
        // renewal timer is pending; in both cases the datagram is ignored.
        if (step_ >= steps_.size() || renewalDue_) return;  // nothing asked
        const uint8_t op = steps_[step_];
        // Answer header: byte 0 is version 0, byte 1 is the request's opcode plus 128, bytes 2-3
        // hold the result and 4-7 the gateway's epoch seconds (not read). Anything else is skipped
        // without touching the retry timer.
        if (size < 8 || packet[0] != 0 || packet[1] != kOpAnswer + op) return;
        const uint16_t result = natpmpRead16(packet + 2);
        // A nonzero result ends the round with no renewal; the session then waits for its owner to
        // destroy it.
        if (result != 0) {
            stopWaiting();
            report(natpmpResultError(result), 0, 0);
            return;
        }
        if (op == kOpPublicAddress) {
            if (size < 12) return;
            // Bytes 8-11 are kept in network order, as the reply expects.
            std::memcpy(&publicAddress_, packet + 8, 4);
        } else {
            // Mapping answer: bytes 8-9 are the internal port, which must equal the one asked for,
            // 10-11 the public port and 12-15 the lifetime in seconds.
            if (size < 16 || std::memcmp(packet + 8, &mapping_.internalPort, 2) != 0) return;
            granted_[op] = natpmpRead16(packet + 10);
            lifetime_[op] = natpmpRead32(packet + 12);
            // A renewal asks for the port it has.
            if (granted_[op] != 0) suggested_[op] = granted_[op];
        }
        // With both protocols, the answer to opcode 1 moves step_ to 2 and sends the TCP request;
        // the answer to opcode 2 makes step_ 3 and finishes the round.
        if (++step_ < steps_.size()) {
            beginStep();
            return;
        }
        finishRound();
    }

    // Example: UDP granted for 3600 s and TCP for 7200 s give shortest 3600 and a renewal in 1800
    // s. Mappings with no port or lifetime 0 are left out; when none remain, as in an address-only
    // session, nothing is renewed.
    void finishRound() {
        stopWaiting();
        uint32_t shortest = 0;
        for (uint8_t op : {kOpMapUDP, kOpMapTCP})
            if (granted_[op] != 0 && lifetime_[op] != 0) shortest = shortest ? std::min(shortest, lifetime_[op]) : lifetime_[op];
        if (shortest != 0) {
            renewalDue_ = true;
            armTimer(shortest / 2.0);
        }
        uint16_t port = 0;
        // TCP's port wins when both protocols were asked for; an address-only session reports port
        // 0.
        if (mapping_.protocols & PortMappingBackend::kProtocolTCP) port = granted_[kOpMapTCP];
        else if (mapping_.protocols & PortMappingBackend::kProtocolUDP) port = granted_[kOpMapUDP];
        // htons turns the host-order port back into the network order the Reply contract uses.
        report(0, publicAddress_, htons(port));
    }

    void stopWaiting() {
        // Setting step_ past the last step is what handleAnswer reads as "no request under way".
        step_ = steps_.size();
        if (timer_) {
            timer_->invalidate();
            timer_ = nullptr;
        }
    }

    // The reply may end the session: nothing of it is touched afterwards.
    void report(int32_t error, uint32_t address, uint16_t port) {
        // The copy keeps the closure alive through the call even if the session, and reply_ with
        // it, is destroyed inside it.
        PortMappingBackend::Reply reply = reply_;
        reply(error, address, port);
    }

    int fd_;
    PortMappingBackend::Mapping mapping_;
    PortMappingBackend::Reply reply_;
    std::vector<uint8_t> steps_;
    size_t step_{0};
    int attempts_{0};
    double wait_{0};
    // While set, the armed timer starts a renewal instead of a retry.
    bool renewalDue_{false};
    rt::Ref<NSTimer> timer_;
    uint32_t publicAddress_{0};
    // Per opcode (host order): the port to suggest, the port granted and its lifetime.
    std::array<uint16_t, 3> suggested_{};
    std::array<uint16_t, 3> granted_{};
    std::array<uint32_t, 3> lifetime_{};
    // Only the session holds this pointer; the weak copies in timers and processResult expire when
    // the session is destroyed.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

// Fails with kErrorNoRouter when there is no IPv4 default gateway, and with kErrorUnknown when the
// socket cannot be made or connected. On success the first request has already been sent and its
// timer armed before the session is handed back.
int32_t NATPMPMappingBackend::createMapping(const Mapping& mapping, Reply reply, std::unique_ptr<Session>& session) {
    std::optional<uint32_t> gateway = natpmpDefaultGateway();
    if (!gateway) return kErrorNoRouter;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return kErrorUnknown;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(kServerPort);
    // The gateway arrives in network order, which is what s_addr takes.
    server.sin_addr.s_addr = *gateway;
    // Connected, the socket takes datagrams from the gateway's port only, as the protocol asks.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        ::close(fd);
        return kErrorUnknown;
    }
    auto natpmp = std::make_unique<NATPMPSession>(fd, mapping, std::move(reply));
    natpmp->start();
    session = std::move(natpmp);
    return 0;
}
