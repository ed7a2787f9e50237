/*
 * Shows an in-app message's HTML creative in a web view over the app, in three layouts. InAppView
 * centres the creative with a close button over a dimmed overlay in its own alert-level window;
 * InAppBannerView docks it at an edge of the key window, the top while topDocked_ is set;
 * InAppFullView fills the screen. showWithDictionary stores the rule, attaches the view and starts
 * loading the HTML. webViewDidFinishLoad marks the message visible, records the key window,
 * positions the view and slides it in. dismiss slides it out, and releaseDisplay tears down the
 * parts, unregisters notifications and restores the key window. Each class keeps one shared view
 * for the process, whose parts are built lazily and dropped after every display.
 */
#include "analytics/InAppView.h"

#include "analytics/MetricsInAppSession.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSURLError.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Send.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIWindow.h"
#include "platform/web/UIWebView.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

// Selectors under which the class builders register the dismiss action and the notification
// handlers.
const rt::Sel<void()> dismissSel("dismiss");
const rt::Sel<void(NSNotification*)> positionSel("positionInAppMessage:");
const rt::Sel<void(NSNotification*)> resignSel("applicationWillResignActive:");
const rt::Sel<void(NSNotification*)> keyWindowSel("keyWindowDidChange:");

// Keeps a view's size and lets all four margins stretch, so the view holds its place relative to
// the centre of its superview.
constexpr UIViewAutoresizing kFlexibleMargins = static_cast<UIViewAutoresizing>(
    UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin | UIViewAutoresizingFlexibleTopMargin |
    UIViewAutoresizingFlexibleBottomMargin);
// Width and height follow the superview.
constexpr UIViewAutoresizing kFlexibleSize =
    static_cast<UIViewAutoresizing>(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
constexpr UIViewAnimationOptions kAllowInteraction = UIViewAnimationOptionAllowUserInteraction;

CGRect screenBounds() { return UIScreen::mainScreen()->bounds(); }

// The one view of a message class, made on first use and kept for the process.
template <class View>
View* makeSharedView(CGRect frame) {
    // The reference is made immortal and then leaked, so the function-local static in each
    // sharedView holds a pointer that stays valid for the whole process.
    rt::Ref<View> made = View::alloc();
    made->initWithFrame(frame);
    made->makeImmortal();
    return made.leak();
}

bool isTablet() { return UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad; }

std::string frameText(CGRect r) {
    char text[160];
    // Four %f values fit in 160 characters for ordinary frame sizes; snprintf truncates anything
    // longer rather than overflowing.
    std::snprintf(text, sizeof text, "%f %f %f %f", r.origin.x, r.origin.y, r.size.width, r.size.height);
    return text;
}

// The integer under the key; 0 when absent (a rule saved without a size stores 0).
int64_t integerOf(const NSDictionary* d, const char* key) {
    // A value that is not an NSNumber also counts as 0.
    auto* n = d ? rt::as<NSNumber>(d->objectForKey(NSString::with(key).get())) : nullptr;
    return n ? n->longLongValue() : 0;
}

}  // namespace

// The close button

TN_DEFINE_CLASS(MetricsCloseButton) { b.method<&MetricsCloseButton::drawRect>(UIViewSel::drawRect); }

// Starts with a zero frame; layoutButton gives the button its real size and place.
rt::Ref<MetricsCloseButton> MetricsCloseButton::button() {
    rt::Ref<MetricsCloseButton> button = alloc();
    button->initWithFrame(CGRectZero);
    return button;
}

