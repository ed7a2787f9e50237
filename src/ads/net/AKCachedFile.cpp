/*
 * Downloads one URL into the user's caches folder, at a path made from the URL's host and a hash
 * of its full text, and revalidates it with If-Modified-Since so that a 304 keeps the stored copy.
 * The connection's delegate calls each ignore any connection that is not the current one, so late
 * calls from a cancelled download change nothing. The body is collected while the download runs;
 * on finish it is written atomically and stamped with the server's Last-Modified time. A non-200,
 * non-304 status, a refused redirect, a write error or a load error end in didFail; a saved body
 * or a 304 ends in didEnd. The delegate is held weakly and told through optional selectors.
 */
#include "ads/net/AKCachedFile.h"

#include "ads/net/AKMNSURLConnectionFactory.h"
#include "ads/util/AKNetworkUtilities.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/url/NSURLConnection.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Runtime.h"

#include <cmath>
#include <cstdio>
#include <mutex>

namespace AKCachedFileDelegate {
const rt::Sel<NSError*(AKCachedFile*, NSURL*)> cachedFileShouldRedirectToURL("cachedFile:shouldRedirectToURL:");
const rt::Sel<void(AKCachedFile*)> cachedFileDownloadDidEnd("cachedFileDownloadDidEnd:");
const rt::Sel<void(AKCachedFile*, NSError*)> cachedFileDownloadDidFail("cachedFile:downloadDidFail:");

rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("AKCachedFileDelegate");
        // Every method is registered as optional (not required) and as an instance method, which
        // is why each call goes through sendIfResponds.
        proto->addMethodDescription(cachedFileShouldRedirectToURL, cachedFileShouldRedirectToURL.types(), false, true);
        proto->addMethodDescription(cachedFileDownloadDidEnd, cachedFileDownloadDidEnd.types(), false, true);
        proto->addMethodDescription(cachedFileDownloadDidFail, cachedFileDownloadDidFail.types(), false, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AKCachedFileDelegate

namespace {

// A host names the file's folder, so it must be one plain path part.
bool isUsableFolderName(const std::string& host) {
    // The host becomes a folder under the caches directory: "" or "." would land in the caches
    // folder itself, ".." would climb out of it, and a '/' or NUL would change the path.
    return !host.empty() && host != "." && host != ".." && host.find('/') == std::string::npos &&
           host.find('\0') == std::string::npos;
}

std::mutex& formatterLock() {
    static std::mutex m;
    return m;
}

}  // namespace

TN_DEFINE_CLASS(AKCachedFile) {
    b.adopt(NSURLConnectionDataDelegate::protocol());
    b.method<&AKCachedFile::connectionWillSendRequestRedirectResponse>(
        NSURLConnectionDataDelegate::willSendRequestRedirectResponse);
    b.method<&AKCachedFile::connectionDidReceiveResponse>(NSURLConnectionDataDelegate::didReceiveResponse);
    b.method<&AKCachedFile::connectionDidReceiveData>(NSURLConnectionDataDelegate::didReceiveData);
    b.method<&AKCachedFile::connectionDidFinishLoading>(NSURLConnectionDataDelegate::connectionDidFinishLoading);
    b.method<&AKCachedFile::connectionDidFailWithError>(NSURLConnectionDelegate::didFailWithError);
}

AKCachedFile::AKCachedFile() noexcept = default;

AKCachedFile::~AKCachedFile() {
    delegate_ = nullptr;
    cleanUpConnection();
}

NSDateFormatter* AKCachedFile::formatterForHTTPDate() {
    // Fixed POSIX locale and zero-offset zone, so day and month names and the clock read the same
    // on every device. The pattern has no zone suffix; processResponse strips "GMT" before the
    // text reaches this formatter.
    static NSDateFormatter* const formatter = [] {
        NSDateFormatter* f = NSDateFormatter::alloc().leak();
        f->setDateFormat("EEE, dd MMM yyyy HH:mm:ss");
        f->setLocale(NSLocale::localeWithLocaleIdentifier("en_US_POSIX").get());
        f->setTimeZone(NSTimeZone::timeZoneForSecondsFromGMT(0).get());
        f->makeImmortal();
        return f;
    }();
    return formatter;
}

rt::Ref<AKCachedFile> AKCachedFile::initWithDelegateURL(NSObject* delegate, const NSURL* url) {
    setSourceURL(url);
    setHttpDestinationURL(url);
    delegate_ = delegate;
    return rt::Ref<AKCachedFile>(this);
}

void AKCachedFile::validateWithDelegateURL(NSObject* delegate, const NSURL* url) {
    rt::Ref<AKCachedFile> self(this);
    // The file is deleted before clear, because clear forgets the source URL and with it the path
    // of the old file.
    invalidate();
    clear();
    initWithDelegateURL(delegate, url);
    validate();
}

NSObject* AKCachedFile::delegate() const { return delegate_.lock().get(); }
void AKCachedFile::setDelegate(NSObject* delegate) { delegate_ = delegate; }
void AKCachedFile::setUserInfo(NSDictionary* info) { userInfo_ = rt::Ref<NSDictionary>(info); }

void AKCachedFile::setSourceURL(const NSURL* url) {
    sourceURL_ = url ? rt::static_ref_cast<NSURL>(url->copy()) : nullptr;
    // A new source drops the cached path, so filePath recomputes it from the new host and hash.
    filePath_ = nullptr;
}

void AKCachedFile::setHttpDestinationURL(const NSURL* url) {
    httpDestinationURL_ = url ? rt::static_ref_cast<NSURL>(url->copy()) : nullptr;
}

NSString* AKCachedFile::filePath() const {
    if (filePath_ || !sourceURL_) return filePath_.get();
    rt::Ref<NSString> host = sourceURL_->host();
    if (!host || !isUsableFolderName(host->utf8())) return nullptr;
    rt::Ref<NSArray> caches = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true);
    if (!caches || caches->count() == 0) return nullptr;
    char name[32];
    std::snprintf(name, sizeof name, "%x", static_cast<unsigned>(sourceURL_->absoluteString()->hash()));
    filePath_ = static_cast<NSString*>(caches->objectAtIndex(0))
                    ->stringByAppendingPathComponent(host.get())
                    ->stringByAppendingPathComponent(NSString::with(name).get());
    return filePath_.get();
}

bool AKCachedFile::fileExists() const {
    NSString* path = filePath();
    return path && NSFileManager::defaultManager()->fileExistsAtPath(path);
}

rt::Ref<NSString> AKCachedFile::fileModificationDate() const {
    if (!fileExists()) return nullptr;
    rt::Ref<NSDictionary> attributes = NSFileManager::defaultManager()->attributesOfItemAtPathError(filePath(), nullptr);
    NSDate* modified = attributes ? rt::as<NSDate>(attributes->objectForKey(NSFileModificationDate)) : nullptr;
    if (!modified) return nullptr;
    std::lock_guard<std::mutex> guard(formatterLock());
    return formatterForHTTPDate()->stringFromDate(modified);
}

rt::Ref<NSData> AKCachedFile::contentAsData() const {
    if (!fileExists()) return nullptr;
    return NSData::dataWithContentsOfFile(filePath());
}

rt::Ref<NSString> AKCachedFile::contentAsString() const {
    rt::Ref<NSData> data = contentAsData();
    return data ? NSString::stringWithData(data.get(), NSUTF8StringEncoding) : nullptr;
}

rt::Ref<UIImage> AKCachedFile::contentAsImage() const {
    rt::Ref<NSData> data = contentAsData();
    if (!data) return nullptr;
    rt::Ref<UIImage> image = UIImage::imageWithData(
        std::span<const uint8_t>(static_cast<const uint8_t*>(data->bytes()), data->length()));
    rt::Ref<NSString> last = sourceURL_ ? sourceURL_->lastPathComponent() : nullptr;
    if (image && last && last->containsString("@2x"_ns))
        image = UIImage::imageWithCGImageScaleOrientation(image->CGImage(), 2.0, UIImageOrientationUp);
    return image;
}

void AKCachedFile::beginFetchWithCacheBuster(bool cacheBuster) {
    // Keeps this alive through tellFail, after which the delegate may release it.
    rt::Ref<AKCachedFile> self(this);
    if (!filePath()) {
        // A URL whose host cannot name a folder could only write outside the cache.
        tellFail(nullptr);
        return;
    }
    rt::Ref<NSMutableURLRequest> request;
    if (cacheBuster) {
        // Whole seconds since the reference date go in as the "unique" query value, and the
        // request ignores locally cached data.
        rt::Ref<NSString> now = NSString::stringWithFormat("%.0f", NSDate::timeIntervalSinceReferenceDateNow());
        rt::Ref<NSURL> busted = AKNetworkUtilities::appendQueryKeyValueToURL("unique"_ns, now.get(), sourceURL_.get());
        request = NSMutableURLRequest::requestWithURL(busted.get(), NSURLRequestReloadIgnoringLocalCacheData,
                                                      NSURLRequestDefaultTimeoutInterval);
    } else {
        request = NSMutableURLRequest::requestWithURL(sourceURL_.get());
    }
    request->setHTTPShouldHandleCookies(true);
    rt::Ref<NSString> agent = AKNetworkUtilities::userAgentString();
    if (agent && agent->length() > 0) request->setValueForHTTPHeaderField(agent.get(), "User-Agent"_ns);
    // Sent only when the stored file exists and its date reads back, which is what lets the server
    // answer 304.
    if (rt::Ref<NSString> modified = fileModificationDate())
        request->setValueForHTTPHeaderField(modified.get(), "If-Modified-Since"_ns);
    rt::Ref<NSURLConnection> connection = AKMNSURLConnectionFactory::newConnection(request.get(), this, false);
    if (!connection) {
        tellFail(nullptr);
        return;
    }
    // Buffer and current connection are set before start, so every data call matches connection_
    // and has somewhere to append.
    receivedData_ = NSMutableData::data();
    connection_ = connection;
    connection->start();
}

void AKCachedFile::validate() {
    // While a download is running, validation does nothing.
    if (!connection_) beginFetchWithCacheBuster(false);
}

void AKCachedFile::validateWithCacheBuster() {
    if (!connection_) beginFetchWithCacheBuster(true);
}

void AKCachedFile::cancel() { cleanUpConnection(); }

void AKCachedFile::invalidate() {
    cleanUpConnection();
    // Any error from the removal is ignored.
    if (NSString* path = filePath()) NSFileManager::defaultManager()->removeItemAtPathError(path, nullptr);
}

void AKCachedFile::clear() {
    cleanUpConnection();
    sourceURL_ = nullptr;
    filePath_ = nullptr;
    httpDestinationURL_ = nullptr;
    httpHeaders_ = nullptr;
}

void AKCachedFile::cleanUpConnection() {
    // connection_ is emptied before cancel, so any call the cancel triggers sees a stale
    // connection and is ignored.
    if (rt::Ref<NSURLConnection> connection = std::move(connection_)) connection->cancel();
    receivedData_ = nullptr;
    receivedModificationDate_ = nullptr;
}

void AKCachedFile::cleanUpConnection(const NSURLConnection* expected) {
    // Cleans up only if that connection is still current, so a new download the delegate started
    // during its call is left running.
    if (connection_.get() == expected) cleanUpConnection();
}

void AKCachedFile::tellEnd() {
    rt::Ref<AKCachedFile> self(this);
    // A delegate that has gone gets nothing; otherwise it is held for the call.
    rt::Ref<NSObject> delegate = delegate_.lock();
    rt::sendIfResponds(delegate, AKCachedFileDelegate::cachedFileDownloadDidEnd, this);
}

void AKCachedFile::tellFail(NSError* error) {
    rt::Ref<AKCachedFile> self(this);
    rt::Ref<NSObject> delegate = delegate_.lock();
    rt::sendIfResponds(delegate, AKCachedFileDelegate::cachedFileDownloadDidFail, this, error);
}

rt::Ref<NSDictionary> AKCachedFile::headersForResponse(const NSURLResponse* response) {
    return AKNetworkUtilities::headersFromResponse(response);
}

void AKCachedFile::saveHeadersFromResponse(const NSURLResponse* response) { httpHeaders_ = headersForResponse(response); }

NSURLRequest* AKCachedFile::connectionWillSendRequestRedirectResponse(NSURLConnection* connection, NSURLRequest* request,
                                                                     NSURLResponse* redirectResponse) {
    if (connection != connection_.get()) return nullptr;
    setHttpDestinationURL(request->URL());
    // A nil redirect response is the first request, not a redirect: it goes out unchanged, without
    // asking the delegate.
    if (!redirectResponse) return request;
    rt::Ref<AKCachedFile> self(this);
    saveHeadersFromResponse(redirectResponse);
    rt::Ref<NSObject> delegate = delegate_.lock();
    rt::Ref<NSError> refusal(
        rt::sendIfResponds(delegate, AKCachedFileDelegate::cachedFileShouldRedirectToURL, this, request->URL()));
    // A nil answer from the delegate allows the redirect. connection_ is checked again because the
    // delegate may have cancelled or restarted during the call.
    if (!refusal) return connection == connection_.get() ? request : nullptr;
    cleanUpConnection(connection);
    tellFail(refusal.get());
    return nullptr;
}

void AKCachedFile::connectionDidReceiveResponse(NSURLConnection* connection, NSURLResponse* response) {
    if (connection != connection_.get()) return;
    processResponse(connection, response);
    // The buffer is emptied on each response so that only the last response's body is kept. It is
    // checked again because processResponse may already have ended the download.
    if (connection == connection_.get() && receivedData_) receivedData_->setLength(0);
}

void AKCachedFile::processResponse(NSURLConnection* connection, NSURLResponse* response) {
    const NSHTTPURLResponse* http = rt::as<NSHTTPURLResponse>(response);
    // A non-HTTP response leaves status and headers as they were, and the download goes on.
    if (!http) return;
    rt::Ref<AKCachedFile> self(this);
    httpStatusCode_ = static_cast<int>(http->statusCode());
    saveHeadersFromResponse(response);
    if (httpStatusCode_ == 200) {
        receivedModificationDate_ = nullptr;
        if (rt::Ref<NSString> modified = AKNetworkUtilities::headerValueForName(httpHeaders_.get(), "Last-Modified")) {
            NSRange gmt = modified->rangeOfString("GMT"_ns);
            if (gmt.location != static_cast<NSUInteger>(NSNotFound))
                receivedModificationDate_ = modified->substringToIndex(gmt.location)->stringByTrimmingCharactersInSet(
                    NSCharacterSet::whitespaceCharacterSet());
        }
        return;
    }
    // The download is let go before anyone hears of it: a delegate that runs the loop in its
    // call would otherwise see the rest of this answer arrive and the empty body of a 304
    // written over the file.
    cleanUpConnection(connection);
    if (httpStatusCode_ == 304) tellEnd();
    else tellFail(nullptr);
}

void AKCachedFile::connectionDidReceiveData(NSURLConnection* connection, NSData* data) {
    if (connection == connection_.get() && receivedData_) receivedData_->appendData(data);
}

void AKCachedFile::connectionDidFinishLoading(NSURLConnection* connection) {
    if (connection != connection_.get()) return;
    rt::Ref<AKCachedFile> self(this);
    saveDataToFile();
    // Cleanup follows the save, whose tellEnd or tellFail may start a new download; the
    // connection-matching cleanup then leaves that one alone.
    cleanUpConnection(connection);
}

void AKCachedFile::saveDataToFile() {
    NSString* path = filePath();
    NSFileManager* files = NSFileManager::defaultManager();
    rt::Ref<NSError> error;
    rt::Ref<NSString> folder = path ? path->stringByDeletingLastPathComponent() : nullptr;
    // Missing folders are created with their parents. A nil path fails with a nil error.
    bool written = folder && (files->fileExistsAtPath(folder.get()) ||
                              files->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(folder.get(), true,
                                                                                                     nullptr, &error));
    // The atomic write leaves no half-written file when writing fails.
    written = written && receivedData_->writeToFileOptionsError(path, NSDataWritingAtomic, &error);
    if (!written) {
        tellFail(error.get());
        return;
    }
    // The server's own date goes on the file before anyone hears of it, so that the next
    // If-Modified-Since repeats it.
    rt::Ref<NSString> modified = std::move(receivedModificationDate_);
    if (modified) {
        rt::Ref<NSDate> date;
        {
            std::lock_guard<std::mutex> guard(formatterLock());
            date = formatterForHTTPDate()->dateFromString(modified.get());
        }
        if (date) {
            // Cut to whole seconds, the resolution the formatter prints, so the next
            // If-Modified-Since repeats the server's time exactly. A failure to set it is ignored
            // and the file keeps its write time.
            rt::Ref<NSDate> whole = NSDate::dateWithTimeIntervalSince1970(std::floor(date->timeIntervalSince1970()));
            files->setAttributesOfItemAtPathError(NSDictionary::with({{NSFileModificationDate, whole}}).get(), path, nullptr);
        }
    }
    tellEnd();
}

void AKCachedFile::connectionDidFailWithError(NSURLConnection* connection, NSError* error) {
    if (connection != connection_.get()) return;
    rt::Ref<AKCachedFile> self(this);
    // Held so that the error outlives the cleanup and reaches the delegate.
    rt::Ref<NSError> keep(error);
    cleanUpConnection(connection);
    tellFail(keep.get());
}

std::string AKCachedFile::description() const {
    char head[96];
    // A class name too long for the 96-byte head is cut by snprintf, not overrun.
    std::snprintf(head, sizeof head, "<%s: %p> HTTP code: %i\n\turl: ", getClass()->name().c_str(),
                  static_cast<const void*>(this), httpStatusCode_);
    NSString* path = filePath();
    return std::string(head) + (sourceURL_ ? sourceURL_->absoluteString()->utf8() : "(null)") + "\n\tfile: " +
           (path ? path->utf8() : "(null)");
}
