/*
 * Keeps per-version rating counters in the standard user defaults and decides from them whether to
 * ask for a rating. The launch and foreground notifications, and logEvent, count through
 * countUseAndCheck, which runs shouldPromptForRating and, when it passes, starts a network probe.
 * The probe's first response leads to promptForRating, and the alert's dismissal leads to
 * alertViewDidDismissWithButtonIndex, which records the answer. Each setter of a kept value writes
 * its key and synchronises at once, and each getter reads the defaults again, so no copy is cached
 * in the object.
 */
#include "support/rating/RatingPrompt.h"

#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "support/rating/RatingStore.h"

namespace RatingPromptDelegate {
// Delegates are matched by these exact selector names, so changing a string stops any delegate
// that implements the old name from being called.
const rt::Sel<bool()> RatingPromptShouldShouldPromptForRating("RatingPromptShouldShouldPromptForRating");
const rt::Sel<void(NSError*)> RatingPromptCouldNotConnectToAppStore("RatingPromptCouldNotConnectToAppStore:");
}  // namespace RatingPromptDelegate

namespace {

// Shared by the method registration in TN_DEFINE_CLASS and the observer registration in init,
// which is how the notifications reach applicationLaunched and applicationWillEnterForeground.
const rt::Sel<void(NSNotification*)> kApplicationLaunched("applicationLaunched:");
const rt::Sel<void(NSNotification*)> kApplicationWillEnterForeground("applicationWillEnterForeground:");

// Turns the day-based settings into seconds: the default 10 days is 864000 seconds.
constexpr double kSecondsPerDay = 86400;
// Seconds the reachability probe waits before it fails.
constexpr double kProbeTimeout = 10.0;

NSUserDefaults* defaults() { return NSUserDefaults::standardUserDefaults(); }

// Empty string when the Info dictionary lacks the key or holds something other than a string.
std::string infoValue(const char* key) {
    rt::Ref<NSObject> value = NSBundle::mainBundle()->objectForInfoDictionaryKey(NSString::with(key).get());
    auto* text = rt::as<NSString>(value.get());
    return text ? text->utf8() : std::string();
}

// Null when the key is absent or holds an object that is not a date.
rt::Ref<NSDate> storedDate(const NSString* key) { return rt::as<NSDate>(defaults()->objectForKey(key)); }

// A null value removes the key instead of storing it, and each call synchronises immediately.
void storeObject(NSObject* value, const NSString* key) {
    if (value) defaults()->setObjectForKey(value, key);
    else defaults()->removeObjectForKey(key);
    defaults()->synchronize();
}

}  // namespace

// Exposes these member functions under the runtime selectors that the notification center, the URL
// connection and the alert view call back on.
TN_DEFINE_CLASS(RatingPrompt) {
    b.adopt(UIAlertViewDelegate::protocol());
    b.method<&RatingPrompt::applicationLaunched>(kApplicationLaunched);
    b.method<&RatingPrompt::applicationWillEnterForeground>(kApplicationWillEnterForeground);
    b.method<&RatingPrompt::connectionDidReceiveResponse>(NSURLConnectionDataDelegate::didReceiveResponse);
    b.method<&RatingPrompt::connectionDidFailWithError>(NSURLConnectionDelegate::didFailWithError);
    b.method<&RatingPrompt::alertViewDidDismissWithButtonIndex>(UIAlertViewDelegate::alertViewDidDismissWithButtonIndex);
}

// Built once, on the first call, by a function-local static and leaked with leak(), so the
// instance and its notification observers last for the process.
RatingPrompt* RatingPrompt::sharedInstance() {
    static RatingPrompt* const shared = [] {
        rt::Ref<RatingPrompt> made = RatingPrompt::alloc();
        made->init();
        return made.leak();
    }();
    return shared;
}

// The name and version come from CFBundleName and CFBundleVersion, empty when missing; the
// remaining values repeat the in-class defaults.
RatingPrompt* RatingPrompt::init() {
    NSNotificationCenter* center = NSNotificationCenter::defaultCenter();
    center->addObserverSelectorNameObject(this, kApplicationLaunched, UIApplicationDidFinishLaunchingNotification, nullptr);
    center->addObserverSelectorNameObject(this, kApplicationWillEnterForeground,
                                          UIApplicationWillEnterForegroundNotification, nullptr);
    appStoreID_ = 0;
    applicationName_ = infoValue("CFBundleName");
    applicationVersion_ = infoValue("CFBundleVersion");
    daysUntilPrompt_ = 10;
    usesUntilPrompt_ = 10;
    eventsUntilPrompt_ = 10;
    remindPeriod_ = 1;
    cancelButtonLabel_ = "No, Thanks";
    remindButtonLabel_ = "Remind Me Later";
    rateButtonLabel_ = "Rate It Now";
    return this;
}

// Removes the observations made in init so the center keeps no pointer to a freed object.
RatingPrompt::~RatingPrompt() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

// ---- Texts and the address ----

