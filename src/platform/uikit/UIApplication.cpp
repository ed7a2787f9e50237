/*
 * The shared application object: it holds the delegate and the key window weakly, sends screen
 * touches to the front-most window that takes them, keeps the status bar's state, runs
 * background-task expiry handlers, and records and filters URL opens. The lifecycle hooks move
 * `state_` between inactive, active and background, plus a terminated flag. Each step tells the
 * delegate, through the runtime and only for what it implements, and then posts a notification.
 * `UIApplicationMain` makes the application (the plain class or a named subclass) and the
 * delegate, may start a desktop host, launches, and then turns the main run loop until
 * `raiseTerminate` marks the end. Text and remote-control hooks deliver to the key window's first
 * responder.
 */
#include "platform/uikit/UIApplication.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/Boxing.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NetworkActivityIndicator.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/ApplicationHost.h"
#include "platform/uikit/UIEvent.h"
#include "platform/uikit/UIKeyInput.h"
#include "platform/uikit/UIKitInternals.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace UIApplicationDelegate {
// The delegate's selectors; every use below goes through sendIfResponds or a respondsToSelector
// check, so a delegate may implement any subset.
const rt::Sel<bool(UIApplication*, NSDictionary*)> applicationWillFinishLaunchingWithOptions(
    "application:willFinishLaunchingWithOptions:");
const rt::Sel<bool(UIApplication*, NSDictionary*)> applicationDidFinishLaunchingWithOptions(
    "application:didFinishLaunchingWithOptions:");
const rt::Sel<void(UIApplication*)> applicationDidBecomeActive("applicationDidBecomeActive:");
const rt::Sel<void(UIApplication*)> applicationWillResignActive("applicationWillResignActive:");
const rt::Sel<void(UIApplication*)> applicationDidEnterBackground("applicationDidEnterBackground:");
const rt::Sel<void(UIApplication*)> applicationWillEnterForeground("applicationWillEnterForeground:");
const rt::Sel<void(UIApplication*)> applicationWillTerminate("applicationWillTerminate:");
const rt::Sel<void(UIApplication*)> applicationDidReceiveMemoryWarning("applicationDidReceiveMemoryWarning:");
const rt::Sel<bool(UIApplication*, NSURL*, NSString*, NSObject*)> applicationOpenURLSourceApplicationAnnotation(
    "application:openURL:sourceApplication:annotation:");
const rt::Sel<bool(UIApplication*, NSURL*)> applicationHandleOpenURL("application:handleOpenURL:");
const rt::Sel<UIWindow*()> window("window");

// Built once, on the first call, through a function-local static; each selector is added with its
// own type string and the protocol is registered a single time.
rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("UIApplicationDelegate");
        auto add = [&](const auto& sel) { proto->addMethodDescription(sel, sel.types(), false, true); };
        add(applicationWillFinishLaunchingWithOptions);
        add(applicationDidFinishLaunchingWithOptions);
        add(applicationDidBecomeActive);
        add(applicationWillResignActive);
        add(applicationDidEnterBackground);
        add(applicationWillEnterForeground);
        add(applicationWillTerminate);
        add(applicationDidReceiveMemoryWarning);
        add(applicationOpenURLSourceApplicationAnnotation);
        add(applicationHandleOpenURL);
        add(window);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
// Hands the builder to the runtime's registrar at static initialisation, so protocol() has a
// caller without any explicit use.
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace UIApplicationDelegate

TN_DEFINE_CLASS(UIApplication) {}

namespace {

// Set once and never cleared; the object it points to is made immortal, so this raw pointer stays
// valid. mainLoopRunning tells raiseTerminate whether there is a running loop to stop.
UIApplication* theApplication = nullptr;
bool mainLoopRunning = false;

// makeImmortal comes before the store, so the shared pointer never refers to an object that can be
// freed.
void adoptAsShared(UIApplication* app) {
    app->makeImmortal();
    theApplication = app;
}

}  // namespace

UIApplication* UIApplication::sharedApplication() {
    // Made lazily on the first request; leak gives up the allocating reference, and the immortal
    // object is owned by theApplication from then on.
    if (!theApplication) adoptAsShared(alloc().leak());
    return theApplication;
}

