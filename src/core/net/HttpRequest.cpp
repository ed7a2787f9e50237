/*
 * Runs one HTTP exchange over NSURLConnection. It gathers the body and progress figures into an
 * HttpRequestState and reports the end to a delegate, a completion closure, or both. After an init
 * method, start sends a GET built from url_ and startWithCustomRequest sends the stored
 * NSURLRequest. The connection's delegate callbacks then drive everything. Every ending funnels
 * into reportEnd, which runs once, notifies, and then drops the delegate, closure, state and data.
 */
#include "core/net/HttpRequest.h"

#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSURLConnection.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/foundation/url/NetworkActivityIndicator.h"
#include "platform/runtime/Runtime.h"

namespace HttpRequestDelegate {
const rt::Sel<void(HttpRequest*)> requestDidStartLoading("requestDidStartLoading:");
const rt::Sel<void(HttpRequest*)> requestDidChangedState("requestDidChangedState:");
const rt::Sel<void(HttpRequest*)> requestDidFinishLoading("requestDidFinishLoading:");

rt::Protocol* protocol() {
    // Built and registered with the runtime only on the first call; later calls return the same
    // protocol.
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("HttpRequestDelegate");
        for (const auto* sel : {&requestDidStartLoading, &requestDidChangedState, &requestDidFinishLoading})
            proto->addMethodDescription(*sel, sel->types(), true, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace HttpRequestDelegate

TN_DEFINE_CLASS(HttpRequest) {
    b.adopt(NSURLConnectionDataDelegate::protocol());
    b.method<&HttpRequest::connectionDidReceiveResponse>(NSURLConnectionDataDelegate::didReceiveResponse);
    b.method<&HttpRequest::connectionDidReceiveData>(NSURLConnectionDataDelegate::didReceiveData);
    b.method<&HttpRequest::connectionDidSendBodyData>(
        NSURLConnectionDataDelegate::didSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite);
    b.method<&HttpRequest::connectionDidFailWithError>(NSURLConnectionDelegate::didFailWithError);
    b.method<&HttpRequest::connectionDidFinishLoading>(NSURLConnectionDataDelegate::connectionDidFinishLoading);
}

HttpRequest::HttpRequest() noexcept = default;
HttpRequest::~HttpRequest() = default;

void HttpRequest::requestWithURLCompleteBlock(const NSURL* url, CompleteBlock completeBlock) {
    // Nothing here keeps the request. After start it lives only as the connection's delegate, and
    // the closure is its only way to report.
    alloc()->initWithURLCompleteBlock(url, std::move(completeBlock))->start();
}

rt::Ref<HttpRequest> HttpRequest::initWithURL(const NSURL* url) {
    setUrl(url);
    data_ = NSMutableData::data();
    state_ = HttpRequestState::alloc();
    isCanceled_ = false;
    return rt::Ref<HttpRequest>(this);
}

rt::Ref<HttpRequest> HttpRequest::initWithURLDelegate(const NSURL* url, NSObject* delegate) {
    initWithURL(url);
    setDelegate(delegate);
    return rt::Ref<HttpRequest>(this);
}

rt::Ref<HttpRequest> HttpRequest::initWithURLCompleteBlock(const NSURL* url, CompleteBlock completeBlock) {
    initWithURL(url);
    completeBlock_ = std::move(completeBlock);
    return rt::Ref<HttpRequest>(this);
}

rt::Ref<HttpRequest> HttpRequest::initWithRequestCompleteBlock(const NSURLRequest* request, CompleteBlock completeBlock) {
    // url_ is copied from the request, but startWithCustomRequest sends request_ itself, with its
    // own method, headers and body.
    initWithURL(request ? request->URL() : nullptr);
    setRequest(request);
    completeBlock_ = std::move(completeBlock);
    return rt::Ref<HttpRequest>(this);
}

void HttpRequest::setUrl(const NSURL* url) {
    url_ = url ? rt::static_ref_cast<NSURL>(url->copy()) : nullptr;
}
void HttpRequest::setData(NSMutableData* data) { data_ = rt::Ref<NSMutableData>(data); }
void HttpRequest::setState(HttpRequestState* state) { state_ = rt::Ref<HttpRequestState>(state); }
void HttpRequest::setRequest(const NSURLRequest* request) {
    request_ = rt::Ref<NSURLRequest>(const_cast<NSURLRequest*>(request));
}

void HttpRequest::start() {
    // Always a fresh request from url_ with the protocol's cache policy and kTimeoutInterval; a
    // request set with setRequest is not used on this path.
    startConnection(NSURLRequest::requestWithURL(url_.get(), NSURLRequestUseProtocolCachePolicy, kTimeoutInterval).get());
}

void HttpRequest::startWithCustomRequest() { startConnection(request_.get()); }

void HttpRequest::startConnection(const NSURLRequest* request) {
    // The connection keeps this request (its delegate) alive until the exchange ends.
    if (!NSURLConnection::connectionWithRequest(request, this)) return;
    NetworkActivityIndicator::setVisible(true);
}

// Only raises a flag. The connection is stopped at the next didReceiveData, so an exchange that
// gets no more body data ends as usual.
void HttpRequest::cancel() { isCanceled_ = true; }

void HttpRequest::connectionDidReceiveResponse(NSURLConnection*, NSURLResponse* response) {
    if (ended_) return;
    // expectedContentLength is -1 when the length is unknown. It is stored as is, which keeps the
    // progress message in didReceiveData switched off.
    state_->setBytesToDownload(static_cast<float>(response->expectedContentLength()));
    state_->setStatusCode(response->isKindOfClass(NSHTTPURLResponse::staticClass())
                              ? static_cast<NSHTTPURLResponse*>(response)->statusCode()
                              : 0);
    // A redirect or a second response starts the body again.
    data_->setLength(0);
}

void HttpRequest::connectionDidReceiveData(NSURLConnection* connection, NSData* data) {
    if (ended_) return;
    if (isCanceled_) {
        connection->cancel();
        state_->setIsCanceled(true);
        // A cancelled exchange is over too: the flag is not left showing for it.
        NetworkActivityIndicator::setVisible(false);
        reportEnd();
        return;
    }
    data_->appendData(data);
    state_->setBytesDownloaded(static_cast<float>(data_->length()));
    // Sent only when a positive total is known. A 2048-byte body arriving in 512-byte chunks gives
    // four messages, at 512, 1024, 1536 and 2048 bytes.
    if (state_->bytesToDownload() > 0 && delegate_) rt::send(delegate_, HttpRequestDelegate::requestDidChangedState, this);
}

void HttpRequest::connectionDidSendBodyData(NSURLConnection*, NSInteger bytesWritten, NSInteger totalBytesWritten,
                                            NSInteger totalBytesExpectedToWrite) {
    // Callbacks that wrote no new bytes are ignored, so the upload figures change only when
    // progress is made.
    if (ended_ || bytesWritten < 1) return;
    state_->setBytesToUpload(static_cast<float>(totalBytesExpectedToWrite));
    state_->setBytesUploaded(static_cast<float>(totalBytesWritten));
    if (delegate_) rt::send(delegate_, HttpRequestDelegate::requestDidChangedState, this);
}

void HttpRequest::connectionDidFailWithError(NSURLConnection*, NSError* error) {
    if (ended_) return;
    NetworkActivityIndicator::setVisible(false);
    state_->setIsFailed(true);
    state_->setError(error);
    reportEnd();
}

void HttpRequest::connectionDidFinishLoading(NSURLConnection*) {
    if (ended_) return;
    NetworkActivityIndicator::setVisible(false);
    state_->setIsCompleted(true);
    reportEnd();
}

void HttpRequest::reportEnd() {
    if (ended_) return;
    ended_ = true;
    // Keeps the request alive to the end of this method even if the delegate or closure drops the
    // last other reference.
    rt::Ref<HttpRequest> self(this);
    rt::Ref<NSObject> delegate = delegate_;
    CompleteBlock block = completeBlock_;
    // The delegate hears first, then the closure; both can still read state_ and data_, which are
    // cleared just below.
    if (delegate) rt::send(delegate, HttpRequestDelegate::requestDidFinishLoading, this);
    if (block) block(this);
    // Later connection callbacks return early on ended_, so they never touch the now-null state_
    // and data_; results must be read inside the callbacks.
    delegate_ = nullptr;
    completeBlock_ = nullptr;
    state_ = nullptr;
    data_ = nullptr;
}
