// A view that shows a web page, backed by WebKitGTK: it loads requests, HTML text and data,
// navigates back and forward, runs scripts synchronously, and asks its delegate about every
// navigation. The sign-in page, the legal page, in-app messages and ads show their pages in it,
// and the ad library runs its ad-URL script in one that is never on screen.
//
// Outside a desktop window the page lives in an offscreen window of its own, where its scripts
// run as in a window; a snapshot of a view tree holding a web view shows the page. In a window
// of the desktop host the page is a real widget at the view's place (WebPageHosting.h). Pages
// need a display: without one (a run by hand without Xvfb) the view shows nothing and every
// load fails.
//
// The delegate's contract (UIWebViewDelegate, all optional, through the runtime): it is asked
// webView:shouldStartLoadWithRequest:navigationType: before every navigation the page would
// make, the first load of a request or a string included, links to schemes WebKit does not
// know ("inapp:", "tel:"...) and requests for a new window (target=_blank, window.open), which
// load in this view when allowed; NO means nothing loads and nothing fails. Each load of the
// page then reports webViewDidStartLoad:, and once webViewDidFinishLoad: or
// webView:didFailLoadWithError: (NSURLErrorDomain codes). The delegate accessors are runtime
// methods ("delegate", "setDelegate:"), so a library wiring delegates at load time can stand in
// for them; the view sends its delegate calls to the value its setter stored, never to what
// "delegate" answers. The delegate is not retained.
//
// WebKit runs on real time, whatever the program's clock does; a load's time-out is on the
// program's clock. Main thread only; the view owns its page.
#pragma once

#include "platform/uikit/UIView.h"

#include <memory>
#include <string>

class NSData;
class NSError;
class NSURL;
class NSURLRequest;
class UIScrollView;
class UIWebView;
class WebScrollFollower;

namespace web::detail {
class WebPage;
class WebPageEvents;
}  // namespace web::detail

// What kind of action started a navigation (the platform's values).
enum UIWebViewNavigationType : NSInteger {
    UIWebViewNavigationTypeLinkClicked = 0,
    UIWebViewNavigationTypeFormSubmitted = 1,
    UIWebViewNavigationTypeBackForward = 2,
    UIWebViewNavigationTypeReload = 3,
    UIWebViewNavigationTypeFormResubmitted = 4,
    UIWebViewNavigationTypeOther = 5,
};

// Which texts of a page become links (the platform's values).
enum UIDataDetectorTypes : NSUInteger {
    UIDataDetectorTypePhoneNumber = 1u << 0,
    UIDataDetectorTypeLink = 1u << 1,
    UIDataDetectorTypeAddress = 1u << 2,
    UIDataDetectorTypeCalendarEvent = 1u << 3,
    UIDataDetectorTypeNone = 0,
    UIDataDetectorTypeAll = ~NSUInteger(0),
};

// The delegate's contract (all optional).
namespace UIWebViewDelegate {
extern const rt::Sel<bool(UIWebView*, NSURLRequest*, NSInteger)> webViewShouldStartLoadWithRequestNavigationType;  // "webView:shouldStartLoadWithRequest:navigationType:"
extern const rt::Sel<void(UIWebView*)> webViewDidStartLoad;                  // "webViewDidStartLoad:"
extern const rt::Sel<void(UIWebView*)> webViewDidFinishLoad;                 // "webViewDidFinishLoad:"
extern const rt::Sel<void(UIWebView*, NSError*)> webViewDidFailLoadWithError;  // "webView:didFailLoadWithError:"
rt::Protocol* protocol();
}  // namespace UIWebViewDelegate

class UIWebView : public UIView {
    TN_DECLARE_CLASS(UIWebView, UIView)
public:
    // The delegate, through the runtime
    NSObject* delegate() const;
    void setDelegate(NSObject* delegate);

