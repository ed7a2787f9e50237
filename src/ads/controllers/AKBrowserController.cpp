/*
 * The in-app browser's view controller. It keeps its web view, toolbar, buttons and pending URL in
 * a private-state object attached to itself. The web view and toolbar are built lazily on the
 * first viewWillAppear, with a browser web view delegate wired in. A load requested before the web
 * view exists is stored and replayed once the view is made. Toolbar buttons call back through
 * selectors registered in the class definition. refreshToolbar rebuilds the item list from the web
 * view's history and loading state, and the delegate calls it after each load event.
 */
#include "ads/controllers/AKBrowserController.h"

#include "ads/channel/AKBrowserWebViewDelegate.h"
#include "ads/controllers/AKIntrinsicImages.h"
#include "ads/device/AKIdentifierUtilities.h"
#include "ads/open/AKOpener.h"
#include "ads/slot/AKAdSlot.h"
#include "ads/stats/AKSlotStatistics.h"
#include "ads/util/AKPrivateUtilities.h"
#include "ads/view/AKWebView.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/graphics/UIColor.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIToolbar.h"

namespace {

// These selectors are both registered with the runtime below and used as button actions, so one
// object serves both and the names stay in step.
const rt::Sel<void()> backSel("back");
const rt::Sel<void()> forwardSel("forward");
const rt::Sel<void()> stopSel("stop");
const rt::Sel<void()> reloadSel("reload");
const rt::Sel<void()> openInSafariSel("openInSafari");

// Sizes in points: the back, forward, reload and share buttons share one width, and the spinner is
// square.
constexpr CGFloat kButtonWidth = 27;
constexpr CGFloat kSpinnerSize = 20;

}  // namespace

TN_DEFINE_CLASS(AKBrowserControllerPrivate) {}

TN_DEFINE_CLASS(AKBrowserController) {
    b.method<&AKBrowserController::back>(backSel);
    b.method<&AKBrowserController::forward>(forwardSel);
    b.method<&AKBrowserController::stop>(stopSel);
    b.method<&AKBrowserController::reload>(reloadSel);
    b.method<&AKBrowserController::openInSafari>(openInSafariSel);
}

// The base init runs first so that view() exists before its background is set.
UIViewController* AKBrowserController::init() {
    AKViewController::init();
    view()->setBackgroundColor(UIColor::whiteColor());
    return this;
}

void AKBrowserController::createPrivateData() {
    // The private state is attached through AKPrivateUtilities and read back by vars(). Until this
    // runs, vars() is nil and every accessor, setter and load quietly does nothing.
    AKPrivateUtilities::setPrivateObjectForKey(AKBrowserControllerPrivate::alloc().get(), this);
}

AKBrowserControllerPrivate* AKBrowserController::vars() const { return rt::as<AKBrowserControllerPrivate>(privateState()); }

AKWebView* AKBrowserController::webView() const { return vars() ? vars()->webView.get() : nullptr; }

void AKBrowserController::setWebView(AKWebView* webView) {
    if (auto* v = vars()) v->webView = rt::Ref<AKWebView>(webView);
}

UIToolbar* AKBrowserController::toolbar() const { return vars() ? vars()->toolbar.get() : nullptr; }

void AKBrowserController::setToolbar(UIToolbar* toolbar) {
    if (auto* v = vars()) v->toolbar = rt::Ref<UIToolbar>(toolbar);
}

void AKBrowserController::load(NSURL* url) { loadReferringURL(url, nullptr); }

void AKBrowserController::loadReferringURL(NSURL* url, NSURL* referringURL) {
    AKBrowserControllerPrivate* v = vars();
    if (!url || !v) return;
    // Before the view has appeared, the URL and referrer are stored instead, so only the latest
    // call survives. viewWillAppear loads them.
    if (!v->webView) {
        v->urlToLoad = rt::Ref<NSURL>(url);
        v->referringURLToLoad = rt::Ref<NSURL>(referringURL);
        return;
    }
    rt::Ref<NSMutableURLRequest> request = NSMutableURLRequest::requestWithURL(url);
    // The ad server's landing pages read the host of the ad's page alone.
    if (rt::Ref<NSString> host = referringURL ? referringURL->host() : nullptr)
        request->setValueForHTTPHeaderField(host.get(), "Referer"_ns);
    v->webView->loadRequest(request.get());
}