// Draws a dark disc inset 3 points at each side, 2 at the top and 4 at the bottom, strokes it in
// white with a shadow, then fills a white cross path. The cross points are given on a 25 by 25
// grid and scaled to the bounds, so x = 12.5 on a 45-point button becomes 22.5.
void MetricsCloseButton::drawRect(CGRect rect) {
    CGContext* c = UIGraphicsGetCurrentContext();
    if (!c) return;
    CGFloat w = bounds().size.width, h = bounds().size.height;
    CGRect disc = CGRectMake(3, 2, w - 6, h - 6);
    c->setRGBFillColor(0.21, 0.21, 0.19, 1.0);
    c->fillEllipseInRect(disc);
    // saveGState and restoreGState limit each shadow to its own drawing, so the disc fill has no
    // shadow.
    c->saveGState();
    c->setShadowWithColor(CGSizeMake(0, 1), 2, UIColor::blackColor()->CGColor());
    c->setRGBStrokeColor(1, 1, 1, 1);
    c->setLineWidth(2);
    c->strokeEllipseInRect(disc);
    c->restoreGState();
    static const CGPoint cross[] = {{15.12, 11.75}, {18.11, 14.61}, {15.49, 17.11}, {12.5, 14.25},
                                    {9.51, 17.11},  {6.89, 14.61},  {9.88, 11.75},  {6.89, 8.89},
                                    {9.51, 6.39},   {12.5, 9.25},   {15.49, 6.39},  {18.11, 8.89}};
    c->saveGState();
    c->setShadowWithColor(CGSizeMake(0, 1), 2, UIColor::blackColor()->CGColor());
    c->setRGBFillColor(1, 1, 1, 1);
    c->beginPath();
    for (size_t i = 0; i < std::size(cross); ++i) {
        CGFloat x = cross[i].x * w / 25.0, y = cross[i].y * h / 25.0;
        if (i == 0) c->moveToPoint(x, y);
        else c->addLineToPoint(x, y);
    }
    c->closePath();
    c->fillPath();
    c->restoreGState();
}

// The centred view

TN_DEFINE_CLASS(InAppView) {
    // Registers the dismiss action, the three notification handlers and the web-view delegate
    // methods with the runtime class.
    b.adopt(UIWebViewDelegate::protocol());
    b.method<&InAppView::dismiss>(dismissSel);
    b.method<&InAppView::positionInAppMessage>(positionSel);
    b.method<&InAppView::applicationWillResignActive>(resignSel);
    b.method<&InAppView::keyWindowDidChange>(keyWindowSel);
    b.method<&InAppView::webViewDidFinishLoad>(UIWebViewDelegate::webViewDidFinishLoad);
    b.method<&InAppView::webViewDidFailLoadWithError>(UIWebViewDelegate::webViewDidFailLoadWithError);
    b.method<&InAppView::webViewShouldStartLoadWithRequestNavigationType>(
        UIWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType);
}

// Decoding is refused through refuseArchive; only sharedView makes these views.
InAppView* InAppView::initWithCoder(NSCoder* coder) {
    return refuseArchive(coder, "an in-app message's view is made by the analytics library");
}

InAppView* InAppView::sharedView() {
    // Made on the first call, using the screen bounds at that moment.
    static InAppView* const view = makeSharedView<InAppView>(screenBounds());
    return view;
}

InAppView* InAppView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setBackgroundColor(UIColor::clearColor());
    setClipsToBounds(true);
    return this;
}

MetricsInAppSession* InAppView::session() const {
    rt::Ref<MetricsInAppSession> s = session_.lock();
    // The session object outlives every display (the process's, or a test's that it keeps).
    return s ? s.get() : MetricsInAppSession::shared();
}

void InAppView::log(const std::string& message) const {
    // Messages go to the session's log under "InAppView" and are dropped when there is no session.
    if (MetricsInAppSession* s = session()) s->log("InAppView", message);
}

// The delegate is held weakly. A selector is sent only if the delegate still exists and responds
// to it, so a delegate may implement any subset of the callbacks.
void InAppView::tellDelegate(const rt::Sel<void()>& selector) const {
    rt::Ref<NSObject> d = delegate_.lock();
    if (d) rt::sendIfResponds(d.get(), selector);
}

void InAppView::setPreviousKeyWindow(UIWindow* window) { previousKeyWindow_ = rt::Ref<UIWindow>(window); }
void InAppView::setTriggeringAttributes(NSDictionary* attributes) { triggeringAttributes_ = rt::Ref<NSDictionary>(attributes); }
void InAppView::setTriggeringReportAttributes(NSDictionary* attributes) {
    triggeringReportAttributes_ = rt::Ref<NSDictionary>(attributes);
}

// Parts

UIView* InAppView::overlayView() {
    // A half-transparent black layer the size of the screen that resizes with its superview; it is
    // kept until releaseDisplay.
    if (!overlayView_) {
        overlayView_ = UIView::make(screenBounds());
        overlayView_->setBackgroundColor(UIColor::colorWithWhiteAlpha(0.0, 0.5).get());
        overlayView_->setAutoresizingMask(kFlexibleSize);
    }
    return overlayView_.get();
}

