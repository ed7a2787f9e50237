// The in-app message views. Each shows a message (a message dictionary from the session) as an
// HTML creative in a web view with a drawn close button:
// - InAppView ("center"): its own overlay window above the application at alert level, the
//   screen dimmed, the creative centred in a container and turned with the interface orientation;
// - InAppBannerView ("top", "bottom"): inside the application's key window, docked to an edge;
// - InAppFullView ("full"): like "center" with a web view the size of the screen, never turned.
// Each class has one shared view, reused for every message of its type; each display builds a
// new web view, close button and (for "center" and "full") container, dimming layer and window.
// The navigation of the creative, the injected `metrics` object and the "inAppView" event
// (InAppViewNavigation.cpp) belong to the same classes.
//
// A creative that fails to load releases its web view and windows and gives the key window
// back, so that the next message can show.
//
// Main thread only; the shared views live for the process. The delegate is not retained.
#pragma once

#include "platform/graphics/CGGeometry.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIView.h"

#include <optional>
#include <string>

class MetricsInAppSession;
class NSDate;
class NSDictionary;
class NSError;
class NSNotification;
class NSURL;
class NSURLRequest;
class UIWebView;
class UIWindow;

// The close button: a dark disc with a white ring and a white cross, with a soft shadow.
class MetricsCloseButton : public UIButton {
    TN_DECLARE_CLASS(MetricsCloseButton, UIButton)
public:
    static rt::Ref<MetricsCloseButton> button();
    void drawRect(CGRect rect) override;

protected:
    MetricsCloseButton() = default;
};

class InAppView : public UIView {
    TN_DECLARE_CLASS(InAppView, UIView)
public:
    // Refused: an in-app message's view is made by the analytics library.
    InAppView* initWithCoder(NSCoder* coder) override;

    // Keys of the message dictionary that carry the values the page's `metrics` object shows,
    // read by the session on its queue when it built the message.
    static constexpr const char* kIdentifiersKey = "metrics.identifiers";
    static constexpr const char* kCustomDimensionsKey = "metrics.customDimensions";
    static constexpr double kAnimationDuration = 0.35;

    static InAppView* sharedView();
    InAppView* initWithFrame(CGRect frame) override;

    // Showing and hiding
    void showWithDictionary(NSDictionary* message);
    virtual void dismiss();
    // From the showing until the end of the dismissal (the web view exists).
    bool isShowing() const { return webView_ != nullptr; }
    bool isVisible() const { return isVisible_; }

    // Parts, made on demand
    UIView* inAppMessageView();
    UIView* overlayView();
    virtual UIWindow* overlayWindow();
    virtual UIWebView* webView();
    virtual UIButton* dismissButton();
    virtual void layoutButton();
    UIWebView* currentWebView() const { return webView_.get(); }
    UIButton* currentDismissButton() const { return dismissButton_.get(); }

    // Sizes
    virtual CGSize targetPhoneSize() const { return {300, 250}; }
    virtual CGSize targetTabletSize() const { return {600, 640}; }
    virtual CGSize maxPhoneSize() const { return {300, 300}; }
    virtual CGSize maxTabletSize() const { return {700, 700}; }
    virtual CGFloat buttonDiameter() const;
    CGSize creativeSize();
    CGSize scaleDownIfNecessary(CGSize size, CGSize bounds);

    // Placement; the notification is nil when called directly.
    virtual void positionInAppMessage(NSNotification* notification);
    void moveToPoint(CGPoint point, CGFloat angle);
    void registerNotifications();
    void unregisterNotifications();
    void applicationWillResignActive(NSNotification* notification);
    virtual void keyWindowDidChange(NSNotification* notification);

    // The web view's delegate
    virtual void webViewDidFinishLoad(UIWebView* webView);
    void webViewDidFailLoadWithError(UIWebView* webView, NSError* error);
    bool webViewShouldStartLoadWithRequestNavigationType(UIWebView* webView, NSURLRequest* request, NSInteger type);

    // Navigation and the script bridge (InAppViewNavigation.cpp)
    bool inAppDidHandleLocalFileRequest(NSURL* url, bool* shouldLoad);
    bool inAppDidHandleHTTPRequest(NSURL* url, bool* shouldLoad);
    bool inAppDidHandleMetricsRequest(NSURL* url, bool* shouldLoad);
    bool inAppDidHandleCustomProtocolRequest(NSURL* url, bool* shouldLoad);
    static std::optional<std::string> valueFromQueryStringKey(const std::string& key, const NSURL* url);
    void tagInAppActionForURL(const NSURL* url);
    void tagInAppActionEventWithAction(const std::string& action);
    void inlineRequiredJavascript(UIWebView* webView);
    // The script text that defines the page's `metrics` object.
    std::string bridgeScript() const;
    // A JavaScript string literal holding the text exactly, in single quotes.
    static std::string javascriptStringLiteral(const std::string& text);
    // The dictionary as a JSON object of strings (keys and values as their descriptions).
    static std::string javascriptFromDictionary(const NSDictionary* dictionary);
    rt::Ref<NSURL> urlWithAdvertisingInfo(const NSURL* url) const;
    static rt::Ref<NSURL> urlByAppendingQueryString(const std::string& query, const NSURL* url);

