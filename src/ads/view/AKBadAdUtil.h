// Reports a bad ad: posts the ad's debug header as JSON ({"debugHeader": text or null}) to the
// ad server's report endpoint and does not read the answer. The endpoint is the one the ad-URL
// script's constants stored ("bad_ad_report_path" in the user defaults) when that is an https
// address on the ad server's host, else the server's own "/s/reportAd". One report at a time: a
// new one replaces the one in flight. One shared instance; main thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"
#include "platform/runtime/Selector.h"

class AKURLConnection;
class NSData;
class NSError;
class NSString;
class NSURL;
class NSURLResponse;

class AKBadAdUtil : public NSObject {
    TN_DECLARE_CLASS(AKBadAdUtil, NSObject)
public:
    static AKBadAdUtil* sharedInstance();

    void reportBadAd(const NSString* debugHeader);
    // The report's body.
    static rt::Ref<NSData> jsonData(const NSString* debugHeader);
    // Where reports go; nil when no endpoint can be made.
    static rt::Ref<NSURL> badAdURL();

    // A new connection for a report.
    rt::Ref<AKURLConnection> urlConnection() const;
    // The report in flight (retained).
    AKURLConnection* connection() const noexcept { return connection_.get(); }
    void setConnection(AKURLConnection* connection);

    // Runtime methods: the connection's delegate, which reads nothing.
    NSError* shouldRedirectToURL(NSURL*) { return nullptr; }
    bool loadShouldUseCachedResponse(NSURLResponse*) { return false; }
    void loadDidReceiveRedirectResponse(NSURLResponse*) {}
    void loadDidReceiveCachedResponse(NSURLResponse*) {}
    void loadDidFinishBaseURL(NSString*, NSURL*) {}
    void loadDidFailHttpStatusCode(NSError*, int) {}

    AKBadAdUtil() noexcept = default;

private:
    rt::Ref<AKURLConnection> connection_;
};
