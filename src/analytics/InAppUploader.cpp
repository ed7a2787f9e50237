/*
 * Fetches in-app rules over HTTP and builds the uploader's requests with a test-mode header added
 * while test mode is on. inAppRefreshWithApplicationKey checks the session and the key, builds a
 * GET request through createInAppRequestWithURL, and sends it synchronously while the session's
 * critical group is entered. A non-empty body reaches the callback in a dictionary under
 * kMetricsResponseBodyKey. createRequestWithURL extends the base uploader's request in the same
 * way.
 */
#include "analytics/InAppUploader.h"

#include "analytics/InAppTestModeController.h"
#include "analytics/MetricsSession.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSURLConnection.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/runtime/ClassBuilder.h"

TN_DEFINE_CLASS(InAppUploader) {}

namespace {

// The header is sent with the value "1", and only while testModeEnabled is true. It is read each
// time a request is built, so a switch takes effect from the next request.
constexpr const char* kTestModeHeader = "In-App-Test-Mode";

}  // namespace

void InAppUploader::inAppRefreshWithApplicationKey(const std::string& applicationKey, bool useHTTPS,
                                                   const std::string& installId, const std::string& libraryVersion,
                                                   Callback callback) {
    // If the uploader's session has gone, nothing happens.
    rt::Ref<MetricsSession> owner = session();
    if (!owner) return;
    // Without a key the address would name no application: nothing is asked.
    if (applicationKey.empty()) {
        owner->log("inAppRefreshWithApplicationKey", "Unable to refresh in-app rules. Session never initialized?");
        return;
    }
    // "amp" is the path segment passed to applicationURL. A null URL returns before the group is
    // entered, so no leave is owed.
    rt::Ref<NSURL> url = applicationURL(applicationKey, "amp", useHTTPS);
    if (!url) return;
    rt::Ref<NSMutableURLRequest> request = createInAppRequestWithURL(url.get(), installId, libraryVersion);
    // Entered on the queue, so the download belongs to the critical group as an upload does.
    dispatch_group_enter(owner->criticalGroup());
    rt::Ref<NSURLResponse> response;
    rt::Ref<NSError> error;
    // Blocks the calling queue until a reply, an error or the timeout arrives. The response and
    // error are filled in but not read here.
    rt::Ref<NSData> reply = NSURLConnection::sendSynchronousRequest(request.get(), &response, &error);
    // A missing or empty body, or no callback, skips the callback; the group is still left below.
    if (reply && reply->length() > 0 && callback) {
        callback(NSDictionary::with({{NSString::with(kMetricsResponseBodyKey), reply}}).get());
    }
    // Matches the enter above on every path after it, so anything waiting on the critical group is
    // released.
    dispatch_group_leave(owner->criticalGroup());
}

rt::Ref<NSMutableURLRequest> InAppUploader::createInAppRequestWithURL(const NSURL* url, const std::string& installId,
                                                                      const std::string& libraryVersion) {
    rt::Ref<NSMutableURLRequest> request =
        NSMutableURLRequest::requestWithURL(url, NSURLRequestReloadIgnoringLocalCacheData, kDefaultTimeoutInterval);
    request->setHTTPMethod("GET");
    // In each setValueForHTTPHeaderField call, the value comes first and the field name second.
    // The upload time is taken when the request is built.
    request->setValueForHTTPHeaderField(uploadTimeStamp(), "x-upload-time");
    request->setValueForHTTPHeaderField(installId, "x-install-id");
    request->setValueForHTTPHeaderField(libraryVersion, "x-client-version");
    request->setValueForHTTPHeaderField("application/x-gzip", "Content-Type");
    request->setValueForHTTPHeaderField("gzip", "Content-Encoding");
    if (InAppTestModeController::testModeEnabled()) request->setValueForHTTPHeaderField("1", kTestModeHeader);
    return request;
}

rt::Ref<NSMutableURLRequest> InAppUploader::createRequestWithURL(const NSURL* url, const std::string& installId,
                                                                 const std::string& libraryVersion,
                                                                 const NSData* requestData) {
    // Takes the base uploader's request unchanged and only adds the test-mode header, so every
    // upload carries that header while test mode is on.
    rt::Ref<NSMutableURLRequest> request = MetricsUploader::createRequestWithURL(url, installId, libraryVersion, requestData);
    if (InAppTestModeController::testModeEnabled()) request->setValueForHTTPHeaderField("1", kTestModeHeader);
    return request;
}
