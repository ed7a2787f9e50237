// The reachability of one target (a host name, an address, the internet, or the link-local
// network that stands for local Wi-Fi) as a NetworkStatus, and, once its notifier is started,
// the notification "kNetworkReachabilityChangedNotification" (object: the Reachability) each
// time the flags change. The flags come from the kernel's network state (platform/network); the
// notifier is a netlink watcher scheduled on the run loop of the thread that starts it, and the
// notification is posted there. Status reads are synchronous on the caller's thread.
//
// A creator that wants notifications keeps the object alive: going away stops the notifier.
#pragma once

#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/NSString.h"
#include "platform/network/SCNetworkReachability.h"

#include <cstdint>
#include <memory>

class ReachabilityWatcher;
struct sockaddr_in;

enum NetworkStatus : int32_t {
    NotReachable = 0,
    ReachableViaWiFi = 1,
    ReachableViaWWAN = 2,
};

inline constinit rt::StringConstant kReachabilityChangedNotification{"kNetworkReachabilityChangedNotification"};

class Reachability : public NSObject {
    TN_DECLARE_CLASS(Reachability, NSObject)
public:
    // Making one (nil when the target is refused: an empty name, an address of another family)
    static rt::Ref<Reachability> reachabilityWithHostName(const NSString* hostName);
    static rt::Ref<Reachability> reachabilityWithAddress(const sockaddr_in* hostAddress);
    // The all-zero IPv4 address.
    static rt::Ref<Reachability> reachabilityForInternetConnection();
    // 169.254.0.0, read as local Wi-Fi.
    static rt::Ref<Reachability> reachabilityForLocalWiFi();

    // Notifier, on the current thread's run loop
    // YES when the watcher is open and scheduled.
    bool startNotifier();
    void stopNotifier();

    // Flags to status
    NetworkStatus localWiFiStatusForFlags(SCNetworkReachabilityFlags flags) const;
    NetworkStatus networkStatusForFlags(SCNetworkReachabilityFlags flags) const;

    // Reading now (unreadable state: NO, and NotReachable)
    bool connectionRequired() const;
    NetworkStatus currentReachabilityStatus() const;

    bool isLocalWiFi() const noexcept { return localWiFiRef_; }
    // Where the network state is read from (the process's default provider unless set; tests).
    void setStateProvider(std::shared_ptr<NetworkStateProvider> provider);

    Reachability() noexcept;
    ~Reachability() override;

private:
    static rt::Ref<Reachability> withTarget(const std::optional<ReachabilityTarget>& target);
    std::shared_ptr<NetworkStateProvider> provider() const;
    bool readFlags(SCNetworkReachabilityFlags* flags) const;
    void changed();

    bool localWiFiRef_{false};
    std::optional<ReachabilityTarget> target_;
    std::shared_ptr<NetworkStateProvider> provider_;
    // While the notifier runs.
    std::unique_ptr<ReachabilityWatcher> watcher_;
    rt::Ref<NSRunLoop> loop_;
    NSRunLoop::FdSourceId source_{0};
};