void AKBrowserController::viewWillAppear(bool animated) {
    AKViewController::viewWillAppear(animated);
    AKBrowserControllerPrivate* v = vars();
    // Building happens once. After the web view exists, later appearances only run the base
    // method.
    if (!v || v->webView) return;
    AKIdentifierUtilities* device = AKIdentifierUtilities::sharedInstance();
    bool tablet = UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad;
    bool landscapePhone = !tablet && device->isOrientationLandscape();
    // Phones in landscape use the landscape toolbar height; tablets and portrait phones use the
    // normal one.
    CGFloat toolbarHeight = landscapePhone ? kLandscapePhoneToolbarHeight : kToolbarHeight;
    CGRect bounds = view()->bounds();

    // Worked example: with view height H and toolbar height h, the web view is H - h + 1 high and
    // the toolbar starts at y = H - h + 1, so the two views share one point.
    rt::Ref<AKWebView> web = UIView::make<AKWebView>(CGRectMake(0, 0, bounds.size.width, bounds.size.height - toolbarHeight + 1));
    web->setShowDebug(false);
    UIViewAutoresizing resizing = UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;
    if (landscapePhone) resizing = resizing | UIViewAutoresizingFlexibleBottomMargin;
    web->setAutoresizingMask(resizing);
    web->setDataDetectorTypes(UIDataDetectorTypeAll);
    // The delegate holds this controller weakly, treats it as the presenting controller, and gives
    // its opener the ad controller. All of this is set before the delegate is attached to the web
    // view.
    v->webViewDelegate = AKBrowserWebViewDelegate::alloc()->initWithBrowserController(this);
    v->webViewDelegate->setViewController(this);
    v->webViewDelegate->opener()->setAdController(adController());
    web->setDelegate(v->webViewDelegate.get());
    // The web view is stored before the replay, because loadReferringURL would otherwise just
    // store the URL again.
    v->webView = web;
    view()->addSubview(web.get());
    if (v->urlToLoad) {
        // Moving out empties the pending fields before the load, so a later appearance cannot
        // replay the same URL.
        rt::Ref<NSURL> url = std::move(v->urlToLoad);
        rt::Ref<NSURL> referrer = std::move(v->referringURLToLoad);
        loadReferringURL(url.get(), referrer.get());
    }

    // The toolbar shares the top point of its frame with the web view's last point.
    rt::Ref<UIToolbar> bar = UIView::make<UIToolbar>(
        CGRectMake(0, bounds.size.height - toolbarHeight + 1, bounds.size.width, toolbarHeight));
    bar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin |
                             UIViewAutoresizingFlexibleBottomMargin);
    bar->setAutoresizesSubviews(true);
    bar->setTintColor(UIColor::blackColor());
    v->toolbar = bar;
    view()->addSubview(bar.get());
    // The buttons must exist before refreshToolbar, which returns early while backButton is null.
    createToolbarButtons();
    refreshToolbar();
}

rt::Ref<UIBarButtonItem> AKBrowserController::buttonWithImageNameWidthEnabledAction(UIImage* image, const std::string& name,
                                                                                    CGFloat width, bool enabled, rt::SEL action) {
    rt::Ref<UIBarButtonItem> item = UIBarButtonItem::alloc();
    item->initWithImageStyleTargetAction(image, UIBarButtonItemStylePlain, this, action);
    item->setWidth(width);
    item->setEnabled(enabled);
    item->setAccessibilityLabel(name);
    return item;
}

