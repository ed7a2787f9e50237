// The application object: its delegate and lifecycle (launch, active, background, foreground,
// termination, memory warnings), its windows and key window, the status bar's records, the
// idle-timer and network-activity flags, remote-control events, actions sent up the responder
// chain, and opening URLs (kept and handed to a handler; nothing leaves the machine).
//
// The program calls UIApplicationMain, which launches the delegate and runs the main run loop
// until the application terminates. The lifecycle events come from the hooks below: the program
// raises them (a stop signal terminates), and tests raise them without any loop. Each event calls
// the delegate's method (through the runtime, when it implements it) and then posts the matching
// notification on the default centre with the application as its object.
//
// One instance for the process, main thread only. The delegate is not retained (the program's
// main keeps it).
#pragma once

#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/uikit/UIResponder.h"

#include <functional>
#include <string>
#include <vector>

class NSDictionary;
class NSURL;
class UIApplication;
class UITouch;
class UIView;

// The notifications the application posts (object: the application).
inline constinit rt::StringConstant UIApplicationDidFinishLaunchingNotification{"UIApplicationDidFinishLaunchingNotification"};
inline constinit rt::StringConstant UIApplicationDidBecomeActiveNotification{"UIApplicationDidBecomeActiveNotification"};
inline constinit rt::StringConstant UIApplicationWillResignActiveNotification{"UIApplicationWillResignActiveNotification"};
inline constinit rt::StringConstant UIApplicationDidEnterBackgroundNotification{"UIApplicationDidEnterBackgroundNotification"};
inline constinit rt::StringConstant UIApplicationWillEnterForegroundNotification{"UIApplicationWillEnterForegroundNotification"};
inline constinit rt::StringConstant UIApplicationWillTerminateNotification{"UIApplicationWillTerminateNotification"};
inline constinit rt::StringConstant UIApplicationDidReceiveMemoryWarningNotification{"UIApplicationDidReceiveMemoryWarningNotification"};
// Keyboard notifications, posted by the text input of later controls.
inline constinit rt::StringConstant UIKeyboardWillShowNotification{"UIKeyboardWillShowNotification"};
inline constinit rt::StringConstant UIKeyboardDidShowNotification{"UIKeyboardDidShowNotification"};
inline constinit rt::StringConstant UIKeyboardWillHideNotification{"UIKeyboardWillHideNotification"};
inline constinit rt::StringConstant UIKeyboardDidHideNotification{"UIKeyboardDidHideNotification"};
// The interface's orientation changes (object: the application). The will-change notice carries
// the new orientation under the key, the did-change notice the old one.
inline constinit rt::StringConstant UIApplicationWillChangeStatusBarOrientationNotification{"UIApplicationWillChangeStatusBarOrientationNotification"};
inline constinit rt::StringConstant UIApplicationDidChangeStatusBarOrientationNotification{"UIApplicationDidChangeStatusBarOrientationNotification"};
inline constinit rt::StringConstant UIApplicationStatusBarOrientationUserInfoKey{"UIApplicationStatusBarOrientationUserInfoKey"};
// What the keyboard notifications carry: the keyboard's frames before and after (NSValue of a
// CGRect, screen coordinates), and its animation's duration and curve (NSNumber).
inline constinit rt::StringConstant UIKeyboardFrameBeginUserInfoKey{"UIKeyboardFrameBeginUserInfoKey"};
inline constinit rt::StringConstant UIKeyboardFrameEndUserInfoKey{"UIKeyboardFrameEndUserInfoKey"};
inline constinit rt::StringConstant UIKeyboardAnimationDurationUserInfoKey{"UIKeyboardAnimationDurationUserInfoKey"};
inline constinit rt::StringConstant UIKeyboardAnimationCurveUserInfoKey{"UIKeyboardAnimationCurveUserInfoKey"};
// Launch-option keys.
inline constinit rt::StringConstant UIApplicationLaunchOptionsURLKey{"UIApplicationLaunchOptionsURLKey"};
inline constinit rt::StringConstant UIApplicationLaunchOptionsSourceApplicationKey{"UIApplicationLaunchOptionsSourceApplicationKey"};

