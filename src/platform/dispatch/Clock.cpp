#include "platform/dispatch/Clock.h"

#include "platform/dispatch/ClockSources.h"
#include "platform/dispatch/RunLoopInternals.h"
#include "platform/runtime/Exception.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <set>
#include <vector>

namespace rt {

namespace {

int64_t realMonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double realWall() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct ManualState {
    std::mutex m;
    std::atomic<bool> manual{false};
    double startWall = 0;       // wall time at setManual
    int64_t startMonoNs = 0;    // monotonic time at setManual
    int64_t nowMonoNs = 0;      // the manual monotonic time
};

ManualState& manualState() {
    static auto* s = new ManualState;
    return *s;
}

struct Registry {
    std::mutex m;
    std::vector<detail::TimeSource*> sources;
};

Registry& registry() {
    static auto* r = new Registry;
    return *r;
}

// Sleepers and manual steps waiting for other threads wait here. The sleepers' deadlines are
// stops for manual time, which waits for each sleeper to wake before going on.
struct ClockSignal {
    std::mutex m;
    std::condition_variable cv;
    uint64_t generation = 0;
    std::mutex sleepersLock;
    std::multiset<int64_t> sleepers;
};

ClockSignal& clockSignal() {
    static auto* s = new ClockSignal;
    return *s;
}

void wakeEverything(int64_t now) {
    {
        Registry& r = registry();
        std::lock_guard lock(r.m);
        for (detail::TimeSource* s : r.sources) s->timeChanged(now);
    }
    detail::notifyClockProgress();
}

std::optional<int64_t> nextDeadlineAfter(int64_t after) {
    std::optional<int64_t> best;
    {
        ClockSignal& s = clockSignal();
        std::lock_guard lock(s.sleepersLock);
        auto it = s.sleepers.upper_bound(after);
        if (it != s.sleepers.end()) best = *it;
    }
    Registry& r = registry();
    std::lock_guard lock(r.m);
    for (detail::TimeSource* s : r.sources) {
        std::optional<int64_t> d = s->nextDeadlineAfter(after);
        if (d && (!best || *d < *best)) best = d;
    }
    return best;
}

// The most that any other thread still has to do at `now`.
detail::StepWork workAt(int64_t now) {
    {
        ClockSignal& s = clockSignal();
        std::lock_guard lock(s.sleepersLock);
        // A sleeper whose time has come is woken and only has to run to return.
        if (!s.sleepers.empty() && *s.sleepers.begin() <= now) return detail::StepWork::Due;
    }
    detail::StepWork most = detail::StepWork::None;
    Registry& r = registry();
    std::lock_guard lock(r.m);
    for (detail::TimeSource* s : r.sources) {
        detail::StepWork w = s->workAt(now);
        if (w == detail::StepWork::Due) return w;
        if (w == detail::StepWork::Underway) most = w;
    }
    return most;
}

// How long one manual step waits for work under way on other threads before it moves on.
std::atomic<int64_t> underwayBoundNs{2'000'000'000};

// Work that has fallen due is waited for until it is done: a thread that is merely scheduled
// late must not see the clock move past it. Work under way may be waiting for this very thread
// or for the network, so the wait for it is bounded; due work found later does not extend it.
void waitForOtherThreads(int64_t now) {
    ClockSignal& s = clockSignal();
    std::optional<std::chrono::steady_clock::time_point> limit;
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard lock(s.m);
            seen = s.generation;
        }
        // Asked without the signal's lock, so that sources may report progress while holding
        // their own locks.
        detail::StepWork work = workAt(now);
        if (work == detail::StepWork::None) return;
        std::unique_lock lock(s.m);
        auto moved = [&] { return s.generation != seen; };
        if (work == detail::StepWork::Due) {
            s.cv.wait(lock, moved);
            continue;
        }
        if (!limit) limit = std::chrono::steady_clock::now() + std::chrono::nanoseconds(underwayBoundNs.load());
        if (!s.cv.wait_until(lock, *limit, moved)) return;
    }
}

void step(int64_t now) {
    wakeEverything(now);
    bool onMain = detail::onMainThread();
    for (int round = 0; round < 4; ++round) {
        if (onMain) detail::runMainLoopDueItems();
        waitForOtherThreads(now);
        if (!onMain || !detail::mainLoopHasDueItems(now)) break;
    }
}

void setManualNow(int64_t ns) {
    ManualState& st = manualState();
    std::lock_guard lock(st.m);
    st.nowMonoNs = ns;
}

}  // namespace

double Clock::now() {
    ManualState& st = manualState();
    if (!st.manual.load(std::memory_order_acquire)) return realWall();
    std::lock_guard lock(st.m);
    return st.startWall + double(st.nowMonoNs - st.startMonoNs) / 1e9;
}

