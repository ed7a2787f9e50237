// The base of the SDK's full-screen controllers (the in-app browser and the web app): it
// presents itself modally over the publisher's controller or over another SDK controller, keeps
// the status bar and the idle timer as the publisher had them, tells the publisher's delegates
// when the screen is taken and given back (only when it took it from the publisher), tells
// every slot to pause and resume its refresh ("kAdModalViewControllerWillPresentFullScreen",
// "kAdModalViewControllerDidDismissFullScreen" on the application's centre) and restricts
// rotation to the ad's orientations.
//
// Between presenting and giving the screen back it keeps itself alive; it gives the screen back
// once per presentation. Its state lives in an AKViewControllerPrivate (a subclass's in a
// subclass of it) filed in the private-object table under the controller. Main thread.
#pragma once

#include "ads/slot/AKDelegateManager.h"
#include "platform/foundation/NSString.h"
#include "platform/uikit/UIViewController.h"

class AKAdSlot;
class NSNotification;

// Posted with the controller as object when it takes and gives back the screen.
inline constinit rt::StringConstant kAdModalViewControllerWillPresentFullScreen{"kAdModalViewControllerWillPresentFullScreen"};
inline constinit rt::StringConstant kAdModalViewControllerDidDismissFullScreen{"kAdModalViewControllerDidDismissFullScreen"};

namespace AKViewControllerSel {
// The close and done buttons' action.
extern const rt::Sel<void()> relinquishScreen;  // "relinquishScreen"
}  // namespace AKViewControllerSel

// The state of an SDK controller.
class AKViewControllerPrivate : public NSObject {
    TN_DECLARE_CLASS(AKViewControllerPrivate, NSObject)
public:
    int supportedOrientations = 1;
    rt::Ref<AKDelegateManager> delegateManager;
    bool statusBarWasHidden = false;
    bool publisherIdleTimerDisabled = false;
    bool appClosing = false;
    bool interactingWithParent = false;
    bool viewDidAppear = false;
    rt::Ref<AKAdSlot> adController;
    // The presentation in progress: the controller's hold on itself, and whether it took the
    // screen from the publisher's controller (not from another SDK controller).
    rt::Ref<NSObject> presentationHold;
    bool presented = false;
    bool tookScreenFromPublisher = false;

    AKViewControllerPrivate() noexcept = default;
};

class AKViewController : public UIViewController {
    TN_DECLARE_CLASS(AKViewController, UIViewController)
public:
    // Making: the private state, orientations 1, a black opaque clipping view.
    UIViewController* init() override;
    virtual void createPrivateData();
    AKViewControllerPrivate* privateState() const;

    // The controller this one was presented from (its parent when it was not presented).
    UIViewController* parent() const;
    // The parent is not one of the SDK's controllers.
    bool isFirstAKViewController() const;
    // "any" 1, "portrait" 2, "landscape" 3, anything else 0.
    static int orientationFromString(const NSString* text);

    // State
    // Made on first use when none was given.
    AKDelegateManager* delegateManager() const;
    void setDelegateManager(AKDelegateManager* manager);
    int supportedOrientations() const;
    // 0 leaves the value as it is.
    void setSupportedOrientations(int orientations);
    bool statusBarWasHidden() const;
    bool viewDidAppear() const;
    AKAdSlot* adController() const;
    void setAdController(AKAdSlot* slot);
    bool appClosing() const;
    void setAppClosing(bool closing);
    bool interactingWithParent() const;
    // Presented and not yet given back.
    bool isPresented() const;

    // Presenting and giving back
    void presentFromViewController(UIViewController* controller);
    void presentSelfFrom(UIViewController* controller);
    virtual void relinquishScreen();
    // Whether the return of the application to the foreground dismisses it.
    virtual bool shouldDismissOnAppClose();

    // Appearance, rotation and the status bar
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool prefersStatusBarHidden() override { return true; }
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) override;
    bool shouldAutorotate() override { return true; }
    NSUInteger supportedInterfaceOrientations() override;
    void restoreStatusBar();
    void hideStatusBar();
    void ensureStatusBarHidden();

    // Runtime method: the application came back to the foreground.
    void appDidEnterForeground(NSNotification* notification);

    AKViewController() noexcept = default;
    ~AKViewController() override;

protected:
    // Gives up the hold on itself at the end of this run-loop turn; the presentation is over.
    void endPresentation();
};
