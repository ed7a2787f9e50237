// The kernel's network state: three rtnetlink dumps (links, addresses, routes) and, per link,
// its sysfs entry for the device type.
#include "platform/network/NetworkState.h"

#include "platform/network/Netlink.h"

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

constexpr const char* kSysClassNet = "/sys/class/net/";

// Takes the DEVTYPE from the link's uevent; if several such lines appear the last one wins, and a
// missing file leaves devType empty. The link counts as wireless when either a wireless or a
// phy80211 entry exists in its sysfs directory.
void readSysfs(NetworkLink& link) {
    std::string base = kSysClassNet + link.name;
    std::ifstream uevent(base + "/uevent");
    for (std::string line; std::getline(uevent, line);)
        if (line.rfind("DEVTYPE=", 0) == 0) link.devType = line.substr(8);
    struct stat st {};
    link.wireless = ::stat((base + "/wireless").c_str(), &st) == 0 || ::stat((base + "/phy80211").c_str(), &st) == 0;
}

template <class Header>
const Header* headerOf(const nlmsghdr& m) {
    // Returns null when the message is too short to hold the family header, so callers never read
    // past it.
    if (m.nlmsg_len < NLMSG_LENGTH(sizeof(Header))) return nullptr;
    return static_cast<const Header*>(NLMSG_DATA(&m));
}

// Walks the attributes that follow a family header.
template <class Header, class F>
void forEachAttribute(const nlmsghdr& m, F f) {
    const auto* header = headerOf<Header>(m);
    if (!header) return;
    // Attributes start at the aligned end of the header. len counts the bytes left in the message,
    // and RTA_OK stops at the first attribute that would run past them.
    auto* rta = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(header) + NLMSG_ALIGN(sizeof(Header)));
    int len = static_cast<int>(m.nlmsg_len) - static_cast<int>(NLMSG_LENGTH(sizeof(Header)));
    for (; RTA_OK(rta, len); rta = RTA_NEXT(rta, len)) f(*rta);
}

std::uint32_t u32Of(const rtattr& a) {
    std::uint32_t v = 0;
    // A payload shorter than four bytes reads as 0.
    if (RTA_PAYLOAD(&a) >= sizeof v) std::memcpy(&v, RTA_DATA(&a), sizeof v);
    return v;
}

std::optional<IPAddress> addressOf(int family, const rtattr& a) {
    // The payload length must fit the family: 4 bytes for AF_INET, 16 for AF_INET6. Any other
    // length gives nothing.
    return IPAddress::fromBytes(family, RTA_DATA(&a), RTA_PAYLOAD(&a));
}

// An IPv4 route may name an IPv6 next hop (RTA_VIA).
std::optional<IPAddress> viaOf(const rtattr& a) {
    if (RTA_PAYLOAD(&a) < sizeof(rtvia)) return std::nullopt;
    const auto* via = static_cast<const rtvia*>(RTA_DATA(&a));
    // The address length is whatever follows the family field, so an rtvia carrying 16 bytes of
    // IPv6 address becomes an IPv6 gateway on an IPv4 route.
    return IPAddress::fromBytes(via->rtvia_family, via->rtvia_addr, RTA_PAYLOAD(&a) - sizeof(rtvia));
}

void parseLink(const nlmsghdr& m, NetworkState& state) {
    const auto* info = headerOf<ifinfomsg>(m);
    if (!info) return;
    NetworkLink link;
    link.index = info->ifi_index;
    link.flags = info->ifi_flags;
    link.type = info->ifi_type;
    forEachAttribute<ifinfomsg>(m, [&](const rtattr& a) {
        if (a.rta_type == IFLA_IFNAME)
            link.name.assign(static_cast<const char*>(RTA_DATA(&a)), ::strnlen(static_cast<const char*>(RTA_DATA(&a)), RTA_PAYLOAD(&a)));
    });
    // sysfs is read only for names without a slash, so the path stays one entry below
    // /sys/class/net.
    if (!link.name.empty() && link.name.find('/') == std::string::npos) readSysfs(link);
    state.links.push_back(std::move(link));
}

void parseAddress(const nlmsghdr& m, NetworkState& state) {
    const auto* info = headerOf<ifaddrmsg>(m);
    if (!info) return;
    std::optional<IPAddress> address, local;
    forEachAttribute<ifaddrmsg>(m, [&](const rtattr& a) {
        if (a.rta_type == IFA_ADDRESS) address = addressOf(info->ifa_family, a);
        if (a.rta_type == IFA_LOCAL) local = addressOf(info->ifa_family, a);
    });
    // On point-to-point links IFA_ADDRESS is the peer; our own address is IFA_LOCAL.
    if (local) address = local;
    if (!address) return;
    state.addresses.push_back({static_cast<int>(info->ifa_index), *address, info->ifa_prefixlen});
}

