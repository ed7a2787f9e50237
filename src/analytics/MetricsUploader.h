// Sends the staged analytics data to the collector: takes the upload body from the session's
// store, compresses it with gzip, posts it (HTTP, or HTTPS with the certificate verified), and
// decides from the reply whether the staged rows may go: a transport error or a 5xx status keeps
// them for the next upload, any other status (2xx, 3xx and 4xx alike) counts as delivered and
// deletes them. A non-empty reply body reaches the session's callback (the in-app messages read
// their rules from it), whatever the status. Then the store vacuums itself when it has grown.
//
// Made by its session and used only on the session's serial queue; the exchange itself is
// synchronous and runs on that queue too, inside the session's critical group. The in-app
// uploader replaces the request builder.
#pragma once

#include "platform/runtime/NSObject.h"
#include "platform/runtime/Ref.h"

#include <atomic>
#include <functional>
#include <string>

class MetricsSession;
class NSData;
class NSDictionary;
class NSMutableURLRequest;
class NSURL;

// The reply dictionary's one key: the raw reply body.
inline constexpr const char* kMetricsResponseBodyKey = "metrics.key.responseBody";

class MetricsUploader : public NSObject {
    TN_DECLARE_CLASS(MetricsUploader, NSObject)
public:
    static constexpr double kDefaultTimeoutInterval = 60.0;
    // The compressed body grows in steps of this many bytes.
    static constexpr size_t kDeflateStep = 16384;

    // The uploader of a session (not retained: the session owns the uploader).
    virtual rt::Ref<MetricsUploader> initWithSession(MetricsSession* session);

    // Starting an upload (on the session's queue). The callback, when given, is called on the
    // queue after a reply with a non-empty body.
    using Callback = std::function<void(NSDictionary* reply)>;
    void uploaderWithApplicationKey(const std::string& applicationKey, bool useHTTPS, const std::string& installId,
                                    const std::string& libraryVersion);
    void uploaderWithApplicationKey(const std::string& applicationKey, bool useHTTPS, const std::string& installId,
                                    const std::string& libraryVersion, Callback callback);

    // The request: POST, cache ignored, the time-out, "x-upload-time", "x-install-id",
    // "x-client-version", the gzip type and encoding, the length and the body.
    virtual rt::Ref<NSMutableURLRequest> createRequestWithURL(const NSURL* url, const std::string& installId,
                                                              const std::string& libraryVersion,
                                                              const NSData* requestData);
    // The upload address for the configured collector host ("host[:port]", a scheme before it
    // is ignored: `useHTTPS` decides).
    static rt::Ref<NSURL> uploadURL(const std::string& applicationKey, bool useHTTPS);
    // "/api/v2/applications/<key, percent-escaped>/<leaf>" on the configured collector host.
    static rt::Ref<NSURL> applicationURL(const std::string& applicationKey, const std::string& leaf, bool useHTTPS);
    // gzip (a 15-bit window with the gzip header and trailer, default level); empty input is
    // answered unchanged, nil when the compressor cannot start.
    virtual rt::Ref<NSData> gzipDeflatedDataWithData(const NSData* data);
    // Now, in whole seconds since 1970.
    std::string uploadTimeStamp() const;
    // Ends an upload: not uploading any more, then the store's vacuum when it has grown.
    void finishUpload();

    bool isUploading() const noexcept { return isUploading_.load(); }
    void setIsUploading(bool uploading) noexcept { isUploading_.store(uploading); }

    // Seconds without progress before the exchange fails (60 unless set).
    double timeoutInterval() const noexcept { return timeoutInterval_.load(); }
    void setTimeoutInterval(double seconds) noexcept { timeoutInterval_.store(seconds); }

protected:
    MetricsUploader() = default;

    // The session that owns this uploader (nil once it has gone).
    rt::Ref<MetricsSession> session() const { return session_.lock(); }

private:
    void send(rt::Ref<NSMutableURLRequest> request, Callback callback);

    rt::Weak<MetricsSession> session_;
    std::atomic<bool> isUploading_{false};
    std::atomic<double> timeoutInterval_{kDefaultTimeoutInterval};
};
