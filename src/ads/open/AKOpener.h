// Carries out every "open" an ad asks for: the "open" command of the in-ad channel, clicked
// links, "mailto" and "sms" links and links of other schemes. It chooses between the store's
// product sheet, the SDK's in-app browser, a full-screen web app, the ad itself expanded to full
// screen, the mail and message composers, and handing the URL to the system (the desktop's
// opener, through UIApplication's openURL: on the next run-loop turn). The platform's product
// sheet finds no store on a desktop, so a store link ends at its fallback URL one turn later.
//
// Every open needs the controller to present from. Handing a URL to the system also needs the
// user: a tap on the ad's web view within the last second (which the hand-over spends), or a
// press of the SDK's own button (noteUserAction); and never files, scripts, data, blobs or
// "about:" pages.
//
// Each web-view delegate owns one. Main thread; the controller, the web view, the slot and the
// delegate are not retained.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"
#include "platform/runtime/Selector.h"

#include <string>

class AKAdSlot;
class AKDelegateManager;
class AKNotification;
class AKWebAppViewController;
class AKWebView;
class MFMailComposeViewController;
class MFMessageComposeViewController;
class NSError;
class SKStoreProductViewController;
class NSString;
class NSURL;
class UIViewController;

namespace rt {
class Protocol;
}

enum MFMailComposeResult : NSInteger;
enum MessageComposeResult : NSInteger;

// Told where the ad sent the user (the activation overlay listens).
namespace AKOpenerDelegate {
extern const rt::Sel<void()> didOpenInApplication;
extern const rt::Sel<void()> didLeaveApplication;
rt::Protocol* protocol();
}  // namespace AKOpenerDelegate

class AKOpener : public NSObject {
    TN_DECLARE_CLASS(AKOpener, NSObject)
public:
    // A view controller is set and the argument is not nil.
    bool checkStateWithParamter(const NSObject* parameter) const;

    // What follows an open
    void didOpenExternalApp();
    void didOpenInApp();
    void didOpen();

    // The "open" command
    void openNotification(AKNotification* notification);
    // The store's product sheet: presented once the product has loaded; when it cannot load,
    // the fallback goes to the system.
    void openInAppStoreFallbackURLString(NSString* productIdentifier, NSURL* fallbackURL);
    // The platform has a product sheet class.
    static bool isInAppStoreSupported();

    // Inside the application
    void openBrowserToURLSupportedOrientations(NSURL* url, int orientations);
    rt::Ref<AKWebAppViewController> overlayWithWebViewOrientationsUsingCustomClose(AKWebView* webView, int orientations,
                                                                                 bool customClose);
    void openWebAppSupportedOrientationsUsingCustomClose(NSURL* url, int orientations, bool customClose);
    void openWebAppWithHTMLSupportedOrientationsUsingCustomClose(NSString* html, int orientations, bool customClose);
    void expandToWebAppWithSupportedOrientationsUsingCustomClose(int orientations, bool customClose);

    // Out of it
    void openApp(NSURL* url);
    // The user pressed one of the SDK's own buttons: a hand-over within the next second needs
    // no tap on the web view.
    void noteUserAction();
    void openEmailComposer(NSURL* url);
    void openSmsComposer(NSURL* url);
    // Presents a composer from the controller (0.25 s later while an SDK controller is still
    // appearing); didOpenExternalApp once it is up.
    void presentComposerController(UIViewController* composer);

    // Fields
    AKDelegateManager* delegateManager() const noexcept { return delegateManager_.get(); }
    void setDelegateManager(AKDelegateManager* manager);
    UIViewController* viewController() const;
    void setViewController(UIViewController* controller);
    NSURL* referringURL() const noexcept { return referringURL_.get(); }
    void setReferringURL(const NSURL* url);
    AKWebView* webView() const;
    void setWebView(AKWebView* webView);
    AKAdSlot* adController() const;
    void setAdController(AKAdSlot* slot);
    bool didOpenAnotherApplication() const noexcept { return didOpenAnotherApplication_; }
    void setDidOpenAnotherApplication(bool opened) noexcept { didOpenAnotherApplication_ = opened; }
    NSObject* delegate() const { return delegate_.lock().get(); }
    void setDelegate(NSObject* delegate) { delegate_ = delegate; }

    // Runtime methods: the composers' delegates.
    void mailComposeControllerDidFinishWithResultError(MFMailComposeViewController* composer, MFMailComposeResult result,
                                                       NSError* error);
    void messageComposeViewControllerDidFinishWithResult(MFMessageComposeViewController* composer, MessageComposeResult result);
    // Runtime method: the product sheet's Done.
    void productViewControllerDidFinish(SKStoreProductViewController* sheet);

    AKOpener() noexcept = default;
    ~AKOpener() override;

private:
    bool hasUserTap() const;
    void spendUserTap();
    // Dismisses what the controller presents (a composer, the product sheet).
    void dismissPresented();

    rt::Ref<AKDelegateManager> delegateManager_;
    rt::Weak<UIViewController> viewController_;
    rt::Ref<NSURL> referringURL_;
    rt::Weak<AKWebView> webView_;
    rt::Weak<AKAdSlot> adController_;
    bool didOpenAnotherApplication_ = false;
    rt::Weak<NSObject> delegate_;
    // When the user last pressed an SDK button (program's clock); negative for none.
    double userActionSeconds_ = -1;
};