    // Loading. A base URL of nil loads the text as "about:blank". Requests go with their
    // address and header fields (WebKit sends GET); their time-out bounds the wait for the
    // page's first answer.
    void loadRequest(const NSURLRequest* request);
    void loadHTMLStringBaseURL(const std::string& html, const NSURL* baseURL);
    void loadDataMIMETypeTextEncodingNameBaseURL(const NSData* data, const std::string& MIMEType,
                                                 const std::string& textEncodingName, const NSURL* baseURL);
    // The request of the page shown or being loaded (its address as the page has it, fragment
    // included); nil before the first load.
    NSURLRequest* request() const;
    bool isLoading() const;

    // Navigation
    bool canGoBack() const;
    bool canGoForward() const;
    void goBack();
    void goForward();
    void reload();
    // Ends the load in progress, which then fails as cancelled.
    void stopLoading();

    // The scroll view of the page (the view's first subview): once asked for here, its content
    // offset follows the page's scroll position and its content size the page's scrollable
    // size; setting the offset scrolls the page.
    UIScrollView* scrollView();

    // Scripts: runs `script` in the page and answers its result as text, waiting (running the
    // main loop, at most 10 s of real time) for WebKit's answer. "" for undefined, null, an
    // exception, no page or a time-out.
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);

    // Settings. Scaling to fit zooms a page wider than the view out to the view's width once it
    // has loaded. Media wait for a user's touch by default and play full screen unless inline
    // playback is allowed.
    bool scalesPageToFit() const noexcept { return scalesPageToFit_; }
    void setScalesPageToFit(bool scales);
    bool mediaPlaybackRequiresUserAction() const noexcept { return mediaNeedsUserAction_; }
    void setMediaPlaybackRequiresUserAction(bool required);
    bool allowsInlineMediaPlayback() const noexcept { return inlineMedia_; }
    void setAllowsInlineMediaPlayback(bool allows);
    // Which texts become links (UIDataDetectorTypes). WebKit has no data detectors: the value
    // is kept for callers and changes nothing on the page.
    NSUInteger dataDetectorTypes() const noexcept { return dataDetectorTypes_; }
    void setDataDetectorTypes(NSUInteger types) { dataDetectorTypes_ = types; }

    // The page's background shows the view's background colour when the view is not opaque.
    void setBackgroundColor(UIColor* color) override;

    // Whether the page exists (false without a display).
    bool hasPage() const noexcept { return page_ != nullptr; }

    // Runtime methods: the delegate's storage.
    NSObject* delegate_r();
    void setDelegate_r(NSObject* delegate);

    // The page, for the rest of the web library (hosting, snapshots, resource answers).
    web::detail::WebPage* page() const noexcept { return page_.get(); }

    UIWebView();
    ~UIWebView() override;

    // The view's place in a window changed: the page follows (hosting).
    void didMoveToWindow() override;

protected:
    // The set-up of every initialiser (see UIView): the page and its scroll view.
    void commonInit() override;
    // The main frame loads the address: told at a load's start, at a redirect of it, or (for a
    // navigation the page began itself) at its commit, always before the page's parts load;
    // never for a frame inside the page. Nothing here: for subclasses that follow which page
    // the view shows.
    virtual void mainFrameWillLoadURL(NSURL* url);
    void boundsSizeDidChange(CGSize oldSize) override;
    void prepareForSnapshot() override;

private:
    friend class web::detail::WebPageEvents;
    friend class WebScrollFollower;

    void applyPageBackground();
    void failWithoutPage(const std::string& url);

    rt::Weak<NSObject> delegate_;
    std::unique_ptr<web::detail::WebPage> page_;
    std::unique_ptr<web::detail::WebPageEvents> events_;
    mutable rt::Ref<NSURLRequest> request_;
    rt::Ref<UIScrollView> scrollView_;
    rt::Ref<WebScrollFollower> scrollFollower_;
    // The scroll view is being moved to where the page is (not the other way round).
    bool followingPage_ = false;
    bool scalesPageToFit_ = false;
    bool mediaNeedsUserAction_ = true;
    bool inlineMedia_ = false;
    NSUInteger dataDetectorTypes_ = 0;
};
