/*
 * Turns the session store's staged body into a gzip POST to the collector and settles the staged
 * rows from the outcome. `uploaderWithApplicationKey` runs on the session's queue: it refuses
 * while an upload is flagged or the key is empty, sets the flag, reads and compresses the body,
 * builds the address and request, and queues `send` on the same serial queue inside the critical
 * group. `send` makes the blocking exchange, deletes the uploaded rows unless the transport failed
 * or the status was 5xx, and hands a non-empty reply to the callback. Each path after the flag is
 * set ends in `finishUpload`, which clears it.
 */
#include "analytics/MetricsUploader.h"

#include "analytics/MetricsDatabase.h"
#include "analytics/MetricsSession.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSURLConnection.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/dispatch/Clock.h"

#include <zlib.h>

#include <cstdio>

TN_DEFINE_CLASS(MetricsUploader) {}

namespace {

// The collector host as configured: "host[:port]", a scheme before it dropped (the session's
// enableHTTPS chooses the scheme).
std::string uploadHost() {
    std::string host = tn::Configuration::current().analyticsHost;
    for (std::string_view scheme : {"https://", "http://"}) {
        if (host.rfind(scheme, 0) == 0) {
            host.erase(0, scheme.size());
            break;
        }
    }
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host;
}

// The body as the log shows it: a line break and a tab before each "{" and after each comma that
// precedes a member name, for reading only.
std::string readable(const std::string& body) {
    std::string out;
    out.reserve(body.size() + body.size() / 8);
    // For `{"a":1,"b":2}` this yields "\n\t{\"a\":1,\n\t\"b\":2}"; a comma not followed by a
    // quote, as between array numbers, gets no break.
    for (size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c == '{') out += "\n\t";
        out += c;
        if (c == ',' && i + 1 < body.size() && body[i + 1] == '"') out += "\n\t";
    }
    return out;
}

}  // namespace

rt::Ref<MetricsUploader> MetricsUploader::initWithSession(MetricsSession* session) {
    session_ = session;
    return rt::Ref<MetricsUploader>(this);
}

void MetricsUploader::uploaderWithApplicationKey(const std::string& applicationKey, bool useHTTPS,
                                                 const std::string& installId, const std::string& libraryVersion) {
    uploaderWithApplicationKey(applicationKey, useHTTPS, installId, libraryVersion, nullptr);
}

void MetricsUploader::uploaderWithApplicationKey(const std::string& applicationKey, bool useHTTPS,
                                                 const std::string& installId, const std::string& libraryVersion,
                                                 Callback callback) {
    // The session is held weakly; once it has gone nothing happens and the uploading flag is left
    // as it was.
    rt::Ref<MetricsSession> owner = session_.lock();
    if (!owner) return;
    constexpr const char* operation = "uploaderWithApplicationKey";
    if (isUploading()) {
        owner->log(operation, "Upload already in progress.  Aborting.");
        return;
    }
    if (applicationKey.empty()) {
        owner->log(operation, "Unable to upload session. Session never initialized?");
        return;
    }
    owner->log(operation, "Beginning upload process");
    // From here every return must go through `finishUpload`, or the flag stays set and the check
    // above refuses every later upload.
    setIsUploading(true);

    std::string body = owner->db()->uploadBlobString();
    if (body.empty()) {
        owner->log(operation, "Abandoning upload. There are no new events.");
        finishUpload();
        return;
    }
    if (owner->loggingEnabled()) {
        char length[32];
        // The logged length is that of the uncompressed body, in bytes.
        std::snprintf(length, sizeof length, "%u", static_cast<unsigned>(body.size()));
        owner->log(operation, std::string("Uploading data (length: ") + length + ")\n" + readable(body));
    }
    rt::Ref<NSData> compressed = gzipDeflatedDataWithData(NSData::dataWithBytes(body).get());
    if (!compressed) {
        // Posting no body would let a 4xx reply delete rows that were never sent: the rows stay
        // for the next upload instead.
        owner->log(operation, "Abandoning upload. The data could not be compressed.");
        finishUpload();
        return;
    }
    rt::Ref<NSURL> url = uploadURL(applicationKey, useHTTPS);
    // The address is nil when the key cannot be percent-escaped or the assembled string is not a
    // URL; no request is built then.
    rt::Ref<NSMutableURLRequest> request = url ? createRequestWithURL(url.get(), installId, libraryVersion, compressed.get())
                                               : nullptr;
    if (!request) {
        owner->log(operation, "Abandoning upload. The collector's address is not valid.");
        finishUpload();
        return;
    }
    // The block holds its own reference to the uploader until it runs; because the queue is
    // serial, `send` starts only after the block that called this one has finished.
    rt::Ref<MetricsUploader> self(this);
    dispatch_group_async(owner->criticalGroup(), owner->queue(), [self, request, callback = std::move(callback)] {
        self->send(request, callback);
    });
}

rt::Ref<NSURL> MetricsUploader::uploadURL(const std::string& applicationKey, bool useHTTPS) {
    return applicationURL(applicationKey, "uploads", useHTTPS);
}

