/*
 * Runs one download across two threads. The worker's asyncTaskMain schedules startConnection on
 * the main queue, then waits on wake_ until a finish or failure callback sets completed_ or a
 * cancel arrives. Both flags change under waitLock_, which the wait holds while it tests them.
 * Once woken, the worker stores the error or the received bytes under ASYNC_NETWORK_TASK_DATA_KEY.
 */
#include "core/tasks/AsyncNetworkTask.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSURLConnection.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/foundation/url/NetworkActivityIndicator.h"
#include "platform/runtime/Runtime.h"

#include <chrono>

// Adopts the connection delegate protocols and binds each delegate selector to its member
// function.
TN_DEFINE_CLASS(AsyncNetworkTask) {
    b.adopt(NSURLConnectionDelegate::protocol());
    b.adopt(NSURLConnectionDataDelegate::protocol());
    b.method<&AsyncNetworkTask::connectionDidReceiveResponse>(NSURLConnectionDataDelegate::didReceiveResponse);
    b.method<&AsyncNetworkTask::connectionDidReceiveData>(NSURLConnectionDataDelegate::didReceiveData);
    b.method<&AsyncNetworkTask::connectionDidFinishLoading>(NSURLConnectionDataDelegate::connectionDidFinishLoading);
    b.method<&AsyncNetworkTask::connectionDidFailWithError>(NSURLConnectionDelegate::didFailWithError);
}

AsyncNetworkTask::~AsyncNetworkTask() = default;

rt::Ref<AsyncNetworkTask> AsyncNetworkTask::taskWithName(std::string_view name, const NSURL* url) {
    return alloc()->initWithName(name, url);
}

rt::Ref<AsyncNetworkTask> AsyncNetworkTask::initWithName(std::string_view name, const NSURL* url) {
    AsyncTask::initWithName(name);
    url_ = rt::Ref<NSURL>(const_cast<NSURL*>(url));
    completed_.store(false);
    return rt::Ref<AsyncNetworkTask>(this);
}

void AsyncNetworkTask::setUrl(const NSURL* url) { url_ = rt::Ref<NSURL>(const_cast<NSURL*>(url)); }

rt::Ref<NSMutableData> AsyncNetworkTask::data() const {
    std::lock_guard lock(dataLock_);
    return data_;
}

void AsyncNetworkTask::setIsHttpRequestCompleted(bool completed) {
    {
        std::lock_guard lock(waitLock_);
        // The flag is changed under waitLock_ so it cannot flip between the worker's test and its
        // wait, which would leave the worker asleep for up to a full slice.
        completed_.store(completed);
    }
    wake_.notify_all();
}

void AsyncNetworkTask::cancel() {
    {
        std::lock_guard lock(waitLock_);
        AsyncTask::cancel();
    }
    wake_.notify_all();
}

void AsyncNetworkTask::asyncTaskMain() {
    NetworkActivityIndicator::setVisible(true);
    // The strong reference keeps the task alive for the main-queue blocks even after the worker
    // has returned.
    rt::Ref<AsyncNetworkTask> self(this);
    dispatch_async(dispatch_get_main_queue(), [self] { self->startConnection(); });

    {
        std::unique_lock lock(waitLock_);
        // Woken by the connection's end or by a cancel; the slice only bounds a missed wake-up.
        while (!completed_.load() && !isCancelled()) wake_.wait_for(lock, std::chrono::seconds(1));
    }
    if (!completed_.load()) {
        // Cancelled while loading: the connection stops and the indicator goes, also when the
        // cancel came before the connection could start.
        dispatch_async(dispatch_get_main_queue(), [self] {
            // connection_ is already null when startConnection skipped the start or when
            // didReceiveData stopped a cancelled load.
            if (self->connection_) {
                self->connection_->cancel();
                self->connection_ = nullptr;
            }
            NetworkActivityIndicator::setVisible(false);
        });
    }

    rt::Ref<NSObject> result;
    // An error wins over any partial bytes. When the task is cancelled before any response there
    // is neither, and nothing is stored.
    if (rt::Ref<NSError> failure = error()) result = failure;
    else result = data();
    if (result) setSharedObject(result.get(), ASYNC_NETWORK_TASK_DATA_KEY.get());
}

void AsyncNetworkTask::startConnection() {
    // If a cancel or the end came before the main queue ran this block, no connection is made.
    if (isCancelled() || completed_.load()) return;
    rt::Ref<NSURLRequest> request =
        NSURLRequest::requestWithURL(url_.get(), NSURLRequestUseProtocolCachePolicy, kTimeoutInterval);
    connection_ = NSURLConnection::connectionWithRequest(request.get(), this);
}

void AsyncNetworkTask::connectionDidReceiveResponse(NSURLConnection*, NSURLResponse*) {
    // Each response starts a fresh buffer, discarding bytes from an earlier one, and the buffer is
    // built before the lock is taken.
    rt::Ref<NSMutableData> fresh = NSMutableData::data();
    std::lock_guard lock(dataLock_);
    data_ = std::move(fresh);
}

void AsyncNetworkTask::connectionDidReceiveData(NSURLConnection* connection, NSData* data) {
    // A cancel is noticed at the next chunk: the load stops here on the main thread and the
    // indicator is hidden.
    if (isCancelled()) {
        connection->cancel();
        connection_ = nullptr;
        NetworkActivityIndicator::setVisible(false);
        return;
    }
    std::lock_guard lock(dataLock_);
    if (data_) data_->appendData(data);
}

void AsyncNetworkTask::connectionDidFinishLoading(NSURLConnection*) {
    NetworkActivityIndicator::setVisible(false);
    connection_ = nullptr;
    setIsHttpRequestCompleted(true);
}

void AsyncNetworkTask::connectionDidFailWithError(NSURLConnection*, NSError* error) {
    NetworkActivityIndicator::setVisible(false);
    connection_ = nullptr;
    // The error is set before completion so the woken worker already sees it.
    setError(error);
    setIsHttpRequestCompleted(true);
}
