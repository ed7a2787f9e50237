/*
 * Keeps a second set of per-version counters in the standard user defaults under the
 * kRatingReminder keys and shows a fixed-text alert when they meet the class's constant
 * thresholds. The static entry points post incrementAndRate or incrementSignificantEventAndRate to
 * the serial countingQueue. Those count, test ratingConditionsHaveBeenMet and connectedToNetwork,
 * and post showRatingAlert to the main queue. The alert's button index selects decline, rate or
 * later in alertViewClickedButtonAtIndex, and the resign-active observer dismisses a visible alert
 * without recording an answer.
 */
#include "support/rating/RatingReminder.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "support/rating/RatingStore.h"

#include <mutex>

namespace {

// Converts the day constants to seconds: 30 days is 2592000 seconds.
constexpr double kDaySeconds = 86400;

NSUserDefaults* reminderDefaults() { return NSUserDefaults::standardUserDefaults(); }

std::string bundleValue(const char* key) {
    rt::Ref<NSObject> value = NSBundle::mainBundle()->objectForInfoDictionaryKey(NSString::with(key).get());
    auto* text = rt::as<NSString>(value.get());
    return text ? text->utf8() : std::string();
}

// Seconds since 1970, the unit that every stored date here uses.
double now() { return NSDate::date()->timeIntervalSince1970(); }

// Brings the counters to the bundle's version: true when they already belonged to it.
bool sameVersion(const std::string& version) {
    NSUserDefaults* d = reminderDefaults();
    rt::Ref<NSString> stored = d->stringForKey(kRatingReminderCurrentVersion);
    // With no stored version, the counters are taken to belong to this version and only the
    // version is written; the caller synchronises.
    if (!stored) {
        d->setObjectForKey(NSString::with(version).get(), kRatingReminderCurrentVersion);
        return true;
    }
    return stored->utf8() == version;
}

// Overwrites the per-version keys and clears the rated flag, the declined flag and the reminder
// date; callers synchronise afterwards.
void startVersion(const std::string& version, double firstUse, NSInteger uses, NSInteger events) {
    NSUserDefaults* d = reminderDefaults();
    d->setObjectForKey(NSString::with(version).get(), kRatingReminderCurrentVersion);
    d->setDoubleForKey(firstUse, kRatingReminderFirstUseDate);
    d->setIntegerForKey(uses, kRatingReminderUseCount);
    d->setIntegerForKey(events, kRatingReminderSignificantEventCount);
    d->setBoolForKey(false, kRatingReminderRatedCurrentVersion);
    d->setBoolForKey(false, kRatingReminderDeclinedToRate);
    // Zero means never postponed: as seconds since 1970 it lies far more than a day in the past.
    d->setDoubleForKey(0, kRatingReminderReminderRequestDate);
}

}  // namespace

TN_DEFINE_CLASS(RatingReminder) {
    b.adopt(UIAlertViewDelegate::protocol());
    b.method<&RatingReminder::alertViewClickedButtonAtIndex>(UIAlertViewDelegate::alertViewClickedButtonAtIndex);
}

// For example, reachable plus connection-required gives false, transient alone gives true, and 0
// or no flags gives false.
bool RatingReminder::connectedWithFlags(std::optional<SCNetworkReachabilityFlags> flags) {
    if (!flags || *flags == 0) return false;
    const bool reachable = *flags & kSCNetworkReachabilityFlagsReachable;
    const bool needsConnection = *flags & kSCNetworkReachabilityFlagsConnectionRequired;
    const bool transient = *flags & kSCNetworkReachabilityFlagsTransientConnection;
    return (reachable && !needsConnection) || transient;
}

bool RatingReminder::connectedToNetwork() const {
    SCNetworkReachabilityFlags flags = 0;
    // Failing to read the flags counts as not connected.
    if (!SCNetworkReachabilityGetFlags(ReachabilityTarget::internet(), &flags)) return connectedWithFlags(std::nullopt);
    return connectedWithFlags(flags);
}

dispatch_queue_t RatingReminder::countingQueue() {
    // A null attribute makes the queue serial, so queued counts run one after another.
    static const dispatch_queue_t queue = dispatch_queue_create("RatingReminder.counting", nullptr);
    return queue;
}

RatingReminder* RatingReminder::sharedInstance() {
    static RatingReminder* const shared = [] {
        rt::Ref<RatingReminder> made = RatingReminder::alloc();
        // The observer block is never removed; it calls the static appWillResignActive, which
        // reaches this same shared instance.
        NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
            UIApplicationWillResignActiveNotification, nullptr, nullptr,
            [](NSNotification*) { RatingReminder::appWillResignActive(); });
        return made.leak();
    }();
    return shared;
}

void RatingReminder::showRatingAlert() {
    const std::string name = bundleValue("CFBundleName");
    rt::Ref<UIAlertView> alert = UIAlertView::alloc();
    // Buttons are created in the order cancel, rate, later, which gives the indices 0, 1 and 2
    // that alertViewClickedButtonAtIndex switches on.
    alert->initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
        "Оцени " + name, "Вам понравилось слушать музыку через " + name + "? Тогда оцените его! Это очень быстро", this,
        "Не, не надо", {"Оценить " + name, "Оценить позже"});
    // Kept so that hideRatingAlert can dismiss it later.
    ratingAlert_ = alert;
    alert->show();
}