UIWindow* InAppView::overlayWindow() {
    // An alert-level window, built lazily, that sits above the app's normal windows.
    if (!overlayWindow_) {
        overlayWindow_ = UIView::make<UIWindow>(screenBounds());
        overlayWindow_->setAutoresizingMask(kFlexibleSize);
        overlayWindow_->setBackgroundColor(UIColor::clearColor());
        overlayWindow_->setWindowLevel(UIWindowLevelAlert);
    }
    // Each call re-attaches the overlay view if it was detached, so the dim layer is in the window
    // before the message.
    if (!overlayView()->superview()) overlayWindow_->addSubview(overlayView());
    return overlayWindow_.get();
}

// Scrolling is turned off so the creative stays at its laid-out size. This view becomes the web
// view's delegate, which releaseWebViewAndButton clears before dropping the web view.
void InAppView::makeWebView(CGRect frame, UIViewAutoresizing mask) {
    webView_ = UIView::make<UIWebView>(frame);
    webView_->scrollView()->setScrollEnabled(false);
    webView_->setDelegate(this);
    webView_->setBackgroundColor(UIColor::clearColor());
    webView_->setAutoresizingMask(mask);
}

UIWebView* InAppView::webView() {
    if (!webView_) {
        CGSize size = creativeSize();
        makeWebView(CGRectMake(0, 0, size.width, size.height), kFlexibleMargins);
        webView_->setOpaque(false);
        CGRect screen = screenBounds();
        // Centred with floor so the centre falls on whole points; for example, a 375-wide screen
        // puts the centre x at 187.
        webView_->setCenter(CGPointMake(std::floor(screen.size.width / 2), std::floor(screen.size.height / 2)));
        log("webView created (frame: " + frameText(webView_->frame()) + ")");
    }
    return webView_.get();
}

UIButton* InAppView::dismissButton() {
    if (!dismissButton_) {
        dismissButton_ = MetricsCloseButton::button();
        // A touch-up inside calls dismiss. layoutButton places the button as soon as it exists.
        dismissButton_->addTargetActionForControlEvents(this, dismissSel.sel(), UIControlEventTouchUpInside);
        layoutButton();
    }
    return dismissButton_.get();
}

// 45 points on an iPad, 25 otherwise; the banner overrides this.
CGFloat InAppView::buttonDiameter() const { return isTablet() ? 45 : 25; }

void InAppView::layoutButton() {
    UIView::layoutSubviews();
    if (!dismissButton_) return;
    CGFloat d = buttonDiameter();
    MetricsInAppSession* s = session();
    // The button goes to the top-left when the session asks for the left side; otherwise it goes
    // to the web view's width minus 5. For example, a 300-wide web view gives x = 295, and no web
    // view gives -5.
    CGFloat x = (s && s->displayButtonOnLeft()) ? 0 : (webView_ ? webView_->frame().size.width : 0) - 5;
    dismissButton_->setFrame(CGRectMake(x, 0, d, d));
}

// Keeps the aspect ratio by applying the smaller of the two ratios to both sides; a size already
// within bounds comes back unchanged. For example, 600 by 400 within 300 by 500 gives a factor of
// 0.5 and a size of 300 by 200.
CGSize InAppView::scaleDownIfNecessary(CGSize size, CGSize bounds) {
    if (size.width <= bounds.width && size.height <= bounds.height) return size;
    CGFloat factor = std::min(bounds.width / size.width, bounds.height / size.height);
    char text[64];
    std::snprintf(text, sizeof text, "%f", factor);
    log(std::string("Creative is being scaled down to fit the bounds\n Scaling down creative by a factor of ") + text);
    return CGSizeMake(size.width * factor, size.height * factor);
}

CGSize InAppView::creativeSize() {
    NSDictionary* rule = ruleDictionary_.get();
    MetricsInAppSession* s = session();
    // The session decides per rule whether the tablet creative applies. Without a session or a
    // rule, the phone keys and sizes are used.
    bool tablet = s && rule && s->shouldUseTabletCreative(rule);
    const char* widthKey = tablet ? "tablet_size_width" : "phone_size_width";
    const char* heightKey = tablet ? "tablet_size_height" : "phone_size_height";
    CGSize target = tablet ? targetTabletSize() : targetPhoneSize();
    int64_t width = integerOf(rule, widthKey), height = integerOf(rule, heightKey);
    // A missing or non-positive size falls back to the class's target size for that kind of
    // creative.
    CGSize size = CGSizeMake(width > 0 ? static_cast<CGFloat>(width) : target.width,
                             height > 0 ? static_cast<CGFloat>(height) : target.height);
    // A tablet creative shown on a phone is fitted to the phone maximum rather than the tablet
    // one.
    if (tablet && !isTablet()) {
        log("Universal creative being displayed on iPhone.");
        return scaleDownIfNecessary(size, maxPhoneSize());
    }
    return scaleDownIfNecessary(size, tablet ? maxTabletSize() : maxPhoneSize());
}

