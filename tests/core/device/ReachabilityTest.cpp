/*
 * Tests the reachability wrapper in four ways. It checks how raw reachability flags become a
 * status for an internet target versus a local Wi-Fi target. It checks how the current status
 * follows an injected network-state provider, which the test swaps between calls. It checks that
 * empty, null or non-IPv4 targets are refused. In a private network namespace, it checks that a
 * started notifier posts the change notification on the run loop of the thread that started it
 * once the loopback link comes up.
 */
#include "core/device/Reachability.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/runtime/Runtime.h"

#include "platform/network/NetworkFixtures.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

using namespace tn_test;

namespace {

// Short aliases for the reachability flags, so each row of the case table below fits on one line.
constexpr SCNetworkReachabilityFlags R = kSCNetworkReachabilityFlagsReachable;
constexpr SCNetworkReachabilityFlags Required = kSCNetworkReachabilityFlagsConnectionRequired;
constexpr SCNetworkReachabilityFlags OnTraffic = kSCNetworkReachabilityFlagsConnectionOnTraffic;
constexpr SCNetworkReachabilityFlags Intervention = kSCNetworkReachabilityFlagsInterventionRequired;
constexpr SCNetworkReachabilityFlags OnDemand = kSCNetworkReachabilityFlagsConnectionOnDemand;
constexpr SCNetworkReachabilityFlags Direct = kSCNetworkReachabilityFlagsIsDirect;
constexpr SCNetworkReachabilityFlags WWAN = kSCNetworkReachabilityFlagsIsWWAN;

// Stands for a network state that cannot be read: copyState gives nullopt, which the test expects
// to give NotReachable with no connection required.
class UnreadableState final : public NetworkStateProvider {
public:
    std::optional<NetworkState> copyState() const override { return std::nullopt; }
};

NetworkState withDefaultRoute(NetworkLink link, const char* ip) {
    NetworkState s;
    s.links = {loopbackLink(), link};
    s.addresses = {address(1, "127.0.0.1", 8), address(link.index, ip, 24)};
    s.routes = {route("0.0.0.0", 0, link.index, "10.0.0.1", 100)};
    return s;
}

}  // namespace

// Per flags value, the internet mapping needs Reachable, reports WWAN when the WWAN flag is set,
// and refuses Required unless OnDemand or OnTraffic is also set without Intervention. The Wi-Fi
// mapping additionally needs Direct: R|WWAN is NotReachable for Wi-Fi, but R|WWAN|Direct is
// ReachableViaWiFi. Direct|WWAN without Reachable is NotReachable for both.
TEST(ReachabilityTest, FlagsBecomeStatusByTheKindOfTarget) {
    auto internet = Reachability::reachabilityForInternetConnection();
    auto wifi = Reachability::reachabilityForLocalWiFi();
    ASSERT_TRUE(internet && wifi);
    EXPECT_FALSE(internet->isLocalWiFi());
    EXPECT_TRUE(wifi->isLocalWiFi());
    struct Case {
        SCNetworkReachabilityFlags flags;
        NetworkStatus internet;
        NetworkStatus wifi;
    };
    const Case cases[] = {
        {0, NotReachable, NotReachable},
        {R, ReachableViaWiFi, NotReachable},
        {R | WWAN, ReachableViaWWAN, NotReachable},
        {R | WWAN | Direct, ReachableViaWWAN, ReachableViaWiFi},
        {R | Direct, ReachableViaWiFi, ReachableViaWiFi},
        {R | Required, NotReachable, NotReachable},
        {R | Required | OnDemand, ReachableViaWiFi, NotReachable},
        {R | Required | OnTraffic, ReachableViaWiFi, NotReachable},
        {R | Required | OnDemand | Intervention, NotReachable, NotReachable},
        {Direct | WWAN, NotReachable, NotReachable},
    };
    for (const Case& c : cases) {
        // The flags' description is streamed so that a failing row names its flags.
        EXPECT_EQ(internet->networkStatusForFlags(c.flags), c.internet) << SCNetworkReachabilityFlagsDescription(c.flags);
        EXPECT_EQ(wifi->localWiFiStatusForFlags(c.flags), c.wifi) << SCNetworkReachabilityFlagsDescription(c.flags);
    }
}

