// Watches the reachability of the ad server and keeps the network type that ad requests report
// ("net"): 0 until the first report after checking starts, 1 not reachable, 2 reachable but not
// over a cellular link ("wi"), 3 reachable over one ("ed"). The first report comes one run-loop
// turn after checking starts, later ones whenever the kernel's network state changes the flags.
//
// The shared checker is made and started on first use, on the main thread, and reports there;
// a checker lives on the thread that started it.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/network/SCNetworkReachability.h"
#include "platform/runtime/Ref.h"

#include <memory>

class NSRunLoop;
class NSString;
class ReachabilityWatcher;

class AKNetworkChecker : public NSObject {
    TN_DECLARE_CLASS(AKNetworkChecker, NSObject)
public:
    static AKNetworkChecker* sharedChecker();

    // The type and its text ("wi", "ed"; nil for 0 and 1)
    int networkType() const noexcept { return networkType_; }
    rt::Ref<NSString> networkTypeString() const;
    // Reports received since checking started.
    unsigned changeCount() const noexcept { return changeCount_; }

    // Checking
    bool isEnabled() const noexcept { return watcher_ != nullptr; }
    void setEnabled(bool enabled);
    // One report: counts it and sets the type from the flags.
    void setNetworkTypeFromFlags(SCNetworkReachabilityFlags flags);
    // Where the network state is read (tests); the default provider unless set. Takes effect
    // at the next start.
    void setStateProvider(std::shared_ptr<NetworkStateProvider> provider) { provider_ = std::move(provider); }

    AKNetworkChecker() noexcept;
    ~AKNetworkChecker() override;

private:
    void startNetworkChecking();
    void stopNetworkChecking();

    int networkType_{0};
    unsigned changeCount_{0};
    std::shared_ptr<NetworkStateProvider> provider_;
    std::unique_ptr<ReachabilityWatcher> watcher_;
    rt::Ref<NSRunLoop> loop_;
    uint64_t source_{0};
};
