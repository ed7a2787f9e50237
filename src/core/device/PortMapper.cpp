/*
 * Implements PortMapper, which has static helpers and a mapper object. The helpers read the local
 * IPv4 address from the interface list and classify addresses. The mapper opens a session from the
 * default backend and follows it on the run loop of the thread that called open: each readable
 * event on the session's descriptor runs processResult. Replies come back through a weakly held
 * closure into priv_portMapStatus, which stores error, address and port and posts the change
 * notification. priv_disconnect undoes open, and close also clears the error.
 */
#include "core/device/PortMapper.h"

#include "platform/dispatch/Clock.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/network/InterfaceAddress.h"
#include "platform/runtime/Runtime.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cstdio>

TN_DEFINE_CLASS(PortMapper) {}

namespace {
// A run-loop turn waits for a reply without a deadline of its own.
constexpr double kDistantFuture = 365.0 * 24 * 3600;
}  // namespace

PortMapper::PortMapper() noexcept = default;

PortMapper::~PortMapper() {
    // Only an open session needs tearing down.
    if (service_) priv_disconnect();
}

uint32_t PortMapper::rawLocalAddress() {
    auto list = copyInterfaceAddresses();
    if (!list) return 0;
    // The first qualifying entry, in list order, wins.
    for (const InterfaceAddress& entry : *list) {
        // Entries without an address are listed too (family AF_UNSPEC) and are passed over.
        if (!(entry.flags & IFF_UP) || (entry.flags & IFF_LOOPBACK)) continue;
        if (entry.family != AF_INET || !entry.address || !entry.address->isV4()) continue;
        return entry.address->v4NetworkOrder();
    }
    return 0;
}

rt::Ref<NSString> PortMapper::dottedText(uint32_t networkOrderAddress) {
    if (networkOrderAddress == 0) return nullptr;
    const auto* b = reinterpret_cast<const unsigned char*>(&networkOrderAddress);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(b[0]), unsigned(b[1]), unsigned(b[2]), unsigned(b[3]));
    return NSString::with(text);
}

rt::Ref<NSString> PortMapper::localAddress() { return dottedText(rawLocalAddress()); }

bool PortMapper::addressIsPrivate(uint32_t networkOrderAddress) {
    struct Range {
        uint32_t mask, value;
    };
    static constexpr Range kPrivate[] = {
        {0xFF000000, 0x00000000},  // 0.0.0.0/8
        {0xFF000000, 0x0A000000},  // 10.0.0.0/8
        {0xFF000000, 0x7F000000},  // 127.0.0.0/8
        {0xFFFF0000, 0xA9FE0000},  // 169.254.0.0/16
        {0xFFF00000, 0xAC100000},  // 172.16.0.0/12
        {0xFFFF0000, 0xC0A80000},  // 192.168.0.0/16
    };
    const uint32_t host = ntohl(networkOrderAddress);
    for (const Range& r : kPrivate)
        if ((host & r.mask) == r.value) return true;
    return false;
}

// With no local address the raw value is 0, which lies in 0/8, so the answer is YES.
bool PortMapper::localAddressIsPrivate() { return addressIsPrivate(rawLocalAddress()); }

rt::Ref<NSString> PortMapper::findPublicAddress() {
    // Port 0 with neither protocol asks only for the public address, and the desired port of 0
    // keeps the no-port check from turning success into an error.
    auto mapper = alloc()->initWithPort(0);
    mapper->setMapTCP(false);
    rt::Ref<NSString> address;
    if (mapper->waitTillOpened()) address = rt::Ref<NSString>(mapper->publicAddress());
    mapper->close();
    return address;
}

rt::Ref<PortMapper> PortMapper::initWithPort(uint16_t port) {
    port_ = port;
    // TCP is turned on here, and mapUDP is left as it was.
    mapTCP_ = true;
    return rt::Ref<PortMapper>(this);
}

// Re-reads the interface list on each call; a public address equal to the local one counts as not
// mapped.
bool PortMapper::isMapped() const { return rawPublicAddress_ != 0 && rawPublicAddress_ != rawLocalAddress(); }

