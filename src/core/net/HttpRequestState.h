// The progress and outcome of one HttpRequest: byte counters, the progress fractions computed
// from them at each read, and the completed, cancelled and failed flags with the connection's
// error. Written by its request on the request's thread; read by the request's delegate and
// closure.
#pragma once

#include "platform/foundation/NSError.h"

class HttpRequestState : public NSObject {
    TN_DECLARE_CLASS(HttpRequestState, NSObject)
public:
    // Outcome
    bool isCompleted() const noexcept { return isCompleted_; }
    void setIsCompleted(bool v) noexcept { isCompleted_ = v; }
    bool isCanceled() const noexcept { return isCanceled_; }
    void setIsCanceled(bool v) noexcept { isCanceled_ = v; }
    bool isFailed() const noexcept { return isFailed_; }
    void setIsFailed(bool v) noexcept { isFailed_ = v; }
    NSError* error() const noexcept { return error_.get(); }
    void setError(NSError* error) { error_ = rt::Ref<NSError>(error); }
    // The HTTP status of the last response (0 before one, or for a response that is not HTTP),
    // for receivers that must tell a file from an error page.
    NSInteger statusCode() const noexcept { return statusCode_; }
    void setStatusCode(NSInteger v) noexcept { statusCode_ = v; }

    // Byte counters; bytesToDownload is the response's expected length, -1 when none was given
    float bytesToUpload() const noexcept { return bytesToUpload_; }
    void setBytesToUpload(float v) noexcept { bytesToUpload_ = v; }
    float bytesUploaded() const noexcept { return bytesUploaded_; }
    void setBytesUploaded(float v) noexcept { bytesUploaded_ = v; }
    float bytesToDownload() const noexcept { return bytesToDownload_; }
    void setBytesToDownload(float v) noexcept { bytesToDownload_ = v; }
    float bytesDownloaded() const noexcept { return bytesDownloaded_; }
    void setBytesDownloaded(float v) noexcept { bytesDownloaded_ = v; }

    // Progress, computed at each read as plain float divisions (a zero or negative divisor gives
    // whatever the division gives). The upload getter keeps its historical spelling.
    float uploadProress() const noexcept { return bytesUploaded_ / bytesToUpload_; }
    float downloadProgress() const noexcept { return bytesDownloaded_ / bytesToDownload_; }
    float totalProgress() const noexcept {
        return (bytesDownloaded_ + bytesUploaded_) / (bytesToUpload_ + bytesToDownload_);
    }

    std::string description() const override;

    HttpRequestState() noexcept = default;

private:
    bool isCompleted_{false};
    bool isCanceled_{false};
    bool isFailed_{false};
    rt::Ref<NSError> error_;
    NSInteger statusCode_{0};
    float bytesToUpload_{0};
    float bytesUploaded_{0};
    float bytesToDownload_{0};
    float bytesDownloaded_{0};
};
