/*
 * Registers the AKOpener runtime class and carries out an ad's requests to open something.
 * openNotification reads the command's "a" action and routes it to one of these: the product
 * sheet, the in-app browser, a web app from a URL or from HTML, the ad's own web view expanded, or
 * openApp, which hands the URL to the system. Each in-app path builds a controller, presents it
 * from the weakly held view controller, then calls didOpenInApp. Hand-overs and presented
 * composers call didOpenExternalApp. Both of these track the slot's pending click URLs and tell
 * the delegate. A hand-over needs a recent user tap and spends it, so one tap allows one
 * hand-over.
 */
#include "ads/open/AKOpener.h"

#include "ads/channel/AKNotification.h"
#include "ads/controllers/AKBrowserController.h"
#include "ads/controllers/AKViewController.h"
#include "ads/controllers/AKWebAppViewController.h"
#include "ads/device/AKIdentifierUtilities.h"
#include "ads/slot/AKAdSlot.h"
#include "ads/slot/AKDelegateManager.h"
#include "ads/stats/AKSlotStatistics.h"
#include "ads/track/AKClickTrackerCollection.h"
#include "ads/util/AKNetworkUtilities.h"
#include "ads/util/AKOrientation.h"
#include "ads/util/AKTiming.h"
#include "ads/view/AKWebView.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/MFMailComposeViewController.h"
#include "platform/uikit/MFMessageComposeViewController.h"
#include "platform/uikit/SKStoreProductViewController.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UIApplication.h"

#include <algorithm>
#include <array>

