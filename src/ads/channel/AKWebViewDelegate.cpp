/*
 * Implements the web view delegate contract for ad web views and registers those methods with the
 * runtime under the protocol's selectors. Every navigation passes through the should-start method.
 * It points the opener at the current controller and web view, refuses same-page fragment links,
 * and sends MRAID link clicks to the in-app browser. It then reports the action on the library's
 * centre, runs commands through runCommand, and either routes other schemes to the opener or lets
 * them load. Load callbacks mark the view as loaded and send the first-load notification once. The
 * opener is created in init and detached in the destructor.
 */
#include "ads/channel/AKWebViewDelegate.h"

#include "ads/channel/AKNotification.h"
#include "ads/channel/AKNotificationCenter.h"
#include "ads/controllers/AKViewController.h"
#include "ads/controllers/AKWebAppViewController.h"
#include "ads/device/AKIdentifierUtilities.h"
#include "ads/open/AKOpener.h"
#include "ads/slot/AKAdSlot.h"
#include "ads/stats/AKSlotStatistics.h"
#include "ads/track/AKClickTrackerCollection.h"
#include "ads/util/AKNetworkUtilities.h"
#include "ads/view/AKWebView.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/media/AudioServices.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "platform/web/UIWebView.h"

namespace {

// Nil text gives a nil URL without calling the URL constructor.
rt::Ref<NSURL> urlOf(NSString* text) { return text ? NSURL::URLWithString(text) : nullptr; }

// Returns the lowercased scheme, or an empty string for a nil URL or one without a scheme. The
// scheme comparisons below rely on this.
std::string lowerScheme(const NSURL* url) {
    rt::Ref<NSString> scheme = url ? url->scheme() : nullptr;
    return scheme ? scheme->lowercaseString()->utf8() : std::string();
}

// The page's address and the new one are the same once both are cut at "#".
bool isSamePage(UIWebView* webView, const NSURL* url) {
    // Returns false when the view has no current request, so a fragment link on a view that has
    // loaded nothing is not refused.
    NSURLRequest* current = webView ? webView->request() : nullptr;
    if (!current || !current->URL()) return false;
    rt::Ref<NSString> here = AKNetworkUtilities::urlStringWithoutHashFragment(current->URL()->absoluteString().get());
    rt::Ref<NSString> there = AKNetworkUtilities::urlStringWithoutHashFragment(url->absoluteString().get());
    return here && there && here->isEqualToString(there.get());
}

}  // namespace

TN_DEFINE_CLASS(AKWebViewDelegate) {
    b.adopt(UIWebViewDelegate::protocol());
    b.method<&AKWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType>(
        UIWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType);
    b.method<&AKWebViewDelegate::webViewDidStartLoad>(UIWebViewDelegate::webViewDidStartLoad);
    b.method<&AKWebViewDelegate::webViewDidFinishLoad>(UIWebViewDelegate::webViewDidFinishLoad);
    b.method<&AKWebViewDelegate::webViewDidFailLoadWithError>(UIWebViewDelegate::webViewDidFailLoadWithError);
}

AKWebViewDelegate::AKWebViewDelegate() noexcept = default;

// opener() hands the opener out, so other code can hold it after this delegate is gone. Its
// controller, ad controller and web view are cleared so it no longer acts for this page.
AKWebViewDelegate::~AKWebViewDelegate() {
    if (opener_) {
        opener_->setViewController(nullptr);
        opener_->setAdController(nullptr);
        opener_->setWebView(nullptr);
    }
}

rt::Ref<AKWebViewDelegate> AKWebViewDelegate::init() {
    // Every subclass init calls this first, because the navigation and command paths use opener_
    // without checking for null.
    opener_ = AKOpener::alloc();
    return rt::Ref<AKWebViewDelegate>(this);
}

UIViewController* AKWebViewDelegate::viewController() const { return viewController_.lock().get(); }

void AKWebViewDelegate::setViewController(UIViewController* controller) { viewController_ = controller; }

