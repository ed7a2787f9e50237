/*
 * Classifies links, looks links up by index and keeps the process-wide state provider. The default
 * sits in a slot guarded by a mutex; the slot is never freed and is filled with the kernel
 * provider on first use. A fixed provider returns a copy of the state it was built with on every
 * call.
 */
#include "platform/network/NetworkState.h"

#include <net/if_arp.h>
#include <net/if.h>

#include <mutex>
#include <string_view>
#include <utility>

namespace {
// Raw-IP links (mobile modems); older C library headers lack the name.
#ifdef ARPHRD_RAWIP
constexpr unsigned short kRawIPLinkType = ARPHRD_RAWIP;
#else
constexpr unsigned short kRawIPLinkType = 519;
#endif
}  // namespace

NetworkLinkKind NetworkLinkKindOf(const NetworkLink& link) {
    // Order matters: loopback comes first, then WWAN before Wi-Fi and Ethernet, so a modem named
    // rmnet0 with an Ethernet type counts as WWAN.
    if ((link.flags & IFF_LOOPBACK) || link.type == ARPHRD_LOOPBACK) return NetworkLinkKind::loopback;
    if (link.devType == "wwan" || link.type == ARPHRD_PPP || link.type == kRawIPLinkType) return NetworkLinkKind::wwan;
    std::string_view name = link.name;
    // substr on a name shorter than the prefix returns the whole name, so "pp" does not match the
    // "ppp" prefix.
    for (std::string_view prefix : {"wwan", "ppp", "rmnet", "ccmni", "pdp_ip"})
        if (name.substr(0, prefix.size()) == prefix) return NetworkLinkKind::wwan;
    if (link.devType == "wlan" || link.wireless) return NetworkLinkKind::wifi;
    if (link.type == ARPHRD_ETHER) return NetworkLinkKind::ethernet;
    return NetworkLinkKind::other;
}

const NetworkLink* NetworkState::link(int index) const {
    // This is a linear search for the first link with the index; the returned pointer stays valid
    // only while links is unchanged.
    for (const auto& l : links)
        if (l.index == index) return &l;
    return nullptr;
}

namespace {

class FixedStateProvider final : public NetworkStateProvider {
public:
    explicit FixedStateProvider(NetworkState state) : state_(std::move(state)) {}
    std::optional<NetworkState> copyState() const override { return state_; }

private:
    NetworkState state_;
};

struct DefaultProviderSlot {
    std::mutex lock;
    std::shared_ptr<NetworkStateProvider> provider;
};

DefaultProviderSlot& defaultProviderSlot() {
    static auto* slot = new DefaultProviderSlot();
    return *slot;
}

}  // namespace

std::shared_ptr<NetworkStateProvider> NetworkStateProvider::fixed(NetworkState state) {
    return std::make_shared<FixedStateProvider>(std::move(state));
}

std::shared_ptr<NetworkStateProvider> NetworkStateProvider::defaultProvider() {
    auto& slot = defaultProviderSlot();
    std::lock_guard guard(slot.lock);
    if (!slot.provider) slot.provider = kernel();
    return slot.provider;
}

void NetworkStateProvider::setDefaultProvider(std::shared_ptr<NetworkStateProvider> provider) {
    auto& slot = defaultProviderSlot();
    std::shared_ptr<NetworkStateProvider> previous;
    // previous is declared before the guard, so the replaced provider is released after the mutex
    // is unlocked.
    std::lock_guard guard(slot.lock);
    previous = std::exchange(slot.provider, std::move(provider));
}
