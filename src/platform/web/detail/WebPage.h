// Inside the web library: one WebKitWebView for one UIWebView. It turns WebKit's signals into
// the platform's navigation questions and load reports (once per load, on the main thread),
// runs scripts and snapshots with a bounded wait, and keeps the widget in its offscreen window
// or in the window a host gives it. Owned by its UIWebView; main thread.
#pragma once

#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/CGImage.h"
#include "platform/runtime/Ref.h"
#include "platform/runtime/Types.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class NSData;
class NSError;
class NSURLRequest;
class UIWebView;

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitNavigationAction WebKitNavigationAction;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace web::detail {

// What a page tells its view, on the main thread.
class WebPageClient {
public:
    // Whether the navigation may go on (asked before it starts).
    virtual bool pageShouldStartLoad(NSURLRequest* request, NSInteger navigationType) = 0;
    // The main frame starts loading the address (a load's start, a redirect of it, or its
    // commit when the address was not known before), before its content arrives; unlike the
    // question above, never for a frame inside the page.
    virtual void pageWillLoadMainFrame(const std::string& url) = 0;
    virtual void pageDidStartLoad() = 0;
    virtual void pageDidFinishLoad() = 0;
    virtual void pageDidFailLoad(NSError* error) = 0;
    // The page's scroll position and scrollable size changed (points).
    virtual void pageDidScroll(CGPoint offset, CGSize contentSize) = 0;

protected:
    ~WebPageClient() = default;
};

class WebPage {
public:
    // A page of `size` points; null when WebKit cannot run (no display).
    static std::unique_ptr<WebPage> create(WebPageClient& client, UIWebView* owner, CGSize size);
    ~WebPage();
    WebPage(const WebPage&) = delete;
    WebPage& operator=(const WebPage&) = delete;

    // Loading; `timeoutSeconds` bounds the wait for the page's first answer (program's clock).
    void loadURL(const std::string& url, const NSURLRequest* request, double timeoutSeconds);
    void loadHTML(const std::string& html, const std::string& baseURL);
    void loadData(const NSData* data, const std::string& MIMEType, const std::string& encoding, const std::string& baseURL);
    // The page's address ("" before the first load).
    std::string currentURL() const;
    bool isLoading() const;

    bool canGoBack() const;
    bool canGoForward() const;
    void goBack();
    void goForward();
    void reload();
    void stopLoading();

    // Runs a script and waits for its result (main loop, bounded by `timeoutSeconds` of real
    // time): the result as text, none for undefined, null, an exception or a time-out.
    std::optional<std::string> evaluateScript(const std::string& script, double timeoutSeconds);
    // The page as shown now, at the widget's size: where the page has no background of its
    // own, white or (transparent) nothing; null on a time-out.
    rt::Ref<CGImage> snapshot(double timeoutSeconds, bool transparent);

    // From now on the page reports its scroll position and size (pageDidScroll); scrolls the
    // page to a position in points (the scroll view's content offset).
    void followScrolling();
    void scrollTo(CGPoint offset);

    void setSize(CGSize size);
    // The colour under the page's own background (components 0 to 1; alpha 0 lets what is
    // behind the view show through a page without a background).
    void setBackground(double red, double green, double blue, double alpha);
    void setScalesPageToFit(bool scales);
    void setMediaPlaybackRequiresUserAction(bool required);
    void setAllowsInlineMediaPlayback(bool allows);

    // Messages that the page's own scripts post to `name`
    // (window.webkit.messageHandlers.<name>.postMessage(text)), as text on the main thread. For
    // pages the program writes itself: any script of the page can post them.
    void setScriptMessageHandler(const std::string& name, std::function<void(const std::string&)> handler);

    // Media start only in a page that WebKit counts as in a window, which an offscreen window is
    // not: out of a host's container such a page lives in a window that is never shown instead
    // (where it cannot be snapshotted).
    void liveInWindowForMedia();

    // The widget and where it lives: its offscreen window, or a host's container.
    WebKitWebView* webView() const noexcept { return view_; }
    GtkWidget* widget() const;
    void returnToOffscreenWindow();
    bool isInOffscreenWindow() const;
    UIWebView* owner() const noexcept { return owner_; }
    // The UIWebView whose page a WebKit view is; null for another view.
    static UIWebView* ownerOf(WebKitWebView* view);

    struct Signals;

private:
    WebPage(WebPageClient& client, UIWebView* owner);

    // WebKit's signals
    void onLoadChanged(int event);
    void onLoadFailed(rt::Ref<NSError> error, bool interruptedByPolicy);
    int onDecidePolicy(WebKitPolicyDecision* decision, int type);
    void onNewWindow(WebKitNavigationAction* action);
    void onScrolled(double x, double y, double width, double height);
    void installScrollReporter();
    // Loads an allowed new-window request here, without asking again.
    void openHere(const std::string& uri);
    void armTimeout(double seconds);
    void disarmTimeout();
    void fitToWidth();

    WebPageClient& client_;
    UIWebView* owner_;
    WebKitWebView* view_ = nullptr;
    GtkWidget* offscreen_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    unsigned long contentHandler_ = 0;
    std::unique_ptr<struct WebPageState> state_;
};

}  // namespace web::detail
