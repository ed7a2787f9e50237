#include "platform/dispatch/NSRunLoop.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/ClockSources.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/dispatch/RunLoopInternals.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Invocation.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

using SteadyTime = std::chrono::steady_clock::time_point;

// The run loop's side of a timer: its schedule fields and its action.
struct NSRunLoopTimerAccess {
    static std::mutex& lock(NSTimer* t) { return t->lock_; }
    static bool valid(NSTimer* t) { return t->valid_; }
    static bool repeats(NSTimer* t) { return t->repeats_; }
    static int64_t intervalNs(NSTimer* t) { return t->intervalNs_; }
    static int64_t& deadline(NSTimer* t) { return t->deadlineNs_; }
    static uint64_t& sequence(NSTimer* t) { return t->sequence_; }
    static bool& scheduled(NSTimer* t) { return t->scheduled_; }
    static rt::Weak<NSRunLoop>& loop(NSTimer* t) { return t->loop_; }
    static void perform(NSTimer* t) { t->performAction(); }
};

using TA = NSRunLoopTimerAccess;

struct NSRunLoop::Impl final : rt::detail::TimeSource {
    using Key = std::pair<int64_t, uint64_t>;  // deadline, then order of scheduling

    struct FdSource {
        int fd;
        unsigned events;
        std::shared_ptr<FdCallback> callback;
    };

    explicit Impl(NSRunLoop* o);
    ~Impl();

    // Any thread
    void wake();
    bool hasSources();
    void addTimer(NSTimer* t);
    void removeTimer(NSTimer* t);
    bool hasDueItems(int64_t now);

    // The loop's thread
    bool consumeStop() { return stopRequested.exchange(false); }
    bool turn(std::optional<int64_t> clockDeadline, std::optional<SteadyTime> realLimit);
    bool fireDueTimers();
    bool runPosted();
    bool pollSources(int timeoutMs);
    int timeoutMs(std::optional<int64_t> clockDeadline, std::optional<SteadyTime> realLimit);

    // rt::detail::TimeSource
    std::optional<int64_t> nextDeadlineAfter(int64_t after) override;
    void timeChanged(int64_t now) override { wake(); }
    rt::detail::StepWork workAt(int64_t now) override;

    NSRunLoop* owner;
    std::atomic<std::thread::id> thread;
    bool isMain = false;
    int epfd = -1;
    int wakefd = -1;

    std::mutex m;
    std::map<Key, rt::Ref<NSTimer>> timers;
    uint64_t nextSequence = 1;
    std::deque<std::function<void()>> posted;
    std::unordered_map<FdSourceId, FdSource> fds;
    FdSourceId nextFdId = 1;

    // Used on the loop's thread only.
    ExternalEventSource* external = nullptr;
    std::vector<pollfd> externalFds;

    std::atomic<int> depth{0};
    std::atomic<bool> stopRequested{false};
    // When the item being handled fell due; none while between items.
    std::atomic<int64_t> handlingSince{kNotHandling};
    static constexpr int64_t kNotHandling = INT64_MAX;
};

namespace {

// Marks the item a loop is handling, for manual time to wait for; nested runs restore the mark
// of the item they run inside.
class Handling {
public:
    Handling(std::atomic<int64_t>& mark, int64_t due) : mark_(mark), saved_(mark.exchange(due)) {}
    ~Handling() { mark_.store(saved_); }
    Handling(const Handling&) = delete;
    Handling& operator=(const Handling&) = delete;

private:
    std::atomic<int64_t>& mark_;
    int64_t saved_;
};

uint32_t toEpoll(unsigned events) {
    uint32_t e = 0;
    if (events & NSRunLoop::FdReadable) e |= EPOLLIN | EPOLLRDHUP;
    if (events & NSRunLoop::FdWritable) e |= EPOLLOUT;
    return e;
}

unsigned fromEpoll(uint32_t e) {
    unsigned r = 0;
    // A hang-up is reported as readable too, so that a reader sees the end of its stream.
    if (e & (EPOLLIN | EPOLLRDHUP | EPOLLHUP)) r |= NSRunLoop::FdReadable;
    if (e & EPOLLOUT) r |= NSRunLoop::FdWritable;
    if (e & (EPOLLERR | EPOLLHUP)) r |= NSRunLoop::FdError;
    return r;
}

// The next firing of a repeating timer: one interval on, or the next multiple of the interval
// after now when the loop fell behind.
int64_t nextFiring(int64_t deadline, int64_t interval, int64_t now) {
    int64_t next = deadline + interval;
    if (next <= now) next = deadline + ((now - deadline) / interval + 1) * interval;
    return next;
}

// The loop of a thread other than the main one; released when the thread ends.
struct ThreadLoop {
    rt::Ref<NSRunLoop> loop;
    bool ended = false;
    ~ThreadLoop() {
        ended = true;
        loop.reset();
    }
};

thread_local ThreadLoop threadLoop;

// Marks a run of the loop for its whole length (not per turn), so that manual time sees a
// running loop between its turns too.
struct LoopRun {
    std::atomic<int>& depth;
    explicit LoopRun(std::atomic<int>& d) : depth(d) { ++depth; }
    ~LoopRun() {
        --depth;
        if (rt::Clock::isManual()) rt::detail::notifyClockProgress();
    }
    LoopRun(const LoopRun&) = delete;
    LoopRun& operator=(const LoopRun&) = delete;
};

}  // namespace

