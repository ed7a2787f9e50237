/*
 * Fixtures and helpers for ad tests that drive real web views on the main run loop. AdViewTest
 * skips without a display, starts a mock ad server, and scopes the configuration to the server's
 * HTTPS base and CA file. It also shows a window whose root controller hosts the ad web views.
 * AdSlotTest extends it with cleared slot statistics, a reset JavaScript controller, a fresh clock
 * and an AdDelegateRecorder. FakeAdSlot, AdDelegateRecorder and NoticeRecorder record what they
 * receive in lists that tests inspect after waitForAd or waitForCall.
 */
#include "ads/AdViewTesting.h"

#include "ads/request/AKAdSize.h"
#include "ads/request/AKAdType.h"
#include "ads/request/AKRequest.h"
#include "ads/script/AKJavaScriptController.h"
#include "ads/slot/AKAdDelegates.h"
#include "ads/slot/AKDelegateManager.h"
#include "ads/stats/AKSlotStatistics.h"
#include "ads/util/AKTiming.h"
#include "ads/view/AKWebView.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/HeadlessDriver.h"
#include "platform/web/WebDataStore.h"
#include "support/RunLoopTesting.h"

#include <algorithm>
#include <cstdlib>

namespace tn_test {

namespace {

// True when DISPLAY or WAYLAND_DISPLAY holds a non-empty value; an empty variable counts as unset.
bool hasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* display = std::getenv(name);
        if (display && *display) return true;
    }
    return false;
}

// Turns each string into an NSURL, keeping the order, for the slot's pending URL accessors.
rt::Ref<NSArray> urlArray(const std::vector<std::string>& texts) {
    std::vector<rt::Ref<NSObject>> urls;
    for (const std::string& t : texts) urls.push_back(NSURL::URLWithString(t));
    return NSArray::arrayWithVector(std::move(urls));
}

}  // namespace

bool waitForAd(const std::function<bool()>& done, double seconds) { return runMainLoopUntil(done, seconds); }

// Waits until a block posted now has run on the main run loop, failing the current test if that
// takes longer than kAdWait.
void drainMainLoop() {
    // Numbered marks instead of a shared flag: a block that runs after a timed-out wait finds
    // nothing gone. (A std::shared_ptr here would export its control block's code from the test
    // program, and WebKit's libraries would then run that sanitized copy on their own objects.)
    static int posted = 0;
    static int reached = 0;
    // Each call takes a new, larger mark and waits for reached to pass it. A stale block from a
    // timed-out call has a smaller mark, and std::max stops it from lowering reached or ending a
    // later wait.
    int mark = ++posted;
    NSRunLoop::mainRunLoop()->performBlock([mark] { reached = std::max(reached, mark); });
    EXPECT_TRUE(runMainLoopUntil([mark] { return reached >= mark; }, kAdWait));
}

// FakeAdSlot

TN_DEFINE_CLASS(FakeAdSlot) {}

// Builds a slot for the given web view with the banner-size banner type and fresh delegate
// manager, statistics and request objects.
rt::Ref<FakeAdSlot> FakeAdSlot::banner(AKWebView* webView) {
    rt::Ref<FakeAdSlot> slot = alloc();
    slot->adType_ = AKAdType::bannerAdTypeForSize(kAKAdSizeBanner);
    slot->webView_ = rt::Ref<AKWebView>(webView);
    slot->delegateManager_ = AKDelegateManager::alloc()->init();
    slot->slotStats_ = AKSlotStatistics::alloc()->init();
    slot->request_ = AKRequestPrivate::alloc()->init();
    return slot;
}

// Same as banner, with the ad type replaced by the interstitial type afterwards.
rt::Ref<FakeAdSlot> FakeAdSlot::interstitial(AKWebView* webView) {
    rt::Ref<FakeAdSlot> slot = banner(webView);
    slot->adType_ = AKAdType::interstitialAdType();
    return slot;
}

// Repeated states are ignored, so states lists only changes. Entering the shown state clears the
// web view's touched flag and stamps the load time from AKTiming::counter().
void FakeAdSlot::changeState(int32_t state) {
    if (state == state_) return;
    state_ = state;
    states.push_back(state);
    if (state == AKObjectStateShown) {
        if (webView_) webView_->setTouched(false);
        timeLastLoaded_ = AKTiming::counter();
    }
}

AKWebView* FakeAdSlot::webView() const { return webView_.get(); }

// Every view is recorded, but it becomes a subview only when adView_ still refers to a live view
// and view is non-null.
void FakeAdSlot::setViewForAdUsingView(UIView* view) {
    shownViews.push_back(rt::Ref<UIView>(view));
    if (rt::Ref<UIView> banner = adView_.lock(); banner && view) banner->addSubview(view);
}