UIApplication::~UIApplication() = default;

// The delegate

NSObject* UIApplication::delegate() const { return delegate_.lock().get(); }

// delegate_ is weak, so the delegate is not retained; runApplication holds its own reference for
// the whole run.
void UIApplication::setDelegate(NSObject* delegate) { delegate_ = delegate; }

void UIApplication::post(NSString* name) {
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(name, this);
}

void UIApplication::tellDelegate(const rt::Sel<void(UIApplication*)>& sel) {
    // The weak delegate is locked into a strong reference so that it stays alive for the length of
    // the call.
    rt::Ref<NSObject> d = delegate_.lock();
    rt::sendIfResponds(d.get(), sel, this);
}

// Windows

UIWindow* UIApplication::keyWindow() const { return keyWindow_.lock().get(); }

void UIApplication::setKeyWindow(UIWindow* window) {
    // The old window is held strongly while it resigns. The new one is stored first, so
    // keyWindow() already answers the new window during resignKeyWindow. Setting the same window
    // again sends neither call.
    rt::Ref<UIWindow> old = keyWindow_.lock();
    if (old.get() == window) return;
    keyWindow_ = window;
    if (old) old->resignKeyWindow();
    if (window) window->becomeKeyWindow();
}

std::vector<rt::Ref<UIWindow>> UIApplication::windows() const { return ui::detail::windowsBackToFront(); }

namespace {

// The front-most visible window whose views take a touch at the screen point, and the point
// in its coordinates.
rt::Ref<UIWindow> windowUnder(CGPoint screenPoint, CGPoint& local) {
    // The list runs back to front, so the reversed walk tests the front-most window first and the
    // first hit wins. Example: screen point (100, 200) over a window at origin (0, 20) gives the
    // local point (100, 180).
    std::vector<rt::Ref<UIWindow>> windows = ui::detail::windowsBackToFront();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        UIWindow* w = it->get();
        if (w->isHidden() || !w->isUserInteractionEnabled()) continue;
        CGRect f = w->frame();
        CGPoint p{screenPoint.x - f.origin.x, screenPoint.y - f.origin.y};
        // A nil hit test means that window takes no touch at this point, so the search moves on to
        // the window behind it.
        if (!rt::send(w, UIViewSel::hitTestWithEvent, p, static_cast<UIEvent*>(nullptr))) continue;
        local = p;
        return *it;
    }
    return nullptr;
}

}  // namespace

rt::Ref<UITouch> UIApplication::raiseTouchBeganOnScreen(CGPoint screenPoint) {
    CGPoint local{};
    rt::Ref<UIWindow> window = windowUnder(screenPoint, local);
    // Null when no visible, interactive window takes the point.
    return window ? window->raiseTouchBegan(local) : nullptr;
}

UIView* UIApplication::raiseTapOnScreen(CGPoint screenPoint) {
    CGPoint local{};
    rt::Ref<UIWindow> window = windowUnder(screenPoint, local);
    return window ? window->raiseTap(local) : nullptr;
}

// The status bar

void UIApplication::setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }

// Both variants record only the flag; their animation arguments are unused.
void UIApplication::setStatusBarHiddenWithAnimation(bool hidden, UIStatusBarAnimation) { setStatusBarHidden(hidden); }

void UIApplication::setStatusBarHiddenAnimated(bool hidden, bool) { setStatusBarHidden(hidden); }

void UIApplication::setStatusBarStyleAnimated(UIStatusBarStyle style, bool) { statusBarStyle_ = style; }