int64_t Clock::monotonicNanoseconds() {
    ManualState& st = manualState();
    if (!st.manual.load(std::memory_order_acquire)) return realMonotonicNs();
    std::lock_guard lock(st.m);
    return st.nowMonoNs;
}

double Clock::monotonic() { return double(monotonicNanoseconds()) / 1e9; }

double Clock::wallForMonotonicNanoseconds(int64_t monotonicNs) {
    ManualState& st = manualState();
    if (!st.manual.load(std::memory_order_acquire))
        return realWall() + double(monotonicNs - realMonotonicNs()) / 1e9;
    std::lock_guard lock(st.m);
    return st.startWall + double(monotonicNs - st.startMonoNs) / 1e9;
}

int64_t Clock::monotonicNanosecondsForWall(double wallSeconds) {
    ManualState& st = manualState();
    if (!st.manual.load(std::memory_order_acquire))
        return realMonotonicNs() + detail::nanosecondsFromSeconds(wallSeconds - realWall());
    std::lock_guard lock(st.m);
    return st.startMonoNs + detail::nanosecondsFromSeconds(wallSeconds - st.startWall);
}

void Clock::setManual(double startWallSeconds) {
    ManualState& st = manualState();
    int64_t now;
    {
        std::lock_guard lock(st.m);
        // Manual time goes on from where the monotonic clock stands, so it never runs backwards.
        now = st.manual.load() ? st.nowMonoNs : realMonotonicNs();
        st.startWall = startWallSeconds;
        st.startMonoNs = now;
        st.nowMonoNs = now;
        st.manual.store(true, std::memory_order_release);
    }
    wakeEverything(now);
}

void Clock::setReal() {
    manualState().manual.store(false, std::memory_order_release);
    wakeEverything(realMonotonicNs());
}

bool Clock::isManual() { return manualState().manual.load(std::memory_order_acquire); }

void Clock::advance(double seconds) {
    if (!isManual()) raise(NSInternalInconsistencyException, "Clock::advance needs the manual clock");
    if (!(seconds >= 0) || !std::isfinite(seconds))
        raise(NSInvalidArgumentException, "Clock::advance moves time forward by a finite number of seconds");
    // A due item may itself advance the clock; the outer advance then goes on from there.
    static auto* advancing = new std::recursive_mutex;
    std::lock_guard guard(*advancing);
    int64_t target = monotonicNanoseconds() + detail::nanosecondsFromSeconds(seconds);
    for (bool first = true;; first = false) {
        int64_t current = monotonicNanoseconds();
        if (!first && current >= target) break;
        std::optional<int64_t> next = nextDeadlineAfter(current);
        int64_t stop = std::max(current, next && *next < target ? *next : target);
        setManualNow(stop);
        step(stop);
        if (stop >= target) break;
    }
}

namespace detail {

void registerTimeSource(TimeSource* source) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    r.sources.push_back(source);
}

void unregisterTimeSource(TimeSource* source) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    std::erase(r.sources, source);
}

void setUnderwayWorkBound(std::chrono::nanoseconds bound) { underwayBoundNs.store(bound.count()); }

void notifyClockProgress() {
    ClockSignal& s = clockSignal();
    {
        std::lock_guard lock(s.m);
        ++s.generation;
    }
    s.cv.notify_all();
}

void sleepUntil(int64_t deadlineNs) {
    ClockSignal& s = clockSignal();
    std::unique_lock lock(s.m);
    {
        std::lock_guard l(s.sleepersLock);
        s.sleepers.insert(deadlineNs);
    }
    struct Awake {
        ClockSignal& s;
        int64_t deadline;
        ~Awake() {
            std::lock_guard l(s.sleepersLock);
            s.sleepers.erase(s.sleepers.find(deadline));
        }
    } awake{s, deadlineNs};
    for (;;) {
        int64_t now = Clock::monotonicNanoseconds();
        if (now >= deadlineNs) {
            // A manual step waits for this sleeper to wake.
            ++s.generation;
            s.cv.notify_all();
            return;
        }
        if (Clock::isManual()) {
            s.cv.wait(lock);
        } else {
            // Woken early by a change of mode; otherwise the real deadline ends the wait.
            s.cv.wait_for(lock, std::chrono::nanoseconds(std::min<int64_t>(deadlineNs - now, 3'600'000'000'000)));
        }
    }
}

int64_t nanosecondsFromSeconds(double seconds) {
    constexpr double kLimit = 9.0e18;
    double ns = seconds * 1e9;
    if (!(ns < kLimit)) return int64_t(kLimit);
    if (!(ns > -kLimit)) return -int64_t(kLimit);
    return std::llround(ns);
}

}  // namespace detail

}  // namespace rt