// Records the error and moves to the failed state, which is listed only if the slot was not
// already failed. It then passes the error to the delegate manager when there is one.
void FakeAdSlot::didFailToReceiveAdWithError(NSError* error) {
    failures.push_back(rt::Ref<NSError>(error));
    changeState(AKObjectStateFailed);
    if (delegateManager_) delegateManager_->didFailToReceiveAdWithError(error);
}

// Builds a new URL array from the string list on each call, so later changes to the list show up.
rt::Ref<NSArray> FakeAdSlot::pendingTrackingURLs() const { return urlArray(trackingURLs); }

rt::Ref<NSArray> FakeAdSlot::pendingClickURLs() const { return urlArray(clickURLs); }

// AdDelegateRecorder

bool AdDelegateRecorder::saw(const std::string& call) const {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Each delegate call is one small method that writes its own name down.
#define TN_RECORD_CALL(selector, Name, ...)                                                              \
    [&b] {                                                                                                 \
        b.cls()->replaceMethod((selector).sel(), reinterpret_cast<rt::IMP>(+[](NSObject* self, rt::SEL, __VA_ARGS__) { \
                               static_cast<AdDelegateRecorder*>(self)->calls.push_back(Name);               \
                           }),                                                                             \
                           (selector).types());                                                            \
    }()

// Adopts four delegate protocols and replaces each delegate method with one that appends its call
// name to calls. Each TN_RECORD_CALL parameter list must match the selector's arguments after self
// and the selector. The two failure methods are written out so they also keep the error.
TN_DEFINE_CLASS(AdDelegateRecorder) {
    namespace bv = AKBannerViewDelegate;
    namespace iv = AKInterstitialDelegate;
    b.adopt(bv::protocol());
    b.adopt(iv::protocol());
    b.adopt(AKAppEventDelegate::protocol());
    b.adopt(AKSwipeableBannerViewDelegate::protocol());
    TN_RECORD_CALL(bv::adViewDidReceiveAd, "adViewDidReceiveAd", UIView*);
    b.cls()->replaceMethod(bv::adViewDidFailToReceiveAdWithError.sel(),
                           reinterpret_cast<rt::IMP>(+[](NSObject* self, rt::SEL, UIView*, NSError* error) {
                               auto* recorder = static_cast<AdDelegateRecorder*>(self);
                               recorder->calls.push_back("adViewDidFailToReceiveAd");
                               recorder->errors.push_back(rt::Ref<NSError>(error));
                           }),
                           bv::adViewDidFailToReceiveAdWithError.types());
    TN_RECORD_CALL(bv::adViewWillPresentScreen, "adViewWillPresentScreen", UIView*);
    TN_RECORD_CALL(bv::adViewWillDismissScreen, "adViewWillDismissScreen", UIView*);
    TN_RECORD_CALL(bv::adViewDidDismissScreen, "adViewDidDismissScreen", UIView*);
    TN_RECORD_CALL(bv::adViewWillLeaveApplication, "adViewWillLeaveApplication", UIView*);
    TN_RECORD_CALL(iv::interstitialDidReceiveAd, "interstitialDidReceiveAd", NSObject*);
    b.cls()->replaceMethod(iv::interstitialDidFailToReceiveAdWithError.sel(),
                           reinterpret_cast<rt::IMP>(+[](NSObject* self, rt::SEL, NSObject*, NSError* error) {
                               auto* recorder = static_cast<AdDelegateRecorder*>(self);
                               recorder->calls.push_back("interstitialDidFailToReceiveAd");
                               recorder->errors.push_back(rt::Ref<NSError>(error));
                           }),
                           iv::interstitialDidFailToReceiveAdWithError.types());
    TN_RECORD_CALL(iv::interstitialWillPresentScreen, "interstitialWillPresentScreen", NSObject*);
    TN_RECORD_CALL(iv::interstitialWillDismissScreen, "interstitialWillDismissScreen", NSObject*);
    TN_RECORD_CALL(iv::interstitialDidDismissScreen, "interstitialDidDismissScreen", NSObject*);
    TN_RECORD_CALL(iv::interstitialWillLeaveApplication, "interstitialWillLeaveApplication", NSObject*);
    TN_RECORD_CALL(AKAppEventDelegate::adViewDidReceiveAppEventWithInfo, "adViewDidReceiveAppEvent", UIView*,
                   NSString*, NSString*);
    TN_RECORD_CALL(AKAppEventDelegate::interstitialDidReceiveAppEventWithInfo,
                   "interstitialDidReceiveAppEvent", NSObject*, NSString*, NSString*);
    TN_RECORD_CALL(AKSwipeableBannerViewDelegate::adViewDidActivateAd, "adViewDidActivateAd", UIView*);
    TN_RECORD_CALL(AKSwipeableBannerViewDelegate::adViewDidDeactivateAd, "adViewDidDeactivateAd", UIView*);
}

#undef TN_RECORD_CALL

// NoticeRecorder

NoticeRecorder::NoticeRecorder(NSNotificationCenter* center, const NSString* name) : center_(center) {
    // Observes this notice name with no sender filter and appends each notice's object and
    // userInfo to this recorder. For that reason the destructor removes the observer before the
    // recorder goes away.
    token_ = center->addObserverForNameObjectQueueUsingBlock(name, nullptr, nullptr, [this](NSNotification* n) {
        notices.push_back({rt::Ref<NSObject>(n->object()), rt::Ref<NSDictionary>(n->userInfo())});
    });
}

NoticeRecorder::~NoticeRecorder() { center_->removeObserver(token_.get()); }

// AdViewTest

void AdViewTest::SetUp() {
    // Without a display, every web view test using this fixture is skipped here.
    if (!hasDisplay()) GTEST_SKIP() << "web views need a display: run under xvfb-run (scripts/test does)";
    WebDataStore::setEphemeral(true);
    server = std::make_unique<mockads::Server>();
    std::string base = server->httpsBaseUrl();
    std::string authority = server->caCertificatePath();
    // Points the ad server base at the mock server and adds its CA certificate file; this holds
    // until config is reset.
    config = std::make_unique<tn::ScopedConfiguration>([&](tn::Settings& s) {
        s.adServerBase = base;
        s.extraCaFile = authority;
    });
    window = UIView::make<UIWindow>(CGRectMake(0, 0, 320, 480));
    root = UIViewController::alloc();
    root->init();
    window->setRootViewController(root.get());
    window->makeKeyAndVisible();
    // Counts URLs already opened before this test so openedURLs() reports only this test's.
    openedBefore = UIApplication::sharedApplication()->openedURLs().size();
}

// Detaches and hides the window before dropping it, restores the configuration, then stops the
// server. The window and server are checked first because SetUp may have skipped before creating
// them.
void AdViewTest::TearDown() {
    if (window) {
        window->setRootViewController(nullptr);
        window->setHidden(true);
    }
    window = nullptr;
    root = nullptr;
    config.reset();
    if (server) server->stop();
    server.reset();
}

// Creates an AKWebView, expects it to have a page already, and adds it to the root controller's
// view inside the visible window.
rt::Ref<AKWebView> AdViewTest::makeAdWebView(CGRect frame) {
    rt::Ref<AKWebView> view = UIView::make<AKWebView>(frame);
    EXPECT_TRUE(view->hasPage());
    root->view()->addSubview(view.get());
    return view;
}

bool AdViewTest::loadAdHTML(AKWebView* view, const std::string& html, const std::string& baseURL) {
    // An empty baseURL loads the HTML with no base URL.
    rt::Ref<NSURL> base = baseURL.empty() ? nullptr : NSURL::URLWithString(baseURL);
    view->loadHTMLStringBaseURL(html, base.get());
    // Returns false if no load event arrives within the wait.
    return waitForAd([&] { return view->didReceiveLoadEvent(); });
}

bool AdViewTest::tap(UIView* view) { return tapView(view); }

std::vector<std::string> AdViewTest::openedURLs() const {
    const auto& all = UIApplication::sharedApplication()->openedURLs();
    std::vector<std::string> out;
    // Starts after the entries counted in SetUp.
    for (size_t i = openedBefore; i < all.size(); ++i) out.push_back(all[i]->absoluteString()->utf8());
    return out;
}

// Counts the server's recorded requests stored under exactly this path.
int AdViewTest::requestsFor(const std::string& path) const { return int(server->requests().count(path)); }

// AdSlotTest

void AdSlotTest::SetUp() {
    AdViewTest::SetUp();
    // The base SetUp's GTEST_SKIP returns only from that function, so this checks for a skip
    // before preparing anything else.
    if (IsSkipped()) return;
    // Removes saved slot statistics so counts from earlier tests don't carry over.
    NSUserDefaults::standardUserDefaults()->removeObjectForKey("adkit_stats_AKObjectPrivate"_ns);
    AKJavaScriptController::clear();
    clock.emplace();
    recorder = AdDelegateRecorder::alloc();
}

void AdSlotTest::TearDown() {
    // Runs pending main-loop work before the JavaScript controller, clock and base fixture are
    // torn down.
    drainMainLoop();
    AKJavaScriptController::clear();
    clock.reset();
    AdViewTest::TearDown();
}

bool AdSlotTest::waitForCall(const std::string& call, size_t count) {
    // Succeeds once call has been recorded at least count times, counting repeats of the same
    // name.
    return waitForAd([&] { return size_t(std::count(recorder->calls.begin(), recorder->calls.end(), call)) >= count; });
}

}  // namespace tn_test