// The strip lies along the edge that is the top for the orientation. For example, landscape right
// puts it at x = w - kUIStatusBarHeight, full height. Portrait, and any unlisted value, falls
// through to the top strip. A hidden bar gives a zero rect.
CGRect UIApplication::statusBarFrame() const {
    if (statusBarHidden_) return CGRectZero;
    CGRect screen = UIScreen::mainScreen()->bounds();
    CGFloat w = screen.size.width, h = screen.size.height;
    switch (statusBarOrientation_) {
        case UIInterfaceOrientationLandscapeLeft: return CGRectMake(0, 0, kUIStatusBarHeight, h);
        case UIInterfaceOrientationLandscapeRight: return CGRectMake(w - kUIStatusBarHeight, 0, kUIStatusBarHeight, h);
        case UIInterfaceOrientationPortraitUpsideDown: return CGRectMake(0, h - kUIStatusBarHeight, w, kUIStatusBarHeight);
        case UIInterfaceOrientationPortrait: break;
    }
    return CGRectMake(0, 0, w, kUIStatusBarHeight);
}

// The will-notification carries the new orientation and the did-notification the old one. The
// stored value changes between the two posts, so will-observers still read the old orientation and
// did-observers read the new one. The same orientation posts nothing.
void UIApplication::raiseStatusBarOrientationChange(UIInterfaceOrientation orientation) {
    ui::detail::assertMainThread("status bar orientation change");
    if (orientation == statusBarOrientation_) return;
    UIInterfaceOrientation old = statusBarOrientation_;
    NSNotificationCenter* center = NSNotificationCenter::defaultCenter();
    center->postNotificationNameObjectUserInfo(
        UIApplicationWillChangeStatusBarOrientationNotification, this,
        NSDictionary::with({{UIApplicationStatusBarOrientationUserInfoKey, NSInteger(orientation)}}).get());
    statusBarOrientation_ = orientation;
    center->postNotificationNameObjectUserInfo(
        UIApplicationDidChangeStatusBarOrientationNotification, this,
        NSDictionary::with({{UIApplicationStatusBarOrientationUserInfoKey, NSInteger(old)}}).get());
}

// Flags

bool UIApplication::isNetworkActivityIndicatorVisible() const { return NetworkActivityIndicator::isVisible(); }

void UIApplication::setNetworkActivityIndicatorVisible(bool visible) { NetworkActivityIndicator::setVisible(visible); }

// Background tasks

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
    // Identifiers come from a counter that only increases; ending one removes every entry with
    // that identifier, and an unknown identifier removes nothing.
    UIBackgroundTaskIdentifier id = nextBackgroundTask_++;
    backgroundTasks_.emplace_back(id, std::move(handler));
    return id;
}

void UIApplication::endBackgroundTask(UIBackgroundTaskIdentifier identifier) {
    std::erase_if(backgroundTasks_, [&](const auto& t) { return t.first == identifier; });
}

void UIApplication::raiseBackgroundTimeExpiry() {
    // A handler ends its own task (and may begin or end others): each runs once, from a copy,
    // while its task is still running.
    auto tasks = backgroundTasks_;
    for (auto& task : tasks) {
        auto id = task.first;
        // Tasks begun by a handler are not in the copy, so they do not run in this pass.
        bool running = std::any_of(backgroundTasks_.begin(), backgroundTasks_.end(), [&](const auto& t) { return t.first == id; });
        if (running && task.second) task.second();
    }
}

// Opening URLs

