/*
 * Implements Reachability. A factory turns a host name or IPv4 address into a target, and status
 * reads compute flags synchronously from a fresh snapshot of network state. The notifier opens a
 * watcher and schedules its descriptor on the current run loop. Readable events let the watcher
 * process what it received, and its callback posts the change notification. Both callbacks hold
 * the object weakly, so only its creator keeps it alive, and the destructor stops the notifier.
 */
#include "core/device/Reachability.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/network/ReachabilityWatcher.h"
#include "platform/runtime/Runtime.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

TN_DEFINE_CLASS(Reachability) {}

Reachability::Reachability() noexcept = default;

Reachability::~Reachability() { stopNotifier(); }

rt::Ref<Reachability> Reachability::withTarget(const std::optional<ReachabilityTarget>& target) {
    // No target means nil.
    if (!target) return nullptr;
    auto r = alloc();
    r->target_ = target;
    return r;
}

rt::Ref<Reachability> Reachability::reachabilityWithHostName(const NSString* hostName) {
    if (!hostName) return nullptr;
    return withTarget(ReachabilityTarget::withHostName(hostName->utf8()));
}

rt::Ref<Reachability> Reachability::reachabilityWithAddress(const sockaddr_in* hostAddress) {
    if (!hostAddress) return nullptr;
    return withTarget(ReachabilityTarget::withAddress(reinterpret_cast<const sockaddr*>(hostAddress)));
}

rt::Ref<Reachability> Reachability::reachabilityForInternetConnection() {
    // The all-zero address with family AF_INET stands for the internet as a whole.
    sockaddr_in zero;
    std::memset(&zero, 0, sizeof zero);
    zero.sin_family = AF_INET;
    return reachabilityWithAddress(&zero);
}

rt::Ref<Reachability> Reachability::reachabilityForLocalWiFi() {
    sockaddr_in linkLocal;
    std::memset(&linkLocal, 0, sizeof linkLocal);
    linkLocal.sin_family = AF_INET;
    linkLocal.sin_addr.s_addr = htonl(0xA9FE0000u);  // 169.254.0.0
    auto r = reachabilityWithAddress(&linkLocal);
    // This flag alone marks the local Wi-Fi object: it makes currentReachabilityStatus use
    // localWiFiStatusForFlags.
    if (r) r->localWiFiRef_ = true;
    return r;
}

void Reachability::setStateProvider(std::shared_ptr<NetworkStateProvider> provider) { provider_ = std::move(provider); }

std::shared_ptr<NetworkStateProvider> Reachability::provider() const {
    // Looked up on each call, so a later change of the process default reaches objects that have
    // no provider of their own.
    return provider_ ? provider_ : NetworkStateProvider::defaultProvider();
}

bool Reachability::startNotifier() {
    // Starting again while running succeeds and changes nothing.
    if (watcher_) return true;
    if (!target_) return false;
    // The watcher's callback does not keep this object alive.
    rt::Weak<Reachability> weak(this);
    auto watcher = ReachabilityWatcher::open(
        *target_,
        [weak](SCNetworkReachabilityFlags) {
            if (auto self = weak.lock()) self->changed();
        },
        provider());
    if (!watcher) return false;
    NSRunLoop* loop = NSRunLoop::currentRunLoop();
    // The watcher is read from the member on each event, because stopNotifier may have reset it.
    NSRunLoop::FdSourceId source = loop->addFileDescriptor(watcher->fd(), NSRunLoop::FdReadable, [weak](unsigned) {
        auto self = weak.lock();
        if (!self || !self->watcher_) return;
        // processEvents returning NO ends the notifier, which removes this very source.
        if (!self->watcher_->processEvents()) self->stopNotifier();
    });
    // On failure the local watcher is destroyed on return and no member has been set, so the
    // object stays unstarted.
    if (source == 0) return false;
    watcher_ = std::move(watcher);
    loop_ = rt::Ref<NSRunLoop>(loop);
    source_ = source;
    return true;
}

void Reachability::stopNotifier() {
    if (!watcher_) return;
    loop_->removeFileDescriptor(source_);
    source_ = 0;
    loop_ = nullptr;
    // The source is gone before the watcher closes its socket.
    watcher_.reset();
}

void Reachability::changed() {
    rt::AutoreleasePool pool;
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(kReachabilityChangedNotification, this);
}

NetworkStatus Reachability::localWiFiStatusForFlags(SCNetworkReachabilityFlags flags) const {
    // A target counts as Wi-Fi only when it is both reachable and direct.
    const bool reachable = flags & kSCNetworkReachabilityFlagsReachable;
    const bool direct = flags & kSCNetworkReachabilityFlagsIsDirect;
    return reachable && direct ? ReachableViaWiFi : NotReachable;
}

// WWAN is checked before connection-required. Examples: Reachable|IsWWAN gives WWAN; Reachable
// alone gives WiFi; Reachable|ConnectionRequired|ConnectionOnTraffic gives WiFi; adding
// InterventionRequired to that gives NotReachable.
NetworkStatus Reachability::networkStatusForFlags(SCNetworkReachabilityFlags flags) const {
    if (!(flags & kSCNetworkReachabilityFlagsReachable)) return NotReachable;
    if (flags & kSCNetworkReachabilityFlagsIsWWAN) return ReachableViaWWAN;
    if (!(flags & kSCNetworkReachabilityFlagsConnectionRequired)) return ReachableViaWiFi;
    const bool onDemandOrTraffic =
        flags & (kSCNetworkReachabilityFlagsConnectionOnDemand | kSCNetworkReachabilityFlagsConnectionOnTraffic);
    if (onDemandOrTraffic && !(flags & kSCNetworkReachabilityFlagsInterventionRequired)) return ReachableViaWiFi;
    return NotReachable;
}

// Computes the flags now from a fresh copy of the state; returns NO, leaving flags untouched, when
// there is no target or no state.
bool Reachability::readFlags(SCNetworkReachabilityFlags* flags) const {
    if (!target_) return false;
    auto state = provider()->copyState();
    if (!state) return false;
    *flags = SCNetworkReachabilityFlagsForState(*state, *target_);
    return true;
}

bool Reachability::connectionRequired() const {
    SCNetworkReachabilityFlags flags = 0;
    // Unreadable state reads as no connection required.
    if (!readFlags(&flags)) return false;
    return flags & kSCNetworkReachabilityFlagsConnectionRequired;
}

NetworkStatus Reachability::currentReachabilityStatus() const {
    SCNetworkReachabilityFlags flags = 0;
    if (!readFlags(&flags)) return NotReachable;
    return localWiFiRef_ ? localWiFiStatusForFlags(flags) : networkStatusForFlags(flags);
}