void parseRoute(const nlmsghdr& m, NetworkState& state) {
    const auto* info = headerOf<rtmsg>(m);
    if (!info || (info->rtm_family != AF_INET && info->rtm_family != AF_INET6)) return;
    NetworkRoute route;
    static const std::uint8_t zero[16] = {};
    route.destination = *IPAddress::fromBytes(info->rtm_family, zero, info->rtm_family == AF_INET ? 4 : 16);
    route.prefixLength = info->rtm_dst_len;
    route.table = info->rtm_table;
    route.type = info->rtm_type;
    std::vector<NetworkRoute> hops;
    const rtattr* multipath = nullptr;
    forEachAttribute<rtmsg>(m, [&](const rtattr& a) {
        switch (a.rta_type) {
            case RTA_DST:
                if (auto d = addressOf(info->rtm_family, a)) route.destination = *d;
                break;
            case RTA_GATEWAY: route.gateway = addressOf(info->rtm_family, a); break;
            case RTA_VIA: route.gateway = viaOf(a); break;
            case RTA_OIF: route.linkIndex = static_cast<int>(u32Of(a)); break;
            case RTA_PRIORITY: route.metric = u32Of(a); break;
            // rtm_table is a single byte; this attribute carries the full 32-bit table number and
            // replaces it.
            case RTA_TABLE: route.table = u32Of(a); break;
            case RTA_MULTIPATH: multipath = &a; break;
            default: break;
        }
    });
    if (!multipath) {
        state.routes.push_back(route);
        return;
    }
    auto* hop = static_cast<const rtnexthop*>(RTA_DATA(multipath));
    int left = static_cast<int>(RTA_PAYLOAD(multipath));
    // Each next hop must be at least a header long and fit in what is left of the attribute; a
    // malformed entry ends the walk.
    while (left >= static_cast<int>(sizeof(rtnexthop)) && hop->rtnh_len >= sizeof(rtnexthop) && hop->rtnh_len <= left) {
        // Each hop takes destination, metric, table and type from the route and replaces only the
        // link and the gateway.
        NetworkRoute one = route;
        one.linkIndex = hop->rtnh_ifindex;
        one.gateway.reset();
        auto* rta = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(hop) + RTNH_LENGTH(0));
        int len = hop->rtnh_len - static_cast<int>(RTNH_LENGTH(0));
        for (; RTA_OK(rta, len); rta = RTA_NEXT(rta, len)) {
            if (rta->rta_type == RTA_GATEWAY) one.gateway = addressOf(info->rtm_family, *rta);
            if (rta->rta_type == RTA_VIA) one.gateway = viaOf(*rta);
        }
        state.routes.push_back(one);
        // Hops are padded to RTNH_ALIGN, so the remaining count and the pointer both advance by
        // the aligned length.
        left -= RTNH_ALIGN(hop->rtnh_len);
        hop = reinterpret_cast<const rtnexthop*>(reinterpret_cast<const char*>(hop) + RTNH_ALIGN(hop->rtnh_len));
    }
}

class KernelStateProvider final : public NetworkStateProvider {
public:
    std::optional<NetworkState> copyState() const override {
        // A change during a dump makes the kernel flag it; the dump is simply taken again.
        for (int attempt = 0; attempt < 4; ++attempt) {
            // Each attempt opens a fresh socket and builds a new state, so nothing from an
            // interrupted dump carries over.
            int fd = Netlink::openRouteSocket(0, false);
            if (fd < 0) return std::nullopt;
            NetworkState state;
            // The three dumps run in order on one socket, and && skips the rest after the first
            // failure.
            bool ok = Netlink::dump(fd, RTM_GETLINK, AF_UNSPEC, [&](const nlmsghdr& m) {
                          if (m.nlmsg_type == RTM_NEWLINK) parseLink(m, state);
                      }) &&
                      Netlink::dump(fd, RTM_GETADDR, AF_UNSPEC, [&](const nlmsghdr& m) {
                          if (m.nlmsg_type == RTM_NEWADDR) parseAddress(m, state);
                      }) &&
                      Netlink::dump(fd, RTM_GETROUTE, AF_UNSPEC, [&](const nlmsghdr& m) {
                          if (m.nlmsg_type == RTM_NEWROUTE) parseRoute(m, state);
                      });
            // errno is saved before close, which may overwrite it.
            int saved = errno;
            ::close(fd);
            if (ok) return state;
            if (saved != EAGAIN) {
                errno = saved;
                return std::nullopt;
            }
        }
        // After four interrupted dumps in a row, the provider gives up with EAGAIN.
        errno = EAGAIN;
        return std::nullopt;
    }
};

}  // namespace

std::shared_ptr<NetworkStateProvider> NetworkStateProvider::kernel() {
    return std::make_shared<KernelStateProvider>();
}
