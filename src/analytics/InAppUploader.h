// The in-app messaging session's uploader: the analytics uploader whose requests carry
// "In-App-Test-Mode: 1" while test mode is on, and which also fetches the in-app rules
// ("GET /api/v2/applications/<key>/amp") for the test mode's refresh. A reply body reaches the
// session's callback whatever the status, as an upload reply's does.
//
// Made by its session; used only on the session's serial queue, where the rule download runs
// synchronously inside the session's critical group.
#pragma once

#include "analytics/MetricsUploader.h"

class InAppUploader : public MetricsUploader {
    TN_DECLARE_CLASS(InAppUploader, MetricsUploader)
public:
    // Fetches the rules and hands a non-empty reply body to the callback. Nothing is sent
    // without an application key.
    void inAppRefreshWithApplicationKey(const std::string& applicationKey, bool useHTTPS, const std::string& installId,
                                        const std::string& libraryVersion, Callback callback);
    // GET, local cache ignored, 60 s, the upload headers (and the test-mode header in test mode).
    rt::Ref<NSMutableURLRequest> createInAppRequestWithURL(const NSURL* url, const std::string& installId,
                                                           const std::string& libraryVersion);
    rt::Ref<NSMutableURLRequest> createRequestWithURL(const NSURL* url, const std::string& installId,
                                                      const std::string& libraryVersion,
                                                      const NSData* requestData) override;

protected:
    InAppUploader() = default;
};
