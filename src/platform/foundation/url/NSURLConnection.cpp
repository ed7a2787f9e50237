/*
 * Runs URL loads for NSURLConnection in two ways. In the delegate form, a Link receives transfer
 * events on the network thread and replays them on the run loop that called start. The connection
 * then follows redirects hop by hop through beginHop and ends through end. In the blocking form, a
 * SyncClient collects one hop at a time behind a condition variable, and the loop builds the next
 * request itself. The queue-based form runs the blocking form on a global dispatch queue and hands
 * the result to an operation queue. Both delegate protocols are also built and registered with the
 * runtime here.
 */
#include "platform/foundation/url/NSURLConnection.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/ClockSources.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSOperationQueue.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSURLError.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/foundation/url/URLTransfer.h"
#include "platform/runtime/Runtime.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace NSURLConnectionDelegate {
const rt::Sel<void(NSURLConnection*, NSError*)> didFailWithError("connection:didFailWithError:");
const rt::Sel<bool(NSURLConnection*)> connectionShouldUseCredentialStorage("connectionShouldUseCredentialStorage:");
const rt::Sel<bool(NSURLConnection*, NSObject*)> canAuthenticateAgainstProtectionSpace(
    "connection:canAuthenticateAgainstProtectionSpace:");
const rt::Sel<void(NSURLConnection*, NSObject*)> didReceiveAuthenticationChallenge(
    "connection:didReceiveAuthenticationChallenge:");
const rt::Sel<void(NSURLConnection*, NSObject*)> willSendRequestForAuthenticationChallenge(
    "connection:willSendRequestForAuthenticationChallenge:");