namespace AKOpenerDelegate {
// The two selectors sent to the opener's delegate; protocol() describes both, and adopters such as
// the activation overlay bind methods to them.
const rt::Sel<void()> didOpenInApplication("didOpenInApplication");
const rt::Sel<void()> didLeaveApplication("didLeaveApplication");

rt::Protocol* protocol() {
    // Built once, on the first call, by the static initializer; every later call returns the same
    // registered protocol.
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("AKOpenerDelegate");
        proto->addMethodDescription(didOpenInApplication, didOpenInApplication.types(), true, true);
        proto->addMethodDescription(didLeaveApplication, didLeaveApplication.types(), true, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
// Passes protocol() to the runtime's registrar at static-initialization time, rather than waiting
// for a first explicit call.
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AKOpenerDelegate

namespace {

// How long a composer waits for an SDK controller that is still appearing.
constexpr double kComposerRetrySeconds = 0.25;

// Schemes never handed to the system: they would run or show something the ad chose inside
// another program.
constexpr std::array<std::string_view, 5> kRefusedSchemes = {"file", "javascript", "data", "about", "blob"};

// A nil string becomes "", so comparisons with action names such as "browser" simply fail instead
// of dereferencing nil.
std::string text(NSString* s) { return s ? s->utf8() : std::string(); }

// Splits at commas, keeping only string parts. A nil list gives an empty vector. Nothing is
// trimmed: "a@x, b@y" gives "a@x" and " b@y", and "a,,b" keeps the empty middle entry.
std::vector<std::string> splitAtCommas(NSString* list) {
    std::vector<std::string> out;
    if (!list) return out;
    rt::Ref<NSArray> parts = list->componentsSeparatedByString(","_ns);
    for (NSObject* part : *parts)
        if (auto* s = rt::as<NSString>(part)) out.push_back(s->utf8());
    return out;
}

// "mailto:" or "sms:" URLs: what follows the scheme up to "?", and the query with its keys in
// lower case.
struct ComposeTarget {
    rt::Ref<NSString> recipients;
    rt::Ref<NSDictionary> fields;
};

// Example: "mailto:a@x?Subject=Hi" with schemeLength 7 gives recipients "a@x" and fields
// {"subject": "Hi"}. Without "?", fields is an empty dictionary, so callers may look keys up
// without checking for nil.
ComposeTarget composeTargetOf(NSURL* url, size_t schemeLength) {
    ComposeTarget target;
    rt::Ref<NSString> rest = url->absoluteString();
    // A URL no longer than its scheme leaves an empty remainder rather than an out-of-range
    // substring.
    rest = rest->length() > schemeLength ? rest->substringFromIndex(schemeLength) : NSString::with("");
    NSRange mark = rest->rangeOfString("?"_ns);
    if (mark.location == NSNotFound) {
        target.recipients = rest;
        target.fields = NSDictionary::dictionary();
        return target;
    }
    target.recipients = rest->substringToIndex(mark.location);
    // Keys are lowercased, so "Subject=" and "subject=" are both found under "subject" by the
    // composers.
    target.fields =
        AKNetworkUtilities::dictionaryFromQueryStringWithLowercaseKeys(rest->substringFromIndex(mark.location + 1).get(), true);
    return target;
}

}  // namespace

// Adopts the mail, message and product-sheet delegate protocols; each bound callback only
// dismisses whatever the view controller presents.
TN_DEFINE_CLASS(AKOpener) {
    b.adopt(MFMailComposeViewControllerDelegate::protocol());
    b.adopt(MFMessageComposeViewControllerDelegate::protocol());
    b.adopt(SKStoreProductViewControllerDelegate::protocol());
    b.method<&AKOpener::mailComposeControllerDidFinishWithResultError>(
        MFMailComposeViewControllerDelegate::mailComposeControllerDidFinishWithResultError);
    b.method<&AKOpener::messageComposeViewControllerDidFinishWithResult>(
        MFMessageComposeViewControllerDelegate::messageComposeViewControllerDidFinishWithResult);
    b.method<&AKOpener::productViewControllerDidFinish>(SKStoreProductViewControllerDelegate::productViewControllerDidFinish);
}

AKOpener::~AKOpener() = default;

// Fields

void AKOpener::setDelegateManager(AKDelegateManager* manager) { delegateManager_ = rt::Ref<AKDelegateManager>(manager); }

// Weak: once the controller is gone this is null, and every open path then stops in
// checkStateWithParamter.
UIViewController* AKOpener::viewController() const { return viewController_.lock().get(); }

void AKOpener::setViewController(UIViewController* controller) { viewController_ = controller; }

void AKOpener::setReferringURL(const NSURL* url) {
    referringURL_ = url ? rt::static_ref_cast<NSURL>(url->copy()) : nullptr;
}

AKWebView* AKOpener::webView() const { return webView_.lock().get(); }

void AKOpener::setWebView(AKWebView* webView) { webView_ = webView; }

AKAdSlot* AKOpener::adController() const { return adController_.lock().get(); }

void AKOpener::setAdController(AKAdSlot* slot) { adController_ = slot; }

// The shared guard of the open paths: false when the controller has gone or the argument is null,
// and the caller then returns without presenting anything.
bool AKOpener::checkStateWithParamter(const NSObject* parameter) const { return viewController() && parameter; }

// What follows an open

void AKOpener::didOpen() {
    // Every open, inside or outside the application, sends the slot's pending click URLs to the
    // shared click tracker; if the slot has gone, nothing is tracked.
    if (rt::Ref<AKAdSlot> slot = adController_.lock()) AKClickTrackerCollection::sharedInstance()->trackURLs(slot->pendingClickURLs().get());
}

void AKOpener::didOpenInApp() {
    // Holds a strong reference so the opener survives the delegate's callback, even if that
    // callback drops the last other reference.
    rt::Ref<AKOpener> self(this);
    didOpen();
    // The delegate is weak: nothing is sent when it has gone or does not implement the selector.
    rt::sendIfResponds(delegate_.lock(), AKOpenerDelegate::didOpenInApplication);
}

void AKOpener::didOpenExternalApp() {
    rt::Ref<AKOpener> self(this);
    didOpen();
    rt::sendIfResponds(delegate_.lock(), AKOpenerDelegate::didLeaveApplication);
}

// The "open" command

void AKOpener::openNotification(AKNotification* notification) {
    if (!notification) return;
    rt::Ref<AKOpener> self(this);
    // A missing "a" gives "", which matches no action and ends in openApp.
    const std::string action = text(notification->parameter("a"));
    NSString* u = notification->parameter("u");
    if (action == "in_app_store") {
        // An empty or missing "u" leaves no fallback, so a sheet that fails to load opens nothing.
        rt::Ref<NSURL> fallback = u && u->length() > 0 ? NSURL::URLWithString(u) : nullptr;
        // Without the product sheet the fallback goes to the system (the sheet's own check).
        openInAppStoreFallbackURLString(notification->parameter("product_id"), fallback.get());
        return;
    }
    rt::Ref<NSURL> url = u ? NSURL::URLWithString(u) : nullptr;
    NSString* html = notification->parameter("html");
    // A URL is required, except for "webapp" with "html" and for "expand". For example, a=browser
    // with no "u", or a "u" that doesn't parse, returns here.
    if (!url && !(action == "webapp" && html) && action != "expand") return;
    const std::string o = text(notification->parameter("o"));
    // "p" gives portrait, "l" gives landscape, and any other or missing value allows any
    // orientation.
    int orientations = o == "p" ? AKOrientation::kPortrait : o == "l" ? AKOrientation::kLandscape : AKOrientation::kAny;
    // Only exactly "1" turns custom close on; "true" or "yes" leave it off.
    bool customClose = text(notification->parameter("custom_close")) == "1";
    if (action == "browser" || action == "video") {
        openBrowserToURLSupportedOrientations(url.get(), orientations);
    } else if (action == "webapp") {
        // When both "u" and "html" are given, the URL wins.
        if (url) openWebAppSupportedOrientationsUsingCustomClose(url.get(), orientations, customClose);
        else openWebAppWithHTMLSupportedOrientationsUsingCustomClose(html, orientations, customClose);
    } else if (action == "expand") {
        expandToWebAppWithSupportedOrientationsUsingCustomClose(orientations, customClose);
    } else {
        // Any other action, a missing one included, goes to the system, still subject to openApp's
        // scheme, controller and tap checks.
        openApp(url.get());
    }
}

// Checked by looking the class up at runtime, not by OS version.
bool AKOpener::isInAppStoreSupported() { return rt::Class::named("SKStoreProductViewController") != nullptr; }

void AKOpener::openInAppStoreFallbackURLString(NSString* productIdentifier, NSURL* fallbackURL) {
    if (!isInAppStoreSupported()) {
        openApp(fallbackURL);
        return;
    }
    rt::Ref<SKStoreProductViewController> sheet = SKStoreProductViewController::alloc();
    sheet->init();
    sheet->setDelegate(this);
    // A missing or non-numeric identifier becomes 0 through integerValue.
    NSInteger product = productIdentifier ? productIdentifier->integerValue() : 0;
    rt::Ref<NSDictionary> parameters = NSDictionary::with({{SKStoreProductParameterITunesItemIdentifier, product}});
    rt::Ref<AKOpener> self(this);
    rt::Ref<NSURL> fallback(fallbackURL);
    // The block holds the opener, the sheet and the fallback strongly until loading completes, so
    // the sheet outlives this call.
    sheet->loadProductWithParametersCompletionBlock(parameters.get(), [self, sheet, fallback](bool loaded, NSError*) {
        if (!loaded) {
            // The fallback still goes through openApp's checks, so a tap that has aged past its
            // window by the time loading fails opens nothing.
            self->openApp(fallback.get());
            return;
        }
        UIViewController* controller = self->viewController();
        // With the controller gone or being dismissed, the loaded sheet is dropped: no
        // presentation, no click tracking, no delegate call.
        if (!controller || controller->isBeingDismissed()) return;
        controller->presentViewControllerAnimatedCompletion(sheet.get(), true, nullptr);
        self->didOpenInApp();
    });
}

// Inside the application

void AKOpener::openBrowserToURLSupportedOrientations(NSURL* url, int orientations) {
    if (!checkStateWithParamter(url)) return;
    rt::Ref<AKOpener> self(this);
    rt::Ref<AKBrowserController> browser = AKBrowserController::alloc();
    browser->init();
    browser->setSupportedOrientations(orientations);
    browser->setAdController(adController());
    // The browser gets the referring URL stored by setReferringURL along with the target.
    browser->loadReferringURL(url, referringURL_.get());
    browser->setDelegateManager(delegateManager_.get());
    browser->presentFromViewController(viewController());
    didOpenInApp();
}

// Shared setup of the web-app controller: the URL and HTML paths pass a null web view, while
// expand passes the ad's own. It is returned unloaded and unpresented, and the caller does both.
rt::Ref<AKWebAppViewController> AKOpener::overlayWithWebViewOrientationsUsingCustomClose(AKWebView* webView, int orientations,
                                                                                       bool customClose) {
    rt::Ref<AKWebAppViewController> webApp = AKWebAppViewController::alloc();
    webApp->initWithWebView(webView);
    webApp->setSupportedOrientations(orientations);
    webApp->setDelegateManager(delegateManager_.get());
    webApp->setAdController(adController());
    webApp->setUseCustomClose(customClose);
    return webApp;
}

void AKOpener::openWebAppSupportedOrientationsUsingCustomClose(NSURL* url, int orientations, bool customClose) {
    if (!checkStateWithParamter(url)) return;
    rt::Ref<AKOpener> self(this);
    rt::Ref<AKWebAppViewController> webApp = overlayWithWebViewOrientationsUsingCustomClose(nullptr, orientations, customClose);
    webApp->load(url);
    webApp->presentFromViewController(viewController());
    didOpenInApp();
}

void AKOpener::openWebAppWithHTMLSupportedOrientationsUsingCustomClose(NSString* html, int orientations, bool customClose) {
    if (!checkStateWithParamter(html)) return;
    rt::Ref<AKOpener> self(this);
    rt::Ref<AKWebAppViewController> webApp = overlayWithWebViewOrientationsUsingCustomClose(nullptr, orientations, customClose);
    // The HTML loads with a nil base URL.
    webApp->loadHTMLBaseURL(html, nullptr);
    webApp->presentFromViewController(viewController());
    didOpenInApp();
}

void AKOpener::expandToWebAppWithSupportedOrientationsUsingCustomClose(int orientations, bool customClose) {
    // Locked strongly so the ad's web view stays alive while it is moved into the overlay.
    rt::Ref<AKWebView> web = webView_.lock();
    if (!checkStateWithParamter(web.get())) return;
    // Inside one of the SDK's own controllers (an interstitial, a web app) there is nothing to
    // expand to.
    UIViewController* controller = viewController();
    // isKindOfClass also refuses subclasses of AKViewController.
    if (controller->isKindOfClass(AKViewController::staticClass())) return;
    rt::Ref<AKOpener> self(this);
    rt::Ref<AKWebAppViewController> webApp = overlayWithWebViewOrientationsUsingCustomClose(web.get(), orientations, customClose);
    webApp->presentFromViewController(controller);
    didOpenInApp();
}

// Out of it

void AKOpener::noteUserAction() { userActionSeconds_ = AKTiming::counter(); }

bool AKOpener::hasUserTap() const {
    // A negative value means no press. Example: a press at counter 10.0, checked at 10.4, counts
    // when kUserTapSeconds is at least 0.4. Otherwise the web view's own tap decides.
    if (userActionSeconds_ >= 0 && AKTiming::counter() - userActionSeconds_ <= AKWebView::kUserTapSeconds) return true;
    rt::Ref<AKWebView> web = webView_.lock();
    return web && web->hasUserTap();
}

void AKOpener::spendUserTap() {
    // Spends both sources, so neither the button press nor the web-view tap can allow a second
    // hand-over.
    userActionSeconds_ = -1;
    if (rt::Ref<AKWebView> web = webView_.lock()) web->spendUserTap();
}

void AKOpener::openApp(NSURL* url) {
    if (!url) return;
    rt::Ref<NSString> scheme = url->scheme();
    // Lowercased before the check, so "JavaScript:" is refused like "javascript:". A URL with no
    // scheme gives "" and is refused too.
    std::string s = scheme ? scheme->lowercaseString()->utf8() : "";
    // Another program starts only for the user, from a presented ad, and never on a local file,
    // a script or inline data: pages used to launch programs from their scripts on their own.
    if (s.empty() || std::find(kRefusedSchemes.begin(), kRefusedSchemes.end(), s) != kRefusedSchemes.end()) return;
    // The scheme is checked before the tap, so a refused URL leaves the user's tap unspent for a
    // later open.
    if (!viewController() || !hasUserTap()) return;
    rt::Ref<AKOpener> self(this);
    // Spent before the delegate and manager callbacks run, so a re-entrant openApp from them finds
    // no tap.
    spendUserTap();
    didOpenExternalApp();
    if (delegateManager_) delegateManager_->willLeaveApplication();
    // Stays true until setDidOpenAnotherApplication resets it.
    didOpenAnotherApplication_ = true;
    if (rt::Ref<AKAdSlot> slot = adController_.lock())
        if (AKSlotStatistics* stats = slot->slotStats()) stats->setClickBackgroundedApp();
    rt::Ref<NSURL> target(url);
    // The system open waits for a later main run-loop turn, so the bookkeeping and callbacks above
    // finish first. The block keeps its own strong reference to the URL.
    NSRunLoop::mainRunLoop()->performBlock([target] { UIApplication::sharedApplication()->openURL(target.get()); });
}

void AKOpener::openEmailComposer(NSURL* url) {
    if (!checkStateWithParamter(url)) return;
    rt::Ref<AKOpener> self(this);
    // "mailto:" is 7 characters.
    ComposeTarget target = composeTargetOf(url, std::string_view("mailto:").size());
    rt::Ref<MFMailComposeViewController> composer = MFMailComposeViewController::alloc();
    composer->init();
    composer->setMailComposeDelegate(this);
    // The whole recipient part becomes a single To entry; unlike cc, bcc and sms recipients, it is
    // not split at commas.
    composer->setToRecipients({text(target.recipients.get())});
    // A missing or non-string "cc" (and "bcc" below) gives an empty list.
    composer->setCcRecipients(splitAtCommas(rt::as<NSString>(target.fields->objectForKey("cc"_ns))));
    composer->setBccRecipients(splitAtCommas(rt::as<NSString>(target.fields->objectForKey("bcc"_ns))));
    composer->setSubject(text(rt::as<NSString>(target.fields->objectForKey("subject"_ns))));
    // The body is set as plain text, not HTML.
    composer->setMessageBodyIsHTML(text(rt::as<NSString>(target.fields->objectForKey("body"_ns))), false);
    composer->setModalTransitionStyle(UIModalTransitionStyleCoverVertical);
    presentComposerController(composer.get());
}

void AKOpener::openSmsComposer(NSURL* url) {
    // Below OS 4.0, or when the device can't send text, nothing is presented and no delegate is
    // told.
    if (!checkStateWithParamter(url) || !AKIdentifierUtilities::isOSAtLeastMajorMinorBug(4, 0, 0) ||
        !MFMessageComposeViewController::canSendText())
        return;
    rt::Ref<AKOpener> self(this);
    ComposeTarget target = composeTargetOf(url, std::string_view("sms:").size());
    rt::Ref<MFMessageComposeViewController> composer = MFMessageComposeViewController::alloc();
    composer->init();
    composer->setMessageComposeDelegate(this);
    // "sms:" is 4 characters; "sms:111,222" gives recipients "111" and "222".
    composer->setRecipients(splitAtCommas(target.recipients.get()));
    composer->setBody(text(rt::as<NSString>(target.fields->objectForKey("body"_ns))));
    composer->setModalTransitionStyle(UIModalTransitionStyleCoverVertical);
    presentComposerController(composer.get());
}

void AKOpener::presentComposerController(UIViewController* composer) {
    if (!composer) return;
    UIViewController* controller = viewController();
    if (!controller) return;
    // An SDK controller that hasn't appeared yet is retried every 0.25 s until it has. The
    // composer is held strongly and the opener weakly, so a pending retry doesn't keep the opener
    // alive and stops once the opener is gone.
    if (auto* sdkController = rt::as<AKViewController>(controller); sdkController && !sdkController->viewDidAppear()) {
        rt::Weak<AKOpener> weak(this);
        rt::Ref<UIViewController> kept(composer);
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(kComposerRetrySeconds * NSEC_PER_SEC)), dispatch_get_main_queue(),
                       [weak, kept] {
                           if (rt::Ref<AKOpener> opener = weak.lock()) opener->presentComposerController(kept.get());
                       });
        return;
    }
    rt::Ref<AKOpener> self(this);
    UIApplication* app = UIApplication::sharedApplication();
    // Read before presenting; when the status bar was hidden on OS 5.0 or later, it is hidden
    // again, without animation, right after presenting.
    bool keepHidden = app->isStatusBarHidden() && AKIdentifierUtilities::isOSAtLeastMajorMinorBug(5, 0, 0);
    controller->presentViewControllerAnimatedCompletion(composer, true, nullptr);
    if (keepHidden) app->setStatusBarHiddenWithAnimation(true, UIStatusBarAnimationNone);
    // The user is told to have left only once the composer is up (it used to be told even when
    // no composer could be made).
    didOpenExternalApp();
}

void AKOpener::dismissPresented() {
    UIViewController* controller = viewController();
    if (!controller) return;
    // Dismisses whatever the controller presents, then makes that controller first responder
    // again.
    controller->dismissViewControllerAnimatedCompletion(true, nullptr);
    controller->becomeFirstResponder();
}

// The result and error are ignored: sent, cancelled and failed are all handled by dismissal alone.
void AKOpener::mailComposeControllerDidFinishWithResultError(MFMailComposeViewController*, MFMailComposeResult, NSError*) {
    dismissPresented();
}

void AKOpener::messageComposeViewControllerDidFinishWithResult(MFMessageComposeViewController*, MessageComposeResult) {
    dismissPresented();
}

void AKOpener::productViewControllerDidFinish(SKStoreProductViewController*) { dismissPresented(); }