// A missing key or missing arguments give -1. A string or a number gives its intValue, so "12"
// gives 12 and "abc" gives 0. Any other kind of object gives 0.
int AKWebViewDelegate::intForKeyFromDictionary(const NSString* key, const NSDictionary* parameters) {
    NSObject* value = parameters && key ? parameters->objectForKey(key) : nullptr;
    if (!value) return -1;
    if (auto* text = rt::as<NSString>(value)) return text->intValue();
    if (auto* number = rt::as<NSNumber>(value)) return number->intValue();
    return 0;
}

void AKWebViewDelegate::processCanOpenURLsWebView(const NSDictionary* parameters, UIWebView* webView) {
    auto* list = parameters ? rt::as<NSString>(parameters->objectForKey("urls"_ns)) : nullptr;
    // "urls" is one comma-separated string, so "a,b" becomes ["a","b"]. Without it the list is
    // empty, and the page still receives an answer.
    rt::Ref<NSArray> urls = list ? list->componentsSeparatedByString(","_ns) : NSArray::array();
    rt::Ref<NSDictionary> openable = AKIdentifierUtilities::sharedInstance()->canOpenURLs(urls.get());
    AKNotificationCenter::postJSNotificationUserInfoWebView(AKPageMessage::openableURLs,
                                                            openable ? openable.get() : NSDictionary::dictionary().get(), webView);
}

void AKWebViewDelegate::processAppEvent(const NSDictionary*) {}

bool AKWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType(UIWebView* webView, NSURLRequest* request,
                                                                         NSInteger navigationType) {
    // Strong references keep this delegate and the web view alive while posting and opening below
    // run other code.
    rt::Ref<AKWebViewDelegate> self(this);
    rt::Ref<UIWebView> view(webView);
    rt::Ref<NSURL> url(request ? request->URL() : nullptr);
    if (!url) return false;
    const std::string scheme = lowerScheme(url.get());

    // Whenever the web view sends a User-Agent header, it is stored through AKNetworkUtilities.
    if (rt::Ref<NSString> agent = request->valueForHTTPHeaderField("User-Agent"_ns))
        AKNetworkUtilities::setUserAgentString(agent.get());

    // The opener's controller and web view are refreshed on each decision, because the controller
    // is held weakly and can be replaced through setViewController.
    opener_->setViewController(viewController());
    auto* adWebView = rt::as<AKWebView>(webView);
    if (adWebView) opener_->setWebView(adWebView);

    if (navigationType == UIWebViewNavigationTypeLinkClicked) {
        // A link that differs from the current page only after "#" is refused, so the page is not
        // reloaded.
        if (url->fragment() && isSamePage(webView, url.get())) return false;
        AKAdSlot* slot = opener_->adController();
        // The prefix test covers both http and https. For an MRAID slot such a click opens the
        // in-app browser and never loads in the ad itself.
        if (scheme.rfind("http", 0) == 0 && slot && slot->isMRAID()) {
            opener_->openBrowserToURLSupportedOrientations(url.get(), 1);
            return false;
        }
    }

    // Every report carries the full URL under "u".
    rt::Ref<NSMutableDictionary> info = NSMutableDictionary::with({{"u", url->absoluteString()}});
    AKNotificationCenter* center = AKNotificationCenter::defaultCenter();

    // A command is reported with its name under "a", is run at once and is never loaded.
    if (rt::Ref<AKNotification> command = AKNotification::notificationFromURL(url.get())) {
        info->setObjectForKey(command->name(), "a"_ns);
        center->postNotificationNameObjectUserInfo(AKDidReceiveWebActionNotification, webView, info.get());
        runCommand(command.get(), url.get(), webView);
        return false;
    }

    rt::Ref<NSString> path = url->path();
    // Non-link navigations whose path is nil, empty or "/" (length under 2) are not reported.
    // Everything else is reported, including link clicks to a site's root.
    if (!(navigationType == UIWebViewNavigationTypeOther && (!path || path->length() < 2)))
        center->postNotificationNameObjectUserInfo(AKDidReceiveWebActionNotification, webView, info.get());

    // Mail and SMS links open the platform composers through the opener instead of loading.
    if (scheme == "mailto") {
        opener_->openEmailComposer(url.get());
        return false;
    }
    if (scheme == "sms") {
        opener_->openSmsComposer(url.get());
        return false;
    }
    // Ad pages never read files, whatever the web app was told.
    if (scheme == "file") return false;
    // about URLs, such as about:blank, load in place without being recorded.
    if (scheme == "about") return true;
    if (scheme == "http" || scheme == "https") {
        // The web view records the http or https URL as an allowed main-frame URL before the load
        // is allowed.
        if (adWebView) adWebView->allowMainFrameURL(url.get());
        return true;
    }
    // Any remaining scheme is handed to the opener as another app's URL and never loads here.
    opener_->openApp(url.get());
    return false;
}

