// The owner of the ad-URL builder scripts: the ad URL is built by a script the ad server
// serves, not by native code. The controller keeps each script in a cached file (fetched or
// revalidated at most once an hour), runs it in a hidden page of its own (one page per script
// URL, so a search slot runs the search script), queues the slots waiting for a URL, calls the
// script's "ADKIT_buildAdURL" with a slot's parameters as JSON and "ADKIT_getSdkConstants", and
// routes the script's answers (in-page messages of that page only) to the slot that asked.
//
// Safety: a script is fetched only over https with verified certificates; the hidden page
// allows its own first load and the script's three messages and nothing else; every URL build
// has a time-out on the program's clock; a slot told of a failure leaves every queue; the
// constants that name addresses are taken only as https addresses on the ad server's host.
//
// One shared instance (`clear` lets it go). Main thread. Slots are held strongly only while
// queued; they are told through AKJavaScriptControllerDelegate.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"
#include "platform/runtime/Selector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class AKCachedFile;
class AKStatisticsCore;
class NSDictionary;
class NSError;
class NSMutableArray;
class NSMutableDictionary;
class NSNotification;
class NSString;
class NSTimer;
class NSURL;
class UIWebView;

namespace rt {
class Protocol;
}

// What the controller asks of and tells a slot.
namespace AKJavaScriptControllerDelegate {
extern const rt::Sel<NSURL*()> jsBuildAdURL;                      // "jsBuildAdURL"
extern const rt::Sel<NSDictionary*()> requestParameters;          // "requestParameters"
extern const rt::Sel<void(NSNotification*)> loadAdURL;            // "loadAdURL:"
extern const rt::Sel<void()> invalidJavaScriptRequest;            // "invalidJavaScriptRequest"
extern const rt::Sel<void()> failedJavaScriptFile;                // "failedJavaScriptFile"
extern const rt::Sel<void(NSString*)> setRequestId;               // "setRequestId:"
rt::Protocol* protocol();
}  // namespace AKJavaScriptControllerDelegate

class AKJavaScriptController : public NSObject {
    TN_DECLARE_CLASS(AKJavaScriptController, NSObject)
public:
    // How long the script has to answer one URL build, in seconds of the program's clock.
    static constexpr double kBuildTimeoutSeconds = 10.0;
    // How long a fetched script is used without asking the server again.
    static constexpr double kScriptLifetimeSeconds = 3600.0;

    static AKJavaScriptController* sharedInstance();
    // Lets the shared instance go; the next use makes a new one.
    static void clear();

    rt::Ref<AKJavaScriptController> init();

    // Serving a slot: queued until the script at `url` is there, then its URL is built.
    void executeJavaScriptFileFromURLWithDelegate(const NSURL* url, NSObject* slot);
    // Takes the slot out of every queue (a slot that cancels its load).
    void removeDelegate(NSObject* slot);

    // The cached script of a URL ("" when there is none).
    rt::Ref<NSString> cachedJavaScriptFileURL() const;
    void clearCachedFile();
    // The slot gets the next request identifier ("%u") and is registered under it.
    void addDelegate(NSObject* slot, const std::string& scriptURL);
    void removeDelegateWithRequestId(const NSString* requestId);
    void removeAllDelegates();
    // The script text runs in the URL's page now, or once it has loaded.
    void runCommandOnWebView(const std::string& scriptURL, const std::string& command);
    void buildAdURLFromRequestParameters(const std::string& scriptURL, const NSDictionary* parameters);
    void buildAdURLForPendingDelegates(const std::string& scriptURL);
    void failedToDownloadJavaScriptWithError(const std::string& scriptURL, NSError* error);

    // The page's messages
    void loadAdURL(NSNotification* message);
    void invalidRequest(NSNotification* message);
    void loadSdkConstants(NSNotification* message);

    // The cached file's delegate (runtime methods)
    NSError* cachedFileShouldRedirectToURL(AKCachedFile* file, NSURL* url);
    void cachedFileDownloadDidEnd(AKCachedFile* file);
    void cachedFileDownloadDidFail(AKCachedFile* file, NSError* error);

    // Fields
    bool shouldCheckOid() const noexcept { return shouldCheckOid_; }
    void setShouldCheckOid(bool check) noexcept { shouldCheckOid_ = check; }
    uint32_t requestId() const noexcept { return requestId_; }
    // The hidden page of a script URL, when it exists.
    UIWebView* buildAdWebView(const std::string& scriptURL) const;
    // The slots waiting for a script, and those whose URL is being built.
    size_t pendingCount() const;
    size_t buildingCount() const;

    AKJavaScriptController() noexcept;
    ~AKJavaScriptController() override;

private:
    struct Page;
    struct Building;
    Page& pageFor(const std::string& scriptURL);
    Page* pageOfFile(const AKCachedFile* file);
    void setupBuildAdWebView(Page& page);
    void dropWebView(Page& page);
    void webViewDidFinishLoad(Page& page);
    void webViewDidFailLoad(Page& page);
    // Tells the slot of the failure once, after taking it out of every queue.
    void failSlot(NSObject* slot);
    void buildTimedOut(const std::string& requestId);
    AKStatisticsCore* store();

    std::map<std::string, std::unique_ptr<Page>> pages_;
    std::map<std::string, Building> delegates_;
    uint32_t requestId_{1};
    bool shouldCheckOid_{false};
    rt::Ref<AKStatisticsCore> store_;
};
