/*
 * Turns ad request parameters into ad URLs by running a downloaded script in a hidden web view,
 * one page per script URL. A slot asking for a URL is queued on its page while the script
 * downloads over https, or is served at once from the cached file while the stored expiry date has
 * not passed. Once the script is there, each queued slot gets a request id, moves into delegates_
 * with a timeout timer, and its parameters are sent to the page as an ADKIT_buildAdURL call. Calls
 * made before the page finishes loading wait in pendingCommands. The script answers through the
 * loadAdURL, invalidRequest and loadSdkConstants notices, which are matched back to a slot by
 * request id; a failed download, a failed page load or a timeout sends failedJavaScriptFile
 * instead.
 */
#include "ads/script/AKJavaScriptController.h"

#include "ads/channel/AKNotification.h"
#include "ads/channel/AKNotificationCenter.h"
#include "ads/channel/AKWebViewDelegate.h"
#include "ads/mraid/AKMRAIDInterceptor.h"
#include "ads/net/AKCachedFile.h"
#include "ads/stats/AKStatisticsCore.h"
#include "ads/util/AKAdServer.h"
#include "ads/util/AKMacros.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/runtime/Runtime.h"
#include "platform/web/UIWebView.h"

#include <algorithm>
#include <mutex>

namespace AKJavaScriptControllerDelegate {
// Selectors that the controller sends to slots through rt::send.
const rt::Sel<NSURL*()> jsBuildAdURL("jsBuildAdURL");
const rt::Sel<NSDictionary*()> requestParameters("requestParameters");
const rt::Sel<void(NSNotification*)> loadAdURL("loadAdURL:");
const rt::Sel<void()> invalidJavaScriptRequest("invalidJavaScriptRequest");
const rt::Sel<void()> failedJavaScriptFile("failedJavaScriptFile");
const rt::Sel<void(NSString*)> setRequestId("setRequestId:");
// Built once, on the first call, through a function-local static, and registered with the runtime
// before it is returned.
rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("AKJavaScriptControllerDelegate");
        proto->addMethodDescription(jsBuildAdURL, jsBuildAdURL.types(), true, true);
        proto->addMethodDescription(requestParameters, requestParameters.types(), true, true);
        proto->addMethodDescription(loadAdURL, loadAdURL.types(), true, true);
        proto->addMethodDescription(invalidJavaScriptRequest, invalidJavaScriptRequest.types(), true, true);
        proto->addMethodDescription(failedJavaScriptFile, failedJavaScriptFile.types(), true, true);
        proto->addMethodDescription(setRequestId, setRequestId.types(), true, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AKJavaScriptControllerDelegate

namespace {

namespace jd = AKJavaScriptControllerDelegate;

// The script's three messages, the only commands its page may send.
constexpr std::string_view kScriptMessages[] = {"loadAdURL", "invalidRequest", "loadSdkConstants"};

// Exact, case-sensitive match against the three names. A null name is never a script message.
bool isScriptMessage(const NSString* name) {
    if (!name) return false;
    const std::string n = name->utf8();
    return std::find(std::begin(kScriptMessages), std::end(kScriptMessages), n) != std::end(kScriptMessages);
}

// The scheme is lowercased first, so "HTTPS" passes. A null URL or a missing scheme fails.
bool isHttps(const NSURL* url) {
    rt::Ref<NSString> scheme = url ? url->scheme() : nullptr;
    return scheme && scheme->lowercaseString()->utf8() == "https";
}

// False for a null file, nil content or an empty text.
bool hasContent(const AKCachedFile* file) {
    rt::Ref<NSString> text = file ? file->contentAsString() : nullptr;
    return text && text->length() > 0;
}

// The page's base: the script host's root.
rt::Ref<NSURL> rootOf(const std::string& scriptURL) {
    // Resolving "/" against the script's URL gives the root of its host; for example, a script at
    // /js/a.js gives that host's "/". The result is null when the string does not parse.
    rt::Ref<NSURL> url = NSURL::URLWithString(scriptURL);
    return url ? NSURL::URLWithStringRelativeToURL("/"_ns, url.get()) : nullptr;
}

}  // namespace

// The hidden page's delegate: its own first load and the script's messages, nothing else. No
// ad page can post a message on its behalf: the controller listens to this page's view only.
class AKScriptPageDelegate : public AKWebViewDelegate {
    TN_DECLARE_CLASS(AKScriptPageDelegate, AKWebViewDelegate)
public:
    // A URL that AKNotification parses as a command never loads. Only the three script messages
    // are posted on, with the web view as the object, which is what this view's observers filter
    // on. Every other navigation is allowed only once: the first one is the page's own
    // loadHTMLString.
    bool webViewShouldStartLoadWithRequestNavigationType(UIWebView* webView, NSURLRequest* request,
                                                         NSInteger navigationType) override {
        NSURL* url = request ? request->URL() : nullptr;
        if (!url) return false;
        if (rt::Ref<AKNotification> command = AKNotification::notificationFromURL(url)) {
            if (isScriptMessage(command->name()))
                AKNotificationCenter::defaultCenter()->postNotificationFromURLObjectWithDelay(url, webView, 0);
            return false;
        }
        // Every navigation after the first is refused.
        if (loadedOnce_) return false;
        loadedOnce_ = true;
        return true;
    }

    AKScriptPageDelegate() noexcept = default;

private:
    bool loadedOnce_ = false;
};

TN_DEFINE_CLASS(AKScriptPageDelegate) {}

// One per script URL. It owns that script's download, its hidden view and delegate, the observer
// tokens, the slots still waiting for the script, and the calls waiting for the page to load.
struct AKJavaScriptController::Page {
    std::string url;
    rt::Ref<AKCachedFile> file;
    rt::Ref<UIWebView> webView;
    rt::Ref<AKScriptPageDelegate> webViewDelegate;
    // Tokens from the notification center, removed in dropWebView.
    std::vector<rt::Ref<NSObject>> observers;
    // Oldest first.
    std::vector<rt::Ref<NSObject>> pending;
    // Run in order by webViewDidFinishLoad.
    std::vector<std::string> pendingCommands;
    // The script the page runs.
    std::string scriptText;
    // Set when the page finishes loading and cleared when the view is dropped. runCommandOnWebView
    // runs a call at once only while this is true.
    bool loaded = false;
};

// A slot whose parameters have gone to the script. It is kept in delegates_ under its request id
// until the script answers or the timer fails it.
struct AKJavaScriptController::Building {
    rt::Ref<NSObject> slot;
    std::string scriptURL;
    rt::Ref<NSTimer> timer;
};

// Adopts the cached-file delegate protocol, so the downloads report back through these three
// methods.
TN_DEFINE_CLASS(AKJavaScriptController) {
    b.adopt(AKCachedFileDelegate::protocol());
    b.method<&AKJavaScriptController::cachedFileShouldRedirectToURL>(AKCachedFileDelegate::cachedFileShouldRedirectToURL);
    b.method<&AKJavaScriptController::cachedFileDownloadDidEnd>(AKCachedFileDelegate::cachedFileDownloadDidEnd);
    b.method<&AKJavaScriptController::cachedFileDownloadDidFail>(AKCachedFileDelegate::cachedFileDownloadDidFail);
}

namespace {

// One lock guards only the shared slot below, not the controller's own state.
std::mutex& sharedControllerLock() {
    static std::mutex m;
    return m;
}

rt::Ref<AKJavaScriptController>& sharedControllerSlot() {
    // Heap-allocated and never deleted, so the static reference is not destroyed at process exit.
    static rt::Ref<AKJavaScriptController>* const slot = new rt::Ref<AKJavaScriptController>();
    return *slot;
}

}  // namespace

// Made lazily under the lock. The returned pointer stays valid only while the slot still holds the
// controller, that is, until clear().
AKJavaScriptController* AKJavaScriptController::sharedInstance() {
    std::lock_guard lock(sharedControllerLock());
    rt::Ref<AKJavaScriptController>& shared = sharedControllerSlot();
    if (!shared) shared = AKJavaScriptController::alloc()->init();
    return shared.get();
}

// The reference is moved out under the lock, so the controller's release, and any destructor it
// triggers, runs after the lock is freed, when gone leaves scope.
void AKJavaScriptController::clear() {
    rt::Ref<AKJavaScriptController> gone;
    {
        std::lock_guard lock(sharedControllerLock());
        gone = std::move(sharedControllerSlot());
    }
}

AKJavaScriptController::AKJavaScriptController() noexcept = default;

// Each download's delegate is cleared before it is cancelled, so no callback reaches a controller
// being destroyed. removeAllDelegates stops every timeout timer without telling any slot.
AKJavaScriptController::~AKJavaScriptController() {
    removeAllDelegates();
    for (auto& [url, page] : pages_) {
        if (page->file) {
            page->file->setDelegate(nullptr);
            page->file->cancel();
        }
        dropWebView(*page);
    }
}

// Request ids start at 1 and only count up.
rt::Ref<AKJavaScriptController> AKJavaScriptController::init() {
    requestId_ = 1;
    shouldCheckOid_ = false;
    return rt::Ref<AKJavaScriptController>(this);
}

AKStatisticsCore* AKJavaScriptController::store() {
    // Made on first use. Its single "expireDate" entry is shared by every script URL.
    if (!store_) {
        store_ = AKStatisticsCore::alloc()->init();
        store_->setIdentifier("AKObjectPrivate"_ns);
    }
    return store_.get();
}

AKJavaScriptController::Page& AKJavaScriptController::pageFor(const std::string& scriptURL) {
    // The page is created on first use of its URL and keyed by the same string that is stored in
    // it.
    std::unique_ptr<Page>& page = pages_[scriptURL];
    if (!page) {
        page = std::make_unique<Page>();
        page->url = scriptURL;
    }
    return *page;
}

// Linear search. It returns null for a file that no page holds, such as one dropped by
// clearCachedFile.
AKJavaScriptController::Page* AKJavaScriptController::pageOfFile(const AKCachedFile* file) {
    for (auto& [url, page] : pages_)
        if (page->file.get() == file) return page.get();
    return nullptr;
}

void AKJavaScriptController::executeJavaScriptFileFromURLWithDelegate(const NSURL* url, NSObject* slot) {
    if (!slot) return;
    // The controller and the slot are both held, because the calls below can reach the slot and
    // cachedFileDownloadDidEnd synchronously.
    rt::Ref<AKJavaScriptController> self(this);
    rt::Ref<NSObject> held(slot);
    // A slot is served once: a new load takes the place of one still queued.
    removeDelegate(slot);
    // Downloaded code runs only when it came over a verified TLS connection.
    if (!isHttps(url)) {
        // Sent for a null URL too. Such a slot is never queued.
        rt::send(slot, jd::failedJavaScriptFile);
        return;
    }
    const std::string address = url->absoluteString()->utf8();
    Page& page = pageFor(address);
    page.pending.push_back(held);
    // An existing download is reused, so two slots asking for the same URL share one file.
    if (!page.file) page.file = AKCachedFile::alloc()->initWithDelegateURL(this, url);

    rt::Ref<NSDate> now = NSDate::date();
    NSDate* expires = store()->dateForKey("expireDate"_ns);
    // The cache is used only while the shared expiry is now or later and the file already has
    // text. In that case the slots are served synchronously through the download-end path.
    if (expires && expires->compare(now.get()) != NSOrderedAscending && hasContent(page.file.get())) {
        cachedFileDownloadDidEnd(page.file.get());
        return;
    }
    // A new expiry is stored before the download starts, so the next request inside the lifetime
    // uses whatever the file holds.
    store()->setDateForKey(NSDate::dateWithTimeIntervalSinceNow(kScriptLifetimeSeconds).get(), "expireDate"_ns);
    store()->synchronize();
    // A local reference keeps the file alive during validate, whose results come back through the
    // delegate methods.
    rt::Ref<AKCachedFile> file = page.file;
    file->validate();
}

// Drops the slot from every page's queue and from every build, and stops those timers so no late
// timeout fires for it. The slot is not told.
void AKJavaScriptController::removeDelegate(NSObject* slot) {
    for (auto& [url, page] : pages_)
        std::erase_if(page->pending, [slot](const rt::Ref<NSObject>& s) { return s.get() == slot; });
    for (auto it = delegates_.begin(); it != delegates_.end();) {
        if (it->second.slot.get() != slot) {
            ++it;
            continue;
        }
        if (it->second.timer) it->second.timer->invalidate();
        it = delegates_.erase(it);
    }
}

// The first page with a source URL, in whatever order pages_ iterates. An empty string when there
// is none.
rt::Ref<NSString> AKJavaScriptController::cachedJavaScriptFileURL() const {
    for (const auto& [url, page] : pages_)
        if (page->file && page->file->sourceURL()) return page->file->sourceURL()->absoluteString();
    return NSString::with("");
}

// Cancels and forgets every download but keeps the pages, their views and their queued slots. The
// next executeJavaScriptFileFromURLWithDelegate makes a new file.
void AKJavaScriptController::clearCachedFile() {
    for (auto& [url, page] : pages_) {
        if (!page->file) continue;
        page->file->setDelegate(nullptr);
        page->file->cancel();
        page->file = nullptr;
    }
}

void AKJavaScriptController::addDelegate(NSObject* slot, const std::string& scriptURL) {
    if (!slot) return;
    // The counter is formatted as unsigned decimal: the first slot gets "1", the next "2". The
    // slot receives the id, so the request_id in the script's answer leads back to it.
    rt::Ref<NSString> identifier = NSString::stringWithFormat("%u", requestId_);
    ++requestId_;
    rt::send(slot, jd::setRequestId, identifier.get());
    const std::string key = identifier->utf8();
    rt::Weak<AKJavaScriptController> weakSelf(this);
    // A script that never answers would leave the slot busy for good.
    rt::Ref<NSTimer> timer =
        NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(kBuildTimeoutSeconds, false, [weakSelf, key](NSTimer*) {
            if (rt::Ref<AKJavaScriptController> controller = weakSelf.lock()) controller->buildTimedOut(key);
        });
    // Replaces any build already stored under the same id.
    delegates_[key] = Building{rt::Ref<NSObject>(slot), scriptURL, timer};
}

// Only stops the timer and forgets the build. The slot is not told.
void AKJavaScriptController::removeDelegateWithRequestId(const NSString* requestId) {
    if (!requestId) return;
    auto it = delegates_.find(requestId->utf8());
    if (it == delegates_.end()) return;
    if (it->second.timer) it->second.timer->invalidate();
    delegates_.erase(it);
}

// Neither the building slots nor the queued ones are told.
void AKJavaScriptController::removeAllDelegates() {
    for (auto& [id, building] : delegates_)
        if (building.timer) building.timer->invalidate();
    delegates_.clear();
    for (auto& [url, page] : pages_) page->pending.clear();
}

void AKJavaScriptController::failSlot(NSObject* slot) {
    // Held because removeDelegate can drop the last reference. The slot is removed before it is
    // told, so a new load started from its callback is not undone.
    rt::Ref<NSObject> held(slot);
    removeDelegate(slot);
    rt::send(slot, jd::failedJavaScriptFile);
}

void AKJavaScriptController::buildTimedOut(const std::string& requestId) {
    auto it = delegates_.find(requestId);
    // A build that is no longer stored was answered or removed earlier, so the timeout does
    // nothing.
    if (it == delegates_.end()) return;
    rt::Ref<AKJavaScriptController> self(this);
    rt::Ref<NSObject> slot = it->second.slot;
    NSLog("Ad URL script did not answer request %@ in time", NSString::with(requestId));
    failSlot(slot.get());
}

void AKJavaScriptController::setupBuildAdWebView(Page& page) {
    // The view is hidden, and its delegate lets only the first load through. The observers below
    // filter on this view as the object.
    page.webView = UIView::make<UIWebView>(CGRectZero);
    page.webView->setHidden(true);
    page.webViewDelegate = AKScriptPageDelegate::alloc();
    page.webViewDelegate->init();
    page.webView->setDelegate(page.webViewDelegate.get());

    AKNotificationCenter* center = AKNotificationCenter::defaultCenter();
    rt::Weak<AKJavaScriptController> weakSelf(this);
    rt::Weak<UIWebView> weakView(page.webView.get());
    const std::string url = page.url;
    // The page's own notices, found again by URL and view: a page dropped since does nothing.
    auto onPage = [weakSelf, weakView, url](void (AKJavaScriptController::*step)(Page&)) {
        return [weakSelf, weakView, url, step](NSNotification*) {
            rt::Ref<AKJavaScriptController> self = weakSelf.lock();
            if (!self) return;
            auto it = self->pages_.find(url);
            if (it == self->pages_.end() || !it->second->webView || it->second->webView.get() != weakView.lock().get())
                return;
            (self.get()->*step)(*it->second);
        };
    };
    // The script messages need only a live controller, because they carry their own request id.
    auto onMessage = [weakSelf](void (AKJavaScriptController::*handler)(NSNotification*)) {
        return [weakSelf, handler](NSNotification* message) {
            if (rt::Ref<AKJavaScriptController> self = weakSelf.lock()) (self.get()->*handler)(message);
        };
    };
    NSObject* view = page.webView.get();
    page.observers = {
        center->addObserverForNameObjectQueueUsingBlock(AKWebViewDidFinishLoadNotification, view, nullptr,
                                                        onPage(&AKJavaScriptController::webViewDidFinishLoad)),
        center->addObserverForNameObjectQueueUsingBlock(AKWebViewDidFailLoadNotification, view, nullptr,
                                                        onPage(&AKJavaScriptController::webViewDidFailLoad)),
        center->addObserverForNameObjectQueueUsingBlock("loadAdURL"_ns, view, nullptr,
                                                        onMessage(&AKJavaScriptController::loadAdURL)),
        center->addObserverForNameObjectQueueUsingBlock("invalidRequest"_ns, view, nullptr,
                                                        onMessage(&AKJavaScriptController::invalidRequest)),
        center->addObserverForNameObjectQueueUsingBlock("loadSdkConstants"_ns, view, nullptr,
                                                        onMessage(&AKJavaScriptController::loadSdkConstants)),
    };

    // The script text is kept so that cachedFileDownloadDidEnd can tell whether a later download
    // changed it.
    rt::Ref<NSString> script = page.file ? page.file->contentAsString() : nullptr;
    page.scriptText = script ? script->utf8() : "";
    page.loaded = false;
    // The script's host root is the base, so relative addresses in the page resolve against that
    // host.
    rt::Ref<NSURL> base = rootOf(page.url);
    page.webView->loadHTMLStringBaseURL(
        "<html><head><script>" + page.scriptText + "</script></head><body></body></html>", base.get());
}

// Clears the page's delegate before stopping the load, so stopping cannot call back. The page's
// pendingCommands are left for the caller to keep or clear.
void AKJavaScriptController::dropWebView(Page& page) {
    for (const rt::Ref<NSObject>& observer : page.observers) AKNotificationCenter::defaultCenter()->removeObserver(observer.get());
    page.observers.clear();
    if (page.webView) {
        page.webView->setDelegate(nullptr);
        page.webView->stopLoading();
    }
    page.webView = nullptr;
    page.webViewDelegate = nullptr;
    page.loaded = false;
    page.scriptText.clear();
}

void AKJavaScriptController::webViewDidFinishLoad(Page& page) {
    page.loaded = true;
    // Taken out before running, so any call queued while these run goes into a fresh queue.
    std::vector<std::string> commands = std::move(page.pendingCommands);
    page.pendingCommands.clear();
    // Held across the evaluations, which run synchronously.
    rt::Ref<UIWebView> view = page.webView;
    for (const std::string& command : commands)
        if (view) view->stringByEvaluatingJavaScriptFromString(command);
}

void AKJavaScriptController::webViewDidFailLoad(Page& page) {
    rt::Ref<AKJavaScriptController> self(this);
    // Fails both the slots building on this script and those still queued for it. failSlot removes
    // each one from both places.
    std::vector<rt::Ref<NSObject>> failing;
    for (const auto& [id, building] : delegates_)
        if (building.scriptURL == page.url) failing.push_back(building.slot);
    for (const rt::Ref<NSObject>& slot : page.pending) failing.push_back(slot);
    // The next build makes the page anew; the commands queued here were for the slots told now.
    page.pendingCommands.clear();
    dropWebView(page);
    for (const rt::Ref<NSObject>& slot : failing) failSlot(slot.get());
}

// Runs the call at once only on a loaded page that still has a view. Otherwise the call waits for
// webViewDidFinishLoad, and a page is created for an unknown URL.
void AKJavaScriptController::runCommandOnWebView(const std::string& scriptURL, const std::string& command) {
    Page& page = pageFor(scriptURL);
    if (page.loaded && page.webView) {
        rt::Ref<UIWebView> view = page.webView;
        view->stringByEvaluatingJavaScriptFromString(command);
        return;
    }
    page.pendingCommands.push_back(command);
}

void AKJavaScriptController::buildAdURLFromRequestParameters(const std::string& scriptURL, const NSDictionary* parameters) {
    Page& page = pageFor(scriptURL);
    // With no script text, the failure path tells every queued slot.
    if (!hasContent(page.file.get())) {
        failedToDownloadJavaScriptWithError(scriptURL, nullptr);
        return;
    }
    if (!page.webView) setupBuildAdWebView(page);
    // Null parameters still set up the view but send no call.
    if (!parameters) return;
    rt::Ref<NSString> json = AKMacros::jsonifyDictionary(parameters);
    // For example, parameters {"a":"1"} become ADKIT_buildAdURL({"a":"1"});. A failed conversion
    // sends {}.
    runCommandOnWebView(scriptURL, "ADKIT_buildAdURL(" + (json ? json->utf8() : std::string("{}")) + ");");
}

void AKJavaScriptController::buildAdURLForPendingDelegates(const std::string& scriptURL) {
    rt::Ref<AKJavaScriptController> self(this);
    Page& page = pageFor(scriptURL);
    if (!hasContent(page.file.get())) {
        failedToDownloadJavaScriptWithError(scriptURL, nullptr);
        return;
    }
    // Oldest first. Each slot gets its id and timer before its parameters are read, so it already
    // knows its id when it builds them.
    while (!page.pending.empty()) {
        rt::Ref<NSObject> slot = page.pending.front();
        page.pending.erase(page.pending.begin());
        addDelegate(slot.get(), scriptURL);
        rt::Ref<NSDictionary> parameters(rt::send(slot.get(), jd::requestParameters));
        buildAdURLFromRequestParameters(scriptURL, parameters.get());
    }
}

// The error is not used. A file that still has text serves the queue from that text.
void AKJavaScriptController::failedToDownloadJavaScriptWithError(const std::string& scriptURL, NSError*) {
    rt::Ref<AKJavaScriptController> self(this);
    Page& page = pageFor(scriptURL);
    if (hasContent(page.file.get())) {
        buildAdURLForPendingDelegates(scriptURL);
        return;
    }
    // Told once and out of the queue: a slot that failed is never served later.
    std::vector<rt::Ref<NSObject>> waiting = page.pending;
    for (const rt::Ref<NSObject>& slot : waiting) failSlot(slot.get());
}

void AKJavaScriptController::loadAdURL(NSNotification* message) {
    rt::Ref<AKJavaScriptController> self(this);
    NSDictionary* info = message ? message->userInfo() : nullptr;
    auto* check = info ? rt::as<NSString>(info->objectForKey("check_oid"_ns)) : nullptr;
    // Checking stays on when there is no info, no check_oid key, or the string "1". "0" or a
    // non-string value turns it off, and this happens even when the request id then matches no
    // slot.
    shouldCheckOid_ = !info || !info->objectForKey("check_oid"_ns) || (check && check->utf8() == "1");
    auto* identifier = info ? rt::as<NSString>(info->objectForKey("request_id"_ns)) : nullptr;
    // An answer with a missing or unknown request id is dropped.
    auto it = identifier ? delegates_.find(identifier->utf8()) : delegates_.end();
    if (it == delegates_.end()) return;
    rt::Ref<NSObject> slot = it->second.slot;
    // The build is removed before the slot is told, so the slot may start another load from its
    // callback.
    removeDelegateWithRequestId(identifier);
    rt::send(slot.get(), jd::loadAdURL, message);
}

void AKJavaScriptController::invalidRequest(NSNotification* message) {
    rt::Ref<AKJavaScriptController> self(this);
    NSDictionary* info = message ? message->userInfo() : nullptr;
    // Logs the whole info before the id is checked, so answers with unknown ids are logged too.
    NSLog("Invalid Request: %@", info);
    auto* identifier = info ? rt::as<NSString>(info->objectForKey("request_id"_ns)) : nullptr;
    auto it = identifier ? delegates_.find(identifier->utf8()) : delegates_.end();
    if (it == delegates_.end()) return;
    rt::Ref<NSObject> slot = it->second.slot;
    removeDelegateWithRequestId(identifier);
    rt::send(slot.get(), jd::invalidJavaScriptRequest);
}

void AKJavaScriptController::loadSdkConstants(NSNotification* message) {
    NSDictionary* info = message ? message->userInfo() : nullptr;
    auto text = [info](const char* key) -> NSString* {
        return info ? rt::as<NSString>(info->objectForKey(NSString::with(key).get())) : nullptr;
    };
    // Addresses the script hands over are taken only as https on the ad server's own host.
    auto secure = [&text](const char* key) -> NSString* {
        NSString* value = text(key);
        rt::Ref<NSURL> url = value ? NSURL::URLWithString(value) : nullptr;
        return url && AKAdServer::isSecureServerURL(url.get()) ? value : nullptr;
    };
    if (NSString* path = secure("mraid_banner_path")) AKMRAIDInterceptor::setBannerImplementationPath(path);
    if (NSString* path = secure("mraid_interstitial_path")) AKMRAIDInterceptor::setInterstitialImplementationPath(path);
    if (NSString* path = secure("mraid_expanded_banner_path"))
        AKMRAIDInterceptor::setExpandedBannerImplementationPath(path);
    NSString* disable = text("mraid_disable_redirect");
    // Only the string "1" disallows. A missing key or any other value allows.
    if (disable && disable->utf8() == "1") AKMRAIDInterceptor::disallow();
    else AKMRAIDInterceptor::allow();
    NSUserDefaults* defaults = NSUserDefaults::standardUserDefaults();
    // An empty or rejected report path leaves the stored default unchanged. as_domains is stored
    // without the address check.
    if (NSString* report = secure("bad_ad_report_path"); report && report->length() > 0)
        defaults->setObjectForKey(report, "bad_ad_report_path"_ns);
    if (NSString* domains = text("as_domains"); domains && domains->length() > 0)
        defaults->setObjectForKey(domains, "as_domains"_ns);
}

// Returns no error for any redirect.
NSError* AKJavaScriptController::cachedFileShouldRedirectToURL(AKCachedFile*, NSURL*) { return nullptr; }

void AKJavaScriptController::cachedFileDownloadDidEnd(AKCachedFile* file) {
    rt::Ref<AKJavaScriptController> self(this);
    Page* page = pageOfFile(file);
    if (!page) return;
    const std::string url = page->url;
    // A page keeps the script it was made with: a changed script gets a new page, and the
    // commands still waiting for the old one go to the new one.
    rt::Ref<NSString> script = file->contentAsString();
    // A page with no view yet is left alone. A view whose script text differs is dropped, and its
    // waiting calls carry over to the new page.
    if (page->webView && (!script || script->utf8() != page->scriptText)) {
        std::vector<std::string> waiting = std::move(page->pendingCommands);
        dropWebView(*page);
        page->pendingCommands = std::move(waiting);
    }
    buildAdURLForPendingDelegates(url);
    // Queued after the builds, so it runs after their calls on the same page.
    runCommandOnWebView(url, "ADKIT_getSdkConstants();");
}

void AKJavaScriptController::cachedFileDownloadDidFail(AKCachedFile* file, NSError* error) {
    // A file that no page holds any more is ignored.
    Page* page = pageOfFile(file);
    if (page) failedToDownloadJavaScriptWithError(page->url, error);
}

UIWebView* AKJavaScriptController::buildAdWebView(const std::string& scriptURL) const {
    auto it = pages_.find(scriptURL);
    return it == pages_.end() ? nullptr : it->second->webView.get();
}

// Slots still waiting for their script, across all pages.
size_t AKJavaScriptController::pendingCount() const {
    size_t n = 0;
    for (const auto& [url, page] : pages_) n += page->pending.size();
    return n;
}

// Slots whose parameters have gone to a script and that have no answer yet.
size_t AKJavaScriptController::buildingCount() const { return delegates_.size(); }
