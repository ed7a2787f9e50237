/*
 * Shows a web page full screen, either in a web view made here or in one taken from a banner
 * (expandable). Content set before the view first appears waits in the private state as a URL or
 * an HTML string. viewWillAppear hands that content to the web view, builds the web view delegate,
 * hooks its opener to the ad slot and adds the close button. The private state, reached through
 * vars(), is also given to the delegate. relinquishScreen sends the page onhide, and for a
 * borrowed view restores it, before the base gives up the screen; the destructor clears the
 * delegate's references back to this controller.
 */
#include "ads/controllers/AKWebAppViewController.h"

#include "ads/channel/AKNotificationCenter.h"
#include "ads/channel/AKWebAppWebViewDelegate.h"
#include "ads/controllers/AKIntrinsicImages.h"
#include "ads/open/AKOpener.h"
#include "ads/slot/AKAdSlot.h"
#include "ads/util/AKPrivateUtilities.h"
#include "ads/view/AKWebView.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"

TN_DEFINE_CLASS(AKWebAppViewControllerPrivate) {}

AKWebAppViewControllerPrivate::~AKWebAppViewControllerPrivate() {
    // Removes the banner placeholder that viewWillAppear inserted into the web view's old
    // superview, so the picture does not remain there once the state goes.
    if (bannerScreenshot) bannerScreenshot->removeFromSuperview();
}

TN_DEFINE_CLASS(AKWebAppViewController) {}

AKWebAppViewController::~AKWebAppViewController() {
    AKWebAppViewControllerPrivate* v = vars();
    // vars() yields null when the private state is missing or of another type; then there is
    // nothing to unhook.
    if (!v) return;
    if (v->webViewDelegate) {
        // The delegate and its opener can outlive this controller, so their references to it, its
        // slot and the slot's delegate manager are cleared first.
        v->webViewDelegate->setViewController(nullptr);
        v->webViewDelegate->opener()->setAdController(nullptr);
        v->webViewDelegate->opener()->setDelegateManager(nullptr);
        // The storage directly: this controller is on its way out.
        if (v->webView && v->webView->delegate_r() == v->webViewDelegate.get()) v->webView->setDelegate_r(nullptr);
    }
}

UIViewController* AKWebAppViewController::init() { return initWithWebView(nullptr); }

AKWebAppViewController* AKWebAppViewController::initWithWebView(AKWebView* webView) {
    // The base is initialised before vars() and view() are read below.
    AKViewController::init();
    AKWebAppViewControllerPrivate* v = vars();
    if (webView) {
        // A supplied view is marked expandable: viewWillAppear takes it from its superview, and
        // relinquishScreen restores it.
        v->isExpandable = true;
        v->webView = rt::Ref<AKWebView>(webView);
    } else {
        // Otherwise a new web view sized to the controller's bounds is made, and isExpandable
        // stays false.
        v->webView = UIView::make<AKWebView>(view()->bounds());
    }
    return this;
}

void AKWebAppViewController::createPrivateData() {
    // vars() reads this object back through privateState() and casts it to
    // AKWebAppViewControllerPrivate.
    AKPrivateUtilities::setPrivateObjectForKey(AKWebAppViewControllerPrivate::alloc().get(), this);
}

AKWebAppViewControllerPrivate* AKWebAppViewController::vars() const {
    return rt::as<AKWebAppViewControllerPrivate>(privateState());
}

AKWebView* AKWebAppViewController::webView() const { return vars() ? vars()->webView.get() : nullptr; }

void AKWebAppViewController::setWebView(AKWebView* webView) {
    if (auto* v = vars()) v->webView = rt::Ref<AKWebView>(webView);
}

bool AKWebAppViewController::allowFileAccess() const {
    AKWebAppViewControllerPrivate* v = vars();
    // Once the delegate exists, its setting is the answer; before viewWillAppear builds it, the
    // stored flag is used; with no private state the result is false.
    return v && v->webViewDelegate ? v->webViewDelegate->allowFileAccess() : v && v->allowFileAccess;
}

void AKWebAppViewController::setAllowFileAccess(bool allow) {
    AKWebAppViewControllerPrivate* v = vars();
    if (!v) return;
    v->allowFileAccess = allow;
    // The flag is kept in the private state as well, because viewWillAppear copies it into the
    // delegate it creates later.
    if (v->webViewDelegate) v->webViewDelegate->setAllowFileAccess(allow);
}

bool AKWebAppViewController::useCustomClose() const { return vars() && vars()->useCustomClose; }

void AKWebAppViewController::setUseCustomClose(bool custom) {
    AKWebAppViewControllerPrivate* v = vars();
    if (!v) return;
    v->useCustomClose = custom;
    // Before viewWillAppear there is no button, so applyCloseImage returns early and
    // viewWillAppear applies the flag itself.
    applyCloseImage();
}

