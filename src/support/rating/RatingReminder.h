// A second, simpler rating prompt kept in the library set (nothing in the program calls it): it
// counts uses and significant events per bundle version in the user defaults, decides whether
// the user may be asked (30 days since the first use, at least 4 uses, a day since a "later"),
// and shows a Russian alert on the main thread: decline (0), rate (1), later (2). It opens the
// store's ratings page for the deployment's identifier.
//
// Counting and deciding run on one serial queue of their own, so that calls close together never
// lose a count; the alert is shown on the main thread. The shared instance lives for the process.
#pragma once

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSString.h"
#include "platform/network/SCNetworkReachability.h"
#include "platform/uikit/UIAlertView.h"

#include <optional>

inline constinit rt::StringConstant kRatingReminderCurrentVersion{"kRatingReminderCurrentVersion"};
inline constinit rt::StringConstant kRatingReminderFirstUseDate{"kRatingReminderFirstUseDate"};
inline constinit rt::StringConstant kRatingReminderUseCount{"kRatingReminderUseCount"};
inline constinit rt::StringConstant kRatingReminderSignificantEventCount{"kRatingReminderSignificantEventCount"};
inline constinit rt::StringConstant kRatingReminderRatedCurrentVersion{"kRatingReminderRatedCurrentVersion"};
inline constinit rt::StringConstant kRatingReminderDeclinedToRate{"kRatingReminderDeclinedToRate"};
inline constinit rt::StringConstant kRatingReminderReminderRequestDate{"kRatingReminderReminderRequestDate"};

class RatingReminder : public NSObject {
    TN_DECLARE_CLASS(RatingReminder, NSObject)
public:
    // The fixed thresholds.
    static constexpr double kDaysUntilPrompt = 30;
    static constexpr NSInteger kUsesUntilPrompt = 4;
    static constexpr NSInteger kEventsUntilPrompt = 0;
    static constexpr double kDaysBeforeReminding = 1;

    // Whether the internet is reachable, from the platform network layer's flags of the zero
    // IPv4 address alone: reachable without a connection to be made first, or over a transient
    // connection. No flags (the state cannot be read) is NO.
    bool connectedToNetwork() const;
    static bool connectedWithFlags(std::optional<SCNetworkReachabilityFlags> flags);

    // Made once; registers the class for the resign-active notification.
    static RatingReminder* sharedInstance();

    // The alert and the decision
    void showRatingAlert();
    bool ratingConditionsHaveBeenMet() const;
    // Counting (each starts a new version when the bundle version changed)
    void incrementUseCount();
    void incrementSignificantEventCount();
    // Counts, then asks for the alert on the main thread when allowed, conditions met and connected.
    void incrementAndRate(bool canPromptForRating);
    void incrementSignificantEventAndRate(bool canPromptForRating);

    // The application's moments: each counts on the serial queue.
    static void appLaunched();
    static void appLaunched(bool canPromptForRating);
    static void appEnteredForeground(bool canPromptForRating);
    static void userDidSignificantEvent(bool canPromptForRating);
    // Takes a visible alert away (index -1, not animated) without recording an answer.
    void hideRatingAlert();
    static void appWillResignActive();
    // Records the rating and opens the ratings page.
    static void rateApp();

    // The answer
    void alertViewClickedButtonAtIndex(UIAlertView* alertView, NSInteger buttonIndex);
    UIAlertView* ratingAlert() const noexcept { return ratingAlert_.get(); }
    void setRatingAlert(UIAlertView* alert) { ratingAlert_ = alert; }

    // The serial queue the counting runs on (callers that must see a count finished wait on it).
    static dispatch_queue_t countingQueue();

    RatingReminder() = default;

private:
    rt::Ref<UIAlertView> ratingAlert_;
};
