/*
 * Turns a snapshot of the kernel's network state into reachability flags for a target. The
 * ReachabilityTarget factories normalise what they are given: bracketed or numeric names become
 * addresses, and localhost names become 127.0.0.1. SCNetworkReachabilityFlagsForState then picks a
 * strategy by kind of target: default-route choice, link-local link search, own-address match or
 * longest-prefix route choice. flagsThrough turns the chosen link into flags.
 * SCNetworkReachabilityGetFlags wraps this with the default provider's current state.
 */
#include "platform/network/SCNetworkReachability.h"

#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <tuple>

std::string SCNetworkReachabilityFlagsDescription(SCNetworkReachabilityFlags flags) {
    // The table order fixes the text order, not the bit order: flags 3 give
    // "reachable|transient-connection". Bits missing from the table are dropped silently.
    static const std::pair<SCNetworkReachabilityFlags, const char*> names[] = {
        {kSCNetworkReachabilityFlagsReachable, "reachable"},
        {kSCNetworkReachabilityFlagsTransientConnection, "transient-connection"},
        {kSCNetworkReachabilityFlagsConnectionRequired, "connection-required"},
        {kSCNetworkReachabilityFlagsConnectionOnTraffic, "connection-on-traffic"},
        {kSCNetworkReachabilityFlagsInterventionRequired, "intervention-required"},
        {kSCNetworkReachabilityFlagsConnectionOnDemand, "connection-on-demand"},
        {kSCNetworkReachabilityFlagsIsLocalAddress, "is-local-address"},
        {kSCNetworkReachabilityFlagsIsDirect, "is-direct"},
        {kSCNetworkReachabilityFlagsIsWWAN, "is-wwan"},
    };
    std::string text;
    for (const auto& [bit, name] : names) {
        if (!(flags & bit)) continue;
        if (!text.empty()) text += '|';
        text += name;
    }
    return text.empty() ? "none" : text;
}

std::optional<ReachabilityTarget> ReachabilityTarget::withHostName(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    std::string_view bare = name;
    // Brackets are stripped only for the numeric parse, so "[::1]" becomes an address. "[]" is too
    // short to strip (size 2) and stays a host name.
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    if (auto ip = IPAddress::parse(bare)) return withAddress(*ip);
    // Lowercasing and dropping one trailing dot apply only to the localhost test. The stored host
    // name keeps the caller's spelling.
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!lower.empty() && lower.back() == '.') lower.pop_back();
    // Names under "localhost" always mean this host (RFC 6761), without asking a resolver.
    if (lower == "localhost" || (lower.size() > 10 && lower.ends_with(".localhost")))
        return withAddress(IPAddress::v4(127, 0, 0, 1));
    ReachabilityTarget target;
    target.isHostName_ = true;
    target.hostName_ = std::string(name);
    return target;
}

std::optional<ReachabilityTarget> ReachabilityTarget::withAddress(const sockaddr* address) {
    auto ip = IPAddress::fromSockaddr(address);
    if (!ip) return std::nullopt;
    return withAddress(*ip);
}

ReachabilityTarget ReachabilityTarget::withAddress(const IPAddress& address) {
    ReachabilityTarget target;
    target.address_ = address.unmapped();
    return target;
}

ReachabilityTarget ReachabilityTarget::internet() { return withAddress(IPAddress::v4(0, 0, 0, 0)); }

ReachabilityTarget ReachabilityTarget::localWiFi() { return withAddress(IPAddress::v4(169, 254, 0, 0)); }