bool PortMapper::open() {
    // When already open, nothing is redone and the answer is YES.
    if (service_) return true;
    PortMappingBackend::Mapping mapping;
    mapping.protocols = (mapTCP_ ? PortMappingBackend::kProtocolTCP : 0) + (mapUDP_ ? PortMappingBackend::kProtocolUDP : 0);
    mapping.internalPort = htons(port_);
    mapping.desiredPublicPort = htons(desiredPublicPort_);
    // The reply holds the mapper weakly, so a pending request does not keep it alive, and statuses
    // arriving after it is gone are dropped.
    rt::Weak<PortMapper> weak(this);
    std::unique_ptr<PortMappingBackend::Session> session;
    error_ = PortMappingBackend::defaultBackend()->createMapping(
        mapping,
        [weak](int32_t error, uint32_t publicAddress, uint16_t publicPort) {
            rt::AutoreleasePool pool;
            // The backend reports the port in network order, and priv_portMapStatus takes host
            // order.
            if (auto self = weak.lock()) self->priv_portMapStatus(error, publicAddress, ntohs(publicPort));
        },
        session);
    // On a creation error nothing is registered, and error() returns the backend's code.
    if (error_ != 0) return false;
    service_ = std::move(session);

    NSRunLoop* loop = NSRunLoop::currentRunLoop();
    // The source keeps the mapper alive while the request is open.
    source_ = service_ ? loop->addFileDescriptor(service_->fd(), NSRunLoop::FdReadable,
                                                  [self = rt::Ref<PortMapper>(this)](unsigned) {
                                                      // A disconnect may already have run, in which case
                                                      // the event is ignored.
                                                      if (!self->service_) return;
                                                      int32_t error = self->service_->processResult();
                                                      if (error == 0) return;
                                                      // The failure is posted as a status first, so
                                                      // observers see the error, and error_ outlives the
                                                      // disconnect that follows.
                                                      self->priv_portMapStatus(error, 0, 0);
                                                      self->priv_disconnect();
                                                  })
                       : 0;
    // For a null session or a failed registration, close clears everything and zeroes error_, so
    // the error is set after it.
    if (source_ == 0) {
        close();
        error_ = PortMappingBackend::kErrorUnknown;
        return false;
    }
    loop_ = rt::Ref<NSRunLoop>(loop);
    return true;
}

bool PortMapper::waitTillOpened() {
    if (!service_ && !open()) return false;
    NSRunLoop* loop = NSRunLoop::currentRunLoop();
    // Stops on an error, on a public address, or when the session goes away; runBeforeDate
    // returning NO means the loop had no source to wait on.
    while (error_ == 0 && rawPublicAddress_ == 0 && service_) {
        if (!loop->runBeforeDate(rt::Clock::now() + kDistantFuture)) break;
    }
    return error_ == 0;
}

void PortMapper::priv_disconnect() {
    // Removing the source releases the strong reference its block held, which may be the last one;
    // keep holds the mapper until the method returns.
    rt::Ref<PortMapper> keep(this);
    if (loop_) {
        loop_->removeFileDescriptor(source_);
        loop_ = nullptr;
        source_ = 0;
    }
    // The session is destroyed, ending the request and closing its descriptor, only after the run
    // loop has stopped watching that descriptor.
    service_.reset();
    rawPublicAddress_ = 0;
    publicAddress_ = nullptr;
    publicPort_ = 0;
}

void PortMapper::close() {
    priv_disconnect();
    error_ = 0;
}

void PortMapper::priv_portMapStatus(int32_t error, uint32_t rawPublicAddress, uint16_t publicPort) {
    // Example: a desired port of 8080 and a success carrying port 0 becomes kErrorNoPortGranted.
    if (error == 0 && publicPort == 0 && desiredPublicPort_ != 0) error = kErrorNoPortGranted;
    if (error != error_) error_ = error;
    if (rawPublicAddress != rawPublicAddress_) {
        rawPublicAddress_ = rawPublicAddress;
        publicAddress_ = dottedText(rawPublicAddress);
    }
    if (publicPort != publicPort_) publicPort_ = publicPort;
    // Posted on every status, even one that changed nothing.
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(PortMapperChangedNotification, this);
}
