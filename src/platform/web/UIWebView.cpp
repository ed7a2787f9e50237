/*
 * Builds UIWebView on a WebPage. commonInit creates the events adapter, the page (which is absent
 * without a display), and a scroll view watched by a WebScrollFollower. Loads, navigation and
 * settings go to the page when there is one; a load with no page fails on the next main-loop turn
 * through the same events path. WebPageEvents sends the page's reports to the delegate stored by
 * setDelegate_r. Scrolling is kept in step both ways, and followingPage_ stops an offset copied
 * from the page from being sent back to it.
 */
#include "platform/web/UIWebView.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSURLError.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/foundation/KeyValueObserving.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIKitInternals.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/web/WebPageHosting.h"
#include "platform/web/detail/WebPage.h"

namespace UIWebViewDelegate {
const rt::Sel<bool(UIWebView*, NSURLRequest*, NSInteger)> webViewShouldStartLoadWithRequestNavigationType(
    "webView:shouldStartLoadWithRequest:navigationType:");
const rt::Sel<void(UIWebView*)> webViewDidStartLoad("webViewDidStartLoad:");
const rt::Sel<void(UIWebView*)> webViewDidFinishLoad("webViewDidFinishLoad:");
const rt::Sel<void(UIWebView*, NSError*)> webViewDidFailLoadWithError("webView:didFailLoadWithError:");

// Built once, in a function-local static. Each of the four selectors is added as an optional
// method description before the protocol is registered.
rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("UIWebViewDelegate");
        auto add = [&](const auto& sel) { proto->addMethodDescription(sel, sel.types(), false, true); };
        add(webViewShouldStartLoadWithRequestNavigationType);
        add(webViewDidStartLoad);
        add(webViewDidFinishLoad);
        add(webViewDidFailLoadWithError);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
// Hands protocol() to the runtime's registrar at static initialisation, so the protocol exists
// without a caller asking for it.
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace UIWebViewDelegate

namespace {

const rt::Sel<NSObject*()> delegateSel("delegate");
const rt::Sel<void(NSObject*)> setDelegateSel("setDelegate:");

// The wait of a synchronous script, in real seconds.
constexpr double kScriptTimeout = 10.0;

}  // namespace

// Hears the scroll view's content offset, so that setting it scrolls the page. An object of its
// own: it outlives nothing of the web view's and is removed before the scroll view goes.
class WebScrollFollower : public NSObject {
    TN_DECLARE_CLASS(WebScrollFollower, NSObject)
public:
    // The weak link makes a change after the view has gone do nothing. While followingPage_ is
    // set, the offset came from pageDidScroll, and scrolling the page to it again would echo the
    // page's own position.
    void observe(NSString*, NSObject*, NSDictionary*, void*) {
        rt::Ref<UIWebView> view = webView.lock();
        if (!view || view->followingPage_ || !view->page_) return;
        view->page_->scrollTo(view->scrollView_->contentOffset());
    }
    rt::Weak<UIWebView> webView;
};

TN_DEFINE_CLASS(WebScrollFollower) { b.method<&WebScrollFollower::observe>(NSKeyValueObserving::observeValueForKeyPathSel); }

namespace web::detail {

// The page's reports, sent to the delegate through the runtime. Each keeps the view alive for
// the call, so a delegate may let go of it inside.
class WebPageEvents final : public WebPageClient {
public:
    explicit WebPageEvents(UIWebView& view) : view_(view) {}

    // With no delegate, or one lacking the method, every navigation is allowed. The strong
    // reference keeps the view alive if the delegate drops it during the call.
    bool pageShouldStartLoad(NSURLRequest* request, NSInteger navigationType) override {
        rt::Ref<UIWebView> keep(&view_);
        rt::Ref<NSObject> d(view_.delegate_.lock());
        if (!d || !d->respondsToSelector(UIWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType)) return true;
        return rt::send(d.get(), UIWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType, &view_, request,
                        navigationType);
    }
    void pageWillLoadMainFrame(const std::string& url) override {
        rt::Ref<UIWebView> keep(&view_);
        rt::Ref<NSURL> address = NSURL::URLWithString(std::string_view(url));
        view_.mainFrameWillLoadURL(address.get());
    }
    void pageDidStartLoad() override { tell(UIWebViewDelegate::webViewDidStartLoad); }
    void pageDidFinishLoad() override { tell(UIWebViewDelegate::webViewDidFinishLoad); }
    // followingPage_ brackets both setters so the follower's observe ignores them. The offset is
    // set only when it differs, which spares a notification and a scroll for an unchanged
    // position.
    void pageDidScroll(CGPoint offset, CGSize contentSize) override {
        UIScrollView* scroll = view_.scrollView_.get();
        view_.followingPage_ = true;
        scroll->setContentSize(contentSize);
        if (scroll->contentOffset() != offset) scroll->setContentOffset(offset);
        view_.followingPage_ = false;
    }
    void pageDidFailLoad(NSError* error) override {
        rt::Ref<UIWebView> keep(&view_);
        // The error is retained as well, so it outlives the delegate call even if the page
        // releases it meanwhile.
        rt::Ref<NSError> kept(error);
        rt::Ref<NSObject> d(view_.delegate_.lock());
        rt::sendIfResponds(d.get(), UIWebViewDelegate::webViewDidFailLoadWithError, &view_, error);
    }

private:
    void tell(const rt::Sel<void(UIWebView*)>& sel) {
        rt::Ref<UIWebView> keep(&view_);
        rt::Ref<NSObject> d(view_.delegate_.lock());
        rt::sendIfResponds(d.get(), sel, &view_);
    }