// Built once. The data calls are added by name even though their selectors are defined in the
// other namespace below.
rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("NSURLConnectionDelegate");
        proto->addMethodDescription(didFailWithError, didFailWithError.types(), false, true);
        proto->addMethodDescription(connectionShouldUseCredentialStorage, connectionShouldUseCredentialStorage.types(),
                                    false, true);
        proto->addMethodDescription(canAuthenticateAgainstProtectionSpace,
                                    canAuthenticateAgainstProtectionSpace.types(), false, true);
        proto->addMethodDescription(didReceiveAuthenticationChallenge, didReceiveAuthenticationChallenge.types(), false,
                                    true);
        proto->addMethodDescription(willSendRequestForAuthenticationChallenge,
                                    willSendRequestForAuthenticationChallenge.types(), false, true);
        // The platform's older delegate protocol carries the data calls as well, so a delegate
        // that adopts only this one (or a stand-in built from it) is offered every call.
        using namespace NSURLConnectionDataDelegate;
        proto->addMethodDescription(willSendRequestRedirectResponse, willSendRequestRedirectResponse.types(), false, true);
        proto->addMethodDescription(didReceiveResponse, didReceiveResponse.types(), false, true);
        proto->addMethodDescription(didReceiveData, didReceiveData.types(), false, true);
        proto->addMethodDescription(didSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite,
                                    didSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite.types(), false, true);
        proto->addMethodDescription(connectionDidFinishLoading, connectionDidFinishLoading.types(), false, true);
        proto->addMethodDescription(willCacheResponse, willCacheResponse.types(), false, true);
        proto->addMethodDescription(needNewBodyStream, needNewBodyStream.types(), false, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
// Hands the protocol builder to the runtime's registrar as a function pointer.
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace NSURLConnectionDelegate

namespace NSURLConnectionDataDelegate {
const rt::Sel<NSURLRequest*(NSURLConnection*, NSURLRequest*, NSURLResponse*)> willSendRequestRedirectResponse(
    "connection:willSendRequest:redirectResponse:");
const rt::Sel<void(NSURLConnection*, NSURLResponse*)> didReceiveResponse("connection:didReceiveResponse:");
const rt::Sel<void(NSURLConnection*, NSData*)> didReceiveData("connection:didReceiveData:");
const rt::Sel<void(NSURLConnection*, NSInteger, NSInteger, NSInteger)>
    didSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite(
        "connection:didSendBodyData:totalBytesWritten:totalBytesExpectedToWrite:");
const rt::Sel<void(NSURLConnection*)> connectionDidFinishLoading("connectionDidFinishLoading:");
const rt::Sel<NSObject*(NSURLConnection*, NSObject*)> willCacheResponse("connection:willCacheResponse:");
const rt::Sel<NSObject*(NSURLConnection*, NSURLRequest*)> needNewBodyStream("connection:needNewBodyStream:");

rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("NSURLConnectionDataDelegate");
        // The data protocol adopts the base one, so a delegate conforming to it also conforms to
        // NSURLConnectionDelegate.
        proto->addProtocol(NSURLConnectionDelegate::protocol());
        for (auto [sel, types] : {std::pair{willSendRequestRedirectResponse.sel(), willSendRequestRedirectResponse.types()},
                                  std::pair{didReceiveResponse.sel(), didReceiveResponse.types()},
                                  std::pair{didReceiveData.sel(), didReceiveData.types()},
                                  std::pair{didSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite.sel(),
                                            didSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite.types()},
                                  std::pair{connectionDidFinishLoading.sel(), connectionDidFinishLoading.types()},
                                  std::pair{willCacheResponse.sel(), willCacheResponse.types()},
                                  std::pair{needNewBodyStream.sel(), needNewBodyStream.types()}})
            proto->addMethodDescription(sel, types, false, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace NSURLConnectionDataDelegate

namespace {

// Looked up through the runtime so that a replaced implementation of "delegate" or "setDelegate:"
// is honoured.
const rt::Sel<NSObject*()> connectionDelegateSel("delegate");
const rt::Sel<void(NSObject*)> connectionSetDelegateSel("setDelegate:");

using url_detail::TransferHead;

// The scheme is compared in lowercase, so "HTTPS" passes and a URL with no scheme fails.
bool isWebScheme(const NSURL* url) {
    if (!url) return false;
    auto scheme = url->scheme();
    if (!scheme) return false;
    auto lower = scheme->lowercaseString();
    return lower->equals("http") || lower->equals("https");
}

bool sameOrigin(const NSURL* a, const NSURL* b) {
    auto text = [](const rt::Ref<NSObject>& o) { return o ? o->description() : std::string(); };
    return text(a->scheme()) == text(b->scheme()) && text(a->host()) == text(b->host()) &&
           text(a->port()) == text(b->port());
}

// The request for the next hop, or nil when the Location names no address.
rt::Ref<NSURLRequest> redirectedRequest(const NSURLRequest* current, long status, const std::string& location) {
    // Location is resolved against the current URL, so "/next" keeps the current scheme, host and
    // port. A result with no scheme is rejected.
    auto target = NSURL::URLWithStringRelativeToURL(NSString::with(location).get(), current->URL());
    if (!target) return nullptr;
    auto absolute = target->absoluteURL();
    if (!absolute || !absolute->scheme()) return nullptr;
    auto next = current->mutableRequestCopy();
    next->setURL(absolute.get());
    const std::string& method = current->method();
    // Examples: 302 after POST becomes GET, and the body and its two headers are dropped. 303
    // after PUT also becomes GET, but 303 after HEAD stays HEAD. 307 and 308 never change the
    // method or the body.
    if (((status == 301 || status == 302) && method == "POST") || (status == 303 && method != "GET" && method != "HEAD")) {
        next->setHTTPMethod("GET");
        next->setHTTPBody(nullptr);
        next->removeHTTPHeaderField("Content-Type");
        next->removeHTTPHeaderField("Content-Length");
    }
    // Credentials given for one server are not handed on to another.
    if (current->URL() && !sameOrigin(current->URL(), absolute.get())) next->removeHTTPHeaderField("Authorization");
    return next;
}

// Uses the URL of the request being loaded, so the response names the current hop.
rt::Ref<NSHTTPURLResponse> responseFor(const NSURLRequest* request, const TransferHead& head) {
    return NSHTTPURLResponse::responseWithURL(request->URL(), head.status, head.fields);
}

// A request with no URL gets a bad-URL error; any other rejected request gets an unsupported-URL
// error carrying its URL.
rt::Ref<NSError> unsupportedError(const NSURLRequest* request) {
    if (!request->URL()) return NSURLErrorMake(NSURLErrorBadURL, "bad URL", nullptr);
    return NSURLErrorMake(NSURLErrorUnsupportedURL, "unsupported URL", request->URL());
}

}  // namespace

// The connection's side of its transfers: events from the network thread are carried to the
// run loop that started the connection, and dropped once the connection has stopped.
struct NSURLConnection::Link final : url_detail::TransferClient, std::enable_shared_from_this<Link> {
    rt::Ref<NSRunLoop> origin;
    // Set by cancel or end, possibly from another thread; it is read when each posted block runs.
    std::atomic<bool> stopped{false};
    // The origin thread's only.
    rt::Ref<NSURLConnection> connection;
    // 0 until beginHop starts a transfer, which is why cancel checks it first.
    url_detail::TransferId transfer{0};

    // The block holds the Link itself, so it outlives link_ being replaced. stopped is checked
    // when the block runs, not when it is posted, so events queued before a cancel are dropped.
    // The connection is copied into a local so it survives a step that ends it.
    void post(std::function<void(NSURLConnection&)> step) {
        origin->performBlock([self = shared_from_this(), step = std::move(step)] {
            if (self->stopped.load()) return;
            rt::Ref<NSURLConnection> c = self->connection;
            if (c) step(*c);
        });
    }

    // The response is built on the origin thread from current_ as it stands when the block runs.
    void received(TransferHead head) override {
        post([head = std::move(head)](NSURLConnection& c) {
            auto response = responseFor(c.current_.get(), head);
            c.deliverResponse(response.get());
        });
    }
    void receivedData(std::string_view bytes) override {
        // The bytes are copied into NSData right away, because the view is only valid during this
        // call.
        post([data = NSData::dataWithBytes(bytes)](NSURLConnection& c) { c.deliverData(data.get()); });
    }
    void sentData(int64_t written, int64_t total, int64_t expected) override {
        post([=](NSURLConnection& c) { c.deliverSent(written, total, expected); });
    }
    // The redirect's body travels with it so an unfollowed redirect can still deliver that body as
    // data.
    void redirected(TransferHead head, std::string body) override {
        post([head = std::move(head), body = NSData::dataWithBytes(body)](NSURLConnection& c) {
            auto response = responseFor(c.current_.get(), head);
            c.deliverRedirect(head.status, head.location, response.get(), body.get());
        });
    }
    void finished() override {
        post([](NSURLConnection& c) { c.deliverFinish(); });
    }
    void failed(NSInteger code, std::string message) override {
        post([code, message = std::move(message)](NSURLConnection& c) {
            // The error names the URL of the hop that failed, or none if there is no current
            // request.
            auto error = NSURLErrorMake(code, message, c.current_ ? c.current_->URL() : nullptr);
            c.deliverFailure(error.get());
        });
    }
};

TN_DEFINE_CLASS(NSURLConnection) {
    // Registers the storage methods under the runtime names that delegate() and setDelegate()
    // send.
    b.method<&NSURLConnection::delegate_r>(connectionDelegateSel);
    b.method<&NSURLConnection::setDelegate_r>(connectionSetDelegateSel);
}

NSURLConnection::NSURLConnection() noexcept = default;
NSURLConnection::~NSURLConnection() = default;

rt::Ref<NSURLConnection> NSURLConnection::connectionWithRequest(const NSURLRequest* request, NSObject* delegate) {
    return alloc()->initWithRequest(request, delegate, true);
}

rt::Ref<NSURLConnection> NSURLConnection::initWithRequest(const NSURLRequest* request, NSObject* delegate) {
    return initWithRequest(request, delegate, true);
}

// A nil request gives nil. The request is copied, so later changes by the caller are not seen, and
// current_ starts as that same copy.
rt::Ref<NSURLConnection> NSURLConnection::initWithRequest(const NSURLRequest* request, NSObject* delegate,
                                                          bool startImmediately) {
    if (!request) return nullptr;
    original_ = rt::static_ref_cast<NSURLRequest>(request->copy());
    current_ = original_;
    setDelegate(delegate);
    if (startImmediately) start();
    return rt::Ref<NSURLConnection>(this);
}

// Needs an http or https scheme and a non-empty host, so a URL with a scheme but no host is
// refused.
bool NSURLConnection::canHandleRequest(const NSURLRequest* request) {
    if (!request || !isWebScheme(request->URL())) return false;
    auto host = request->URL()->host();
    return host && host->length() > 0;
}

NSObject* NSURLConnection::delegate() const { return rt::send(this, connectionDelegateSel); }
// givenDelegate_ is set before the runtime setter, so the delegate is already held if that setter
// stores something else.
void NSURLConnection::setDelegate(NSObject* delegate) {
    // Kept alive here whatever the setter stores: a library wiring delegates stores a stand-in
    // and holds the given delegate weakly, and a running load keeps its delegate.
    givenDelegate_ = rt::Ref<NSObject>(delegate);
    rt::send(this, connectionSetDelegateSel, delegate);
}
NSObject* NSURLConnection::delegate_r() { return delegate_.get(); }
void NSURLConnection::setDelegate_r(NSObject* delegate) { delegate_ = rt::Ref<NSObject>(delegate); }

// The guard makes start a no-op after a first start, after cancel or end, and when there is no
// request. link_->connection is the self-reference that keeps the connection alive until end.
void NSURLConnection::start() {
    if (started_ || ended_ || !original_) return;
    started_ = true;
    link_ = std::make_shared<Link>();
    link_->origin = rt::Ref<NSRunLoop>(NSRunLoop::currentRunLoop());
    link_->connection = rt::Ref<NSURLConnection>(this);
    // The first delegate call comes from the run loop, never from inside start.
    link_->post([](NSURLConnection& c) {
        rt::Ref<NSURLConnection> self(&c);
        // Locals hold the connection, the request and both delegates, so a delegate that cancels
        // inside its call cannot free any of them mid-call.
        rt::Ref<NSURLRequest> request = c.current_;
        rt::Ref<NSObject> d = c.delegate_;
        rt::Ref<NSObject> given = c.givenDelegate_;
        // The first willSendRequest gets a nil redirect response. A returned request is copied
        // before use.
        if (rt::respondsTo(d.get(), NSURLConnectionDataDelegate::willSendRequestRedirectResponse)) {
            NSURLRequest* answer = rt::send(d, NSURLConnectionDataDelegate::willSendRequestRedirectResponse, &c,
                                            request.get(), static_cast<NSURLResponse*>(nullptr));
            // The delegate may have cancelled inside its call; nothing more is done then.
            if (c.ended_) return;
            // The delegate declined the load.
            if (!answer) {
                c.end();
                return;
            }
            request = rt::static_ref_cast<NSURLRequest>(answer->copy());
        }
        if (!canHandleRequest(request.get())) {
            // current_ is set to the refused request so the error and currentRequest both name it.
            c.current_ = request;
            c.deliverFailure(unsupportedError(request.get()).get());
            return;
        }
        c.beginHop(request.get());
    });
}

void NSURLConnection::beginHop(const NSURLRequest* request) {
    // current_ changes before the transfer starts, so the events of this hop read the new request.
    // The returned id is what cancel uses.
    current_ = rt::Ref<NSURLRequest>(const_cast<NSURLRequest*>(request));
    link_->transfer = url_detail::startTransfer(url_detail::transferRequestFor(request), link_);
}

void NSURLConnection::cancel() {
    if (ended_) return;
    // Only ended_ is set, so a later start stops at its guard and no Link or transfer is ever
    // made.
    if (!link_) {
        // Never started: it never will be.
        ended_ = true;
        delegate_ = nullptr;
        givenDelegate_ = nullptr;
        return;
    }
    // Set at once, from any thread, so blocks already queued on the origin run loop are dropped
    // even before the posted cancel runs.
    link_->stopped.store(true);
    if (NSRunLoop::currentRunLoop() != link_->origin.get()) {
        // The connection's state belongs to its own thread; the rest of the cancel happens there.
        link_->origin->performBlock([keep = rt::Ref<NSURLConnection>(this)] {
            // ended_ is checked because the connection may have finished or failed before this
            // block ran.
            if (keep->ended_) return;
            if (keep->link_->transfer) url_detail::cancelTransfer(keep->link_->transfer);
            keep->end();
        });
        return;
    }
    // end releases the self-reference, so this local keeps the connection alive until cancel
    // returns.
    rt::Ref<NSURLConnection> keep(this);
    if (link_->transfer) url_detail::cancelTransfer(link_->transfer);
    end();
}

// The fields are emptied first and the references are released when the locals go out of scope.
// The self-reference is released at the end of the inner block, so every caller holds its own
// reference to the connection before calling end.
void NSURLConnection::end() {
    ended_ = true;
    rt::Ref<NSObject> delegate = std::move(delegate_);
    rt::Ref<NSObject> given = std::move(givenDelegate_);
    if (link_) {
        link_->stopped.store(true);
        rt::Ref<NSURLConnection> self = std::move(link_->connection);
    }
}

void NSURLConnection::deliverResponse(NSURLResponse* response) {
    if (ended_) return;
    // Each delivery holds the connection and both delegates for the length of the call, so a
    // delegate that cancels or drops its references inside the call does not free them under it.
    rt::Ref<NSURLConnection> self(this);
    rt::Ref<NSObject> d = delegate_;
    rt::Ref<NSObject> given = givenDelegate_;
    rt::sendIfResponds(d, NSURLConnectionDataDelegate::didReceiveResponse, this, response);
}

void NSURLConnection::deliverData(NSData* data) {
    if (ended_) return;
    rt::Ref<NSURLConnection> self(this);
    rt::Ref<NSObject> d = delegate_;
    rt::Ref<NSObject> given = givenDelegate_;
    rt::sendIfResponds(d, NSURLConnectionDataDelegate::didReceiveData, this, data);
}

void NSURLConnection::deliverSent(NSInteger written, NSInteger total, NSInteger expected) {
    if (ended_) return;
    rt::Ref<NSURLConnection> self(this);
    rt::Ref<NSObject> d = delegate_;
    rt::Ref<NSObject> given = givenDelegate_;
    rt::sendIfResponds(d, NSURLConnectionDataDelegate::didSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite, this,
                       written, total, expected);
}

// redirects_ is counted before anything else: with kMaximumRedirects at 20, the redirect that
// makes the count 21 fails the load.
void NSURLConnection::deliverRedirect(long status, const std::string& location, NSURLResponse* response, NSData* body) {
    if (ended_) return;
    rt::Ref<NSURLConnection> self(this);
    if (++redirects_ > kMaximumRedirects) {
        deliverFailure(NSURLErrorMake(NSURLErrorHTTPTooManyRedirects, "too many HTTP redirects", current_->URL()).get());
        return;
    }
    rt::Ref<NSURLRequest> next = redirectedRequest(current_.get(), status, location);
    // If no usable next request can be built, or the delegate answers nil, the redirect is not
    // followed.
    if (next) {
        rt::Ref<NSObject> d = delegate_;
        rt::Ref<NSObject> given = givenDelegate_;
        if (rt::respondsTo(d.get(), NSURLConnectionDataDelegate::willSendRequestRedirectResponse)) {
            NSURLRequest* answer =
                rt::send(d, NSURLConnectionDataDelegate::willSendRequestRedirectResponse, this, next.get(), response);
            if (ended_) return;
            // ended_ is checked first because the delegate may have cancelled inside its call.
            next = answer ? rt::static_ref_cast<NSURLRequest>(answer->copy()) : nullptr;
        }
    }
    if (!next) {
        // Not followed: the redirect itself is the answer.
        deliverResponse(response);
        // An empty redirect body is not delivered as data.
        if (body->length() > 0) deliverData(body);
        deliverFinish();
        return;
    }
    // The delegate may return any request, so its answer is checked again here.
    if (!canHandleRequest(next.get())) {
        current_ = next;
        deliverFailure(unsupportedError(next.get()).get());
        return;
    }
    beginHop(next.get());
}

void NSURLConnection::deliverFinish() {
    if (ended_) return;
    rt::Ref<NSURLConnection> self(this);
    rt::Ref<NSObject> d = delegate_;
    rt::Ref<NSObject> given = givenDelegate_;
    // end runs before the delegate call, so a cancel made inside didFinishLoading does nothing.
    // The locals keep the delegate and the connection alive through the call.
    end();
    rt::sendIfResponds(d, NSURLConnectionDataDelegate::connectionDidFinishLoading, this);
}

void NSURLConnection::deliverFailure(NSError* error) {
    if (ended_) return;
    rt::Ref<NSURLConnection> self(this);
    rt::Ref<NSObject> d = delegate_;
    rt::Ref<NSObject> given = givenDelegate_;
    // Same order as deliverFinish: once the connection has ended, exactly one end call is made to
    // the delegate.
    end();
    rt::sendIfResponds(d, NSURLConnectionDelegate::didFailWithError, this, error);
}

// Synchronous loading

namespace {

// Written by the network thread and read by the waiting thread, with every field guarded by lock_.
// Each hop gets a fresh client.
class SyncClient final : public url_detail::TransferClient {
public:
    enum class Outcome { running, finished, redirected, failed };

    void received(TransferHead head) override {
        std::lock_guard guard(lock_);
        // A later redirect or data call may overwrite or extend what is stored here.
        head_ = std::move(head);
    }
    void receivedData(std::string_view bytes) override {
        std::lock_guard guard(lock_);
        body_.append(bytes);
    }
    void sentData(int64_t, int64_t, int64_t) override {}
    void redirected(TransferHead head, std::string body) override {
        std::lock_guard guard(lock_);
        head_ = std::move(head);
        // A redirect ends the transfer, and its body replaces anything collected so far.
        body_ = std::move(body);
        end(Outcome::redirected);
    }
    void finished() override {
        std::lock_guard guard(lock_);
        end(Outcome::finished);
    }
    void failed(NSInteger code, std::string message) override {
        std::lock_guard guard(lock_);
        code_ = code;
        message_ = std::move(message);
        end(Outcome::failed);
    }

    // The predicate covers a notify that came before the wait began, as well as spurious wakeups.
    Outcome wait() {
        std::unique_lock guard(lock_);
        done_.wait(guard, [&] { return outcome_ != Outcome::running; });
        return outcome_;
    }
    // After wait() only.
    const TransferHead& head() const { return head_; }
    const std::string& body() const { return body_; }
    NSInteger code() const { return code_; }
    const std::string& message() const { return message_; }

private:
    void end(Outcome outcome) {
        outcome_ = outcome;
        done_.notify_all();
    }
    std::mutex lock_;
    std::condition_variable done_;
    Outcome outcome_{Outcome::running};
    TransferHead head_;
    std::string body_;
    NSInteger code_{0};
    std::string message_;
};

}  // namespace

rt::Ref<NSData> NSURLConnection::sendSynchronousRequest(const NSURLRequest* request, rt::Ref<NSURLResponse>* response,
                                                        rt::Ref<NSError>* error) {
    // Default Limits: no length bound and no overall deadline.
    return sendSynchronousRequest(request, response, error, Limits{});
}

rt::Ref<NSData> NSURLConnection::sendSynchronousRequest(const NSURLRequest* request, rt::Ref<NSURLResponse>* response,
                                                        rt::Ref<NSError>* error, const Limits& limits) {
    // The outputs are cleared first, so on failure the response stays nil and, on success, the
    // error stays nil.
    if (response) *response = nullptr;
    if (error) *error = nullptr;
    auto fail = [&](rt::Ref<NSError> e) -> rt::Ref<NSData> {
        if (error) *error = std::move(e);
        return nullptr;
    };
    if (!request) return fail(NSURLErrorMake(NSURLErrorBadURL, "bad URL", nullptr));
    rt::Ref<NSURLRequest> current = rt::static_ref_cast<NSURLRequest>(request->copy());
    // One deadline for every hop: a chain of redirects does not start the time again.
    const int64_t deadline =
        limits.timeout > 0 ? rt::Clock::monotonicNanoseconds() + rt::detail::nanosecondsFromSeconds(limits.timeout) : 0;
    // redirects counts hops already followed. With a limit of 20, the redirect that arrives after
    // 20 followed hops fails.
    for (int redirects = 0;; ++redirects) {
        if (!canHandleRequest(current.get())) return fail(unsupportedError(current.get()));
        // Held by shared_ptr so the network side can keep the client while this thread waits on
        // it.
        auto client = std::make_shared<SyncClient>();
        url_detail::TransferRequest transfer = url_detail::transferRequestFor(current.get());
        transfer.deadlineNs = deadline;
        transfer.maximumBodyLength = limits.maximumLength;
        url_detail::startTransfer(std::move(transfer), client);
        SyncClient::Outcome outcome = client->wait();
        if (outcome == SyncClient::Outcome::failed)
            return fail(NSURLErrorMake(client->code(), client->message(), current->URL()));
        if (outcome == SyncClient::Outcome::redirected) {
            if (redirects >= kMaximumRedirects)
                return fail(NSURLErrorMake(NSURLErrorHTTPTooManyRedirects, "too many HTTP redirects", current->URL()));
            // When no next request can be built, control falls through and the redirect response
            // and its body become the result.
            if (auto next = redirectedRequest(current.get(), client->head().status, client->head().location)) {
                current = next;
                continue;
            }
        }
        // The response is built from the last hop's request and head.
        if (response) *response = responseFor(current.get(), client->head());
        return NSData::dataWithBytes(client->body());
    }
}

// Passes the path to the shared transfer layer; it applies to connections started after the call.
void NSURLConnection::setExtraCertificateAuthorityFile(std::string path) {
    url_detail::setExtraCertificateAuthorityFile(std::move(path));
}

std::string NSURLConnection::extraCertificateAuthorityFile() { return url_detail::extraCertificateAuthorityFile(); }

void NSURLConnection::sendAsynchronousRequestQueueCompletionHandler(const NSURLRequest* request, NSOperationQueue* queue,
                                                                    AsynchronousCompletion handler) {
    // The request is copied before the worker starts, so later changes by the caller are not seen.
    rt::Ref<NSURLRequest> copied = rt::static_ref_cast<NSURLRequest>(request->copy());
    rt::Ref<NSOperationQueue> target(queue);
    dispatch_async(dispatch_get_global_queue(0, 0), [copied, target, handler = std::move(handler)] {
        rt::Ref<NSURLResponse> response;
        rt::Ref<NSError> error;
        rt::Ref<NSData> data = sendSynchronousRequest(copied.get(), &response, &error);
        // data is set to nil whenever there is an error, matching the handler's contract of nil
        // data on failure.
        if (error) data = nullptr;
        // With no queue or no handler, the load still runs but its result is dropped.
        if (!target || !handler) return;
        // The handler runs as a block operation on the given queue and captures its own references
        // to response, data and error.
        target->addOperation(NSBlockOperation::blockOperationWithBlock([handler, response, data, error] {
            handler(response.get(), data.get(), error.get());
        }).get());
    });
}