rt::Ref<NSURL> MetricsUploader::applicationURL(const std::string& applicationKey, const std::string& leaf,
                                               bool useHTTPS) {
    // Escaping keeps characters of the key from changing the path's structure.
    rt::Ref<NSString> key = NSString::with(applicationKey)->stringByAddingPercentEscapesUsingEncoding(NSUTF8StringEncoding);
    if (!key) return nullptr;
    std::string path = "/api/v2/applications/" + key->utf8() + "/" + leaf;
    return NSURL::URLWithString(std::string(useHTTPS ? "https" : "http") + "://" + uploadHost() + path);
}

rt::Ref<NSMutableURLRequest> MetricsUploader::createRequestWithURL(const NSURL* url, const std::string& installId,
                                                                   const std::string& libraryVersion,
                                                                   const NSData* requestData) {
    rt::Ref<NSMutableURLRequest> request =
        NSMutableURLRequest::requestWithURL(url, NSURLRequestReloadIgnoringLocalCacheData, timeoutInterval());
    request->setHTTPMethod("POST");
    // The setter takes the value first and the header name second.
    request->setValueForHTTPHeaderField(uploadTimeStamp(), "x-upload-time");
    request->setValueForHTTPHeaderField(installId, "x-install-id");
    request->setValueForHTTPHeaderField(libraryVersion, "x-client-version");
    request->setValueForHTTPHeaderField("application/x-gzip", "Content-Type");
    request->setValueForHTTPHeaderField("gzip", "Content-Encoding");
    // The length is that of the compressed data, which is the body actually posted.
    request->setValueForHTTPHeaderField(std::to_string(requestData ? requestData->length() : 0), "Content-Length");
    request->setHTTPBody(requestData);
    return request;
}

void MetricsUploader::send(rt::Ref<NSMutableURLRequest> request, Callback callback) {
    rt::Ref<MetricsSession> owner = session_.lock();
    // The same operation name as the start, so both halves of one upload log under one heading.
    constexpr const char* operation = "uploaderWithApplicationKey";
    rt::Ref<NSURLResponse> response;
    rt::Ref<NSError> error;
    // Blocks the session's queue until a reply arrives or the time-out passes.
    rt::Ref<NSData> reply = NSURLConnection::sendSynchronousRequest(request.get(), &response, &error);
    if (owner) {
        auto* http = rt::as<NSHTTPURLResponse>(response.get());
        // A response that is not HTTP gives status 0; with a reply and no error that case falls to
        // the last branch and deletes the rows.
        NSInteger status = http ? http->statusCode() : 0;
        if (error || !reply) {
            owner->log(operation, "Error Uploading.  Code: " + std::to_string(error ? error->code() : 0) +
                                      ",  Description: " + (error ? error->localizedDescription()->utf8() : std::string()));
        } else if (status >= 500 && status <= 599) {
            owner->log(operation, "Upload failed with response status code " + std::to_string(status));
        } else {
            owner->log(operation, "Upload completed successfully. Response code " + std::to_string(status));
            owner->db()->deleteUploadedData();
        }
        // The callback is checked separately from the status, so a 5xx or error reply with a body
        // still reaches it.
        if (reply && reply->length() > 0) {
            if (owner->loggingEnabled()) owner->log(operation, "Response body: " + std::string(reply->view()));
            if (callback) callback(NSDictionary::with({{NSString::with(kMetricsResponseBodyKey), reply}}).get());
        }
    }
    // Runs even when the session has gone, so the flag is cleared; the vacuum is skipped then.
    finishUpload();
}

void MetricsUploader::finishUpload() {
    setIsUploading(false);
    if (rt::Ref<MetricsSession> owner = session_.lock()) owner->db()->vacuumIfRequired();
}

std::string MetricsUploader::uploadTimeStamp() const {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(rt::Clock::now()));
    return text;
}

rt::Ref<NSData> MetricsUploader::gzipDeflatedDataWithData(const NSData* data) {
    // Empty or nil input returns a copy or empty data, never nil, so only a compressor failure
    // abandons the upload.
    if (!data || data->length() == 0) return data ? NSData::dataWithData(data) : NSData::data();
    z_stream stream{};
    // A window of 15 plus 16 selects the gzip header and trailer rather than the zlib wrapper; 8
    // is the memory level.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return nullptr;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<void*>(data->bytes()));
    stream.avail_in = static_cast<uInt>(data->length());
    rt::Ref<NSMutableData> out = NSMutableData::dataWithLength(kDeflateStep);
    int rc = Z_OK;
    do {
        // When the output is full it grows by one step: 40,000 compressed bytes fill 16,384, then
        // 32,768, then fit in 49,152.
        if (stream.total_out >= out->length()) out->setLength(out->length() + kDeflateStep);
        stream.next_out = static_cast<Bytef*>(out->mutableBytes()) + stream.total_out;
        stream.avail_out = static_cast<uInt>(out->length() - stream.total_out);
        rc = deflate(&stream, Z_FINISH);
    } while (stream.avail_out == 0 && rc != Z_STREAM_ERROR);
    deflateEnd(&stream);
    // Anything short of the stream's end returns nil, which makes the caller abandon the upload.
    if (rc != Z_STREAM_END) return nullptr;
    // Trims the last step's unused bytes, in the example from 49,152 to 40,000.
    out->setLength(stream.total_out);
    return NSData::dataWithData(out.get());
}
