/*
 * Connects a write stream without blocking, on the run loop it is scheduled on. By name, open
 * hands the host to the resolver on a global queue, which signals an eventfd the loop watches;
 * onResolved then takes the addresses. By signature, its one address is tried at once. connectNext
 * tries each address with a non-blocking connect and watches the socket for writability;
 * onConnectReady reads the outcome and either tries the next address or reports open completed.
 * The state of one open lives in Work, which stopWatching tears down; loop callbacks hold only
 * weak references, so a stream that is gone hears nothing.
 */
#include "platform/foundation/CFStream.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/runtime/ClassBuilder.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

TN_DEFINE_CLASS(CFReadStream) {}
TN_DEFINE_CLASS(CFWriteStream) {}

struct CFWriteStream::Target {
    // A host name and port, or a socket signature.
    bool byName{false};
    std::string host;
    uint32_t port{0};
    CFSocketSignature signature;
};

namespace {

// An empty host fails with EAI_NONAME without asking the system. Each result's sockaddr bytes
// already carry the port, e.g. port 8080 goes in as the service "8080".
CFWriteStream::Resolution resolveWithSystem(const std::string& host, uint16_t port) {
    CFWriteStream::Resolution resolution;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    resolution.error = host.empty() ? EAI_NONAME : ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (resolution.error == 0)
        for (const addrinfo* a = found; a; a = a->ai_next) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(a->ai_addr);
            resolution.addresses.emplace_back(bytes, bytes + a->ai_addrlen);
        }
    // found is set only when getaddrinfo succeeds, so it is freed only then.
    if (found) ::freeaddrinfo(found);
    return resolution;
}

struct ResolverSlot {
    std::mutex lock;
    CFWriteStream::HostResolver resolver;
};

ResolverSlot& resolverSlot() {
    // Never destroyed, so the slot stays usable during static destruction.
    static auto* const slot = new ResolverSlot();
    return *slot;
}

// Returns a copy taken under the lock, so the caller runs it without holding the lock; an unset
// resolver means the system's.
CFWriteStream::HostResolver currentResolver() {
    ResolverSlot& slot = resolverSlot();
    std::lock_guard guard(slot.lock);
    if (slot.resolver) return slot.resolver;
    return &resolveWithSystem;
}