// Returns the existing container once built; building it also registers the notifications.
UIView* InAppView::inAppMessageView() {
    if (inAppMessageView_) return inAppMessageView_.get();
    registerNotifications();
    UIWebView* web = webView();
    UIButton* button = dismissButton();
    CGSize webSize = web->frame().size;
    CGFloat hw = std::floor(button->frame().size.width * 0.5);
    CGFloat hh = std::floor(button->frame().size.height * 0.5);
    CGRect screen = screenBounds();
    CGFloat totalWidth = webSize.width + 2 * hw, totalHeight = webSize.height + 2 * hh;
    // The container is the web view plus half the button on each side, so the button overhangs the
    // creative's corner. If that exceeds the screen, the margin shrinks by half the overflow: a
    // 300-wide web view with a 25-point button gives hw = 12 and a total of 324, so a 320-wide
    // screen cuts hw to 10 and the container to 320.
    if (screen.size.width < totalWidth) hw -= std::floor((totalWidth - screen.size.width) * 0.5);
    if (screen.size.height < totalHeight) hh -= std::floor((totalHeight - screen.size.height) * 0.5);
    inAppMessageView_ = UIView::make(CGRectMake(0, 0, 2 * hw + webSize.width, 2 * hh + webSize.height));
    inAppMessageView_->setAutoresizingMask(kFlexibleSize);
    inAppMessageView_->setBackgroundColor(UIColor::clearColor());
    inAppMessageView_->addSubview(web);
    inAppMessageView_->addSubview(button);
    log("inAppMesssageView created (frame: " + frameText(inAppMessageView_->frame()) + ")");
    // Until this point the web view keeps the centred screen frame from webView(); here it moves
    // to the margin inside the container.
    web->setFrame(CGRectMake(hw, hh, webSize.width, webSize.height));
    log("webView frame set (frame: " + frameText(web->frame()) + ")");
    if (!inAppMessageView_->superview()) addSubview(inAppMessageView_.get());
    return inAppMessageView_.get();
}

// Placement

void InAppView::registerNotifications() {
    // observing_ makes registering and unregistering idempotent, so the centre never holds a
    // duplicate observation. An orientation change repositions the message, resigning active
    // dismisses it, and a new key window dismisses it.
    if (observing_) return;
    observing_ = true;
    NSNotificationCenter* center = NSNotificationCenter::defaultCenter();
    center->addObserverSelectorNameObject(this, positionSel.sel(), UIApplicationDidChangeStatusBarOrientationNotification.get(),
                                          nullptr);
    center->addObserverSelectorNameObject(this, resignSel.sel(), UIApplicationWillResignActiveNotification.get(), nullptr);
    center->addObserverSelectorNameObject(this, keyWindowSel.sel(), UIWindowDidBecomeKeyNotification.get(), nullptr);
}

void InAppView::unregisterNotifications() {
    if (!observing_) return;
    observing_ = false;
    NSNotificationCenter* center = NSNotificationCenter::defaultCenter();
    center->removeObserverNameObject(this, UIApplicationDidChangeStatusBarOrientationNotification.get(), nullptr);
    center->removeObserverNameObject(this, UIApplicationWillResignActiveNotification.get(), nullptr);
    center->removeObserverNameObject(this, UIWindowDidBecomeKeyNotification.get(), nullptr);
}

// Centres the container on the middle of the screen and rotates it to match the status bar
// orientation. In landscape, width and height are swapped first, so a 320 by 480 screen in
// landscape left gives the centre (240, 160) and the angle -π/2.
void InAppView::positionInAppMessage(NSNotification* notification) {
    if (!isShowing()) return;
    UIInterfaceOrientation orientation = UIApplication::sharedApplication()->statusBarOrientation();
    CGSize size = screenBounds().size;
    bool landscape =
        orientation == UIInterfaceOrientationLandscapeLeft || orientation == UIInterfaceOrientationLandscapeRight;
    if (landscape) std::swap(size.width, size.height);
    CGPoint point = CGPointMake(size.width / 2, size.height / 2);
    CGFloat angle = 0;
    if (orientation == UIInterfaceOrientationLandscapeLeft) angle = -M_PI_2;
    else if (orientation == UIInterfaceOrientationLandscapeRight) angle = M_PI_2;
    else if (orientation == UIInterfaceOrientationPortraitUpsideDown) angle = M_PI;
    rt::Ref<InAppView> self(this);
    // Under a notification, the move runs inside a zero-duration animation block that allows
    // interaction; a direct call moves at once.
    if (notification) {
        UIView::animateWithDurationDelayOptionsAnimationsCompletion(
            0, 0, kAllowInteraction, [self, point, angle] { self->moveToPoint(point, angle); }, nullptr);
    } else {
        moveToPoint(point, angle);
    }
}

