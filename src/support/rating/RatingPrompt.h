// Asks the user to rate the application in the platform's store, until the user rates it or
// declines for the current application version. It counts uses (launches and returns to the
// foreground) and significant events per version in the standard user defaults, and when its
// thresholds are met it first checks that the network answers (the maker's web site, any status)
// and then shows an alert: decline (the cancel button, 0; left out with an empty label), rate
// (the first other button), remind me later (after it; left out without a label). The answer is
// read from the alert's own indices; an index that is none of these (a dismissal made by the
// program, -1) records nothing.
//
// The start-up configures the shared instance before launch finishes; from then on the
// application's launch and foreground notifications drive it. Main thread only. The shared
// instance lives for the process; the delegate is not retained.
#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSURLConnection.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/runtime/Selector.h"
#include "platform/uikit/UIAlertView.h"

#include <cstdint>
#include <optional>
#include <string>

// The user-defaults keys.
inline constinit rt::StringConstant RatingPromptFirstUsedKey{"RatingPromptFirstUsed"};
inline constinit rt::StringConstant RatingPromptLastRemindedKey{"RatingPromptLastReminded"};
inline constinit rt::StringConstant RatingPromptUseCountKey{"RatingPromptUseCount"};
inline constinit rt::StringConstant RatingPromptEventCountKey{"RatingPromptEventCount"};
inline constinit rt::StringConstant RatingPromptDeclinedVersionKey{"RatingPromptDeclinedVersion"};
inline constinit rt::StringConstant RatingPromptRatedVersionKey{"RatingPromptRatedVersionChecked"};
inline constinit rt::StringConstant RatingPromptLastVersionUsedKey{"RatingPromptLastVersionUsed"};

// The delegate's contract (both optional).
namespace RatingPromptDelegate {
// NO vetoes the alert about to be shown.
extern const rt::Sel<bool()> RatingPromptShouldShouldPromptForRating;  // "RatingPromptShouldShouldPromptForRating"
// The reachability probe failed with this error; no alert.
extern const rt::Sel<void(NSError*)> RatingPromptCouldNotConnectToAppStore;  // "RatingPromptCouldNotConnectToAppStore:"
}  // namespace RatingPromptDelegate

class RatingPrompt : public NSObject {
    TN_DECLARE_CLASS(RatingPrompt, NSObject)
public:
    static RatingPrompt* sharedInstance();
    // Observes the launch and foreground notifications, then sets the defaults.
    RatingPrompt* init();
    ~RatingPrompt() override;

    // Texts with their defaults ("Rate <name>", the platform's plea)
    std::string messageTitle() const;
    std::string message() const;
    // The ratings page: the one set, else a new address for appStoreID on every call.
    rt::Ref<NSURL> ratingsURL() const;

    // What is kept per version (each setter writes its key and synchronises at once)
    rt::Ref<NSDate> firstUsed() const;
    void setFirstUsed(NSDate* date);
    rt::Ref<NSDate> lastReminded() const;
    void setLastReminded(NSDate* date);
    NSInteger usesCount() const;
    void setUsesCount(NSInteger count);
    NSInteger eventCount() const;
    void setEventCount(NSInteger count);
    bool declinedThisVersion() const;
    void setDeclinedThisVersion(bool declined);
    bool ratedThisVersion() const;
    void setRatedThisVersion(bool rated);

    // Counting and deciding
    void incrementUseCount();
    void incrementEventCount();
    bool shouldPromptForRating() const;
    // A significant event; unless deferred, the same check as a use.
    void logEvent(bool deferPrompt);

    // Asking: the probe, its outcome, the alert and the answer
    void promptIfNetworkAvailable();
    void connectionDidReceiveResponse(NSURLConnection* connection, NSURLResponse* response);
    void connectionDidFailWithError(NSURLConnection* connection, NSError* error);
    void promptForRating();
    void alertViewDidDismissWithButtonIndex(UIAlertView* alertView, NSInteger buttonIndex);
    void openRatingsPageInAppStore();

    // The notifications
    void applicationLaunched(NSNotification* notification);
    void applicationWillEnterForeground(NSNotification* notification);

    // Settings
    uint32_t appStoreID() const noexcept { return appStoreID_; }
    void setAppStoreID(uint32_t identifier) { appStoreID_ = identifier; }
    const std::string& applicationName() const noexcept { return applicationName_; }
    void setApplicationName(const std::string& name) { applicationName_ = name; }
    const std::string& applicationVersion() const noexcept { return applicationVersion_; }
    void setApplicationVersion(const std::string& version) { applicationVersion_ = version; }
    float daysUntilPrompt() const noexcept { return daysUntilPrompt_; }
    void setDaysUntilPrompt(float days) { daysUntilPrompt_ = days; }
    uint32_t usesUntilPrompt() const noexcept { return usesUntilPrompt_; }
    void setUsesUntilPrompt(uint32_t uses) { usesUntilPrompt_ = uses; }
    uint32_t eventsUntilPrompt() const noexcept { return eventsUntilPrompt_; }
    void setEventsUntilPrompt(uint32_t events) { eventsUntilPrompt_ = events; }
    float remindPeriod() const noexcept { return remindPeriod_; }
    void setRemindPeriod(float days) { remindPeriod_ = days; }
    void setMessageTitle(std::optional<std::string> title) { messageTitle_ = std::move(title); }
    void setMessage(std::optional<std::string> message) { message_ = std::move(message); }
    const std::string& cancelButtonLabel() const noexcept { return cancelButtonLabel_; }
    void setCancelButtonLabel(const std::string& label) { cancelButtonLabel_ = label; }
    // None leaves the remind button out.
    const std::optional<std::string>& remindButtonLabel() const noexcept { return remindButtonLabel_; }
    void setRemindButtonLabel(std::optional<std::string> label) { remindButtonLabel_ = std::move(label); }
    const std::string& rateButtonLabel() const noexcept { return rateButtonLabel_; }
    void setRateButtonLabel(const std::string& label) { rateButtonLabel_ = label; }
    void setRatingsURL(NSURL* url) { ratingsURL_ = url; }
    bool disabled() const noexcept { return disabled_; }
    void setDisabled(bool disabled) { disabled_ = disabled; }
    bool debug() const noexcept { return debug_; }
    void setDebug(bool debug) { debug_ = debug; }
    NSObject* delegate() const { return delegate_.lock().get(); }
    void setDelegate(NSObject* delegate) { delegate_ = delegate; }

    RatingPrompt() = default;

private:
    // A use: counted, then checked.
    void countUseAndCheck();

    uint32_t appStoreID_ = 0;
    std::string applicationName_, applicationVersion_;
    float daysUntilPrompt_ = 10;
    uint32_t usesUntilPrompt_ = 10, eventsUntilPrompt_ = 10;
    float remindPeriod_ = 1;
    std::optional<std::string> messageTitle_, message_;
    std::string cancelButtonLabel_ = "No, Thanks";
    std::optional<std::string> remindButtonLabel_ = std::string("Remind Me Later");
    std::string rateButtonLabel_ = "Rate It Now";
    rt::Ref<NSURL> ratingsURL_;
    bool disabled_ = false, debug_ = false;
    rt::Weak<NSObject> delegate_;
};
