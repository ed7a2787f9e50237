// A task that downloads one address and leaves the result in its data source under
// "ASYNC_NETWORK_TASK_DATA_KEY": the received bytes, or the error when the download failed. The
// connection runs on the main run loop (its callbacks arrive there) while the worker thread
// waits for it; a failure is reported as reason 1 from the main thread.
#pragma once

#include "core/tasks/AsyncTask.h"
#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSURLConnection.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

class NSURLResponse;

// The data-source key of the download's result.
inline constinit rt::StringConstant ASYNC_NETWORK_TASK_DATA_KEY{"ASYNC_NETWORK_TASK_DATA_KEY"};

class AsyncNetworkTask : public AsyncTask {
    TN_DECLARE_CLASS(AsyncNetworkTask, AsyncTask)
public:
    // Seconds without progress before the download fails.
    static constexpr double kTimeoutInterval = 10.0;

    // Making tasks
    static rt::Ref<AsyncNetworkTask> taskWithName(std::string_view name, const NSURL* url);
    rt::Ref<AsyncNetworkTask> initWithName(std::string_view name, const NSURL* url);

    // Fields
    NSURL* url() const noexcept { return url_.get(); }
    void setUrl(const NSURL* url);
    rt::Ref<NSMutableData> data() const;
    bool isHttpRequestCompleted() const noexcept { return completed_.load(); }
    void setIsHttpRequestCompleted(bool completed);

    // The work, on the worker thread
    void asyncTaskMain() override;
    // Also wakes the waiting worker.
    void cancel() override;

    // Connection callbacks, on the main thread
    void connectionDidReceiveResponse(NSURLConnection* connection, NSURLResponse* response);
    void connectionDidReceiveData(NSURLConnection* connection, NSData* data);
    void connectionDidFinishLoading(NSURLConnection* connection);
    void connectionDidFailWithError(NSURLConnection* connection, NSError* error);

    AsyncNetworkTask() noexcept = default;
    ~AsyncNetworkTask() override;

private:
    void startConnection();

    rt::Ref<NSURL> url_;
    mutable std::mutex dataLock_;
    rt::Ref<NSMutableData> data_;
    rt::Ref<NSURLConnection> connection_;  // main thread only
    std::atomic<bool> completed_{false};
    std::mutex waitLock_;
    std::condition_variable wake_;
};
