// One HTTP exchange that reports back asynchronously: the whole body is held in memory, progress
// and outcome are kept in an HttpRequestState, and the end is told to a delegate
// (HttpRequestDelegate), a completion closure, or both (the delegate first), exactly once.
//
// The exchange runs over an NSURLConnection on the run loop of the thread that starts it (the
// main thread in this program); every callback arrives there, and the request is not shared
// between threads. While it runs, the connection keeps the request alive and the request keeps
// its delegate; at the end it lets go of the delegate, the closure, the state and the body, so
// `data` and `state` are valid only during the end's calls.
#pragma once

#include "core/net/HttpRequestState.h"

#include "platform/runtime/Selector.h"

#include <functional>

class HttpRequest;
class NSData;
class NSMutableData;
class NSURL;
class NSURLConnection;
class NSURLRequest;
class NSURLResponse;

namespace rt {
class Protocol;
}

// Required operations, each with the request. requestDidStartLoading: is never sent.
namespace HttpRequestDelegate {
extern const rt::Sel<void(HttpRequest*)> requestDidStartLoading;
extern const rt::Sel<void(HttpRequest*)> requestDidChangedState;
extern const rt::Sel<void(HttpRequest*)> requestDidFinishLoading;
rt::Protocol* protocol();
}  // namespace HttpRequestDelegate

class HttpRequest : public NSObject {
    TN_DECLARE_CLASS(HttpRequest, NSObject)
public:
    using CompleteBlock = std::function<void(HttpRequest*)>;

    // The request's own time-out (seconds without progress).
    static constexpr double kTimeoutInterval = 30.0;

    // Making requests
    // Makes one with the closure and starts it; the running connection keeps it alive.
    static void requestWithURLCompleteBlock(const NSURL* url, CompleteBlock completeBlock);
    rt::Ref<HttpRequest> initWithURL(const NSURL* url);
    rt::Ref<HttpRequest> initWithURLDelegate(const NSURL* url, NSObject* delegate);
    rt::Ref<HttpRequest> initWithURLCompleteBlock(const NSURL* url, CompleteBlock completeBlock);
    // Keeps the prepared request (method, headers, body and time-out as prepared) for
    // startWithCustomRequest.
    rt::Ref<HttpRequest> initWithRequestCompleteBlock(const NSURLRequest* request, CompleteBlock completeBlock);

    // Running
    // A GET of `url` (default cache policy, 30 s time-out); shows the network-activity flag.
    void start();
    // The prepared request, the same way.
    void startWithCustomRequest();
    // Asks the exchange to stop: it ends as cancelled when the next piece of data arrives.
    void cancel();

    // Fields
    NSURL* url() const noexcept { return url_.get(); }
    void setUrl(const NSURL* url);
    NSMutableData* data() const noexcept { return data_.get(); }
    void setData(NSMutableData* data);
    HttpRequestState* state() const noexcept { return state_.get(); }
    void setState(HttpRequestState* state);
    bool isCanceled() const noexcept { return isCanceled_; }
    void setIsCanceled(bool canceled) noexcept { isCanceled_ = canceled; }
    NSURLRequest* request() const noexcept { return request_.get(); }
    void setRequest(const NSURLRequest* request);
    const CompleteBlock& completeBlock() const noexcept { return completeBlock_; }
    void setCompleteBlock(CompleteBlock block) { completeBlock_ = std::move(block); }
    NSObject* delegate() const noexcept { return delegate_.get(); }
    void setDelegate(NSObject* delegate) { delegate_ = rt::Ref<NSObject>(delegate); }

    HttpRequest() noexcept;
    ~HttpRequest() override;

    // Runtime methods: the URL connection's delegate calls.
    void connectionDidReceiveResponse(NSURLConnection* connection, NSURLResponse* response);
    void connectionDidReceiveData(NSURLConnection* connection, NSData* data);
    void connectionDidSendBodyData(NSURLConnection* connection, NSInteger bytesWritten, NSInteger totalBytesWritten,
                                   NSInteger totalBytesExpectedToWrite);
    void connectionDidFailWithError(NSURLConnection* connection, NSError* error);
    void connectionDidFinishLoading(NSURLConnection* connection);

private:
    void startConnection(const NSURLRequest* request);
    void reportEnd();

    rt::Ref<NSURL> url_;
    rt::Ref<NSMutableData> data_;
    rt::Ref<HttpRequestState> state_;
    bool isCanceled_{false};
    rt::Ref<NSURLRequest> request_;
    CompleteBlock completeBlock_;
    rt::Ref<NSObject> delegate_;
    bool ended_{false};
};
