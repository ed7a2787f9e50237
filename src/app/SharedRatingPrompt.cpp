/*
 * Passes each rating-prompt setting straight to the support library's shared prompt, converting
 * only two inputs: the App Store identifier from text, and the use count, which is clamped to be
 * non-negative.
 */
#include "app/SharedRatingPrompt.h"

#include "support/rating/RatingPrompt.h"
#include "support/rating/RatingStore.h"

namespace app {

namespace {
RatingPrompt* prompt() { return RatingPrompt::sharedInstance(); }
}  // namespace

void SharedRatingPrompt::setAppStoreID(const std::string& identifier) {
    // The conversion from text to the numeric identifier is left to RatingStore.
    prompt()->setAppStoreID(RatingStore::appStoreIDFromText(identifier));
}
// Negative counts become 0 before the unsigned cast: -3 gives 0, while 5 stays 5.
void SharedRatingPrompt::setUsesUntilPrompt(int uses) { prompt()->setUsesUntilPrompt(uses < 0 ? 0 : uint32_t(uses)); }
void SharedRatingPrompt::setDaysUntilPrompt(float days) { prompt()->setDaysUntilPrompt(days); }
void SharedRatingPrompt::setMessageTitle(const std::string& text) { prompt()->setMessageTitle(text); }
void SharedRatingPrompt::setMessage(const std::string& text) { prompt()->setMessage(text); }
void SharedRatingPrompt::setCancelButtonLabel(const std::string& text) { prompt()->setCancelButtonLabel(text); }
void SharedRatingPrompt::setRemindButtonLabel(const std::string& text) { prompt()->setRemindButtonLabel(text); }
void SharedRatingPrompt::setRateButtonLabel(const std::string& text) { prompt()->setRateButtonLabel(text); }

}  // namespace app