NSRunLoop::Impl::Impl(NSRunLoop* o) : owner(o), thread(std::this_thread::get_id()) {
    epfd = epoll_create1(EPOLL_CLOEXEC);
    wakefd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epfd < 0 || wakefd < 0)
        rt::raise(rt::NSInternalInconsistencyException, std::string("cannot create a run loop: ") + std::strerror(errno));
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;  // source ids start at 1
    epoll_ctl(epfd, EPOLL_CTL_ADD, wakefd, &ev);
    rt::detail::registerTimeSource(this);
}

NSRunLoop::Impl::~Impl() {
    rt::detail::unregisterTimeSource(this);
    std::map<Key, rt::Ref<NSTimer>> dropped;
    std::deque<std::function<void()>> droppedWork;
    {
        std::lock_guard lock(m);
        for (auto& [key, t] : timers) {
            std::lock_guard tl(TA::lock(t.get()));
            TA::scheduled(t.get()) = false;
        }
        dropped.swap(timers);
        droppedWork.swap(posted);
        fds.clear();
    }
    close(epfd);
    close(wakefd);
}

void NSRunLoop::Impl::wake() {
    uint64_t one = 1;
    // A full counter already means a wake-up is pending.
    [[maybe_unused]] ssize_t n = write(wakefd, &one, sizeof one);
}

bool NSRunLoop::Impl::hasSources() {
    if (isMain) return true;
    std::lock_guard lock(m);
    return !timers.empty() || !fds.empty() || !posted.empty();
}

void NSRunLoop::Impl::addTimer(NSTimer* t) {
    rt::Ref<NSTimer> keep(t);
    {
        std::lock_guard lock(m);
        std::lock_guard tl(TA::lock(t));
        // A timer lives on one loop; adding it again changes nothing.
        if (!TA::valid(t) || TA::scheduled(t)) return;
        TA::scheduled(t) = true;
        TA::loop(t) = owner;
        TA::sequence(t) = nextSequence++;
        timers.emplace(Key{TA::deadline(t), TA::sequence(t)}, keep);
    }
    wake();
}

void NSRunLoop::Impl::removeTimer(NSTimer* t) {
    rt::Ref<NSTimer> dropped;
    std::lock_guard lock(m);
    std::lock_guard tl(TA::lock(t));
    auto it = timers.find(Key{TA::deadline(t), TA::sequence(t)});
    if (it != timers.end() && it->second.get() == t) {
        dropped = std::move(it->second);
        timers.erase(it);
    }
    TA::scheduled(t) = false;
    // `dropped` is released after the locks: the caller still holds the timer.
}

bool NSRunLoop::Impl::hasDueItems(int64_t now) {
    std::lock_guard lock(m);
    return !posted.empty() || (!timers.empty() && timers.begin()->first.first <= now);
}