void AKBrowserController::createToolbarButtons() {
    AKBrowserControllerPrivate* v = vars();
    if (!v) return;
    AKIntrinsicImages* images = AKIntrinsicImages::sharedInstance();
    // Back and forward start disabled; refreshToolbar enables them from the web view's history.
    v->backButton = buttonWithImageNameWidthEnabledAction(images->browserBackButton(), "Back", kButtonWidth, false, backSel);
    v->forwardButton =
        buttonWithImageNameWidthEnabledAction(images->browserForwardButton(), "Forward", kButtonWidth, false, forwardSel);

    // The spinner is wrapped in a bar item so that it can take the reload button's slot while a
    // page loads.
    v->spinner = UIActivityIndicatorView::alloc();
    v->spinner->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleWhite);
    v->spinner->setFrame(CGRectMake(0, 0, kSpinnerSize, kSpinnerSize));
    v->spinner->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin);
    v->spinnerContainingButton = UIBarButtonItem::alloc();
    v->spinnerContainingButton->initWithCustomView(v->spinner.get());
    v->spinnerContainingButton->setWidth(kSpinnerSize);
    v->spinnerContainingButton->setEnabled(true);
    v->spinnerContainingButton->setAccessibilityLabel("Spinner");

    // A width of 0 leaves the system's own width, which the Done button uses.
    auto systemItem = [&](UIBarButtonSystemItem kind, rt::SEL action, CGFloat width, bool enabled, const char* name) {
        rt::Ref<UIBarButtonItem> item = UIBarButtonItem::alloc();
        item->initWithBarButtonSystemItemTargetAction(kind, this, action);
        if (width > 0) item->setWidth(width);
        item->setEnabled(enabled);
        item->setAccessibilityLabel(name);
        return item;
    };
    v->reloadButton = systemItem(UIBarButtonSystemItemRefresh, reloadSel, kButtonWidth, true, "Reload");
    // The share button starts disabled; refreshToolbar enables it once no load is running.
    v->safariButton = systemItem(UIBarButtonSystemItemAction, openInSafariSel, kButtonWidth, false, "View in Safari");
    // Done targets this controller with relinquishScreen, which gives the screen back.
    v->doneButton = systemItem(UIBarButtonSystemItemDone, AKViewControllerSel::relinquishScreen, 0, true, "Done");
    v->doneButton->setStyle(UIBarButtonItemStyleDone);
    v->flexibleSpaceButton = UIBarButtonItem::alloc();
    // One flexible-space item with no target fills every gap in the toolbar.
    v->flexibleSpaceButton->initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItemFlexibleSpace, nullptr, nullptr);
}

void AKBrowserController::refreshToolbar() {
    AKBrowserControllerPrivate* v = vars();
    // Does nothing until the web view, toolbar and buttons exist, so delegate callbacks that
    // arrive before viewWillAppear has finished are ignored.
    if (!v || !v->webView || !v->toolbar || !v->backButton) return;
    v->backButton->setEnabled(v->webView->canGoBack());
    v->forwardButton->setEnabled(v->webView->canGoForward());
    bool loading = v->webView->isLoading();
    if (loading) v->spinner->startAnimating();
    else v->spinner->stopAnimating();
    // Opening the page outside the app is offered only while no load is running.
    v->safariButton->setEnabled(!loading);
    const rt::Ref<UIBarButtonItem>& space = v->flexibleSpaceButton;
    // The items are rebuilt on every call: back, forward, spinner or reload, share and Done, with
    // a flexible space between each. The spinner takes reload's place while loading.
    v->toolbar->setItems({v->backButton, space, v->forwardButton, space, loading ? v->spinnerContainingButton : v->reloadButton,
                          space, v->safariButton, space, v->doneButton});
}

void AKBrowserController::didRotateFromInterfaceOrientation(UIInterfaceOrientation) {
    // A rotation is passed to the web view using the status bar's current orientation rather than
    // the old one in the argument.
    if (AKWebView* web = webView()) web->didRotateToOrientation(UIApplication::sharedApplication()->statusBarOrientation());
}

void AKBrowserController::back() {
    // Back and forward check the history again, even though the buttons are already disabled when
    // it is empty.
    if (AKWebView* web = webView(); web && web->canGoBack()) web->goBack();
}

void AKBrowserController::forward() {
    if (AKWebView* web = webView(); web && web->canGoForward()) web->goForward();
}

void AKBrowserController::stop() {
    if (AKWebView* web = webView()) web->stopLoading();
}

void AKBrowserController::reload() {
    if (AKWebView* web = webView()) web->reload();
}

void AKBrowserController::openInSafari() {
    AKWebView* web = webView();
    NSURLRequest* page = web ? web->request() : nullptr;
    // A new opener is made on each tap instead of using the delegate's, and is given this
    // controller's delegate manager and this controller.
    rt::Ref<AKOpener> opener = AKOpener::alloc();
    opener->setDelegateManager(delegateManager());
    opener->setViewController(this);
    // The button is the user's own choice.
    opener->noteUserAction();
    // It opens the URL of the request the web view currently holds. The break-out is then recorded
    // in the slot's statistics whenever there is an ad controller.
    opener->openApp(page ? page->URL() : nullptr);
    if (AKSlotStatistics* stats = adController() ? adController()->slotStats() : nullptr) stats->setBreakOutToSafari();
}
