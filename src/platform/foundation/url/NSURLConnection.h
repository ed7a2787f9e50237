// One URL load with a delegate. Loads run on the process's network thread (libcurl); every
// delegate call is made on the run loop of the thread that started the connection, never from
// inside `start`, in the order the platform makes them: willSendRequest for the request itself
// (no redirect response; a nil answer ends the load without further calls) and for each
// redirect (the redirect response keeps the raw Location; a nil answer makes the redirect the
// answer), the response, the data as it arrives, body data sent, then exactly one of
// didFinishLoading or didFailWithError. After `cancel` no further call is made.
//
// Redirects (301, 302, 303, 307, 308) are followed here, hop by hop, at most 20; 301 and 302
// after a POST, and 303 after anything but HEAD, continue as GET without a body. Only http and
// https are loaded, and TLS certificates are always verified (against the system's authorities
// and an extra file a test may name). The request's time-out is an idle time-out.
//
// A running connection keeps itself and its delegate alive until it ends or is cancelled (the
// delegate it was given, and whatever its setter stored). The delegate accessors are runtime
// methods ("delegate", "setDelegate:"), so that a library wiring delegates at load time can stand
// in for them; the calls go to the value the setter stored.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Selector.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class NSData;
class NSOperationQueue;
class NSError;
class NSRunLoop;
class NSURLConnection;
class NSURLRequest;
class NSURLResponse;

namespace rt {
class Protocol;
}

// The delegate's calls, all optional.
namespace NSURLConnectionDelegate {
extern const rt::Sel<void(NSURLConnection*, NSError*)> didFailWithError;
extern const rt::Sel<bool(NSURLConnection*)> connectionShouldUseCredentialStorage;
// Authentication challenges are never sent: TLS trust is decided by verification, and a 401
// answer arrives as a response. Declared so that delegates and forwarders can name them.
extern const rt::Sel<bool(NSURLConnection*, NSObject*)> canAuthenticateAgainstProtectionSpace;
extern const rt::Sel<void(NSURLConnection*, NSObject*)> didReceiveAuthenticationChallenge;
extern const rt::Sel<void(NSURLConnection*, NSObject*)> willSendRequestForAuthenticationChallenge;
rt::Protocol* protocol();
}  // namespace NSURLConnectionDelegate

namespace NSURLConnectionDataDelegate {
extern const rt::Sel<NSURLRequest*(NSURLConnection*, NSURLRequest*, NSURLResponse*)> willSendRequestRedirectResponse;
extern const rt::Sel<void(NSURLConnection*, NSURLResponse*)> didReceiveResponse;
extern const rt::Sel<void(NSURLConnection*, NSData*)> didReceiveData;
extern const rt::Sel<void(NSURLConnection*, NSInteger, NSInteger, NSInteger)>
    didSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite;
extern const rt::Sel<void(NSURLConnection*)> connectionDidFinishLoading;
// Nothing is cached, so these are never sent; declared for delegates and forwarders.
extern const rt::Sel<NSObject*(NSURLConnection*, NSObject*)> willCacheResponse;
extern const rt::Sel<NSObject*(NSURLConnection*, NSURLRequest*)> needNewBodyStream;
rt::Protocol* protocol();
}  // namespace NSURLConnectionDataDelegate

class NSURLConnection : public NSObject {
    TN_DECLARE_CLASS(NSURLConnection, NSObject)
public:
    // Making connections (the request is copied)
    // Started at once.
    static rt::Ref<NSURLConnection> connectionWithRequest(const NSURLRequest* request, NSObject* delegate);
    rt::Ref<NSURLConnection> initWithRequest(const NSURLRequest* request, NSObject* delegate);
    rt::Ref<NSURLConnection> initWithRequest(const NSURLRequest* request, NSObject* delegate, bool startImmediately);
    // Whether the request's address is one this platform loads (absolute http or https).
    static bool canHandleRequest(const NSURLRequest* request);

    // Loading, on the thread whose run loop hears the delegate calls
    // Starts once; later calls do nothing.
    void start();
    // Stops the load; the delegate hears nothing more and is released.
    void cancel();
    NSURLRequest* originalRequest() const noexcept { return original_.get(); }
    // The request of the current hop (the last redirect's).
    NSURLRequest* currentRequest() const noexcept { return current_.get(); }

    // The delegate (through the runtime); retained until the connection ends
    NSObject* delegate() const;
    void setDelegate(NSObject* delegate);

    // Loading without a delegate: blocks the calling thread (no run loop needed) until the
    // exchange ends; redirects are followed. The body (empty when none came), or nil on failure
    // with the error set.
    static rt::Ref<NSData> sendSynchronousRequest(const NSURLRequest* request, rt::Ref<NSURLResponse>* response,
                                                  rt::Ref<NSError>* error);
    // Bounds beyond the request's idle time-out, for bodies from hosts the program does not
    // control (the platform has no such call): at most `maximumLength` body bytes (0: any),
    // past which the load fails with NSURLErrorDataLengthExceedsMaximum having read no more, and
    // the whole exchange, redirects included, over within `timeout` seconds of the program's
    // clock (0: no bound), else it fails with NSURLErrorTimedOut however steadily data came.
    struct Limits {
        uint64_t maximumLength{0};
        double timeout{0};
    };
    static rt::Ref<NSData> sendSynchronousRequest(const NSURLRequest* request, rt::Ref<NSURLResponse>* response,
                                                  rt::Ref<NSError>* error, const Limits& limits);
    // Loading without a delegate or a run loop: the exchange runs on a worker thread, and the
    // handler is added to the queue as an operation with the response, the body (nil on failure)
    // and the error (nil on success).
    using AsynchronousCompletion = std::function<void(NSURLResponse* response, NSData* data, NSError* error)>;
    static void sendAsynchronousRequestQueueCompletionHandler(const NSURLRequest* request, NSOperationQueue* queue,
                                                              AsynchronousCompletion handler);

    // Trust: a PEM file of certificate authorities trusted besides the system's, for the
    // connections started after the call (test servers with an authority of their own).
    static void setExtraCertificateAuthorityFile(std::string path);
    static std::string extraCertificateAuthorityFile();

    // The longest chain of redirects followed.
    static constexpr int kMaximumRedirects = 20;

    NSURLConnection() noexcept;
    ~NSURLConnection() override;

    // Runtime methods: the delegate's storage.
    NSObject* delegate_r();
    void setDelegate_r(NSObject* delegate);

    // Inside URL loading: the link to the network thread, and what it delivers.
    struct Link;

private:
    friend struct Link;
    void beginHop(const NSURLRequest* request);
    void deliverResponse(NSURLResponse* response);
    void deliverData(NSData* data);
    void deliverSent(NSInteger written, NSInteger total, NSInteger expected);
    void deliverRedirect(long status, const std::string& location, NSURLResponse* response, NSData* body);
    void deliverFinish();
    void deliverFailure(NSError* error);
    // Ends the load: no more calls, the self-reference and the delegate are let go.
    void end();

    rt::Ref<NSURLRequest> original_;
    rt::Ref<NSURLRequest> current_;
    rt::Ref<NSObject> delegate_;
    // The delegate given to the initialiser or the C++ setter, kept until the load ends; every
    // delivery holds it too, so a delegate that cancels inside its call outlives the call.
    rt::Ref<NSObject> givenDelegate_;
    std::shared_ptr<Link> link_;
    int redirects_{0};
    bool started_{false};
    bool ended_{false};
};
