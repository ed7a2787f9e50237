// The port-mapping service as a NAT-PMP client (RFC 6886): requests go by UDP to port 5351 of the
// default IPv4 gateway (the network layer's routes), one at a time: the public address (opcode
// 0), then the UDP and the TCP mapping asked for (opcodes 1 and 2). A request unanswered is sent
// again after 250 ms, then after twice the wait each time, nine times in all; when the ninth has
// waited its 64 s the gateway is taken to have no NAT-PMP. Once everything is granted the reply
// carries the public address and the public port (the TCP mapping's when both were asked for),
// and the mappings are renewed at half their lifetime, each renewal replying again; ending the
// session deletes them at the gateway. The waits are timers on the run loop of the thread that
// created the session, so they follow the program's clock.
//
// Errors, in the service's vocabulary: no IPv4 default gateway kErrorNoRouter at creation; the
// gateway refusing the datagrams (no NAT-PMP there, an ICMP port-unreachable) or answering
// "unsupported version" or "unsupported opcode" kErrorNATPortMappingUnsupported; "not
// authorized" kErrorNATPortMappingDisabled; "network failure" and "out of resources"
// kErrorTransient; no answer at all kErrorTimeout; anything else kErrorUnknown. A reply that is
// not the answer to the request under way (wrong size, version or opcode, another port) is
// passed over. Not built: the gateway's announcements of a new public address (multicast to port
// 5350) and the restart of mappings after the gateway's epoch goes back.
#pragma once

#include "core/device/PortMappingBackend.h"

class NATPMPMappingBackend final : public PortMappingBackend {
public:
    static constexpr uint16_t kServerPort = 5351;
    // RFC 6886: the first wait, and how many times a request is sent.
    static constexpr double kFirstWait = 0.25;
    static constexpr int kAttempts = 9;
    // The lifetime asked for when the caller leaves it to the service.
    static constexpr uint32_t kDefaultLifetime = 7200;

    int32_t createMapping(const Mapping& mapping, Reply reply, std::unique_ptr<Session>& session) override;
};