UIButton* AKWebAppViewController::closeButton() const { return vars() ? vars()->closeButton.get() : nullptr; }

void AKWebAppViewController::applyCloseImage() {
    AKWebAppViewControllerPrivate* v = vars();
    if (!v || !v->closeButton) return;
    // With a custom close, only the image is removed; the button keeps its target, so a tap still
    // gives the screen back.
    v->closeButton->setImageForState(v->useCustomClose ? nullptr : AKIntrinsicImages::sharedInstance()->closeButton(),
                                     UIControlStateNormal);
}

void AKWebAppViewController::load(NSURL* url) {
    AKWebAppViewControllerPrivate* v = vars();
    if (!url || !v) return;
    // With a web view the request starts now; otherwise the URL waits in urlToLoad for
    // viewWillAppear.
    if (v->webView) v->webView->loadRequest(NSURLRequest::requestWithURL(url).get());
    else v->urlToLoad = rt::Ref<NSURL>(url);
}

void AKWebAppViewController::loadHTMLBaseURL(NSString* html, NSURL* baseURL) {
    AKWebAppViewControllerPrivate* v = vars();
    if (!html || !v) return;
    if (v->webView) {
        v->webView->loadHTMLStringBaseURL(html->utf8(), baseURL);
    } else {
        // The HTML and its base URL are stored as a pair; viewWillAppear uses them only when no
        // URL is pending.
        v->htmlToLoad = rt::Ref<NSString>(html);
        v->htmlBaseURLToLoad = rt::Ref<NSURL>(baseURL);
    }
}

void AKWebAppViewController::viewWillAppear(bool animated) {
    AKViewController::viewWillAppear(animated);
    AKWebAppViewControllerPrivate* v = vars();
    // Setup runs once: viewHasAppeared stops a second delegate and button from being built when
    // the view reappears. Without a web view nothing is done.
    if (!v || v->viewHasAppeared || !v->webView) return;
    v->viewHasAppeared = true;
    rt::Ref<AKWebView> web = v->webView;
    if (v->isExpandable) {
        // The view's state is saved before it is moved, so relinquishScreen's restoreState can
        // return to it.
        web->saveState();
        // A picture of the ad keeps its place in the banner while the view itself is away.
        if (UIView* home = web->superview()) {
            v->bannerScreenshot = UIImageView::alloc();
            v->bannerScreenshot->initWithImage(AKIntrinsicImages::screenshotOfView(web.get()).get());
            v->bannerScreenshot->setFrame(web->frame());
            home->insertSubviewAboveSubview(v->bannerScreenshot.get(), web.get());
        }
        web->removeFromSuperview();
        web->reset();
        // The page hears expanding only after the view is detached and reset, and before it is
        // placed full screen.
        web->notifyOfSdkEvent(AKPageMessage::expanding);
    }
    // The web view is sized to the controller's full bounds and explicitly unhidden before it is
    // added.
    web->setFrame(view()->bounds());
    web->setHidden(false);
    view()->addSubview(web.get());

    // The delegate receives the shared private state. This controller, the slot and the slot's
    // delegate manager are then hooked to it; the destructor undoes the same links.
    v->webViewDelegate = AKWebAppWebViewDelegate::alloc()->initWithWebAppPrivate(v);
    v->webViewDelegate->setViewController(this);
    AKAdSlot* slot = adController();
    v->webViewDelegate->opener()->setAdController(slot);
    v->webViewDelegate->opener()->setDelegateManager(slot ? slot->delegateManager() : nullptr);
    // The flag set before appearance is copied across here; later setAllowFileAccess calls reach
    // the delegate directly.
    v->webViewDelegate->setAllowFileAccess(v->allowFileAccess);
    web->setDelegate(v->webViewDelegate.get());

    // Pending content is moved out so it loads once. A URL wins over HTML, and any HTML pending
    // alongside a URL stays stored.
    if (v->urlToLoad) {
        rt::Ref<NSURL> url = std::move(v->urlToLoad);
        web->loadRequest(NSURLRequest::requestWithURL(url.get()).get());
    } else if (v->htmlToLoad) {
        rt::Ref<NSString> html = std::move(v->htmlToLoad);
        rt::Ref<NSURL> base = std::move(v->htmlBaseURLToLoad);
        web->loadHTMLStringBaseURL(html->utf8(), base.get());
    }

    v->closeButton = UIButton::buttonWithType(UIButtonTypeCustom);
    v->closeButton->setShowsTouchWhenHighlighted(true);
    v->closeButton->setEnabled(true);
    CGFloat width = view()->bounds().size.width;
    // An MRAID slot gets a 50-point button at the top-right corner: at width 320 its frame is
    // (270, 0, 50, 50). Any other slot gets a 32-point square at the origin.
    bool mraid = slot && slot->isMRAID();
    v->closeButton->setFrame(mraid ? CGRectMake(width - kMRAIDCloseSize, 0, kMRAIDCloseSize, kMRAIDCloseSize)
                                   : CGRectMake(0, 0, kCloseSize, kCloseSize));
    // A tap calls relinquishScreen on this controller.
    v->closeButton->addTargetActionForControlEvents(this, AKViewControllerSel::relinquishScreen, UIControlEventTouchUpInside);
    v->closeButton->setAccessibilityLabel("Close");
    applyCloseImage();
    view()->addSubview(v->closeButton.get());
}