void InAppView::moveToPoint(CGPoint point, CGFloat angle) {
    // Calling inAppMessageView builds the container if it is missing.
    UIView* container = inAppMessageView();
    container->setTransform(CGAffineTransformMakeRotation(angle));
    container->setCenter(point);
    char text[160];
    std::snprintf(text, sizeof text, "Center in-app view to point: [center:(%f,%f)] [angle:%f]", point.x, point.y, angle);
    log(text);
}

void InAppView::applicationWillResignActive(NSNotification*) {
    log("Application is resigning. Dismissing in-app window.");
    // dismiss does nothing unless a creative has finished loading and the message is visible.
    dismiss();
}

void InAppView::keyWindowDidChange(NSNotification*) {
    UIWindow* key = UIApplication::sharedApplication()->keyWindow();
    // Ignores the change to this view's own overlay window, which happens when a message shows.
    // Any other window that becomes key is remembered, so restoreKeyWindow makes it key again
    // after the dismissal.
    if (!isShowing() || key == overlayWindow_.get()) return;
    log("Key Window has changed while the in-app window was showing!");
    setPreviousKeyWindow(key);
    dismiss();
}

// Shifts the frame by one full size along the vertical axis as the user sees it. Direction 1 moves
// it down in portrait, the sign flips when upside down, and landscape uses x; for example, a
// 480-high frame at y 0 moves to y 480.
CGRect InAppView::offscreenFrame(CGRect frame, CGFloat direction) const {
    switch (UIApplication::sharedApplication()->statusBarOrientation()) {
    case UIInterfaceOrientationLandscapeLeft: return CGRectOffset(frame, direction * frame.size.width, 0);
    case UIInterfaceOrientationLandscapeRight: return CGRectOffset(frame, -direction * frame.size.width, 0);
    case UIInterfaceOrientationPortraitUpsideDown: return CGRectOffset(frame, 0, -direction * frame.size.height);
    default: return CGRectOffset(frame, 0, direction * frame.size.height);
    }
}

// Showing

void InAppView::showWithDictionary(NSDictionary* message) {
    tellDelegate(MetricsInAppSessionDelegate::metricsWillDisplayInAppMessage);
    hasUploadedViewEvent_ = false;
    showTime_ = rt::Clock::now();
    ruleDictionary_ = rt::Ref<NSDictionary>(message);
    UIWindow* window = overlayWindow();
    if (window && !superview()) window->addSubview(this);
    isVisible_ = false;
    auto* html = message ? rt::as<NSString>(message->objectForKey(NSString::with("html").get())) : nullptr;
    if (!html) return;
    rt::Ref<NSURL> base;
    // basePath with a trailing slash becomes a directory file URL, so relative resources resolve
    // inside it; without basePath, the session supplies a URL for the rule.
    if (auto* basePath = rt::as<NSString>(message->objectForKey(NSString::with("basePath").get()))) {
        base = NSURL::fileURLWithPath(NSString::with(basePath->utf8() + "/").get());
    } else if (MetricsInAppSession* s = session()) {
        base = s->URLForInAppRule(message);
    }
    UIWebView* web = webView();
    // Banners place their web view themselves; the other layouts need the container built before
    // loading.
    if (!rt::as<InAppBannerView>(this)) inAppMessageView();
    awaitingCreativeLoad_ = true;
    web->loadHTMLStringBaseURL(html->utf8(), base.get());
}

