/*
 * Runs the three queue kinds. Main-queue blocks are performed on the main run loop, and
 * global-queue blocks go to one WorkerPool of 2 to 4 detached threads. A serial queue shares its
 * Serial state with a detached thread that takes items one at a time; a sync caller's item only
 * grants it the turn, and the caller runs its block on its own thread. Every block runs through
 * runBlock, which opens an autorelease pool and pushes the queue on a thread-local stack used by
 * runningQueue and by deadlock detection.
 */
#include "platform/dispatch/DispatchQueue.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSThread.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Exception.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// The thread holds the state through a shared_ptr, so it can still read closed after the queue
// object is gone.
struct DispatchQueue::Serial {
    struct Item {
        std::function<void()> block;
        // A dispatch_sync caller waiting for its turn; it runs its block itself.
        bool* granted = nullptr;
    };

    std::mutex m;
    std::condition_variable cv;
    std::deque<Item> items;
    bool busy = false;           // a block is running, on the thread or in a sync caller
    bool threadRunning = false;
    bool closed = false;         // the queue object is gone
    rt::Ref<DispatchQueue> keepAlive;  // held while work is pending
};

namespace {

// The queues whose blocks the calling thread is running, innermost last.
thread_local std::vector<DispatchQueue*> runningStack;

// Pops in its destructor, so the stack stays balanced when a block raises.
struct Running {
    explicit Running(DispatchQueue* q) { runningStack.push_back(q); }
    ~Running() { runningStack.pop_back(); }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
};

void runBlock(DispatchQueue* queue, const std::function<void()>& block) {
    rt::AutoreleasePool pool;
    Running running(queue);
    block();
}

// Searches the whole stack, not just the innermost entry. A block on A that syncs onto B, which
// then syncs onto A, has [A, B] on the stack and raises.
bool isRunningOn(DispatchQueue* queue) {
    return std::find(runningStack.begin(), runningStack.end(), queue) != runningStack.end();
}

[[noreturn]] void deadlock(const DispatchQueue* queue) {
    rt::raise(rt::NSInternalInconsistencyException,
              "dispatch_sync onto queue \"" + queue->label() + "\" from work already running on it would deadlock");
}

void serialThread(std::shared_ptr<DispatchQueue::Serial> s) {
    std::unique_lock lock(s->m);
    for (;;) {
        if (!s->busy && !s->items.empty()) {
            DispatchQueue::Serial::Item item = std::move(s->items.front());
            s->items.pop_front();
            s->busy = true;
            // For a sync caller's item, busy stays true and the caller runs its block. Its Release
            // clears busy, and this thread waits until then.
            if (item.granted) {
                *item.granted = true;
                s->cv.notify_all();
                continue;
            }
            // A local reference keeps the queue alive while its block runs unlocked.
            rt::Ref<DispatchQueue> queue = s->keepAlive;
            lock.unlock();
            runBlock(queue.get(), item.block);
            // The block and the queue reference are released before relocking. A last release runs
            // ~DispatchQueue, which locks m.
            item.block = nullptr;
            queue.reset();
            lock.lock();
            s->busy = false;
            continue;
        }
        if (!s->busy && s->items.empty() && s->keepAlive) {
            // Idle: the queue lives on only if someone else holds it.
            rt::Ref<DispatchQueue> drop = std::move(s->keepAlive);
            lock.unlock();
            drop.reset();
            lock.lock();
            continue;
        }
        // The thread ends only when the queue is closed, empty and not busy.
        if (s->closed && s->items.empty() && !s->busy) break;
        s->cv.wait(lock);
    }
    s->threadRunning = false;
}

// Called with the serial state locked, after adding an item.
void startSerialWork(DispatchQueue* queue, DispatchQueue::Serial& s, const std::shared_ptr<DispatchQueue::Serial>& shared) {
    // The first pending item makes the queue hold itself, so it survives callers dropping their
    // handles. A thread is started if none is running; otherwise the existing thread is woken.
    if (!s.keepAlive) s.keepAlive = queue;
    if (!s.threadRunning) {
        s.threadRunning = true;
        std::thread(serialThread, shared).detach();
    } else {
        s.cv.notify_all();
    }
}

// The workers behind the global queues; never ends.
class WorkerPool {
public:
    // Never destroyed, because its detached workers use it for ever.
    static WorkerPool& shared() {
        static auto* p = new WorkerPool;
        return *p;
    }

    int size() const { return size_; }

    // Wakes an idle worker if there is one, and otherwise starts a thread up to size_. When every
    // worker is busy at the limit, the work waits in the deque.
    void submit(std::function<void()> work) {
        std::lock_guard lock(m_);
        work_.push_back(std::move(work));
        if (idle_ > 0) {
            cv_.notify_one();
        } else if (threads_ < size_) {
            ++threads_;
            std::thread([this] { loop(); }).detach();
        }
    }

private:
    // An unknown hardware_concurrency of 0 gives 2, and 8 cores give 4.
    WorkerPool() : size_(std::clamp(int(std::thread::hardware_concurrency()), 2, 4)) {}

