// A window: the root of a tree of views on the screen, with a root view controller whose view
// fills it, a first responder, and the key-window status that makes it the target of events
// that are not touches. Windows start hidden; makeKeyAndVisible shows one and makes it key.
// Touches come in through the hooks below (the desktop bridge and tests) and go, through the
// application, to the view under the finger found by hit testing; each touch stays with the view
// it began on. Snapshots (UIView) render the window as it is on screen.
//
// Main thread only. The application knows every window (weakly); a window retains its root
// view controller; the first responder is weak.
#pragma once

#include "platform/foundation/NSString.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

#include <vector>

class UIScreen;
class UITouch;

// Posted with the window as object when a window becomes or stops being the key window.
inline constinit rt::StringConstant UIWindowDidBecomeKeyNotification{"UIWindowDidBecomeKeyNotification"};
inline constinit rt::StringConstant UIWindowDidResignKeyNotification{"UIWindowDidResignKeyNotification"};

class UIWindow : public UIView {
    TN_DECLARE_CLASS(UIWindow, UIView)
public:
    // Key window and visibility
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    // Told when the status changes; each posts its notification.
    virtual void becomeKeyWindow();
    virtual void resignKeyWindow();
    // The stack of windows: a higher level is in front (alerts above the status bar above normal
    // windows); among windows of one level, the one shown last is in front. Touches go to the
    // front-most window under the finger and drawing goes back to front.
    UIWindowLevel windowLevel() const noexcept { return windowLevel_; }
    void setWindowLevel(UIWindowLevel level) { windowLevel_ = level; }
    // Brings the window in front of the others of its level when it is shown.
    void setHidden(bool hidden) override;
    uint64_t orderInLevel() const noexcept { return orderInLevel_; }
    UIScreen* screen() const;

    // The root view controller: its view is put into the window with the screen's application
    // frame (the whole window when the status bar is hidden) and takes the appearance calls
    // when the window is visible.
    UIViewController* rootViewController() const noexcept { return rootViewController_.get(); }
    void setRootViewController(UIViewController* controller);

    // Events: touches go to the gesture recognizers that follow them, then to their views
    // (those the recognizers left them), others to the first responder.
    virtual void sendEvent(UIEvent* event);
    UIResponder* firstResponder() const;

    UIResponder* nextResponder() const override;
    UIWindow* firstResponderWindow() const override;

    // Touch hooks for the desktop bridge and tests; points in window coordinates. A touch
    // begins on the view hit testing finds (nothing happens when it finds none), moves and
    // ends there; tap is a touch that begins and ends at one point. Several fingers at once
    // make one event per step with all of their touches (the n-th point is the n-th touch's);
    // touches that found no view or have ended are left out.
    std::vector<rt::Ref<UITouch>> raiseTouchesBegan(const std::vector<CGPoint>& points, NSUInteger tapCount = 1);
    void raiseTouchesMoved(const std::vector<rt::Ref<UITouch>>& touches, const std::vector<CGPoint>& points);
    void raiseTouchesEnded(const std::vector<rt::Ref<UITouch>>& touches, const std::vector<CGPoint>& points);
    void raiseTouchesCancelled(const std::vector<rt::Ref<UITouch>>& touches);
    rt::Ref<UITouch> raiseTouchBegan(CGPoint point, NSUInteger tapCount = 1);
    void raiseTouchMoved(UITouch* touch, CGPoint point);
    void raiseTouchEnded(UITouch* touch, CGPoint point);
    void raiseTouchCancelled(UITouch* touch);
    // The view that received the touch, or null.
    UIView* raiseTap(CGPoint point, NSUInteger tapCount = 1);
    // A tap at the middle of the view found by its accessibility label (what is in front there
    // takes it, as a finger would); the view that received it, or null when no view has the
    // label or nothing took the touch.
    UIView* raiseTapOnAccessibilityLabel(const std::string& label);

    // Inside the interface layer: first-responder bookkeeping.
    void setFirstResponder(UIResponder* responder);

    UIWindow() = default;
    ~UIWindow() override;

protected:
    // The set-up of every initialiser (see UIView).
    void commonInit() override;

private:
    void placeRootView();

    rt::Ref<UIViewController> rootViewController_;
    rt::Weak<UIResponder> firstResponder_;
    UIWindowLevel windowLevel_ = UIWindowLevelNormal;
    uint64_t orderInLevel_ = 0;
};