TEST(ReachabilityTest, CurrentStatusComesFromTheNetworkState) {
    auto internet = Reachability::reachabilityForInternetConnection();
    auto wifi = Reachability::reachabilityForLocalWiFi();

    // Both objects share one fixed provider, so the internet and Wi-Fi answers come from the same
    // Wi-Fi default route.
    auto onWifi = NetworkStateProvider::fixed(withDefaultRoute(wifiLink(), "192.168.1.23"));
    internet->setStateProvider(onWifi);
    wifi->setStateProvider(onWifi);
    EXPECT_EQ(internet->currentReachabilityStatus(), ReachableViaWiFi);
    EXPECT_FALSE(internet->connectionRequired());
    EXPECT_EQ(wifi->currentReachabilityStatus(), ReachableViaWiFi);

    auto onWwan = NetworkStateProvider::fixed(withDefaultRoute(wwanLink(), "10.20.30.40"));
    internet->setStateProvider(onWwan);
    wifi->setStateProvider(onWwan);
    EXPECT_EQ(internet->currentReachabilityStatus(), ReachableViaWWAN);
    // A default route over a WWAN link counts for the internet target but not for the local Wi-Fi
    // target.
    EXPECT_EQ(wifi->currentReachabilityStatus(), NotReachable);

    // A link that is up without carrier: a connection is required, and so not reachable.
    auto noCarrier = NetworkStateProvider::fixed(withDefaultRoute(ethernetLink(IFF_UP | IFF_BROADCAST), "192.168.1.23"));
    internet->setStateProvider(noCarrier);
    EXPECT_TRUE(internet->connectionRequired());
    EXPECT_EQ(internet->currentReachabilityStatus(), NotReachable);

    // A failed state read reports NotReachable and no connection required, rather than carrying
    // the previous provider's answer.
    internet->setStateProvider(std::make_shared<UnreadableState>());
    EXPECT_EQ(internet->currentReachabilityStatus(), NotReachable);
    EXPECT_FALSE(internet->connectionRequired());
}

// Empty and null host names and an address whose family is not AF_INET give nullptr; a non-empty
// host name gives an object.
TEST(ReachabilityTest, RefusedTargetsGiveNil) {
    EXPECT_EQ(Reachability::reachabilityWithHostName(NSString::with("").get()), nullptr);
    EXPECT_EQ(Reachability::reachabilityWithHostName(nullptr), nullptr);
    EXPECT_NE(Reachability::reachabilityWithHostName(NSString::with("api.vk.com").get()), nullptr);
    sockaddr_in notInet{};
    notInet.sin_family = AF_UNIX;
    EXPECT_EQ(Reachability::reachabilityWithAddress(&notInet), nullptr);
}

// In a network namespace of its own, a thread watches 127.0.0.1 on its run loop and brings the
// loopback link up: the change is posted there, once the flags have changed.
TEST(ReachabilityTest, NotifierPostsChangesOnTheRunLoopThatStartedIt) {
    // These are written on the worker thread and read only after join(), which orders the
    // accesses. before and after start at ReachableViaWWAN, which neither expectation equals, so
    // an untouched value fails.
    bool isolated = false, started = false;
    int posts = 0;
    NetworkStatus before = ReachableViaWWAN, after = ReachableViaWWAN;
    bool postedOnWatchingThread = true;
    std::thread([&] {
        // The new network namespace applies to this thread, and its loopback link starts down. If
        // unshare is refused, the lambda returns with isolated still false, and the test is
        // skipped below.
        if (::unshare(CLONE_NEWNET) != 0) return;
        isolated = true;
        rt::AutoreleasePool pool;
        sockaddr_in loopback{};
        loopback.sin_family = AF_INET;
        loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        auto reachability = Reachability::reachabilityWithAddress(&loopback);
        ASSERT_TRUE(reachability);
        // With lo still down in the fresh namespace, this is expected to be NotReachable.
        before = reachability->currentReachabilityStatus();
        const auto self = std::this_thread::get_id();
        // The observer is filtered to this reachability object. It counts posts, notes any post on
        // another thread, and reads the status from the posted object itself.
        auto observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
            kReachabilityChangedNotification, reachability.get(), nullptr, [&](NSNotification* n) {
                ++posts;
                if (std::this_thread::get_id() != self) postedOnWatchingThread = false;
                after = static_cast<Reachability*>(n->object())->currentReachabilityStatus();
            });
        // The notifier starts before lo is brought up, so the flag change happens while it is
        // watching.
        started = reachability->startNotifier();

        // The flags are read with SIOCGIFFLAGS and written back with only IFF_UP added, so lo's
        // other flags are kept.
        int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strcpy(request.ifr_name, "lo");
        ASSERT_EQ(::ioctl(s, SIOCGIFFLAGS, &request), 0);
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        ASSERT_EQ(::ioctl(s, SIOCSIFFLAGS, &request), 0);
        ::close(s);
        // The post arrives through this thread's run loop, so the loop is turned in 0.05-second
        // steps, at most 200 times (about 10 seconds), until the observer has seen
        // ReachableViaWiFi.
        for (int turn = 0; turn < 200 && after != ReachableViaWiFi; ++turn) NSRunLoop::currentRunLoop()->runOnce(0.05);

        // The notifier is stopped and the observer removed before the lambda returns, because the
        // block refers to its local self by reference.
        reachability->stopNotifier();
        NSNotificationCenter::defaultCenter()->removeObserver(observer.get());
    }).join();
    // The skip is decided here, after join, because GTEST_SKIP only returns from the function it
    // is written in, and inside the lambda that would be the thread body.
    if (!isolated) GTEST_SKIP() << "no permission to make a network namespace here";

    EXPECT_TRUE(started);
    EXPECT_EQ(before, NotReachable);
    EXPECT_GE(posts, 1);
    EXPECT_EQ(after, ReachableViaWiFi);
    EXPECT_TRUE(postedOnWatchingThread);
}