namespace {

// Why the desktop would not open an address; empty when it would: web pages go to the browser
// and mail addresses to the mail program, nothing else, and an address with control characters
// never reaches the opener.
bool hasControlCharacters(NSURL* url) {
    std::string text = url->absoluteString()->utf8();
    // The cast matters because plain char may be signed: UTF-8 bytes at or above 0x80 would
    // otherwise be negative and count as control characters.
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::string refusal(NSURL* url) {
    if (hasControlCharacters(url)) return "an address with control characters";
    rt::Ref<NSString> scheme = url->scheme();
    // An address without a scheme gets an empty name and is refused as scheme "".
    std::string name = scheme ? scheme->lowercaseString()->utf8() : std::string();
    if (name == "http" || name == "https" || name == "mailto") return {};
    return "an address of scheme \"" + name + "\"";
}

}  // namespace

bool UIApplication::canOpenURL(NSURL* url) const {
    // Control characters are refused before the handler, so a handler can never accept them;
    // otherwise the handler replaces the scheme rule entirely.
    if (!url || hasControlCharacters(url)) return false;
    if (canOpenURLHandler_) return canOpenURLHandler_(url);
    return refusal(url).empty();
}

bool UIApplication::openURL(NSURL* url) {
    if (!url) return false;
    // Every non-null address is recorded before the check, refused ones included.
    openedURLs_.emplace_back(url);
    std::string why = refusal(url);
    if (!why.empty()) {
        // The scheme alone: an address may carry what the log must not hold.
        tn::Log::warning("UIApplication", "not opening " + why);
        return false;
    }
    // The handler sees only accepted schemes; without a handler an accepted address counts as
    // opened.
    if (openURLHandler_) return openURLHandler_(url);
    return true;
}

// Events and actions

void UIApplication::sendEvent(UIEvent* event) {
    if (!event) return;
    // Holds the event for the length of delivery, in case a receiver drops the caller's last
    // reference.
    rt::Ref<UIEvent> keep(event);
    if (event->type() == UIEventTypeTouches) {
        if (isIgnoringInteractionEvents() || event->touches().empty()) return;
        // The whole touch event goes to the window of its first touch; while interaction events
        // are ignored, touch events are dropped.
        if (UIWindow* window = event->touches().front()->window()) window->sendEvent(event);
        return;
    }
    if (event->type() == UIEventTypeRemoteControl) {
        UIWindow* key = keyWindow();
        // Remote-control events go to the key window's first responder, else to the key window
        // itself, else, with no key window, to the application.
        UIResponder* target = key ? (key->firstResponder() ? key->firstResponder() : key) : this;
        rt::Ref<UIResponder> hold(target);
        rt::send(target, UIResponderSel::remoteControlReceivedWithEvent, event);
    }
}

bool UIApplication::sendActionToFromForEvent(rt::SEL action, NSObject* target, NSObject* sender, UIEvent* event) {
    // An explicit target receives the action without a respondsToSelector check. A nil target
    // walks the responder chain from the first responder, or from the sender when there is no
    // first responder and the sender is a responder. False when no responder on the chain answers.
    if (!action) return false;
    rt::Ref<NSObject> receiver(target);
    if (!receiver) {
        UIWindow* key = keyWindow();
        UIResponder* r = key ? key->firstResponder() : nullptr;
        if (!r && sender && sender->isKindOfClass(UIResponder::staticClass())) r = static_cast<UIResponder*>(sender);
        for (; r; r = r->nextResponder()) {
            if (r->respondsToSelector(action)) {
                receiver = r;
                break;
            }
        }
        if (!receiver) return false;
    }
    ui::detail::performAction(receiver.get(), action, sender, event);
    return true;
}

UIResponder* UIApplication::nextResponder() const {
    NSObject* d = delegate();
    // The delegate continues the chain only when it is a responder that is not a view.
    if (d && d->isKindOfClass(UIResponder::staticClass()) && !d->isKindOfClass(UIView::staticClass()))
        return static_cast<UIResponder*>(d);
    return nullptr;
}

// Lifecycle hooks

void UIApplication::finishLaunchingWithOptions(NSDictionary* options) {
    ui::detail::assertMainThread("application launch");
    // A second launch does nothing. Both launch selectors are sent back to back, and their answers
    // are not used.
    if (launched_) return;
    launched_ = true;
    state_ = UIApplicationStateInactive;
    rt::Ref<NSObject> d = delegate_.lock();
    rt::sendIfResponds(d.get(), UIApplicationDelegate::applicationWillFinishLaunchingWithOptions, this, options);
    rt::sendIfResponds(d.get(), UIApplicationDelegate::applicationDidFinishLaunchingWithOptions, this, options);
    post(UIApplicationDidFinishLaunchingNotification);
    // Launch leaves the application inactive, so this step always makes it active.
    raiseBecomeActive();
}

void UIApplication::raiseBecomeActive() {
    // Only an inactive, unterminated application becomes active; any other state is left alone.
    if (terminated_ || state_ != UIApplicationStateInactive) return;
    state_ = UIApplicationStateActive;
    tellDelegate(UIApplicationDelegate::applicationDidBecomeActive);
    post(UIApplicationDidBecomeActiveNotification);
}

void UIApplication::raiseResignActive() {
    if (state_ != UIApplicationStateActive) return;
    tellDelegate(UIApplicationDelegate::applicationWillResignActive);
    post(UIApplicationWillResignActiveNotification);
    // The state changes only after the delegate and observers have heard, so they still see the
    // application as active.
    state_ = UIApplicationStateInactive;
}

void UIApplication::raiseEnterBackground() {
    if (terminated_ || state_ == UIApplicationStateBackground) return;
    // From active this resigns first; from inactive the resign does nothing, and the move to
    // background goes ahead.
    raiseResignActive();
    state_ = UIApplicationStateBackground;
    tellDelegate(UIApplicationDelegate::applicationDidEnterBackground);
    post(UIApplicationDidEnterBackgroundNotification);
}

void UIApplication::raiseEnterForeground() {
    if (terminated_ || state_ != UIApplicationStateBackground) return;
    state_ = UIApplicationStateInactive;
    tellDelegate(UIApplicationDelegate::applicationWillEnterForeground);
    post(UIApplicationWillEnterForegroundNotification);
    raiseBecomeActive();
}

void UIApplication::raiseTerminate() {
    if (terminated_) return;
    // Resigns before the flag is set. The run loop is stopped only while runApplication is turning
    // it, and its while condition then sees hasTerminated.
    raiseResignActive();
    terminated_ = true;
    tellDelegate(UIApplicationDelegate::applicationWillTerminate);
    post(UIApplicationWillTerminateNotification);
    if (mainLoopRunning) NSRunLoop::mainRunLoop()->stop();
}

void UIApplication::raiseMemoryWarning() {
    tellDelegate(UIApplicationDelegate::applicationDidReceiveMemoryWarning);
    post(UIApplicationDidReceiveMemoryWarningNotification);
}

bool UIApplication::raiseOpenURL(NSURL* url, const std::string& sourceApplication) {
    rt::Ref<NSObject> d = delegate_.lock();
    if (!d || !url) return false;
    // The four-argument method is preferred, with nil for an empty source name and a nil
    // annotation; otherwise application:handleOpenURL: is tried.
    if (d->respondsToSelector(UIApplicationDelegate::applicationOpenURLSourceApplicationAnnotation)) {
        rt::Ref<NSString> source = sourceApplication.empty() ? nullptr : NSString::with(sourceApplication);
        return rt::send(d.get(), UIApplicationDelegate::applicationOpenURLSourceApplicationAnnotation, this, url,
                        source.get(), static_cast<NSObject*>(nullptr));
    }
    return rt::sendIfResponds(d.get(), UIApplicationDelegate::applicationHandleOpenURL, this, url);
}

namespace {

// The key window's first responder when it answers the selector.
template <class S>
rt::Ref<UIResponder> textResponder(UIApplication* app, const S& sel) {
    ui::detail::assertMainThread("text input");
    UIWindow* key = app->keyWindow();
    UIResponder* first = key ? key->firstResponder() : nullptr;
    // Null when there is no key window, no first responder, or the first responder does not answer
    // the selector.
    if (!first || !first->respondsToSelector(sel)) return nullptr;
    return rt::Ref<UIResponder>(first);
}

}  // namespace

bool UIApplication::raiseInsertText(const std::string& text) {
    rt::Ref<UIResponder> target = textResponder(this, UIKeyInput::insertText);
    if (!target) return false;
    // The pool drains the autoreleased string, and whatever the responder autoreleases, when the
    // call ends.
    rt::AutoreleasePool pool;
    rt::send(target.get(), UIKeyInput::insertText, NSString::with(text).get());
    return true;
}

bool UIApplication::raiseDeleteBackward() {
    rt::Ref<UIResponder> target = textResponder(this, UIKeyInput::deleteBackward);
    if (!target) return false;
    rt::AutoreleasePool pool;
    rt::send(target.get(), UIKeyInput::deleteBackward);
    return true;
}

bool UIApplication::raiseClearButton() {
    rt::Ref<UIResponder> target = textResponder(this, UIKeyInput::clearText);
    if (!target) return false;
    rt::AutoreleasePool pool;
    rt::send(target.get(), UIKeyInput::clearText);
    return true;
}

bool UIApplication::raiseRemoteControlEvent(UIEventSubtype subtype) {
    ui::detail::assertMainThread("remote-control delivery");
    // Nothing is delivered unless receivingRemoteControl_ is set; once it is, the answer is true
    // whether or not any responder handles the event.
    if (!receivingRemoteControl_) return false;
    rt::Ref<UIEvent> event = UIEvent::remoteControlEvent(subtype);
    sendEvent(event.get());
    return true;
}

// The program's entry

namespace ui {

namespace {

ApplicationHostFactory& hostFactory() {
    // Heap-allocated and never freed, so the factory outlives static destruction.
    static auto* const factory = new ApplicationHostFactory;
    return *factory;
}

}  // namespace

void setApplicationHostFactory(ApplicationHostFactory factory) { hostFactory() = std::move(factory); }

// "--headless" anywhere after the program name wins; the argument scan stops at the first null
// entry. Otherwise a host is wanted only when DISPLAY or WAYLAND_DISPLAY is set and not empty.
bool wantsApplicationHost(int argc, char** argv) {
    for (int i = 1; i < argc && argv && argv[i]; ++i)
        if (std::string_view(argv[i]) == "--headless") return false;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* display = std::getenv(name);
        if (display && *display) return true;
    }
    return false;
}

}  // namespace ui