namespace {

// The flags for the loopback address and the host's own addresses. They are answered without
// looking at routes.
constexpr SCNetworkReachabilityFlags kLocal = kSCNetworkReachabilityFlagsReachable |
                                              kSCNetworkReachabilityFlagsIsLocalAddress |
                                              kSCNetworkReachabilityFlagsIsDirect;

// A null link, which is what an index missing from the state gives, is neither up nor running.
// Running also requires IFF_UP.
bool isUp(const NetworkLink* link) { return link && (link->flags & IFF_UP); }
bool isRunning(const NetworkLink* link) { return isUp(link) && (link->flags & IFF_RUNNING); }

SCNetworkReachabilityFlags flagsThrough(const NetworkLink& link, bool direct) {
    // A link that is up without carrier gives connection-required instead of reachable. The
    // is-direct, WWAN and point-to-point bits still follow the link.
    SCNetworkReachabilityFlags flags = isRunning(&link) ? kSCNetworkReachabilityFlagsReachable
                                                        : kSCNetworkReachabilityFlagsConnectionRequired;
    if (direct) flags |= kSCNetworkReachabilityFlagsIsDirect;
    if (NetworkLinkKindOf(link) == NetworkLinkKind::wwan) flags |= kSCNetworkReachabilityFlagsIsWWAN;
    if (link.flags & IFF_POINTOPOINT) flags |= kSCNetworkReachabilityFlagsTransientConnection;
    return flags;
}

bool isUnicast(const NetworkRoute& r) { return r.type == RTN_UNICAST; }
bool isRefusal(const NetworkRoute& r) {
    return r.type == RTN_BLACKHOLE || r.type == RTN_UNREACHABLE || r.type == RTN_PROHIBIT;
}

// The route the kernel would take for `address` (or, with `defaultOnly`, its default route).
SCNetworkReachabilityFlags viaRoutes(const NetworkState& state, const IPAddress& address, bool defaultOnly) {
    const NetworkRoute* best = nullptr;
    // Ranks are tuples compared in order: longer prefix first (negated, so smaller wins), then a
    // running link (false sorts first), then lower metric. Example: two /0 routes, metric 100 on a
    // link without carrier and metric 600 on a running link; the 600 route wins. Refusal routes
    // never count as link-down.
    auto rank = [&](const NetworkRoute& r) {
        bool linkDown = isUnicast(r) && !isRunning(state.link(r.linkIndex));
        return std::make_tuple(-r.prefixLength, linkDown, r.metric);
    };
    for (const auto& route : state.routes) {
        // The local table is skipped; own addresses are matched in
        // SCNetworkReachabilityFlagsForState. Routes of the other family can never apply.
        if (route.table == RT_TABLE_LOCAL || route.destination.family() != address.family()) continue;
        if (defaultOnly ? route.prefixLength != 0 : !address.inPrefix(route.destination, route.prefixLength)) continue;
        // Unicast routes count only through a link that is up, running or not. Of the other types
        // only blackhole, unreachable and prohibit stay, so a more specific refusal beats a
        // broader unicast route.
        if (isUnicast(route) ? !isUp(state.link(route.linkIndex)) : !isRefusal(route)) continue;
        // The strict comparison keeps the first route met among equally ranked ones.
        if (!best || rank(route) < rank(*best)) best = &route;
    }
    if (!best || !isUnicast(*best)) return 0;
    // The link is not null here, because the filter above required it to be up. Only an on-link
    // route with a nonzero prefix is direct, so a default route without a gateway is not.
    return flagsThrough(*state.link(best->linkIndex), !best->gateway && best->prefixLength > 0);
}

// The internet: a default route of either family, IPv4's when both answer alike.
SCNetworkReachabilityFlags viaDefaultRoute(const NetworkState& state) {
    SCNetworkReachabilityFlags v4 = viaRoutes(state, IPAddress::v4(0, 0, 0, 0), true);
    SCNetworkReachabilityFlags v6 = viaRoutes(state, *IPAddress::parse("::"), true);
    // Example: IPv4 connection-required and IPv6 reachable gives IPv6's flags. When neither is
    // reachable, IPv4's flags are used if nonzero, otherwise IPv6's.
    if (v4 & kSCNetworkReachabilityFlagsReachable) return v4;
    if (v6 & kSCNetworkReachabilityFlagsReachable) return v6;
    return v4 ? v4 : v6;
}

// The link-local network is on every broadcast link that has an address of the family.
SCNetworkReachabilityFlags viaLinkLocal(const NetworkState& state, const IPAddress& address) {
    const NetworkLink* best = nullptr;
    for (const auto& a : state.addresses) {
        if (a.address.family() != address.family()) continue;
        // For IPv6 only link-local addresses mark a link. For IPv4 any IPv4 address of the link
        // does.
        if (!address.isV4() && !a.address.isLinkLocal()) continue;
        const NetworkLink* link = state.link(a.linkIndex);
        if (!isUp(link) || (link->flags & IFF_POINTOPOINT) || !(link->flags & IFF_BROADCAST)) continue;
        auto kind = NetworkLinkKindOf(*link);
        if (kind == NetworkLinkKind::loopback || kind == NetworkLinkKind::wwan) continue;
        // The first qualifying link wins, unless a later one is running while the current choice
        // is not.
        if (!best || (isRunning(link) && !isRunning(best))) best = link;
    }
    return best ? flagsThrough(*best, true) : 0;
}

}  // namespace

SCNetworkReachabilityFlags SCNetworkReachabilityFlagsForState(const NetworkState& state,
                                                              const ReachabilityTarget& target) {
    // Host names are never resolved, so they share the internet's answer.
    if (target.isHostName()) return viaDefaultRoute(state);
    const IPAddress& address = target.address();
    if (address.isUnspecified()) return viaDefaultRoute(state);
    // Loopback depends only on a running loopback link, not on any route.
    if (address.isLoopback()) {
        for (const auto& link : state.links)
            if (NetworkLinkKindOf(link) == NetworkLinkKind::loopback && isRunning(&link)) return kLocal;
        return 0;
    }
    // An own address on a link that is up, even without carrier, is reported as local.
    for (const auto& a : state.addresses)
        if (a.address == address && isUp(state.link(a.linkIndex))) return kLocal;
    // Link-local addresses bypass the route table entirely.
    if (address.isLinkLocal()) return viaLinkLocal(state, address);
    return viaRoutes(state, address, false);
}

bool SCNetworkReachabilityGetFlags(const ReachabilityTarget& target, SCNetworkReachabilityFlags* flags) {
    // Each call reads a fresh state. flags may be null, so the call can be used just to test
    // whether the state is readable.
    auto state = NetworkStateProvider::defaultProvider()->copyState();
    if (!state) return false;
    if (flags) *flags = SCNetworkReachabilityFlagsForState(*state, target);
    return true;
}
