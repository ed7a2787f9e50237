/*
 * Tests ReachabilityWatcher, which computes reachability flags for a target from a
 * NetworkStateProvider's state and runs its callback from processEvents only when those flags
 * change. The first test drives an in-memory provider that is changed between calls. The second
 * reads the real kernel state. The third works from a thread moved into a fresh network namespace:
 * it changes the kernel with ioctls, then waits on the watcher's descriptor with poll until the
 * callback fires. In every test the flags are readable through flags() right after open, before
 * any processEvents call.
 */
#include "platform/network/ReachabilityWatcher.h"

#include "platform/network/NetworkFixtures.h"

#include <gtest/gtest.h>

#include <net/route.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <thread>

using namespace tn_test;

namespace {

// A state that the test changes between calls, standing in for the kernel.
class ChangingProvider final : public NetworkStateProvider {
public:
    // The state is guarded by a mutex, so the test can swap it while the watcher reads it through
    // copyState.
    void set(std::optional<NetworkState> state) {
        std::lock_guard guard(lock_);
        state_ = std::move(state);
    }
    std::optional<NetworkState> copyState() const override {
        std::lock_guard guard(lock_);
        return state_;
    }

private:
    // Mutable so that the const copyState can lock it.
    mutable std::mutex lock_;
    std::optional<NetworkState> state_;
};

NetworkState ethernetWithDefaultRoute() {
    NetworkState s;
    s.links = {loopbackLink(), ethernetLink()};
    s.addresses = {address(1, "127.0.0.1", 8), address(2, "192.168.1.23", 24)};
    s.routes = {route("0.0.0.0", 0, 2, "192.168.1.1", 100), route("192.168.1.0", 24, 2)};
    return s;
}

// Waits (bounded) for the watcher's socket to become readable and processes it, until the
// condition holds.
template <class Condition>
bool processUntil(ReachabilityWatcher& watcher, Condition done) {
    // Gives up after 50 rounds of at most 100 ms each, about five seconds in all. A poll timeout
    // returns 0 and is not treated as failure, so processEvents still runs in that round.
    for (int round = 0; round < 50 && !done(); ++round) {
        pollfd p{watcher.fd(), POLLIN, 0};
        if (::poll(&p, 1, 100) < 0) return false;
        if (!watcher.processEvents()) return false;
    }
    return done();
}

}  // namespace

TEST(ReachabilityWatcherTest, CallsBackOnlyWhenTheFlagsChange) {
    auto provider = std::make_shared<ChangingProvider>();
    // The state is set before open, so the initial flags come from it.
    provider->set(ethernetWithDefaultRoute());
    std::vector<SCNetworkReachabilityFlags> calls;
    auto watcher = ReachabilityWatcher::open(
        ReachabilityTarget::internet(), [&](SCNetworkReachabilityFlags f) { calls.push_back(f); }, provider);
    ASSERT_TRUE(watcher);
    EXPECT_EQ(watcher->flags(), kSCNetworkReachabilityFlagsReachable);

    // The state is unchanged since open, so processing reports nothing; the initial flags never go
    // through the callback.
    EXPECT_TRUE(watcher->processEvents());
    EXPECT_TRUE(calls.empty());

    NetworkState withoutDefault = ethernetWithDefaultRoute();
    // The first route is the default route, so only the on-link route is left and the internet
    // flags drop to 0.
    withoutDefault.routes.erase(withoutDefault.routes.begin());
    provider->set(withoutDefault);
    EXPECT_TRUE(watcher->processEvents());
    // A second pass over the same state must not repeat the report, so the count stays at 1.
    EXPECT_TRUE(watcher->processEvents());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], 0u);

    // Another change that leaves the flags as they were is not reported.
    withoutDefault.addresses.push_back(address(2, "192.168.1.24", 24));
    // A second address on link 2 changes the state but not the internet flags.
    provider->set(withoutDefault);
    EXPECT_TRUE(watcher->processEvents());
    EXPECT_EQ(calls.size(), 1u);

    provider->set(ethernetWithDefaultRoute());
    EXPECT_TRUE(watcher->processEvents());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], kSCNetworkReachabilityFlagsReachable);

    // A state that cannot be read counts as not reachable.
    provider->set(std::nullopt);
    // With nullopt from the provider the flags become 0, which differs from Reachable, so one more
    // call is made.
    EXPECT_TRUE(watcher->processEvents());
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2], 0u);
}