bool NSRunLoop::Impl::fireDueTimers() {
    int64_t now = rt::Clock::monotonicNanoseconds();
    uint64_t limit;
    {
        std::lock_guard lock(m);
        limit = nextSequence;
    }
    bool any = false;
    for (;;) {
        rt::Ref<NSTimer> t;
        // Marked while the timer is still found due, so that manual time never sees a gap.
        std::optional<Handling> handling;
        {
            std::lock_guard lock(m);
            // Timers scheduled during this turn wait for the next one.
            for (auto it = timers.begin(); it != timers.end() && it->first.first <= now; ++it) {
                if (it->first.second >= limit) continue;
                t = std::move(it->second);
                timers.erase(it);
                handling.emplace(handlingSince, now);
                std::lock_guard tl(TA::lock(t.get()));
                if (TA::repeats(t.get())) {
                    TA::deadline(t.get()) = nextFiring(TA::deadline(t.get()), TA::intervalNs(t.get()), now);
                    TA::sequence(t.get()) = nextSequence++;
                    timers.emplace(Key{TA::deadline(t.get()), TA::sequence(t.get())}, t);
                }
                break;
            }
        }
        if (!t) break;
        any = true;
        {
            rt::AutoreleasePool pool;
            TA::perform(t.get());
        }
        if (!TA::repeats(t.get())) t->invalidate();
    }
    return any;
}

bool NSRunLoop::Impl::runPosted() {
    size_t n;
    {
        std::lock_guard lock(m);
        n = posted.size();
    }
    // Work posted by this work waits for the next turn.
    bool any = false;
    // Marked only when there is work: a turn with nothing posted must not look like work under
    // way, which a manual step waits for only a bounded time before moving on.
    if (n == 0) return false;
    Handling handling(handlingSince, rt::Clock::monotonicNanoseconds());
    for (size_t i = 0; i < n; ++i) {
        rt::AutoreleasePool pool;
        std::function<void()> work;
        {
            std::lock_guard lock(m);
            if (posted.empty()) break;
            work = std::move(posted.front());
            posted.pop_front();
        }
        any = true;
        work();
    }
    return any;
}

bool NSRunLoop::Impl::pollSources(int timeout) {
    epoll_event events[32];
    int n;
    ExternalEventSource* outside = external;
    if (outside) {
        // The outside loop's descriptors change from turn to turn: they are waited for with
        // poll() beside the loop's own epoll descriptor, which is readable when a source is.
        externalFds.clear();
        int wait = outside->prepareWait(externalFds, timeout);
        std::vector<pollfd> all;
        all.reserve(externalFds.size() + 1);
        all.push_back(pollfd{epfd, POLLIN, 0});
        all.insert(all.end(), externalFds.begin(), externalFds.end());
        int ready = poll(all.data(), all.size(), wait);
        for (size_t i = 0; i < externalFds.size(); ++i) externalFds[i].revents = ready > 0 ? all[i + 1].revents : 0;
        n = ready > 0 && (all[0].revents & POLLIN) ? epoll_wait(epfd, events, 32, 0) : 0;
    } else {
        n = epoll_wait(epfd, events, 32, timeout);
    }
    bool any = false;
    for (int i = 0; i < n; ++i) {
        // epoll_event is packed on x86-64: the id is copied out, never bound by reference.
        const uint64_t source = events[i].data.u64;
        if (source == 0) {
            uint64_t count;
            [[maybe_unused]] ssize_t r = read(wakefd, &count, sizeof count);
            continue;
        }
        std::shared_ptr<FdCallback> callback;
        {
            std::lock_guard lock(m);
            auto it = fds.find(source);
            // Removed by an earlier callback of this turn.
            if (it == fds.end()) continue;
            callback = it->second.callback;
        }
        any = true;
        Handling handling(handlingSince, rt::Clock::monotonicNanoseconds());
        rt::AutoreleasePool pool;
        (*callback)(fromEpoll(events[i].events));
    }
    // Every wait it prepared is followed by its handling, as the outside loop's protocol asks.
    if (outside) {
        Handling handling(handlingSince, rt::Clock::monotonicNanoseconds());
        rt::AutoreleasePool pool;
        // A copy: what the outside loop runs may turn this loop again (a nested run).
        std::vector<pollfd> fds = externalFds;
        any = outside->handleReady(fds) || any;
    }
    return any;
}

