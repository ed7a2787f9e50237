/*
 * Produces the interface address list from a process-wide source that can be replaced. The system
 * source walks the getifaddrs linked list, turns each entry into a value and frees the list; the
 * fixed source returns a copy of the list it was built with. A slot guarded by a mutex holds the
 * default, which is created as the system source on first use, and copyInterfaceAddresses reads
 * through it. Callers get a shared_ptr, so a source stays alive for them after setDefaultSource
 * replaces it.
 */
#include "platform/network/InterfaceAddress.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>
#include <utility>

namespace {

class SystemSource final : public InterfaceAddressSource {
public:
    std::optional<std::vector<InterfaceAddress>> copyAddresses() const override {
        ifaddrs* list = nullptr;
        // On failure errno is left as getifaddrs set it.
        if (::getifaddrs(&list) != 0) return std::nullopt;
        std::vector<InterfaceAddress> out;
        for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            InterfaceAddress a;
            a.name = entry->ifa_name ? entry->ifa_name : "";
            a.flags = entry->ifa_flags;
            a.family = entry->ifa_addr ? entry->ifa_addr->sa_family : AF_UNSPEC;
            a.address = IPAddress::fromSockaddr(entry->ifa_addr);
            // The kernel leaves the netmask's family unset on some entries; the address's counts.
            if (a.address && entry->ifa_netmask) {
                sockaddr_storage mask{};
                // The copy size follows the address's family, so only the bytes of that sockaddr
                // type are read. The family is then forced to match the address's so that
                // fromSockaddr accepts the mask.
                std::size_t size = a.family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
                std::memcpy(&mask, entry->ifa_netmask, size);
                mask.ss_family = static_cast<sa_family_t>(a.family);
                a.netmask = IPAddress::fromSockaddr(reinterpret_cast<const sockaddr*>(&mask));
            }
            // ifa_ifu is a union of the broadcast and peer addresses, and one of these flags says
            // which of the two it holds.
            if (a.address && (entry->ifa_flags & (IFF_BROADCAST | IFF_POINTOPOINT)) && entry->ifa_ifu.ifu_dstaddr)
                a.destination = IPAddress::fromSockaddr(entry->ifa_ifu.ifu_dstaddr);
            out.push_back(std::move(a));
        }
        ::freeifaddrs(list);
        return out;
    }
};

class FixedSource final : public InterfaceAddressSource {
public:
    explicit FixedSource(std::vector<InterfaceAddress> addresses) : addresses_(std::move(addresses)) {}
    std::optional<std::vector<InterfaceAddress>> copyAddresses() const override { return addresses_; }

private:
    std::vector<InterfaceAddress> addresses_;
};

struct DefaultSourceSlot {
    std::mutex lock;
    std::shared_ptr<InterfaceAddressSource> source;
};

DefaultSourceSlot& defaultSourceSlot() {
    // The slot is allocated once and never deleted, so code running during static destruction can
    // still use it.
    static auto* slot = new DefaultSourceSlot();
    return *slot;
}

}  // namespace

std::shared_ptr<InterfaceAddressSource> InterfaceAddressSource::system() { return std::make_shared<SystemSource>(); }

std::shared_ptr<InterfaceAddressSource> InterfaceAddressSource::fixed(std::vector<InterfaceAddress> addresses) {
    return std::make_shared<FixedSource>(std::move(addresses));
}

std::shared_ptr<InterfaceAddressSource> InterfaceAddressSource::defaultSource() {
    auto& slot = defaultSourceSlot();
    std::lock_guard guard(slot.lock);
    if (!slot.source) slot.source = system();
    return slot.source;
}

void InterfaceAddressSource::setDefaultSource(std::shared_ptr<InterfaceAddressSource> source) {
    auto& slot = defaultSourceSlot();
    std::shared_ptr<InterfaceAddressSource> previous;
    // previous is declared before the guard, so it is destroyed after the mutex is released and
    // the old source's destructor never runs under the lock.
    std::lock_guard guard(slot.lock);
    previous = std::exchange(slot.source, std::move(source));
}

std::optional<std::vector<InterfaceAddress>> copyInterfaceAddresses() {
    return InterfaceAddressSource::defaultSource()->copyAddresses();
}