// The delegate's contract: every operation optional, sent when the delegate implements it.
namespace UIApplicationDelegate {
extern const rt::Sel<bool(UIApplication*, NSDictionary*)> applicationWillFinishLaunchingWithOptions;
extern const rt::Sel<bool(UIApplication*, NSDictionary*)> applicationDidFinishLaunchingWithOptions;
extern const rt::Sel<void(UIApplication*)> applicationDidBecomeActive;
extern const rt::Sel<void(UIApplication*)> applicationWillResignActive;
extern const rt::Sel<void(UIApplication*)> applicationDidEnterBackground;
extern const rt::Sel<void(UIApplication*)> applicationWillEnterForeground;
extern const rt::Sel<void(UIApplication*)> applicationWillTerminate;
extern const rt::Sel<void(UIApplication*)> applicationDidReceiveMemoryWarning;
// "application:openURL:sourceApplication:annotation:", then the older "application:handleOpenURL:".
extern const rt::Sel<bool(UIApplication*, NSURL*, NSString*, NSObject*)> applicationOpenURLSourceApplicationAnnotation;
extern const rt::Sel<bool(UIApplication*, NSURL*)> applicationHandleOpenURL;
// The delegate's window property, when it has one.
extern const rt::Sel<UIWindow*()> window;
rt::Protocol* protocol();
}  // namespace UIApplicationDelegate

class UIApplication : public UIResponder {
    TN_DECLARE_CLASS(UIApplication, UIResponder)
public:
    // The one application (made on first use, or by UIApplicationMain with its class).
    static UIApplication* sharedApplication();

    // The delegate (not retained)
    NSObject* delegate() const;
    void setDelegate(NSObject* delegate);

    // State and windows
    UIApplicationState applicationState() const noexcept { return state_; }
    UIWindow* keyWindow() const;
    // The windows that are alive, back to front (UIWindow: by level, then by showing).
    std::vector<rt::Ref<UIWindow>> windows() const;

    // The status bar (records; the application frame follows `hidden`)
    bool isStatusBarHidden() const noexcept { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden);
    void setStatusBarHiddenWithAnimation(bool hidden, UIStatusBarAnimation animation);
    void setStatusBarHiddenAnimated(bool hidden, bool animated);
    UIStatusBarStyle statusBarStyle() const noexcept { return statusBarStyle_; }
    void setStatusBarStyle(UIStatusBarStyle style) { statusBarStyle_ = style; }
    void setStatusBarStyleAnimated(UIStatusBarStyle style, bool animated);
    // The bar's frame in screen coordinates: along the interface's top edge, wherever the
    // orientation puts that edge on the screen; zero while hidden.
    CGRect statusBarFrame() const;
    // The interface's orientation: portrait, unless the desktop bridge or a test turns it.
    UIInterfaceOrientation statusBarOrientation() const noexcept { return statusBarOrientation_; }
    // How many times a view controller asked for a status-bar appearance update.
    NSUInteger statusBarAppearanceUpdateCount() const noexcept { return statusBarUpdates_; }

    // Flags
    bool isIdleTimerDisabled() const noexcept { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }
    // The process-wide network-activity flag that URL loading sets too.
    bool isNetworkActivityIndicatorVisible() const;
    void setNetworkActivityIndicatorVisible(bool visible);
    NSInteger applicationIconBadgeNumber() const noexcept { return badgeNumber_; }
    void setApplicationIconBadgeNumber(NSInteger number) { badgeNumber_ = number; }

    // Background tasks: kept until ended. This platform gives unlimited background time, so
    // tasks expire only through raiseBackgroundTimeExpiry.
    UIBackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
    void endBackgroundTask(UIBackgroundTaskIdentifier identifier);
    size_t backgroundTaskCount() const noexcept { return backgroundTasks_.size(); }

    // Opening URLs. Every address asked for is kept in `openedURLs`. The desktop opens web
    // addresses (http, https) and mail addresses (mailto) without control characters; others are
    // refused (NO, logged). An address it opens goes to the handler, whose answer is openURL's:
    // the desktop's opener, which the program installs (DesktopOpener.h); none in tests, which
    // keep the record (YES).
    bool openURL(NSURL* url);
    // Whether some program takes the address: never one with control characters; else the
    // can-open handler's answer (a test standing in for installed programs), and without one the
    // rule openURL follows.
    bool canOpenURL(NSURL* url) const;
    using OpenURLHandler = std::function<bool(NSURL*)>;
    void setOpenURLHandler(OpenURLHandler handler) { openURLHandler_ = std::move(handler); }
    bool hasOpenURLHandler() const noexcept { return static_cast<bool>(openURLHandler_); }
    void setCanOpenURLHandler(OpenURLHandler handler) { canOpenURLHandler_ = std::move(handler); }
    const std::vector<rt::Ref<NSURL>>& openedURLs() const noexcept { return openedURLs_; }

    // Remote-control events reach the first responder (of the key window; the key window
    // itself when it has none) only between begin and end.
    void beginReceivingRemoteControlEvents() { receivingRemoteControl_ = true; }
    void endReceivingRemoteControlEvents() { receivingRemoteControl_ = false; }
    bool isReceivingRemoteControlEvents() const noexcept { return receivingRemoteControl_; }