int NSRunLoop::Impl::timeoutMs(std::optional<int64_t> clockDeadline, std::optional<SteadyTime> realLimit) {
    int64_t waitNs = -1;
    auto consider = [&waitNs](int64_t ns) {
        if (ns < 0) ns = 0;
        if (waitNs < 0 || ns < waitNs) waitNs = ns;
    };
    int64_t now = rt::Clock::monotonicNanoseconds();
    bool manual = rt::Clock::isManual();
    {
        std::lock_guard lock(m);
        if (!posted.empty()) consider(0);
        if (!timers.empty()) {
            int64_t first = timers.begin()->first.first;
            // Manual time does not pass while the loop waits: only what is due now counts.
            if (!manual || first <= now) consider(first - now);
        }
    }
    if (clockDeadline && !manual) consider(*clockDeadline - now);
    if (realLimit) consider(std::chrono::duration_cast<std::chrono::nanoseconds>(*realLimit - std::chrono::steady_clock::now()).count());
    if (waitNs < 0) return -1;
    constexpr int64_t kMaxWaitMs = 3'600'000;
    return int(std::min<int64_t>((waitNs + 999'999) / 1'000'000, kMaxWaitMs));
}

bool NSRunLoop::Impl::turn(std::optional<int64_t> clockDeadline, std::optional<SteadyTime> realLimit) {
    for (;;) {
        bool handled = fireDueTimers();
        handled = runPosted() || handled;
        int timeout = handled || stopRequested.load() ? 0 : timeoutMs(clockDeadline, realLimit);
        handled = pollSources(timeout) || handled;
        if (rt::Clock::isManual()) rt::detail::notifyClockProgress();
        if (handled) return true;
        if (stopRequested.load()) return false;
        if (clockDeadline && rt::Clock::monotonicNanoseconds() >= *clockDeadline) return false;
        if (realLimit && std::chrono::steady_clock::now() >= *realLimit) return false;
    }
}

std::optional<int64_t> NSRunLoop::Impl::nextDeadlineAfter(int64_t after) {
    std::lock_guard lock(m);
    auto it = timers.lower_bound(Key{after + 1, 0});
    if (it == timers.end()) return std::nullopt;
    return it->first.first;
}

rt::detail::StepWork NSRunLoop::Impl::workAt(int64_t now) {
    using rt::detail::StepWork;
    // A loop that is not running handles nothing; the caller's own loop cannot while it waits.
    if (depth.load() == 0 || thread.load() == std::this_thread::get_id()) return StepWork::None;
    // An item being handled may wait on anything; between items a running loop is on its way to
    // what is due. The mark is looked at again after the items: the loop marks an item before it
    // takes it out, so an item taken between the two looks is seen as handled. Looking only
    // before let a timer that was just taken out go unseen, and the step moved on while it ran.
    if (handlingSince.load() <= now) return StepWork::Underway;
    bool due = hasDueItems(now);
    if (handlingSince.load() <= now) return StepWork::Underway;
    return due ? StepWork::Due : StepWork::None;
}

// NSRunLoop

TN_DEFINE_CLASS(NSRunLoop) {}

NSRunLoop::NSRunLoop() : impl_(std::make_unique<Impl>(this)) {}

NSRunLoop::~NSRunLoop() = default;

NSRunLoop* NSRunLoop::mainRunLoop() {
    static NSRunLoop* const loop = [] {
        NSRunLoop* l = alloc().leak();
        l->makeImmortal();
        l->impl_->isMain = true;
        return l;
    }();
    return loop;
}

NSRunLoop* NSRunLoop::currentRunLoop() {
    if (rt::detail::onMainThread()) return mainRunLoop();
    ThreadLoop& t = threadLoop;
    // A thread that is ending has no loop any more.
    if (t.ended) return nullptr;
    if (!t.loop) t.loop = alloc();
    return t.loop.get();
}

void NSRunLoop::run() {
    LoopRun running(impl_->depth);
    for (;;) {
        if (impl_->consumeStop() || !impl_->hasSources()) return;
        impl_->turn(std::nullopt, std::nullopt);
    }
}

void NSRunLoop::runUntilDate(double date) {
    int64_t deadline = rt::Clock::monotonicNanosecondsForWall(date);
    LoopRun running(impl_->depth);
    for (;;) {
        if (impl_->consumeStop() || !impl_->hasSources()) return;
        if (rt::Clock::monotonicNanoseconds() >= deadline) return;
        impl_->turn(deadline, std::nullopt);
    }
}

bool NSRunLoop::runBeforeDate(double date) {
    if (!impl_->hasSources()) return false;
    LoopRun running(impl_->depth);
    if (!impl_->consumeStop()) {
        impl_->turn(rt::Clock::monotonicNanosecondsForWall(date), std::nullopt);
        impl_->consumeStop();
    }
    return true;
}

void NSRunLoop::setExternalEventSource(ExternalEventSource* source) {
    if (impl_->thread.load() != std::this_thread::get_id())
        rt::raise(rt::NSInternalInconsistencyException, "an outside event source is set on its loop's own thread");
    impl_->external = source;
}

void NSRunLoop::stop() {
    impl_->stopRequested.store(true);
    impl_->wake();
}

bool NSRunLoop::isRunning() const { return impl_->depth.load() > 0; }

bool NSRunLoop::runOnce(double maxRealSeconds) {
    auto limit = std::chrono::steady_clock::now() +
                 std::chrono::nanoseconds(rt::detail::nanosecondsFromSeconds(std::max(0.0, maxRealSeconds)));
    LoopRun running(impl_->depth);
    return impl_->turn(std::nullopt, limit);
}

void NSRunLoop::performBlock(std::function<void()> block) {
    if (!block) return;
    {
        std::lock_guard lock(impl_->m);
        impl_->posted.push_back(std::move(block));
    }
    impl_->wake();
}

void NSRunLoop::addTimer(NSTimer* timer) {
    if (timer) impl_->addTimer(timer);
}

NSRunLoop::FdSourceId NSRunLoop::addFileDescriptor(int fd, unsigned events, FdCallback callback) {
    if (fd < 0 || !callback) return 0;
    std::lock_guard lock(impl_->m);
    FdSourceId id = impl_->nextFdId++;
    epoll_event ev{};
    ev.events = toEpoll(events);
    ev.data.u64 = id;
    if (epoll_ctl(impl_->epfd, EPOLL_CTL_ADD, fd, &ev) != 0) return 0;
    impl_->fds.emplace(id, Impl::FdSource{fd, events, std::make_shared<FdCallback>(std::move(callback))});
    return id;
}

void NSRunLoop::setFileDescriptorEvents(FdSourceId source, unsigned events) {
    std::lock_guard lock(impl_->m);
    auto it = impl_->fds.find(source);
    if (it == impl_->fds.end()) return;
    epoll_event ev{};
    ev.events = toEpoll(events);
    ev.data.u64 = source;
    epoll_ctl(impl_->epfd, EPOLL_CTL_MOD, it->second.fd, &ev);
    it->second.events = events;
}

void NSRunLoop::removeFileDescriptor(FdSourceId source) {
    std::shared_ptr<FdCallback> dropped;
    std::lock_guard lock(impl_->m);
    auto it = impl_->fds.find(source);
    if (it == impl_->fds.end()) return;
    // The descriptor may be closed already; the kernel then forgot it by itself.
    epoll_ctl(impl_->epfd, EPOLL_CTL_DEL, it->second.fd, nullptr);
    dropped = std::move(it->second.callback);
    impl_->fds.erase(it);
}

// Inside the library

namespace rt::detail {

void runMainLoopDueItems() {
    NSRunLoop::Impl& impl = NSRunLoop::mainRunLoop()->impl();
    // Bounded, so work that keeps posting itself cannot hold time still for ever.
    for (int i = 0; i < 100; ++i) {
        if (!impl.turn(std::nullopt, std::chrono::steady_clock::now())) break;
    }
}

bool mainLoopHasDueItems(int64_t now) { return NSRunLoop::mainRunLoop()->impl().hasDueItems(now); }

std::vector<Ref<NSTimer>> scheduledTimers(NSRunLoop* loop) {
    std::vector<Ref<NSTimer>> out;
    if (!loop) return out;
    NSRunLoop::Impl& impl = loop->impl();
    std::lock_guard lock(impl.m);
    for (auto& [key, t] : impl.timers) out.push_back(t);
    return out;
}

void adoptMainRunLoopThread() { NSRunLoop::mainRunLoop()->impl().thread.store(std::this_thread::get_id()); }

void removeTimerFromLoop(NSRunLoop* loop, NSTimer* timer) { loop->impl().removeTimer(timer); }

void sendWithOptionalObject(NSObject* target, SEL selector, NSObject* argument) {
    if (!target || !selector) return;
    Method* m = target->isa()->lookup(selector);
    if (m && !isForwardingEntry(m->implementation()) &&
        NSMethodSignature::signatureWithObjCTypes(m->typeEncoding())->numberOfArguments() == 2) {
        target->performSelector(selector);
        return;
    }
    target->performSelector(selector, argument);
}

}  // namespace rt::detail