void AKWebViewDelegate::runCommand(AKNotification* command, const NSURL* url, UIWebView* webView) {
    // A nil name becomes empty, which matches no branch and so is reposted to the library's
    // listeners.
    const std::string name = command->name() ? command->name()->utf8() : "";
    NSDictionary* parameters = command->parameters();
    if (name == "click") {
        rt::Ref<NSURL> target = urlOf(command->parameter("u"));
        AKAdSlot* slot = opener_->adController();
        AKSlotStatistics* stats = slot ? slot->slotStats() : nullptr;
        // The "u" target passes through the slot statistics, and the URL they return is the one
        // tracked. Without a target or statistics nothing is tracked.
        if (target && stats)
            AKClickTrackerCollection::sharedInstance()->trackURL(stats->updateStatsAndReturnSpamClickURL(target.get()).get());
    } else if (name == "close") {
        // "close" acts only when the presenting controller is an AKViewController.
        if (auto* controller = rt::as<AKViewController>(viewController())) controller->relinquishScreen();
    } else if (name == "httpTrack") {
        AKClickTrackerCollection::sharedInstance()->trackURL(urlOf(command->parameter("u")).get());
    } else if (name == "log") {
        NSLog("%@", command->parameter("string"));
    } else if (name == "open") {
        opener_->openNotification(command);
    } else if (name == "touch") {
    } else if (name == "vibrate") {
        AudioServicesPlaySystemSound(kSystemSoundID_Vibrate);
    } else if (name == "canOpenURLs") {
        processCanOpenURLsWebView(parameters, webView);
    } else if (name == "appEvent") {
        processAppEvent(parameters);
    } else if (name == "customClose") {
        if (auto* webApp = rt::as<AKWebAppViewController>(viewController())) {
            NSString* value = command->parameter("custom_close");
            // Only the exact text "1" turns custom close on; any other value, or no value, turns
            // it off.
            webApp->setUseCustomClose(value && value->utf8() == "1");
        }
    } else {
        // Everything else is for the library's own listeners (the ad-URL script's messages),
        // on the next turn.
        AKNotificationCenter::defaultCenter()->postNotificationFromURLObjectWithDelay(url, webView, 0);
    }
}

void AKWebViewDelegate::webViewDidStartLoad(UIWebView*) {}

void AKWebViewDelegate::webViewDidFinishLoad(UIWebView* webView) {
    rt::Ref<AKWebViewDelegate> self(this);
    // On every finished load, not only the first, an AKWebView is rotated to the status bar's
    // current orientation and marked as having received the load event.
    if (auto* adWebView = rt::as<AKWebView>(webView)) {
        adWebView->forceRotateToOrientation(UIApplication::sharedApplication()->statusBarOrientation());
        adWebView->setDidReceiveLoadEvent(true);
    }
    if (hasLoadedAtLeastOnce_) return;
    // The flag is set before posting, so a listener that starts another load during the post
    // cannot cause a second first-load notification.
    hasLoadedAtLeastOnce_ = true;
    AKNotificationCenter::defaultCenter()->postNotificationNameObject(AKWebViewDidFinishLoadNotification, webView);
    loadedFirstPage(webView);
}

void AKWebViewDelegate::webViewDidFailLoadWithError(UIWebView* webView, NSError*) {
    // Every failure posts, unlike the finish notification, which goes out only once.
    AKNotificationCenter::defaultCenter()->postNotificationNameObject(AKWebViewDidFailLoadNotification, webView);
}

void AKWebViewDelegate::loadedFirstPage(UIWebView*) {}
