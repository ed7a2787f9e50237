// The service that asks the network's router for a NAT port mapping (the platform's DNS service
// discovery). A mapping request is a session with a descriptor that becomes readable when the
// service has a reply; processing it calls the reply closure given at creation.
//
// The default backend is a NAT-PMP client of the default gateway (NATPMPMappingBackend.h); tests
// install a backend of their own for the process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class PortMappingBackend {
public:
    // Protocols of a mapping (both for both; neither for an address-only query).
    static constexpr uint32_t kProtocolUDP = 16;
    static constexpr uint32_t kProtocolTCP = 32;
    // The service's errors (kDNSServiceErr_*).
    static constexpr int32_t kErrorUnknown = -65537;
    static constexpr int32_t kErrorTransient = -65562;
    static constexpr int32_t kErrorNATPortMappingUnsupported = -65564;
    static constexpr int32_t kErrorNATPortMappingDisabled = -65565;
    static constexpr int32_t kErrorNoRouter = -65566;
    static constexpr int32_t kErrorTimeout = -65568;

    struct Mapping {
        uint32_t protocols{0};
        uint16_t internalPort{0};       // network byte order
        uint16_t desiredPublicPort{0};  // network byte order; 0 for any
        uint32_t ttl{0};                // 0: the service's default lifetime
    };
    // The public address and port in network byte order, as the service reports them.
    using Reply = std::function<void(int32_t error, uint32_t publicAddress, uint16_t publicPort)>;

    class Session {
    public:
        virtual ~Session() = default;  // ends the request and closes the descriptor
        virtual int fd() const = 0;
        // Reads what the service sent and calls the reply; non-zero when that failed.
        virtual int32_t processResult() = 0;
    };

    virtual ~PortMappingBackend() = default;
    // 0 and a session, or the service's error.
    virtual int32_t createMapping(const Mapping& mapping, Reply reply, std::unique_ptr<Session>& session) = 0;

    // The process-wide backend (NAT-PMP until replaced; null puts it back).
    static std::shared_ptr<PortMappingBackend> defaultBackend();
    static void setDefaultBackend(std::shared_ptr<PortMappingBackend> backend);
};
