/*
 * Sends one bad-ad report at a time from a single immortal instance. badAdURL picks the endpoint,
 * jsonData builds the body, and reportBadAd hands both to a fresh connection with this object as
 * its delegate. The connection stays in connection_ until the next report replaces it. The
 * delegate methods registered below do nothing with the answer.
 */
#include "ads/view/AKBadAdUtil.h"

#include "ads/net/AKURLConnection.h"
#include "ads/util/AKAdServer.h"
#include "ads/util/AKMacros.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/Runtime.h"

namespace {

// The user-defaults key the ad-URL script's constants write.
constexpr std::string_view kReportPathKey = "bad_ad_report_path";

}  // namespace

TN_DEFINE_CLASS(AKBadAdUtil) {
    b.adopt(AKURLConnectionDelegate::protocol());
    b.method<&AKBadAdUtil::shouldRedirectToURL>(AKURLConnectionDelegate::shouldRedirectToURL);
    b.method<&AKBadAdUtil::loadShouldUseCachedResponse>(AKURLConnectionDelegate::loadShouldUseCachedResponse);
    b.method<&AKBadAdUtil::loadDidReceiveRedirectResponse>(AKURLConnectionDelegate::loadDidReceiveRedirectResponse);
    b.method<&AKBadAdUtil::loadDidReceiveCachedResponse>(AKURLConnectionDelegate::loadDidReceiveCachedResponse);
    b.method<&AKBadAdUtil::loadDidFinishBaseURL>(AKURLConnectionDelegate::loadDidFinishBaseURL);
    b.method<&AKBadAdUtil::loadDidFailHttpStatusCode>(AKURLConnectionDelegate::loadDidFailHttpStatusCode);
}

AKBadAdUtil* AKBadAdUtil::sharedInstance() {
    // Made once on the first call as a function-local static and never freed, so the pointer stays
    // valid for the rest of the program.
    static AKBadAdUtil* const shared = [] {
        AKBadAdUtil* u = alloc().leak();
        u->makeImmortal();
        return u;
    }();
    return shared;
}

rt::Ref<NSData> AKBadAdUtil::jsonData(const NSString* debugHeader) {
    // A null header becomes NSNull, so the key is always present, as in {"debugHeader": null}.
    NSObject* value = debugHeader ? static_cast<NSObject*>(const_cast<NSString*>(debugHeader)) : NSNull::null();
    rt::Ref<NSString> json = AKMacros::jsonifyDictionary(NSDictionary::with({{"debugHeader", value}}).get());
    // Nil when jsonifyDictionary gives nil.
    return json ? json->dataUsingEncoding(NSUTF8StringEncoding) : nullptr;
}

rt::Ref<NSURL> AKBadAdUtil::badAdURL() {
    // The stored endpoint comes from a downloaded script: taken only where the ad server itself
    // answers over https, so that reports (with the ad's debug header) go nowhere else.
    rt::Ref<NSString> stored = NSUserDefaults::standardUserDefaults()->stringForKey(NSString::with(kReportPathKey).get());
    if (stored && stored->length() > 0) {
        rt::Ref<NSURL> url = NSURL::URLWithString(stored.get());
        if (AKAdServer::isSecureServerURL(url.get())) return url;
    }
    // Used when nothing is stored, the stored value is empty, or the server check refused it.
    return AKAdServer::URLWithPath(AKAdServer::kBadAdReportPath);
}

void AKBadAdUtil::reportBadAd(const NSString* debugHeader) {
    rt::Ref<NSURL> url = badAdURL();
    if (!url) return;
    // The replaced connection stops calling this object before the new one takes connection_, so
    // only the newest connection reports to it.
    if (connection_) connection_->setDelegate(nullptr);
    setConnection(urlConnection().get());
    connection_->startWithURLWithDataAndTypeForDelegate(url.get(), jsonData(debugHeader).get(), "application/json"_ns, this);
}

rt::Ref<AKURLConnection> AKBadAdUtil::urlConnection() const { return AKURLConnection::alloc()->init(); }

void AKBadAdUtil::setConnection(AKURLConnection* connection) { connection_ = rt::Ref<AKURLConnection>(connection); }
