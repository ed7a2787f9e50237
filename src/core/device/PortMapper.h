// The device's local IPv4 address (what the token check compares with the one stored at
// sign-in), whether it is private, and a NAT port mapping asked of the network's router. The
// address functions have no state and may run on any thread; a mapper works on the run loop of
// the thread that opened it, and posts "PortMapperChanged" (object: the mapper) whenever a
// mapping status arrives.
#pragma once

#include "core/device/PortMappingBackend.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/NSString.h"

#include <cstdint>
#include <memory>

inline constinit rt::StringConstant PortMapperChangedNotification{"PortMapperChanged"};

class PortMapper : public NSObject {
    TN_DECLARE_CLASS(PortMapper, NSObject)
public:
    // The service's answer when a public port was asked for and none was granted.
    static constexpr int32_t kErrorNoPortGranted = -65564;

    // The local address
    // The first interface entry that is up, not loopback, and holds an IPv4 address (entries
    // without an address are passed over); network byte order, 0 when there is none or the list
    // cannot be read.
    static uint32_t rawLocalAddress();
    // Its dotted text, nil when there is none.
    static rt::Ref<NSString> localAddress();
    // Whether it lies in 0/8, 10/8, 127/8, 169.254/16, 172.16/12 or 192.168/16.
    static bool localAddressIsPrivate();
    static bool addressIsPrivate(uint32_t networkOrderAddress);
    // "a.b.c.d" of an address in network byte order; nil for 0.
    static rt::Ref<NSString> dottedText(uint32_t networkOrderAddress);
    // Opens an address-only mapping, waits for it and gives its public address; nil on failure.
    static rt::Ref<NSString> findPublicAddress();

    // Mapping
    rt::Ref<PortMapper> initWithPort(uint16_t port);
    // YES when the request is under way.
    bool open();
    // Opens if needed, then runs the current run loop until an error or a public address is
    // known (or the loop has nothing left to run); YES when no error.
    bool waitTillOpened();
    void close();
    // A public address is known and differs from the local address.
    bool isMapped() const;

    // Fields
    bool mapTCP() const noexcept { return mapTCP_; }
    void setMapTCP(bool v) noexcept { mapTCP_ = v; }
    bool mapUDP() const noexcept { return mapUDP_; }
    void setMapUDP(bool v) noexcept { mapUDP_ = v; }
    uint16_t desiredPublicPort() const noexcept { return desiredPublicPort_; }
    void setDesiredPublicPort(uint16_t port) noexcept { desiredPublicPort_ = port; }
    uint16_t port() const noexcept { return port_; }
    int32_t error() const noexcept { return error_; }
    uint32_t rawPublicAddress() const noexcept { return rawPublicAddress_; }
    NSString* publicAddress() const noexcept { return publicAddress_.get(); }
    uint16_t publicPort() const noexcept { return publicPort_; }
    // The open request, null when there is none.
    PortMappingBackend::Session* service() const noexcept { return service_.get(); }

    // A mapping status from the service (public port in host byte order).
    void priv_portMapStatus(int32_t error, uint32_t rawPublicAddress, uint16_t publicPort);
    void priv_disconnect();

    PortMapper() noexcept;
    ~PortMapper() override;

private:
    uint16_t port_{0};
    uint16_t desiredPublicPort_{0};
    uint16_t publicPort_{0};
    bool mapTCP_{false};
    bool mapUDP_{false};
    int32_t error_{0};
    std::unique_ptr<PortMappingBackend::Session> service_;
    rt::Ref<NSRunLoop> loop_;
    NSRunLoop::FdSourceId source_{0};
    uint32_t rawPublicAddress_{0};
    rt::Ref<NSString> publicAddress_;
};