std::string RatingPrompt::messageTitle() const { return messageTitle_ ? *messageTitle_ : "Rate " + applicationName_; }

// A set message replaces the default text entirely; the application name appears only in the
// default.
std::string RatingPrompt::message() const {
    if (message_) return *message_;
    return "If you enjoy using " + applicationName_ +
           ", would you mind taking a moment to rate it? It won't take more than a minute. Thanks for your support!";
}

// An explicitly set URL wins; otherwise one is built from appStoreID_, which stays 0 until
// setAppStoreID is called.
rt::Ref<NSURL> RatingPrompt::ratingsURL() const {
    return ratingsURL_ ? ratingsURL_ : RatingStore::ratingsURLForIdentifier(appStoreID_);
}

// ---- What is kept ----

rt::Ref<NSDate> RatingPrompt::firstUsed() const { return storedDate(RatingPromptFirstUsedKey); }
void RatingPrompt::setFirstUsed(NSDate* date) { storeObject(date, RatingPromptFirstUsedKey); }
rt::Ref<NSDate> RatingPrompt::lastReminded() const { return storedDate(RatingPromptLastRemindedKey); }
void RatingPrompt::setLastReminded(NSDate* date) { storeObject(date, RatingPromptLastRemindedKey); }
NSInteger RatingPrompt::usesCount() const { return defaults()->integerForKey(RatingPromptUseCountKey); }

void RatingPrompt::setUsesCount(NSInteger count) {
    defaults()->setIntegerForKey(count, RatingPromptUseCountKey);
    defaults()->synchronize();
}

NSInteger RatingPrompt::eventCount() const { return defaults()->integerForKey(RatingPromptEventCountKey); }

void RatingPrompt::setEventCount(NSInteger count) {
    defaults()->setIntegerForKey(count, RatingPromptEventCountKey);
    defaults()->synchronize();
}

// Compares the stored version string with the current one, so a new application version reads as
// not declined without the key being cleared.
bool RatingPrompt::declinedThisVersion() const {
    rt::Ref<NSString> stored = defaults()->stringForKey(RatingPromptDeclinedVersionKey);
    return stored && stored->utf8() == applicationVersion_;
}

void RatingPrompt::setDeclinedThisVersion(bool declined) {
    storeObject(declined ? NSString::with(applicationVersion_).get() : nullptr, RatingPromptDeclinedVersionKey);
}

// The same version comparison as declinedThisVersion, on the rated key.
bool RatingPrompt::ratedThisVersion() const {
    rt::Ref<NSString> stored = defaults()->stringForKey(RatingPromptRatedVersionKey);
    return stored && stored->utf8() == applicationVersion_;
}

void RatingPrompt::setRatedThisVersion(bool rated) {
    storeObject(rated ? NSString::with(applicationVersion_).get() : nullptr, RatingPromptRatedVersionKey);
}

// ---- Counting and deciding ----

void RatingPrompt::incrementUseCount() { setUsesCount(usesCount() + 1); }

void RatingPrompt::incrementEventCount() { setEventCount(eventCount() + 1); }

// Checks in order: debug forces yes; rated or declined this version, no first-use date, too few
// days, too few uses and events together, or a too-recent reminder each give no.
bool RatingPrompt::shouldPromptForRating() const {
    if (debug_) return true;
    if (ratedThisVersion()) return false;
    if (declinedThisVersion()) return false;
    rt::Ref<NSDate> first = firstUsed();
    if (!first) return false;
    // timeIntervalSinceNow is negative for past dates, so its negation is the elapsed time; with
    // daysUntilPrompt_ at 10 the first use must lie at least 864000 seconds back.
    if (-first->timeIntervalSinceNow() < double(daysUntilPrompt_) * kSecondsPerDay) return false;
    // Blocks only when both counts fall short: with thresholds 10 and 10, 12 uses and 0 events
    // pass, while 9 uses and 9 events do not.
    if (uint32_t(usesCount()) < usesUntilPrompt_ && uint32_t(eventCount()) < eventsUntilPrompt_) return false;
    rt::Ref<NSDate> reminded = lastReminded();
    // Never reminded means no waiting period applies.
    if (!reminded) return true;
    // With remindPeriod_ at 1 the alert comes back no sooner than 86400 seconds after Remind Me
    // Later.
    return -reminded->timeIntervalSinceNow() >= double(remindPeriod_) * kSecondsPerDay;
}

// The use is counted even when disabled_ is set, so counts keep growing while prompting is off.
void RatingPrompt::countUseAndCheck() {
    incrementUseCount();
    if (!disabled_ && shouldPromptForRating()) promptIfNetworkAvailable();
}

// A deferred event is still counted and can satisfy the check made at a later use.
void RatingPrompt::logEvent(bool deferPrompt) {
    incrementEventCount();
    if (!deferPrompt && !disabled_ && shouldPromptForRating()) promptIfNetworkAvailable();
}

