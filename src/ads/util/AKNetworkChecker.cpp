/*
 * Watches the reachability of the ad server's host through a ReachabilityWatcher whose descriptor
 * is added to the current run loop. Each report of flags sets networkType_: 1 unreachable, 3 WWAN,
 * otherwise 2, with 0 until the first report. Stopping removes the run-loop source and closes the
 * watcher.
 */
#include "ads/util/AKNetworkChecker.h"

#include "ads/util/AKAdServer.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/NSString.h"
#include "platform/network/ReachabilityWatcher.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(AKNetworkChecker) {}

AKNetworkChecker::AKNetworkChecker() noexcept = default;

AKNetworkChecker::~AKNetworkChecker() { stopNetworkChecking(); }

AKNetworkChecker* AKNetworkChecker::sharedChecker() {
    static AKNetworkChecker* const checker = [] {
        AKNetworkChecker* c = alloc().leak();
        c->makeImmortal();
        // The shared checker starts watching as soon as it is made.
        c->setEnabled(true);
        return c;
    }();
    return checker;
}

rt::Ref<NSString> AKNetworkChecker::networkTypeString() const {
    switch (networkType_) {
    case 2: return NSString::with("wi");
    case 3: return NSString::with("ed");
    // Types 0 and 1 both give nil.
    default: return nullptr;
    }
}

void AKNetworkChecker::setEnabled(bool enabled) {
    if (enabled == isEnabled()) return;
    if (enabled) startNetworkChecking();
    else stopNetworkChecking();
}

void AKNetworkChecker::setNetworkTypeFromFlags(SCNetworkReachabilityFlags flags) {
    // Counts every report, the posted initial one included.
    ++changeCount_;
    if (!(flags & kSCNetworkReachabilityFlagsReachable)) networkType_ = 1;
    else if (flags & kSCNetworkReachabilityFlagsIsWWAN) networkType_ = 3;
    else networkType_ = 2;
}

void AKNetworkChecker::startNetworkChecking() {
    // The type stays unknown until the first report; a watcher already open is kept.
    networkType_ = 0;
    if (watcher_) return;
    std::string host = AKAdServer::host();
    // With no configured host, reachability of "localhost" is watched instead.
    auto target = ReachabilityTarget::withHostName(host.empty() ? "localhost" : host);
    if (!target) return;
    // Neither the watcher nor the run loop keeps the checker alive.
    rt::Weak<AKNetworkChecker> weak(this);
    auto watcher = ReachabilityWatcher::open(
        *target,
        [weak](SCNetworkReachabilityFlags flags) {
            if (auto self = weak.lock()) self->setNetworkTypeFromFlags(flags);
        },
        provider_);
    if (!watcher) return;
    NSRunLoop* loop = NSRunLoop::currentRunLoop();
    source_ = loop->addFileDescriptor(watcher->fd(), NSRunLoop::FdReadable, [weak](unsigned) {
        auto self = weak.lock();
        // When processEvents answers false, watching stops for good.
        if (self && self->watcher_ && !self->watcher_->processEvents()) self->stopNetworkChecking();
    });
    // On failure the local watcher is destroyed on return, and the checker stays unwatched.
    if (source_ == 0) return;
    watcher_ = std::move(watcher);
    loop_ = rt::Ref<NSRunLoop>(loop);
    // The platform reports the flags it found once scheduling is done, on a later turn.
    SCNetworkReachabilityFlags initial = watcher_->flags();
    loop->performBlock([weak, initial] {
        // The watcher_ check drops this report if watching stopped before it ran.
        if (auto self = weak.lock(); self && self->watcher_) self->setNetworkTypeFromFlags(initial);
    });
}

void AKNetworkChecker::stopNetworkChecking() {
    if (watcher_) {
        // The source is removed before the watcher whose descriptor it polls is destroyed.
        loop_->removeFileDescriptor(source_);
        source_ = 0;
        loop_ = nullptr;
        watcher_.reset();
    }
    networkType_ = 0;
}