    // Events and actions
    void beginIgnoringInteractionEvents() { ++ignoringInteraction_; }
    void endIgnoringInteractionEvents() { if (ignoringInteraction_ > 0) --ignoringInteraction_; }
    bool isIgnoringInteractionEvents() const noexcept { return ignoringInteraction_ > 0; }
    virtual void sendEvent(UIEvent* event);
    // Sends the action to the target (null: up the chain from the first responder to the first
    // responder that implements it) with the sender and event as the method takes them ("v@:",
    // "v@:@" or "v@:@@"). YES when someone got it.
    bool sendActionToFromForEvent(rt::SEL action, NSObject* target, NSObject* sender, UIEvent* event);

    UIResponder* nextResponder() const override;

    // Lifecycle hooks for the program and tests (main thread). Each does nothing where the
    // platform would not get the event (entering the background twice, for one).
    // Launch: willFinish… and didFinishLaunchingWithOptions: (the notification), then active.
    void finishLaunchingWithOptions(NSDictionary* options);
    void raiseResignActive();
    void raiseBecomeActive();
    // Resigns active first when active.
    void raiseEnterBackground();
    // Becomes active afterwards.
    void raiseEnterForeground();
    // Resigns active first when active; stops the main loop UIApplicationMain runs.
    void raiseTerminate();
    void raiseMemoryWarning();
    // The background time ran out: the expiration handler of every task begun and not yet
    // ended runs, oldest first (each is expected to end its task).
    void raiseBackgroundTimeExpiry();
    // Another program asks to open a URL: the delegate's open-URL operation answers.
    bool raiseOpenURL(NSURL* url, const std::string& sourceApplication);
    // A remote-control command (headphones, lock screen, the desktop bridge); false when it
    // was not delivered (not receiving).
    bool raiseRemoteControlEvent(UIEventSubtype subtype);
    // The interface turned: the will-change and did-change notifications around the change
    // (nothing when the orientation stays).
    void raiseStatusBarOrientationChange(UIInterfaceOrientation orientation);
    // Touches at a point of the screen: to the front-most visible window whose views take the
    // touch there (in that window's coordinates); null when none does.
    rt::Ref<UITouch> raiseTouchBeganOnScreen(CGPoint screenPoint);
    UIView* raiseTapOnScreen(CGPoint screenPoint);
    // Typing (UIKeyInput.h), to the key window's first responder when it takes text: a text
    // (UTF-8), the delete key, the return key, the clear button. False when nothing took it.
    bool raiseInsertText(const std::string& text);
    bool raiseDeleteBackward();
    bool raiseReturnKey() { return raiseInsertText("\n"); }
    bool raiseClearButton();

    // Inside the interface layer
    void setKeyWindow(UIWindow* window);
    void noteStatusBarAppearanceUpdate() { ++statusBarUpdates_; }
    bool hasTerminated() const noexcept { return terminated_; }

    UIApplication() = default;
    ~UIApplication() override;

private:
    void post(NSString* name);
    void tellDelegate(const rt::Sel<void(UIApplication*)>& sel);

    rt::Weak<NSObject> delegate_;
    rt::Weak<UIWindow> keyWindow_;
    UIApplicationState state_ = UIApplicationStateInactive;
    bool launched_ = false, terminated_ = false;
    bool statusBarHidden_ = false, idleTimerDisabled_ = false, receivingRemoteControl_ = false;
    UIStatusBarStyle statusBarStyle_ = UIStatusBarStyleDefault;
    UIInterfaceOrientation statusBarOrientation_ = UIInterfaceOrientationPortrait;
    NSUInteger statusBarUpdates_ = 0;
    NSInteger badgeNumber_ = 0;
    int ignoringInteraction_ = 0;
    UIBackgroundTaskIdentifier nextBackgroundTask_ = 1;
    std::vector<std::pair<UIBackgroundTaskIdentifier, std::function<void()>>> backgroundTasks_;
    OpenURLHandler openURLHandler_;
    OpenURLHandler canOpenURLHandler_;
    std::vector<rt::Ref<NSURL>> openedURLs_;
};

// The program's entry into the interface: makes the application (of the named class, a
// UIApplication subclass, when given) and its delegate (of the named class; there are no
// interface files to name it), starts the desktop host when there is one for the run
// (ApplicationHost.h), launches, and runs the main run loop until raiseTerminate.
// Answers 0 when the application terminated, 1 when a class could not be made.
int UIApplicationMain(int argc, char* argv[], const char* principalClassName, const char* delegateClassName);
// The same with a delegate the program made itself (retained until the loop ends).
int UIApplicationMain(int argc, char* argv[], NSObject* delegate);