    // State
    rt::Ref<NSObject> delegate() const { return delegate_.lock(); }
    void setDelegate(NSObject* delegate) { delegate_ = delegate; }
    // The session the message came from (not retained; the process's session when unset).
    MetricsInAppSession* session() const;
    void setSession(MetricsInAppSession* session) { session_ = session; }
    NSDictionary* ruleDictionary() const { return ruleDictionary_.get(); }
    bool hasUploadedViewEvent() const { return hasUploadedViewEvent_; }
    std::optional<double> showTime() const { return showTime_; }
    UIWindow* previousKeyWindow() const { return previousKeyWindow_.get(); }
    void setPreviousKeyWindow(UIWindow* window);
    NSDictionary* triggeringAttributes() const { return triggeringAttributes_.get(); }
    void setTriggeringAttributes(NSDictionary* attributes);
    NSDictionary* triggeringReportAttributes() const { return triggeringReportAttributes_.get(); }
    void setTriggeringReportAttributes(NSDictionary* attributes);

protected:
    InAppView() = default;

    void log(const std::string& message) const;
    void tellDelegate(const rt::Sel<void()>& selector) const;
    // The creative's files, when it was unpacked from an archive.
    void deleteCreativeFiles();
    // Releases the web view, the button, the container, the dimming layer and the window,
    // stops observing, and gives the key window back.
    virtual void releaseDisplay();
    void releaseWebViewAndButton();
    // A new web view of the message: not scrolling, clear, this view as its delegate.
    void makeWebView(CGRect frame, UIViewAutoresizing mask);
    void restoreKeyWindow();
    // The frame F moved one screen the way the message comes in, for the orientation.
    CGRect offscreenFrame(CGRect frame, CGFloat direction) const;

    rt::Ref<UIWebView> webView_;
    rt::Ref<UIButton> dismissButton_;
    rt::Ref<UIView> inAppMessageView_;
    rt::Ref<UIView> overlayView_;
    rt::Ref<UIWindow> overlayWindow_;
    bool isVisible_{false};
    bool hasUploadedViewEvent_{false};
    // The next navigation the web view asks about is the creative's own load.
    bool awaitingCreativeLoad_{false};
    bool observing_{false};
    rt::Ref<NSDictionary> ruleDictionary_;
    std::optional<double> showTime_;
    rt::Weak<NSObject> delegate_;
    rt::Weak<MetricsInAppSession> session_;
    rt::Ref<UIWindow> previousKeyWindow_;
    rt::Ref<NSDictionary> triggeringAttributes_;
    rt::Ref<NSDictionary> triggeringReportAttributes_;
};

class InAppBannerView : public InAppView {
    TN_DECLARE_CLASS(InAppBannerView, InAppView)
public:
    static InAppBannerView* sharedView();
    InAppBannerView* initWithFrame(CGRect frame) override;
    void layoutSubviews() override;
    void layoutButton() override;
    UIWebView* webView() override;
    UIWindow* overlayWindow() override;
    CGSize targetPhoneSize() const override { return {320, 50}; }
    CGSize targetTabletSize() const override { return {480, 75}; }
    CGSize maxPhoneSize() const override;
    CGSize maxTabletSize() const override { return maxPhoneSize(); }
    CGFloat buttonDiameter() const override;
    void positionInAppMessage(NSNotification* notification) override;
    UIButton* dismissButton() override;
    void webViewDidFinishLoad(UIWebView* webView) override;
    void dismiss() override;
    void keyWindowDidChange(NSNotification*) override {}
    bool topDocked() const { return topDocked_; }
    void setTopDocked(bool top) { topDocked_ = top; }

protected:
    InAppBannerView() = default;
    void releaseDisplay() override;

private:
    bool topDocked_{true};
};

class InAppFullView : public InAppView {
    TN_DECLARE_CLASS(InAppFullView, InAppView)
public:
    static InAppFullView* sharedView();
    UIWebView* webView() override;
    void positionInAppMessage(NSNotification* notification) override;

protected:
    InAppFullView() = default;
};