void InAppView::webViewDidFinishLoad(UIWebView* web) {
    // Only the first finished load of the current web view counts; isVisible_ makes later loads
    // within the same creative return here.
    if (isVisible_ || web != webView_.get()) return;
    isVisible_ = true;
    awaitingCreativeLoad_ = false;
    inlineRequiredJavascript(web);
    UIWindow* key = UIApplication::sharedApplication()->keyWindow();
    // The current key window is recorded before the overlay window becomes key, so
    // restoreKeyWindow can return to it.
    setPreviousKeyWindow(key);
    if (key) {
        char text[160];
        std::snprintf(text, sizeof text, "Recording app's current key UIWindow (windowLevel:%f, address:%p)",
                      key->windowLevel(), static_cast<void*>(key));
        log(text);
    } else {
        log("No key UIWindow found!");
    }
    overlayWindow()->makeKeyAndVisible();
    positionInAppMessage(nullptr);
    overlayView()->setAlpha(0);
    CGRect frame = this->frame();
    // Starts one frame off screen and, over kAnimationDuration, slides into place while the
    // overlay fades in. The delegate hears "did display" when the animation completes.
    setFrame(offscreenFrame(frame, 1));
    rt::Ref<InAppView> self(this);
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(
        kAnimationDuration, 0, kAllowInteraction,
        [self, frame] {
            self->overlayView()->setAlpha(1);
            self->setFrame(frame);
        },
        [self](bool) { self->tellDelegate(MetricsInAppSessionDelegate::metricsDidDisplayInAppMessage); });
    setNeedsDisplay();
}

void InAppView::webViewDidFailLoadWithError(UIWebView* web, NSError* error) {
    // Ignores failures from a web view that is no longer current, and failures after the creative
    // has already shown.
    if (web != webView_.get() || isVisible_) return;
    // A load that was only replaced or refused is not a failure of the creative.
    if (error && error->code() == NSURLErrorCancelled) return;
    log("In-app creative failed to load: " + (error ? error->description() : std::string("(null)")));
    // Left as it was, the view would keep its web view and count as showing for the rest of the
    // process, so that no other message could ever show.
    showTime_.reset();
    deleteCreativeFiles();
    releaseDisplay();
}

// Hiding

void InAppView::deleteCreativeFiles() {
    auto* basePath = ruleDictionary_ ? rt::as<NSString>(ruleDictionary_->objectForKey(NSString::with("basePath").get())) : nullptr;
    if (!basePath) return;
    std::error_code ec;
    std::filesystem::remove_all(basePath->utf8(), ec);
    std::filesystem::remove(basePath->utf8() + ".zip", ec);
}

void InAppView::dismiss() {
    // Tags the "X" action before clearing visibility. Clearing isVisible_ at once makes a second
    // dismiss return early.
    if (!isVisible_) return;
    tagInAppActionEventWithAction("X");
    isVisible_ = false;
    showTime_.reset();
    deleteCreativeFiles();
    rt::Ref<InAppView> self(this);
    // Fades the overlay and slides the view out. On completion it releases the display and
    // restores the frame, so the shared view is ready for the next message.
    dispatch_async(dispatch_get_main_queue(), [self] {
        self->tellDelegate(MetricsInAppSessionDelegate::metricsWillHideInAppMessage);
        CGRect frame = self->frame();
        UIView::animateWithDurationDelayOptionsAnimationsCompletion(
            kAnimationDuration, 0, kAllowInteraction,
            [self, frame] {
                self->overlayView()->setAlpha(0);
                self->setFrame(self->offscreenFrame(frame, 1));
            },
            [self, frame](bool) {
                self->releaseDisplay();
                self->setFrame(frame);
                self->tellDelegate(MetricsInAppSessionDelegate::metricsDidHideInAppMessage);
            });
    });
}

void InAppView::releaseWebViewAndButton() {
    if (webView_) {
        // The delegate is cleared before the web view is dropped, so no further load callbacks
        // reach this view.
        webView_->setDelegate(nullptr);
        webView_->removeFromSuperview();
        webView_ = nullptr;
    }
    if (dismissButton_) {
        dismissButton_->removeFromSuperview();
        dismissButton_ = nullptr;
    }
}

void InAppView::releaseDisplay() {
    releaseWebViewAndButton();
    if (inAppMessageView_) {
        inAppMessageView_->removeFromSuperview();
        inAppMessageView_ = nullptr;
    }
    if (overlayView_) {
        overlayView_->removeFromSuperview();
        overlayView_ = nullptr;
    }
    removeFromSuperview();
    if (overlayWindow_) {
        overlayWindow_->setHidden(true);
        overlayWindow_ = nullptr;
    }
    // Notifications are removed before the key window is restored, so the change of key window
    // that restoreKeyWindow causes does not reach keyWindowDidChange.
    unregisterNotifications();
    restoreKeyWindow();
}