// One resolution under way: the worker leaves its answer here and signals the descriptor, which
// the stream's loop watches (a source of its own, so a loop with nothing else keeps running).
struct ResolveJob {
    // May be -1; open checks it before watching it.
    int fd{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
    std::mutex lock;
    CFWriteStream::Resolution result;
    ~ResolveJob() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// State of one open: candidates are tried from index next, lastErrno keeps the latest failure for
// the final error, fd is -1 and a source id is 0 when nothing is held.
struct CFWriteStream::Work {
    std::shared_ptr<ResolveJob> job;
    NSRunLoop::FdSourceId jobSource{0};
    std::vector<std::vector<uint8_t>> candidates;
    size_t next{0};
    int lastErrno{0};
    int fd{-1};
    NSRunLoop::FdSourceId fdSource{0};
};

CFWriteStream::CFWriteStream() = default;

CFWriteStream::~CFWriteStream() { stopWatching(); }

void CFWriteStream::setHostResolver(HostResolver resolver) {
    ResolverSlot& slot = resolverSlot();
    std::lock_guard guard(slot.lock);
    slot.resolver = std::move(resolver);
}

void CFWriteStream::setTarget(std::unique_ptr<Target> target) { target_ = std::move(target); }

bool CFWriteStream::setClient(unsigned events, ClientCallBack callback, void* clientCallBackInfo) {
    client_ = callback;
    // A null callback also clears events and info, so deliver finds nothing to call.
    clientEvents_ = callback ? events : 0;
    clientInfo_ = callback ? clientCallBackInfo : nullptr;
    return true;
}

void CFWriteStream::scheduleWithRunLoop(NSRunLoop* loop) {
    // Only the first loop is kept; later calls are ignored until it is unscheduled.
    if (!loop_) loop_ = rt::Ref<NSRunLoop>(loop);
}

void CFWriteStream::unscheduleFromRunLoop(NSRunLoop* loop) {
    if (!loop_ || loop_.get() != loop) return;
    // Unscheduled, the stream does no more work; an open stream watches nothing anyway.
    if (work_) {
        if (work_->jobSource) loop_->removeFileDescriptor(std::exchange(work_->jobSource, 0));
        if (work_->fdSource) loop_->removeFileDescriptor(std::exchange(work_->fdSource, 0));
    }
    loop_ = nullptr;
}

bool CFWriteStream::open() {
    // Only these cases return NO; every later failure returns YES and reaches the client as an
    // error event.
    if (status_ != kCFStreamStatusNotOpen || !loop_ || !target_) return false;
    status_ = kCFStreamStatusOpening;
    work_ = std::make_unique<Work>();
    if (!target_->byName) {
        const CFSocketSignature& s = target_->signature;
        // connectNext reads the family from the address's first bytes, so a shorter one cannot be
        // tried.
        if (s.address.size() < sizeof(sa_family_t)) {
            fail(kCFStreamErrorDomainPOSIX, EINVAL, true);
            return true;
        }
        work_->candidates.push_back(s.address);
        connectNext();
        return true;
    }
    // The resolver takes a 16-bit port, so e.g. 70000 is refused here rather than truncated.
    if (target_->port > 0xFFFF) {
        fail(kCFStreamErrorDomainPOSIX, EINVAL, true);
        return true;
    }
    auto job = std::make_shared<ResolveJob>();
    if (job->fd < 0) {
        fail(kCFStreamErrorDomainPOSIX, errno, true);
        return true;
    }
    rt::Weak<CFWriteStream> weak(this);
    work_->job = job;
    work_->jobSource = loop_->addFileDescriptor(job->fd, NSRunLoop::FdReadable, [weak](unsigned) {
        if (rt::Ref<CFWriteStream> self = weak.lock()) self->onResolved();
    });
    // The job is shared so it outlives a stream that goes away; the resolver and host are copied
    // now, so a later setHostResolver does not change this resolution.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [job, resolver = currentResolver(), host = target_->host, port = uint16_t(target_->port)] {
                       Resolution answer = resolver(host, port);
                       {
                           std::lock_guard guard(job->lock);
                           job->result = std::move(answer);
                       }
                       const uint64_t one = 1;
                       (void)!::write(job->fd, &one, sizeof one);
                   });
    return true;
}

void CFWriteStream::onResolved() {
    // A wakeup after close or a failure finds no job and is ignored.
    if (!work_ || !work_->job) return;
    // The counter is never read back, so the source must go or it would keep firing.
    if (work_->jobSource) loop_->removeFileDescriptor(std::exchange(work_->jobSource, 0));
    Resolution answer;
    {
        std::lock_guard guard(work_->job->lock);
        answer = std::move(work_->job->result);
    }
    work_->job.reset();
    // A success with no addresses is reported as EAI_NONAME; this runs on the loop, so the error
    // is delivered at once.
    if (answer.error != 0 || answer.addresses.empty()) {
        fail(kCFStreamErrorDomainNetDB, answer.error != 0 ? answer.error : EAI_NONAME, false);
        return;
    }
    work_->candidates = std::move(answer.addresses);
    connectNext();
}

void CFWriteStream::connectNext() {
    // A name always makes a TCP stream; a signature gives its own kind and protocol.
    const int type = target_->byName ? SOCK_STREAM : target_->signature.socketType;
    const int protocol = target_->byName ? IPPROTO_TCP : target_->signature.protocol;
    while (work_->next < work_->candidates.size()) {
        const std::vector<uint8_t>& address = work_->candidates[work_->next++];
        sa_family_t family = 0;
        // memcpy because the byte vector need not be aligned for sa_family_t.
        std::memcpy(&family, address.data(), sizeof family);
        int fd = ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
        if (fd < 0) {
            work_->lastErrno = errno;
            continue;
        }
        // EINPROGRESS means the non-blocking connect is under way; an immediate success is watched
        // the same way.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(address.data()), socklen_t(address.size())) != 0 &&
            errno != EINPROGRESS) {
            work_->lastErrno = errno;
            ::close(fd);
            continue;
        }
        // Connected or on its way: writable once it is settled either way.
        rt::Weak<CFWriteStream> weak(this);
        NSRunLoop::FdSourceId source = loop_->addFileDescriptor(fd, NSRunLoop::FdWritable, [weak](unsigned) {
            if (rt::Ref<CFWriteStream> self = weak.lock()) self->onConnectReady();
        });
        // A source id of 0 means the loop did not take the descriptor.
        if (source == 0) {
            work_->lastErrno = EBADF;
            ::close(fd);
            continue;
        }
        work_->fd = fd;
        work_->fdSource = source;
        return;
    }
    // With every candidate failed, the latest errno is reported, or ECONNREFUSED when none was
    // recorded.
    fail(kCFStreamErrorDomainPOSIX, work_->lastErrno ? work_->lastErrno : ECONNREFUSED, true);
}