    UIWebView& view_;
};

}  // namespace web::detail

TN_DEFINE_CLASS(UIWebView) {
    b.method<&UIWebView::delegate_r>(delegateSel);
    b.method<&UIWebView::setDelegate_r>(setDelegateSel);
    b.property("delegate", "T@\"<UIWebViewDelegate>\",N");
}

UIWebView::UIWebView() = default;

// The observer is removed while scrollView_ is still held. Members are destroyed in reverse order
// of declaration, so events_ would go before page_; resetting page_ here reverses that.
UIWebView::~UIWebView() {
    if (scrollFollower_)
        NSKeyValueObserving::removeObserverForKeyPath(scrollView_.get(), scrollFollower_.get(), NSString::with("contentOffset").get());
    // The page goes first: it may still call its events object while it is taken down.
    page_.reset();
}

// events_ must exist before the page, which keeps a reference to it. applyPageBackground needs the
// page, and it returns early when there is none. The follower holds the view weakly, so the view
// and its follower form no cycle.
void UIWebView::commonInit() {
    UIView::commonInit();
    events_ = std::make_unique<web::detail::WebPageEvents>(*this);
    page_ = web::detail::WebPage::create(*events_, this, bounds().size);
    applyPageBackground();
    scrollView_ = UIView::make<UIScrollView>(bounds());
    scrollView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    addSubview(scrollView_.get());
    scrollFollower_ = WebScrollFollower::alloc();
    scrollFollower_->webView = this;
    NSKeyValueObserving::addObserverForKeyPath(scrollView_.get(), scrollFollower_.get(), NSString::with("contentOffset").get(),
                                               NSKeyValueObservingOptionNew, nullptr);
}

// The delegate

NSObject* UIWebView::delegate() const { return rt::send(this, delegateSel); }

void UIWebView::setDelegate(NSObject* delegate) { rt::send(this, setDelegateSel, delegate); }

// The Ref ends with this function, so the pointer returned is borrowed: the delegate is never
// retained, and this is nil once the delegate has gone.
NSObject* UIWebView::delegate_r() {
    rt::Ref<NSObject> d = delegate_.lock();
    return d.get();
}

void UIWebView::setDelegate_r(NSObject* delegate) { delegate_ = delegate; }

// Loading

void UIWebView::loadRequest(const NSURLRequest* request) {
    // A nil request, or one without a URL, is ignored: the delegate hears nothing.
    if (!request || !request->URL()) return;
    std::string url = request->URL()->absoluteString()->utf8();
    if (!page_) {
        failWithoutPage(url);
        return;
    }
    applyPageBackground();
    page_->loadURL(url, request, request->timeoutInterval());
}

void UIWebView::loadHTMLStringBaseURL(const std::string& html, const NSURL* baseURL) {
    // A nil base URL gives the page an empty base. The failure report instead names "about:blank".
    std::string base = baseURL ? baseURL->absoluteString()->utf8() : "";
    if (!page_) {
        failWithoutPage(base.empty() ? "about:blank" : base);
        return;
    }
    applyPageBackground();
    page_->loadHTML(html, base);
}

void UIWebView::loadDataMIMETypeTextEncodingNameBaseURL(const NSData* data, const std::string& MIMEType,
                                                        const std::string& textEncodingName, const NSURL* baseURL) {
    std::string base = baseURL ? baseURL->absoluteString()->utf8() : "";
    if (!page_) {
        failWithoutPage(base.empty() ? "about:blank" : base);
        return;
    }
    applyPageBackground();
    page_->loadData(data, MIMEType, textEncodingName, base);
}

// The block holds both the view and the URL, so the view lives until the report is made. The
// failure goes through events_, so the delegate receives it exactly as it would a page failure.
void UIWebView::failWithoutPage(const std::string& url) {
    // Reported on the next turn, as a load that could not start would be.
    rt::Ref<UIWebView> self(this);
    rt::Ref<NSURL> failing = NSURL::URLWithString(std::string_view(url));
    NSRunLoop::mainRunLoop()->performBlock([self, failing] {
        rt::Ref<NSError> error = NSURLErrorMake(NSURLErrorUnknown, "Web pages need a display.", failing.get());
        self->events_->pageDidFailLoad(error.get());
    });
}

// With no page, or a page with no address yet, the result is nil. The cached request_ is rebuilt
// only when the page's address differs from it, so repeated calls for the same address return the
// same object. The field is mutable so that this const getter can update it.
NSURLRequest* UIWebView::request() const {
    std::string url = page_ ? page_->currentURL() : "";
    if (url.empty()) return nullptr;
    if (!request_ || !request_->URL() || request_->URL()->absoluteString()->utf8() != url)
        request_ = NSURLRequest::requestWithURL(NSURL::URLWithString(std::string_view(url)).get());
    return request_.get();
}

bool UIWebView::isLoading() const { return page_ && page_->isLoading(); }

// Navigation

bool UIWebView::canGoBack() const { return page_ && page_->canGoBack(); }
bool UIWebView::canGoForward() const { return page_ && page_->canGoForward(); }

void UIWebView::goBack() {
    if (page_) page_->goBack();
}

void UIWebView::goForward() {
    if (page_) page_->goForward();
}

void UIWebView::reload() {
    if (page_) page_->reload();
}

void UIWebView::stopLoading() {
    if (page_) page_->stopLoading();
}

UIScrollView* UIWebView::scrollView() {
    // The first request for the scroll view makes the page begin reporting its scrolling through
    // pageDidScroll.
    if (page_) page_->followScrolling();
    return scrollView_.get();
}

// Scripts

std::string UIWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    // The evaluation runs the main loop while it waits, so it must start on the main thread.
    ui::detail::assertMainThread("stringByEvaluatingJavaScriptFromString:");
    if (!page_) return "";
    // The wait runs the main loop: whatever happens there, the view stays for it.
    rt::Ref<UIWebView> self(this);
    // A missing result becomes "". For example, a time-out after kScriptTimeout (10 real seconds)
    // answers "".
    return page_->evaluateScript(script, kScriptTimeout).value_or("");
}