void RatingPrompt::applicationLaunched(NSNotification*) {
    rt::Ref<NSString> last = defaults()->stringForKey(RatingPromptLastVersionUsedKey);
    // A first launch or a new version restarts the cycle: first use now, both counts zero, no
    // reminder. The declined and rated keys stay but stop matching the new version. The launch
    // itself is then counted, leaving the use count at 1.
    if (!last || last->utf8() != applicationVersion_) {
        NSUserDefaults* d = defaults();
        d->setObjectForKey(NSString::with(applicationVersion_).get(), RatingPromptLastVersionUsedKey);
        d->setObjectForKey(NSDate::date().get(), RatingPromptFirstUsedKey);
        d->setIntegerForKey(0, RatingPromptUseCountKey);
        d->setIntegerForKey(0, RatingPromptEventCountKey);
        d->removeObjectForKey(RatingPromptLastRemindedKey);
        d->synchronize();
    }
    countUseAndCheck();
}

void RatingPrompt::applicationWillEnterForeground(NSNotification*) { countUseAndCheck(); }

// ---- Asking ----

void RatingPrompt::promptIfNetworkAvailable() {
    // The probe targets the maker base from the configuration; if that does not form a URL,
    // nothing is shown and the delegate is not told.
    rt::Ref<NSURL> root = NSURL::URLWithString(tn::Configuration::current().makerBase + "/");
    if (!root) return;
    rt::Ref<NSURLRequest> request =
        NSURLRequest::requestWithURL(root.get(), NSURLRequestReloadIgnoringLocalCacheData, kProbeTimeout);
    // The running connection keeps itself and its delegate alive until it ends.
    rt::Ref<NSURLConnection> probe = NSURLConnection::alloc();
    // This object is the connection's delegate, so the outcome arrives in
    // connectionDidReceiveResponse or connectionDidFailWithError.
    probe->initWithRequest(request.get(), this);
}

void RatingPrompt::connectionDidReceiveResponse(NSURLConnection* connection, NSURLResponse*) {
    // Any answer, error statuses included, means the network is there.
    if (connection) connection->cancel();
    // The weak delegate may be gone, and then the alert is shown; only a delegate that implements
    // the selector and returns false stops it.
    rt::Ref<NSObject> d = delegate_.lock();
    if (d && d->respondsToSelector(RatingPromptDelegate::RatingPromptShouldShouldPromptForRating) &&
        !rt::send(d.get(), RatingPromptDelegate::RatingPromptShouldShouldPromptForRating))
        return;
    promptForRating();
}

// A failure never shows the alert; a present delegate that implements the selector receives the
// error.
void RatingPrompt::connectionDidFailWithError(NSURLConnection*, NSError* error) {
    rt::Ref<NSObject> d = delegate_.lock();
    rt::sendIfResponds(d.get(), RatingPromptDelegate::RatingPromptCouldNotConnectToAppStore, error);
}

// Buttons are added as cancel, then rate, then remind when its label is set;
// alertViewDidDismissWithButtonIndex derives the indices from this order.
void RatingPrompt::promptForRating() {
    rt::Ref<UIAlertView> alert = UIAlertView::alloc();
    alert->initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(messageTitle(), message(), this,
                                                                         cancelButtonLabel_, {rateButtonLabel_});
    if (remindButtonLabel_) alert->addButtonWithTitle(*remindButtonLabel_);
    alert->show();
}

void RatingPrompt::alertViewDidDismissWithButtonIndex(UIAlertView* alertView, NSInteger buttonIndex) {
    if (!alertView || buttonIndex < 0) return;
    // The buttons are read from the alert itself, not from fixed numbers: without a cancel label
    // there is no cancel button, and rate and remind come first. Rate is the first other button
    // and remind, when there is one, follows it.
    const NSInteger rate = alertView->firstOtherButtonIndex();
    // The defaults give cancel 0, rate 1 and three buttons, so remind is 2. Without a remind label
    // there are two buttons; 1 + 1 is not below 2, so remind is -1.
    const NSInteger remind = rate >= 0 && rate + 1 < alertView->numberOfButtons() ? rate + 1 : -1;
    if (alertView->cancelButtonIndex() >= 0 && buttonIndex == alertView->cancelButtonIndex()) {
        // The decline is tied to the current version string, so the next version may ask again.
        setDeclinedThisVersion(true);
    } else if (buttonIndex == remind) {
        // Stores the moment of the answer; shouldPromptForRating then waits remindPeriod_ days
        // from it.
        setLastReminded(NSDate::date().get());
    } else if (buttonIndex == rate) {
        // Recorded before the page opens, so the version counts as rated even when opening fails.
        setRatedThisVersion(true);
        openRatingsPageInAppStore();
    }
    // Any other index (the program's own dismissal, -1) is no answer: nothing is recorded.
}

// Goes through RatingStore, which turns an itms-apps address into an https one before opening it.
void RatingPrompt::openRatingsPageInAppStore() { RatingStore::openRatingsPage(ratingsURL().get()); }