namespace {

int runApplication(UIApplication* app, NSObject* delegate, int argc, char** argv) {
    // setDelegate stores the delegate weakly; this reference keeps it alive until the run returns.
    rt::Ref<NSObject> keep(delegate);
    app->setDelegate(delegate);
    std::unique_ptr<ui::ApplicationHost> host;
    if (ui::hostFactory() && ui::wantsApplicationHost(argc, argv)) {
        host = ui::hostFactory()();
        // A host that fails to start is dropped, and the application runs without one.
        if (host && !host->start(app)) host.reset();
    }
    {
        // Objects autoreleased by the launch callbacks are drained before the loop starts.
        rt::AutoreleasePool pool;
        app->finishLaunchingWithOptions(nullptr);
    }
    mainLoopRunning = true;
    NSRunLoop* loop = NSRunLoop::mainRunLoop();
    while (!app->hasTerminated()) loop->run();
    mainLoopRunning = false;
    if (host) host->stop();
    return 0;
}

UIApplication* applicationOfClass(const char* principalClassName) {
    // With an existing shared application, or no class name, the plain shared application is used.
    // Otherwise the named class must be UIApplication or a subclass of it, and null reports
    // failure to the caller.
    if (theApplication || !principalClassName || !*principalClassName) return UIApplication::sharedApplication();
    rt::Class* cls = rt::Class::named(principalClassName);
    if (!cls || !cls->isSubclassOf(UIApplication::staticClass())) return nullptr;
    rt::Ref<NSObject> made = cls->createInstance();
    if (!made) return nullptr;
    // leak hands the new instance's reference to the immortal shared pointer.
    adoptAsShared(static_cast<UIApplication*>(made.leak()));
    return theApplication;
}

}  // namespace

int UIApplicationMain(int argc, char* argv[], const char* principalClassName, const char* delegateClassName) {
    UIApplication* app = applicationOfClass(principalClassName);
    if (!app) {
        std::fprintf(stderr, "UIApplicationMain: no application class %s\n", principalClassName);
        return 1;
    }
    rt::Ref<NSObject> delegate;
    // An empty delegate class name means no delegate; a name that makes no instance ends the
    // program with status 1.
    if (delegateClassName && *delegateClassName) {
        rt::Class* cls = rt::Class::named(delegateClassName);
        if (cls) delegate = cls->createInstance();
        if (!delegate) {
            std::fprintf(stderr, "UIApplicationMain: no delegate class %s\n", delegateClassName);
            return 1;
        }
    }
    return runApplication(app, delegate.get(), argc, argv);
}

// Uses the shared application, making a plain UIApplication if none exists yet.
int UIApplicationMain(int argc, char* argv[], NSObject* delegate) {
    return runApplication(UIApplication::sharedApplication(), delegate, argc, argv);
}