// Settings

void UIWebView::setScalesPageToFit(bool scales) {
    // The value is stored even without a page, so the getter still answers what was set.
    scalesPageToFit_ = scales;
    if (page_) page_->setScalesPageToFit(scales);
}

void UIWebView::setMediaPlaybackRequiresUserAction(bool required) {
    mediaNeedsUserAction_ = required;
    if (page_) page_->setMediaPlaybackRequiresUserAction(required);
}

void UIWebView::setAllowsInlineMediaPlayback(bool allows) {
    inlineMedia_ = allows;
    if (page_) page_->setAllowsInlineMediaPlayback(allows);
}

void UIWebView::mainFrameWillLoadURL(NSURL*) {}

void UIWebView::setBackgroundColor(UIColor* color) {
    UIView::setBackgroundColor(color);
    applyPageBackground();
}

// The colour defaults to opaque white. An opaque view gives (1,1,1,1). A view that is not opaque
// passes on its background colour's components. A view that is not opaque and has no background
// colour also gives white.
void UIWebView::applyPageBackground() {
    if (!page_) return;
    // A view that is not opaque lets its background colour (clear included) show under a page
    // without a background of its own; an opaque one shows such a page on white.
    CGFloat r = 1, g = 1, b = 1, a = 1;
    if (!isOpaque() && backgroundColor()) backgroundColor()->getRedGreenBlueAlpha(&r, &g, &b, &a);
    page_->setBackground(r, g, b, a);
}

// Geometry, windows and snapshots

void UIWebView::boundsSizeDidChange(CGSize oldSize) {
    UIView::boundsSizeDidChange(oldSize);
    // The page is kept at the size of the view's bounds.
    if (page_) page_->setSize(bounds().size);
}

void UIWebView::didMoveToWindow() {
    UIView::didMoveToWindow();
    // Hosting decides whether the page becomes a widget in a desktop window or stays offscreen.
    WebPageHosting::webViewMovedToWindow(this);
}

void UIWebView::prepareForSnapshot() {
    // Nothing is drawn for a view with no page, a hidden view or empty bounds.
    if (!page_ || isHidden() || CGRectIsEmpty(bounds())) return;
    applyPageBackground();
    // The snapshot waits up to kScriptTimeout, and the view is retained for the length of that
    // wait.
    rt::Ref<UIWebView> self(this);
    // An opaque view shows a page without a background of its own on white, as WebKit does.
    if (rt::Ref<CGImage> picture = page_->snapshot(kScriptTimeout, !isOpaque())) {
        // The picture is stretched to the layer's bounds. When the snapshot yields nothing, the
        // layer keeps its previous contents.
        layer()->setContents(picture.get());
        layer()->setContentsGravity(kCAGravityResize);
    }
}