    void loop() {
        std::unique_lock lock(m_);
        for (;;) {
            while (work_.empty()) {
                ++idle_;
                cv_.wait(lock);
                --idle_;
            }
            std::function<void()> work = std::move(work_.front());
            work_.pop_front();
            lock.unlock();
            work();
            // The work is destroyed before relocking, so its captures are released without m_
            // held.
            work = nullptr;
            lock.lock();
        }
    }

    const int size_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> work_;
    int threads_ = 0;
    // Counts sleeping workers, so submit wakes one of them instead of starting a thread.
    int idle_ = 0;
};

}  // namespace

TN_DEFINE_CLASS(DispatchQueue) {}

// Only serial queues have state. Closing it wakes the thread so it can exit once its remaining
// work is done.
DispatchQueue::~DispatchQueue() {
    if (!serial_) return;
    std::lock_guard lock(serial_->m);
    serial_->closed = true;
    serial_->cv.notify_all();
}

rt::Ref<DispatchQueue> DispatchQueue::make(Kind kind, std::string label) {
    rt::Ref<DispatchQueue> q = alloc();
    q->kind_ = kind;
    q->label_ = std::move(label);
    if (kind == Kind::Serial) q->serial_ = std::make_shared<Serial>();
    return q;
}

// The queue is made immortal and its reference leaked, so the returned pointer is never released.
DispatchQueue* DispatchQueue::immortalQueue(Kind kind, std::string label) {
    rt::Ref<DispatchQueue> q = make(kind, std::move(label));
    q->makeImmortal();
    return q.leak();
}

DispatchQueue* DispatchQueue::mainQueue() {
    static DispatchQueue* const q = immortalQueue(Kind::Main, "main-queue");
    return q;
}

// Priorities 2 and above map to high, 0 to default, -2 to low, and below -2 to background. Any
// other value, such as 1 or -1, maps to default.
DispatchQueue* DispatchQueue::globalQueue(long priority) {
    static DispatchQueue* const high = immortalQueue(Kind::Global, "global-queue.high");
    static DispatchQueue* const normal = immortalQueue(Kind::Global, "global-queue.default");
    static DispatchQueue* const low = immortalQueue(Kind::Global, "global-queue.low");
    static DispatchQueue* const background = immortalQueue(Kind::Global, "global-queue.background");
    if (priority >= 2) return high;
    if (priority == 0) return normal;
    if (priority == -2) return low;
    if (priority < -2) return background;
    return normal;
}

rt::Ref<DispatchQueue> DispatchQueue::makeSerial(std::string label) { return make(Kind::Serial, std::move(label)); }

DispatchQueue* DispatchQueue::runningQueue() { return runningStack.empty() ? nullptr : runningStack.back(); }

int DispatchQueue::concurrency() { return WorkerPool::shared().size(); }

void DispatchQueue::async(std::function<void()> block) {
    if (!block) return;
    switch (kind_) {
    case Kind::Main:
        NSRunLoop::mainRunLoop()->performBlock([this, block = std::move(block)] { runBlock(this, block); });
        return;
    case Kind::Global:
        WorkerPool::shared().submit([this, block = std::move(block)] { runBlock(this, block); });
        return;
    // Queues the block and lets startSerialWork start or wake the thread.
    case Kind::Serial: {
        std::lock_guard lock(serial_->m);
        serial_->items.push_back({std::move(block), nullptr});
        startSerialWork(this, *serial_, serial_);
        return;
    }
    }
}

void DispatchQueue::sync(std::function<void()> block) {
    if (!block) return;
    switch (kind_) {
    case Kind::Global:
        runBlock(this, block);
        return;
    case Kind::Main: {
        // On the main thread this raises instead of waiting on a block that could never run.
        if (NSThread::isMainThread()) deadlock(this);
        struct Done {
            std::mutex m;
            std::condition_variable cv;
            bool done = false;
        };
        auto done = std::make_shared<Done>();
        // Captures the block by reference, which holds because the caller waits below until Signal
        // has fired. Signal fires even when the block raises.
        NSRunLoop::mainRunLoop()->performBlock([this, &block, done] {
            struct Signal {
                Done& d;
                ~Signal() {
                    std::lock_guard lock(d.m);
                    d.done = true;
                    d.cv.notify_all();
                }
            } signal{*done};
            runBlock(this, block);
        });
        std::unique_lock lock(done->m);
        done->cv.wait(lock, [&] { return done->done; });
        return;
    }
    case Kind::Serial: {
        if (isRunningOn(this)) deadlock(this);
        Serial& s = *serial_;
        {
            std::unique_lock lock(s.m);
            // If the queue is busy or has work waiting, the caller queues a grant item and waits
            // its turn. Otherwise it takes the turn at once by setting busy.
            if (s.busy || !s.items.empty()) {
                bool granted = false;
                s.items.push_back({nullptr, &granted});
                startSerialWork(this, s, serial_);
                s.cv.wait(lock, [&] { return granted; });
            } else {
                s.busy = true;
            }
        }
        // Clears busy and wakes the thread even when the block raises.
        struct Release {
            Serial& s;
            ~Release() {
                std::lock_guard lock(s.m);
                s.busy = false;
                s.cv.notify_all();
            }
        } release{s};
        runBlock(this, block);
        return;
    }
    }
}