// Each check must pass, and each one reads the defaults fresh, so it sees the count just made on
// the same queue.
bool RatingReminder::ratingConditionsHaveBeenMet() const {
    NSUserDefaults* d = reminderDefaults();
    const double t = now();
    if (t - d->doubleForKey(kRatingReminderFirstUseDate) < kDaysUntilPrompt * kDaySeconds) return false;
    if (d->integerForKey(kRatingReminderUseCount) < kUsesUntilPrompt) return false;
    // With kEventsUntilPrompt at 0, any non-negative count passes.
    if (d->integerForKey(kRatingReminderSignificantEventCount) < kEventsUntilPrompt) return false;
    if (d->boolForKey(kRatingReminderDeclinedToRate)) return false;
    if (d->boolForKey(kRatingReminderRatedCurrentVersion)) return false;
    // A later request blocks the alert for kDaysBeforeReminding, one day or 86400 seconds.
    if (t - d->doubleForKey(kRatingReminderReminderRequestDate) < kDaysBeforeReminding * kDaySeconds) return false;
    return true;
}

void RatingReminder::incrementUseCount() {
    const std::string version = bundleValue("CFBundleVersion");
    NSUserDefaults* d = reminderDefaults();
    // Same version: the first use is set by the first count that finds it 0, then one use is
    // added. A new version restarts with this use as the first, at count 1.
    if (sameVersion(version)) {
        if (d->doubleForKey(kRatingReminderFirstUseDate) == 0) d->setDoubleForKey(now(), kRatingReminderFirstUseDate);
        d->setIntegerForKey(d->integerForKey(kRatingReminderUseCount) + 1, kRatingReminderUseCount);
    } else {
        startVersion(version, now(), 1, 0);
    }
    d->synchronize();
}

void RatingReminder::incrementSignificantEventCount() {
    const std::string version = bundleValue("CFBundleVersion");
    NSUserDefaults* d = reminderDefaults();
    if (sameVersion(version)) {
        if (d->doubleForKey(kRatingReminderFirstUseDate) == 0) d->setDoubleForKey(now(), kRatingReminderFirstUseDate);
        d->setIntegerForKey(d->integerForKey(kRatingReminderSignificantEventCount) + 1,
                            kRatingReminderSignificantEventCount);
    } else {
        // A new version started by an event has no first-use date yet; the next count on this
        // version fills it in.
        startVersion(version, 0, 0, 1);
    }
    d->synchronize();
}

void RatingReminder::incrementAndRate(bool canPromptForRating) {
    // These run on the counting queue's threads, so a pool here drains the objects released during
    // the call.
    rt::AutoreleasePool pool;
    incrementUseCount();
    // Counting comes first, so the check sees the new count; the alert goes to the main queue
    // because it is user interface.
    if (canPromptForRating && ratingConditionsHaveBeenMet() && connectedToNetwork())
        dispatch_async(dispatch_get_main_queue(), [] { RatingReminder::sharedInstance()->showRatingAlert(); });
}

void RatingReminder::incrementSignificantEventAndRate(bool canPromptForRating) {
    rt::AutoreleasePool pool;
    incrementSignificantEventCount();
    if (canPromptForRating && ratingConditionsHaveBeenMet() && connectedToNetwork())
        dispatch_async(dispatch_get_main_queue(), [] { RatingReminder::sharedInstance()->showRatingAlert(); });
}

// The parameterless form always allows the prompt.
void RatingReminder::appLaunched() { appLaunched(true); }

// One serial queue for all counting: a thread per call (the old way) could read the same count
// twice and lose an increment.
void RatingReminder::appLaunched(bool canPromptForRating) {
    RatingReminder* shared = sharedInstance();
    dispatch_async(countingQueue(), [shared, canPromptForRating] { shared->incrementAndRate(canPromptForRating); });
}

// A return to the foreground counts as a use, exactly like a launch.
void RatingReminder::appEnteredForeground(bool canPromptForRating) { appLaunched(canPromptForRating); }

void RatingReminder::userDidSignificantEvent(bool canPromptForRating) {
    RatingReminder* shared = sharedInstance();
    dispatch_async(countingQueue(),
                   [shared, canPromptForRating] { shared->incrementSignificantEventAndRate(canPromptForRating); });
}

void RatingReminder::hideRatingAlert() {
    // Index -1 matches no case in alertViewClickedButtonAtIndex, so nothing is recorded.
    if (ratingAlert_ && ratingAlert_->isVisible()) ratingAlert_->dismissWithClickedButtonIndexAnimated(-1, false);
}

void RatingReminder::appWillResignActive() { sharedInstance()->hideRatingAlert(); }

void RatingReminder::rateApp() {
    // An identifier that does not parse gives 0, which still forms a URL.
    rt::Ref<NSURL> page = RatingStore::ratingsURLForIdentifier(RatingStore::configuredAppStoreID());
    NSUserDefaults* d = reminderDefaults();
    // The rated flag is written and synchronised before the page opens.
    d->setBoolForKey(true, kRatingReminderRatedCurrentVersion);
    d->synchronize();
    RatingStore::openRatingsPage(page.get());
}

void RatingReminder::alertViewClickedButtonAtIndex(UIAlertView*, NSInteger buttonIndex) {
    NSUserDefaults* d = reminderDefaults();
    // Any index outside 0 to 2 records nothing.
    switch (buttonIndex) {
        case 0:
            d->setBoolForKey(true, kRatingReminderDeclinedToRate);
            d->synchronize();
            break;
        case 1:
            rateApp();
            break;
        case 2:
            d->setDoubleForKey(now(), kRatingReminderReminderRequestDate);
            d->synchronize();
            break;
        default:
            break;
    }
}
