// One URL downloaded into a file of the Caches directory (Caches/<host>/<hash of the URL>) and
// revalidated later with If-Modified-Since, so that a resource fetched once (the ad-URL builder
// script) is read from disk while it is current; also a plain downloader whose owner decides
// redirect by redirect whether to go on (the click tracker). Each download ends in exactly one
// of cachedFileDownloadDidEnd: (written, or 304: the file is current) and
// cachedFile:downloadDidFail: (network error, a status other than 200 and 304, a refused
// redirect, a failed write, a connection that could not be made, or a URL whose host cannot
// name a folder), and a failure leaves the earlier file as it was.
//
// Works on the run loop of the thread that starts it (the main thread); not shared between
// threads. The delegate is not retained; the file is kept alive while it talks to it, so a
// delegate may let go of it from inside a call, or start it again.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"
#include "platform/runtime/Selector.h"

class AKCachedFile;
class NSData;
class NSDateFormatter;
class NSDictionary;
class NSError;
class NSMutableData;
class NSString;
class NSURL;
class NSURLConnection;
class NSURLRequest;
class NSURLResponse;
class UIImage;

namespace rt {
class Protocol;
}

// The owner's operations, all optional.
namespace AKCachedFileDelegate {
// An error refuses the redirect to the URL; nil follows it.
extern const rt::Sel<NSError*(AKCachedFile*, NSURL*)> cachedFileShouldRedirectToURL;
extern const rt::Sel<void(AKCachedFile*)> cachedFileDownloadDidEnd;
// The error is nil for a bad status, a connection that could not be made or an unusable host.
extern const rt::Sel<void(AKCachedFile*, NSError*)> cachedFileDownloadDidFail;
rt::Protocol* protocol();
}  // namespace AKCachedFileDelegate

class AKCachedFile : public NSObject {
    TN_DECLARE_CLASS(AKCachedFile, NSObject)
public:
    // "EEE, dd MMM yyyy HH:mm:ss" in en_US_POSIX and GMT: the date form of If-Modified-Since as
    // the file's peer reads it (without a zone).
    static NSDateFormatter* formatterForHTTPDate();

    // Making: keeps a copy of the URL as source and destination; fetches nothing.
    rt::Ref<AKCachedFile> initWithDelegateURL(NSObject* delegate, const NSURL* url);
    // Deletes the previous URL's file, forgets it, then takes the new URL and validates it.
    void validateWithDelegateURL(NSObject* delegate, const NSURL* url);

    // The file: nil when the source URL's host cannot name a folder.
    NSString* filePath() const;
    bool fileExists() const;
    // The file's modification time in the HTTP date form; nil without file.
    rt::Ref<NSString> fileModificationDate() const;
    rt::Ref<NSData> contentAsData() const;
    rt::Ref<NSString> contentAsString() const;
    // At scale 2 when the source URL's last path component holds "@2x".
    rt::Ref<UIImage> contentAsImage() const;

    // Downloading
    // With the cache buster the request carries "unique" (the time now) and ignores caches.
    void beginFetchWithCacheBuster(bool cacheBuster);
    // Nothing while a download runs.
    void validate();
    void validateWithCacheBuster();
    void cancel();
    // Cancels and deletes the file.
    void invalidate();
    // Cancels and forgets the source, the file path, the destination and the headers.
    void clear();

    // Fields
    NSObject* delegate() const;
    void setDelegate(NSObject* delegate);
    NSDictionary* userInfo() const noexcept { return userInfo_.get(); }
    void setUserInfo(NSDictionary* info);
    NSURL* sourceURL() const noexcept { return sourceURL_.get(); }
    void setSourceURL(const NSURL* url);
    // The URL requested last (after redirects).
    NSURL* httpDestinationURL() const noexcept { return httpDestinationURL_.get(); }
    void setHttpDestinationURL(const NSURL* url);
    int httpStatusCode() const noexcept { return httpStatusCode_; }
    // Of the last HTTP response, a redirect's included.
    NSDictionary* httpHeaders() const noexcept { return httpHeaders_.get(); }
    static rt::Ref<NSDictionary> headersForResponse(const NSURLResponse* response);

    std::string description() const override;

    AKCachedFile() noexcept;
    ~AKCachedFile() override;

    // Runtime methods: the platform connection's delegate calls.
    NSURLRequest* connectionWillSendRequestRedirectResponse(NSURLConnection* connection, NSURLRequest* request,
                                                            NSURLResponse* redirectResponse);
    void connectionDidReceiveResponse(NSURLConnection* connection, NSURLResponse* response);
    void connectionDidReceiveData(NSURLConnection* connection, NSData* data);
    void connectionDidFinishLoading(NSURLConnection* connection);
    void connectionDidFailWithError(NSURLConnection* connection, NSError* error);

private:
    void processResponse(NSURLConnection* connection, NSURLResponse* response);
    void saveDataToFile();
    void saveHeadersFromResponse(const NSURLResponse* response);
    // Lets go of the download; with a connection given, only when it is still the current
    // one (a delegate may have started a new download from inside its call).
    void cleanUpConnection();
    void cleanUpConnection(const NSURLConnection* expected);
    void tellEnd();
    void tellFail(NSError* error);

    rt::Weak<NSObject> delegate_;
    rt::Ref<NSURL> sourceURL_;
    mutable rt::Ref<NSString> filePath_;
    rt::Ref<NSURLConnection> connection_;
    rt::Ref<NSMutableData> receivedData_;
    rt::Ref<NSString> receivedModificationDate_;
    rt::Ref<NSURL> httpDestinationURL_;
    int httpStatusCode_{0};
    rt::Ref<NSDictionary> httpHeaders_;
    rt::Ref<NSDictionary> userInfo_;
};