TEST(ReachabilityWatcherTest, ReadsTheKernelAndStaysQuietWhenNothingChanged) {
    // The real host state; the test needs at least a loopback link to exist.
    auto kernel = NetworkStateProvider::kernel();
    auto state = kernel->copyState();
    ASSERT_TRUE(state);
    const NetworkLink* lo = nullptr;
    for (const auto& link : state->links)
        if (NetworkLinkKindOf(link) == NetworkLinkKind::loopback) lo = &link;
    ASSERT_NE(lo, nullptr);

    int calls = 0;
    // No provider is passed here; the flags are then compared against those computed from the
    // kernel provider's state.
    auto watcher = ReachabilityWatcher::open(ReachabilityTarget::internet(), [&](SCNetworkReachabilityFlags) { ++calls; });
    ASSERT_TRUE(watcher) << std::strerror(errno);
    EXPECT_GE(watcher->fd(), 0);
    EXPECT_EQ(watcher->flags(), SCNetworkReachabilityFlagsForState(*kernel->copyState(), ReachabilityTarget::internet()));
    // Both passes expect no callback, which assumes the host network does not change while the
    // test runs.
    EXPECT_TRUE(watcher->processEvents());
    EXPECT_TRUE(watcher->processEvents());
    EXPECT_EQ(calls, 0);

    SCNetworkReachabilityFlags now = 0;
    // The one-shot query must agree with the watcher's cached flags.
    EXPECT_TRUE(SCNetworkReachabilityGetFlags(ReachabilityTarget::internet(), &now));
    EXPECT_EQ(now, watcher->flags());
}

// In a network namespace of its own, a thread changes the kernel's state (loopback up, then a
// default route through it) and the watchers see both changes through their sockets.
TEST(ReachabilityWatcherTest, SeesKernelChangesInItsOwnNetworkNamespace) {
    // Stays false when unshare fails, for example without the needed privilege; the skip is
    // decided after the join, on the test's own thread.
    bool isolated = false;
    std::vector<SCNetworkReachabilityFlags> loopbackCalls, internetCalls;
    // Set to a non-zero value so that the later expectations of 0 show that the watcher really
    // wrote them.
    SCNetworkReachabilityFlags loopbackBefore = 1, internetBefore = 1;
    bool sawLoopback = false, sawInternet = false;
    // unshare changes the namespace of the calling thread only, so the new namespace is confined
    // to this thread and ends with it.
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) != 0) return;
        isolated = true;
        auto loopback = ReachabilityWatcher::open(
            ReachabilityTarget::withAddress(IPAddress::v4(127, 0, 0, 1)),
            [&](SCNetworkReachabilityFlags f) { loopbackCalls.push_back(f); });
        auto internet = ReachabilityWatcher::open(ReachabilityTarget::internet(),
                                                  [&](SCNetworkReachabilityFlags f) { internetCalls.push_back(f); });
        // A failed ASSERT here returns from the lambda only; the results are checked after the
        // join.
        ASSERT_TRUE(loopback && internet);
        loopbackBefore = loopback->flags();
        internetBefore = internet->flags();

        // A fresh namespace has only a loopback link, and it is down; this datagram socket exists
        // only to issue the interface and route ioctls.
        int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(s, 0);
        ifreq request{};
        std::strcpy(request.ifr_name, "lo");
        ASSERT_EQ(::ioctl(s, SIOCGIFFLAGS, &request), 0);
        // Read-modify-write: the current flags are fetched first so that only IFF_UP is added.
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        ASSERT_EQ(::ioctl(s, SIOCSIFFLAGS, &request), 0);
        sawLoopback = processUntil(*loopback, [&] { return !loopbackCalls.empty(); });

        rtentry entry{};
        auto* dst = reinterpret_cast<sockaddr_in*>(&entry.rt_dst);
        auto* mask = reinterpret_cast<sockaddr_in*>(&entry.rt_genmask);
        dst->sin_family = mask->sin_family = AF_INET;
        char device[] = "lo";
        entry.rt_dev = device;
        entry.rt_flags = RTF_UP;
        ASSERT_EQ(::ioctl(s, SIOCADDRT, &entry), 0) << std::strerror(errno);
        // The default route makes the internet target reachable, which fires the second watcher.
        sawInternet = processUntil(*internet, [&] { return !internetCalls.empty(); });
        ::close(s);
    }).join();
    if (!isolated) GTEST_SKIP() << "no permission to make a network namespace here";

    // In the fresh namespace loopback is down and there are no routes, so both targets start at 0.
    EXPECT_EQ(loopbackBefore, 0u);
    EXPECT_EQ(internetBefore, 0u);
    ASSERT_TRUE(sawLoopback);
    EXPECT_EQ(loopbackCalls[0], kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsLocalAddress |
                                    kSCNetworkReachabilityFlagsIsDirect);
    ASSERT_TRUE(sawInternet);
    EXPECT_EQ(internetCalls[0], kSCNetworkReachabilityFlagsReachable);
}