void CFWriteStream::onConnectReady() {
    if (!work_ || work_->fd < 0) return;
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds the connect's outcome; if it cannot be read, getsockopt's own errno stands
    // in.
    if (::getsockopt(work_->fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    // Removed on both paths: an open stream watches nothing more.
    loop_->removeFileDescriptor(std::exchange(work_->fdSource, 0));
    if (error != 0) {
        work_->lastErrno = error;
        ::close(std::exchange(work_->fd, -1));
        connectNext();
        return;
    }
    // The socket stays in work_->fd and is closed by close or the destructor.
    status_ = kCFStreamStatusOpen;
    deliver(kCFStreamEventOpenCompleted);
}

void CFWriteStream::fail(int32_t domain, int32_t code, bool later) {
    status_ = kCFStreamStatusError;
    error_ = CFStreamError{domain, code};
    if (!later) {
        deliver(kCFStreamEventErrorOccurred);
        return;
    }
    // Failures found while opening reach the client from the loop, as every other event does.
    rt::Weak<CFWriteStream> weak(this);
    loop_->performBlock([weak] {
        rt::Ref<CFWriteStream> self = weak.lock();
        // Silent if the stream was closed or unscheduled since: close sets Closed, so the status
        // check fails.
        if (self && self->status_ == kCFStreamStatusError && self->loop_) self->deliver(kCFStreamEventErrorOccurred);
    });
}

void CFWriteStream::deliver(CFStreamEventType event) {
    if (!client_ || !(clientEvents_ & event)) return;
    // Keeps the stream alive if the client releases it inside the callback.
    rt::Ref<CFWriteStream> keep(this);
    client_(this, event, clientInfo_);
}

void CFWriteStream::stopWatching() {
    if (!work_) return;
    if (loop_) {
        // Ids need no clearing here since work_ is reset below; without a loop, there is nothing
        // to remove.
        if (work_->jobSource) loop_->removeFileDescriptor(work_->jobSource);
        if (work_->fdSource) loop_->removeFileDescriptor(work_->fdSource);
    }
    if (work_->fd >= 0) ::close(work_->fd);
    work_.reset();
}

void CFWriteStream::close() {
    stopWatching();
    // Also after a failure, which turns a pending error delivery silent.
    status_ = kCFStreamStatusClosed;
}

void CFStreamCreatePairWithSocketToHost(const std::string& host, uint32_t port, rt::Ref<CFReadStream>* readStream,
                                        rt::Ref<CFWriteStream>* writeStream) {
    if (readStream) *readStream = CFReadStream::alloc();
    if (!writeStream) return;
    auto target = std::make_unique<CFWriteStream::Target>();
    target->byName = true;
    target->host = host;
    // The port is not checked here; open rejects one above 0xFFFF.
    target->port = port;
    *writeStream = CFWriteStream::alloc();
    (*writeStream)->setTarget(std::move(target));
}

void CFStreamCreatePairWithPeerSocketSignature(const CFSocketSignature& signature, rt::Ref<CFReadStream>* readStream,
                                               rt::Ref<CFWriteStream>* writeStream) {
    if (readStream) *readStream = CFReadStream::alloc();
    if (!writeStream) return;
    auto target = std::make_unique<CFWriteStream::Target>();
    // byName stays false, so open connects straight to the signature's address.
    target->signature = signature;
    *writeStream = CFWriteStream::alloc();
    (*writeStream)->setTarget(std::move(target));
}