// Makes the recorded window key and forgets it. Without one, it falls back to the last of the
// app's windows, and with no windows it does nothing.
void InAppView::restoreKeyWindow() {
    char text[200];
    if (previousKeyWindow_) {
        std::snprintf(text, sizeof text,
                      "In-app window released. Previous Key UIWindow found. Making key again... (address: %p)",
                      static_cast<void*>(previousKeyWindow_.get()));
        log(text);
        previousKeyWindow_->makeKeyWindow();
        previousKeyWindow_ = nullptr;
        return;
    }
    log("In-app window released. Previous key window not found!");
    std::vector<rt::Ref<UIWindow>> windows = UIApplication::sharedApplication()->windows();
    if (windows.empty()) return;
    UIWindow* last = windows.back().get();
    std::snprintf(text, sizeof text, "Assigning last UIWindow on the stack as key. (windowLevel:%f, address:%p)",
                  last->windowLevel(), static_cast<void*>(last));
    log(text);
    last->makeKeyWindow();
}

// The banner

TN_DEFINE_CLASS(InAppBannerView) {}

InAppBannerView* InAppBannerView::sharedView() {
    // Starts with a zero frame; positionInAppMessage gives the banner its frame.
    static InAppBannerView* const view = makeSharedView<InAppBannerView>(CGRectZero);
    return view;
}

InAppBannerView* InAppBannerView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setBackgroundColor(UIColor::clearColor());
    topDocked_ = true;
    return this;
}

CGSize InAppBannerView::maxPhoneSize() const {
    // A square of the screen width, so a 320-point screen gives 320 by 320.
    CGFloat w = screenBounds().size.width;
    return CGSizeMake(w, w);
}

CGFloat InAppBannerView::buttonDiameter() const { return isTablet() ? 40 : 25; }

// The banner has no window of its own and goes into the key window, so showing it leaves the key
// window unchanged and adds no dim layer.
UIWindow* InAppBannerView::overlayWindow() { return UIApplication::sharedApplication()->keyWindow(); }

UIWebView* InAppBannerView::webView() {
    if (!webView_) {
        // The web view takes the banner's frame and resizes with it; the close button is added on
        // top.
        makeWebView(frame(), kFlexibleSize);
        webView_->setOpaque(false);
        addSubview(webView_.get());
        addSubview(dismissButton());
        log("webView created (frame: " + frameText(webView_->frame()) + ")");
    }
    return webView_.get();
}

UIButton* InAppBannerView::dismissButton() {
    if (!dismissButton_) {
        // Built through the base, which lays it out; the button is then added to the banner
        // itself, since the banner has no container.
        InAppView::dismissButton();
        addSubview(dismissButton_.get());
    }
    return dismissButton_.get();
}

// On every layout pass, resizes the web view to the creative size and places the button.
void InAppBannerView::layoutSubviews() {
    UIView::layoutSubviews();
    if (webView_) {
        CGSize size = creativeSize();
        webView_->setFrame(CGRectMake(0, 0, size.width, size.height));
    }
    layoutButton();
}

void InAppBannerView::layoutButton() {
    if (!dismissButton_) return;
    CGFloat d = buttonDiameter();
    MetricsInAppSession* s = session();
    // Unlike the base, a right-hand button lies fully within the web view: a 320-wide creative
    // with d = 25 gives x = 295.
    CGFloat x = (s && s->displayButtonOnLeft()) ? 0 : (webView_ ? webView_->frame().size.width : 0) - d;
    dismissButton_->setFrame(CGRectMake(x, 0, d, d));
}

