// The delegate of an ad web view: it decides every navigation the page would make. In-ad
// commands ("akmsg:") run here and never load; links go to the opener (mail, messages, other
// programs) or load in place (http, https, about); files never load. Each decision is told on
// the library's centre as "didReceiveWebAction" ({"u": URL, "a": command}). It also pushes the
// interface orientation into each loaded page, and tells the library's centre of the first
// finished load and of each failed one.
//
// A slot's ad view, the in-app browser and a web app each have a subclass of it (banner,
// browser and web-app delegates). Main thread; the presenting controller is not retained, the
// opener is owned.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

class AKNotification;
class AKOpener;
class NSDictionary;
class NSError;
class NSString;
class NSURL;
class NSURLRequest;
class UIViewController;
class UIWebView;

class AKWebViewDelegate : public NSObject {
    TN_DECLARE_CLASS(AKWebViewDelegate, NSObject)
public:
    // Making: the opener.
    virtual rt::Ref<AKWebViewDelegate> init();

    // A parameter's integer, -1 when the key is missing.
    static int intForKeyFromDictionary(const NSString* key, const NSDictionary* parameters);
    // "canOpenURLs": {URL text: whether some program takes it} into the page as "openableURLs".
    void processCanOpenURLsWebView(const NSDictionary* parameters, UIWebView* webView);
    // "appEvent": nothing here (the banner delegate passes it on).
    virtual void processAppEvent(const NSDictionary* parameters);

    // The web view's delegate contract (runtime methods)
    virtual bool webViewShouldStartLoadWithRequestNavigationType(UIWebView* webView, NSURLRequest* request,
                                                                 NSInteger navigationType);
    virtual void webViewDidStartLoad(UIWebView* webView);
    virtual void webViewDidFinishLoad(UIWebView* webView);
    virtual void webViewDidFailLoadWithError(UIWebView* webView, NSError* error);
    // Once, after the first page loaded (nothing here).
    virtual void loadedFirstPage(UIWebView* webView);

    // Fields
    UIViewController* viewController() const;
    void setViewController(UIViewController* controller);
    AKOpener* opener() const noexcept { return opener_.get(); }
    bool hasLoadedAtLeastOnce() const noexcept { return hasLoadedAtLeastOnce_; }
    // Kept for the web app's setting; file URLs never load whatever it says.
    bool allowFileAccess() const noexcept { return allowFileAccess_; }
    void setAllowFileAccess(bool allow) noexcept { allowFileAccess_ = allow; }

    AKWebViewDelegate() noexcept;
    ~AKWebViewDelegate() override;

protected:
    // Runs a command from the page.
    void runCommand(AKNotification* command, const NSURL* url, UIWebView* webView);

private:
    rt::Weak<UIViewController> viewController_;
    rt::Ref<AKOpener> opener_;
    bool hasLoadedAtLeastOnce_ = false;
    bool allowFileAccess_ = false;
};