void AKWebAppViewController::viewDidAppear(bool animated) {
    AKViewController::viewDidAppear(animated);
    AKWebAppViewControllerPrivate* v = vars();
    if (!v) return;
    // The page is turned to the current status bar orientation once the view is on screen.
    if (v->webView) v->webView->forceRotateToOrientation(UIApplication::sharedApplication()->statusBarOrientation());
    // Only marks that the controller has appeared; sending the page onshow is left to the
    // delegate.
    if (v->webViewDelegate) v->webViewDelegate->setPendingOnShow(true);
}

void AKWebAppViewController::viewDidDisappear(bool animated) {
    AKViewController::viewDidDisappear(animated);
    AKWebAppViewControllerPrivate* v = vars();
    // collapsed goes out only after relinquishScreen on an expandable view has set isCollapsing,
    // so a view this controller made never hears it.
    if (v && v->isCollapsing && v->webView) v->webView->notifyOfSdkEvent(AKPageMessage::collapsed);
}

void AKWebAppViewController::willRotateToInterfaceOrientationDuration(UIInterfaceOrientation, double) {
    AKWebAppViewControllerPrivate* v = vars();
    AKAdSlot* slot = adController();
    // Only the MRAID button fades out, since it alone is pinned to the right edge that moves in a
    // rotation.
    if (!v || !v->closeButton || !slot || !slot->isMRAID()) return;
    rt::Ref<UIButton> button = v->closeButton;
    // The block captures a counted reference, so the button stays alive for the animation.
    UIView::animateWithDurationAnimations(kCloseFadeSeconds, [button] { button->setAlpha(0); });
}

void AKWebAppViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation) {
    AKWebAppViewControllerPrivate* v = vars();
    if (!v) return;
    AKAdSlot* slot = adController();
    if (v->closeButton && v->webView && slot && slot->isMRAID()) {
        rt::Ref<UIButton> button = v->closeButton;
        CGRect frame = button->frame();
        // The button is pinned to the right edge of the web view's new width: a 480-wide view
        // gives x = 430.
        frame.origin.x = v->webView->frame().size.width - kMRAIDCloseSize;
        button->setFrame(frame);
        UIView::animateWithDurationAnimations(kCloseFadeSeconds, [button] { button->setAlpha(1); });
    }
    // The rotation reaches the page for every slot type, with or without a close button.
    if (v->webView) v->webView->didRotateToOrientation(UIApplication::sharedApplication()->statusBarOrientation());
}

void AKWebAppViewController::relinquishScreen() {
    AKWebAppViewControllerPrivate* v = vars();
    // Once per presentation, as the base: a "close" before the ad was shown, or a second one,
    // neither hides the page nor takes the banner's view back.
    if (!v || !isPresented()) return;
    // This reference holds the controller until the method returns, so the base call can release
    // its other owners without ending it mid-call.
    rt::Ref<AKWebAppViewController> self(this);
    if (v->webView) v->webView->notifyOfSdkEvent(AKPageMessage::onhide);
    if (v->isExpandable) {
        // isCollapsing is set before the base call, so viewDidDisappear sends collapsed when the
        // dismissal follows.
        v->isCollapsing = true;
        if (v->webView) v->webView->restoreState();
    }
    AKViewController::relinquishScreen();
}

bool AKWebAppViewController::shouldDismissOnAppClose() {
    AKWebAppViewControllerPrivate* v = vars();
    // This check applies only once the page has loaded at least once or the view is expandable;
    // otherwise the base decides.
    if (v && v->webViewDelegate && (v->webViewDelegate->hasLoadedAtLeastOnce() || v->isExpandable)) {
        AKOpener* opener = v->webViewDelegate->opener();
        if (opener->didOpenAnotherApplication()) {
            // The flag is cleared, so only the first return from the other program keeps the ad
            // up; the next app close falls through to the base.
            opener->setDidOpenAnotherApplication(false);
            return false;
        }
    }
    return AKViewController::shouldDismissOnAppClose();
}