// Docks against the status bar edge while topDocked_ is set, otherwise against the opposite edge,
// centred along the other axis. Landscape frames use ch by cw because the rotated banner lies
// sideways. For example, portrait on a 320 by 480 screen with a 20-point bar and a 300 by 50
// creative gives (10, 20, 300, 50).
void InAppBannerView::positionInAppMessage(NSNotification*) {
    if (!isShowing()) return;
    layoutSubviews();
    UIApplication* app = UIApplication::sharedApplication();
    UIInterfaceOrientation orientation = app->statusBarOrientation();
    CGRect bar = app->statusBarFrame();
    CGFloat sw = bar.size.width, sh = bar.size.height;
    CGSize screen = screenBounds().size;
    CGFloat W = screen.width, H = screen.height;
    CGSize creative = creativeSize();
    CGFloat cw = creative.width, ch = creative.height;
    CGRect target;
    CGFloat angle = 0;
    switch (orientation) {
    case UIInterfaceOrientationLandscapeLeft:
        target = CGRectMake(topDocked_ ? sw : W - ch, (H - cw) / 2, ch, cw);
        angle = -M_PI_2;
        break;
    case UIInterfaceOrientationLandscapeRight:
        target = CGRectMake(topDocked_ ? W - sw - ch : 0, (H - cw) / 2, ch, cw);
        angle = M_PI_2;
        break;
    case UIInterfaceOrientationPortraitUpsideDown:
        target = CGRectMake((W - cw) / 2, topDocked_ ? H - ch - sh : 0, cw, ch);
        angle = M_PI;
        break;
    default: target = CGRectMake((W - cw) / 2, topDocked_ ? sh : H - ch, cw, ch); break;
    }
    setTransform(CGAffineTransformMakeRotation(angle));
    setFrame(target);
}

void InAppBannerView::webViewDidFinishLoad(UIWebView* web) {
    // Like the base, but the key window stays unchanged and there is no overlay. The banner slides
    // in from its docked edge, since direction -1 moves it up in portrait.
    if (isVisible_ || web != webView_.get()) return;
    isVisible_ = true;
    awaitingCreativeLoad_ = false;
    inlineRequiredJavascript(web);
    positionInAppMessage(nullptr);
    CGRect frame = this->frame();
    setFrame(offscreenFrame(frame, topDocked_ ? -1 : 1));
    rt::Ref<InAppBannerView> self(this);
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(
        kAnimationDuration, 0, kAllowInteraction, [self, frame] { self->setFrame(frame); },
        [self](bool) { self->tellDelegate(MetricsInAppSessionDelegate::metricsDidDisplayInAppMessage); });
    setNeedsDisplay();
}

// Slides out toward the docked edge. Because isVisible_ is already false, releaseDisplay also
// detaches the banner.
void InAppBannerView::dismiss() {
    if (!isVisible_) return;
    isVisible_ = false;
    tagInAppActionEventWithAction("X");
    deleteCreativeFiles();
    showTime_.reset();
    rt::Ref<InAppBannerView> self(this);
    dispatch_async(dispatch_get_main_queue(), [self] {
        self->tellDelegate(MetricsInAppSessionDelegate::metricsWillHideInAppMessage);
        CGRect frame = self->frame();
        UIView::animateWithDurationDelayOptionsAnimationsCompletion(
            kAnimationDuration, 0, kAllowInteraction,
            [self, frame] { self->setFrame(self->offscreenFrame(frame, self->topDocked() ? -1 : 1)); },
            [self, frame](bool) {
                self->releaseDisplay();
                self->setFrame(frame);
                self->tellDelegate(MetricsInAppSessionDelegate::metricsDidHideInAppMessage);
                self->removeFromSuperview();
            });
    });
}

void InAppBannerView::releaseDisplay() {
    releaseWebViewAndButton();
    // A banner that never came on screen leaves the key window as it found it.
    if (!isVisible_) removeFromSuperview();
}

// The full-screen view

TN_DEFINE_CLASS(InAppFullView) {}

InAppFullView* InAppFullView::sharedView() {
    // Made on the first call, using the screen bounds at that moment.
    static InAppFullView* const view = makeSharedView<InAppFullView>(screenBounds());
    return view;
}

UIWebView* InAppFullView::webView() {
    if (!webView_) {
        CGRect screen = screenBounds();
        // Opacity is left as the web view has it.
        makeWebView(CGRectMake(0, 0, screen.size.width, screen.size.height), kFlexibleMargins);
        log("webView created (frame: " + frameText(webView_->frame()) + ")");
    }
    return webView_.get();
}

// Centres without rotation whatever the orientation; under a notification the move runs inside a
// zero-duration animation block.
void InAppFullView::positionInAppMessage(NSNotification* notification) {
    if (!isShowing()) return;
    CGSize size = screenBounds().size;
    CGPoint point = CGPointMake(size.width / 2, size.height / 2);
    rt::Ref<InAppFullView> self(this);
    if (notification) {
        UIView::animateWithDurationDelayOptionsAnimationsCompletion(
            0, 0, kAllowInteraction, [self, point] { self->moveToPoint(point, 0); }, nullptr);
    } else {
        moveToPoint(point, 0);
    }
}
