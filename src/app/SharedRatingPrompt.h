// The rating prompt of the support libraries (RatingPrompt::sharedInstance) behind the start-up's
// RatingPromptSettings. The program registers it before the application delegate's class is
// first used, so the prompt is made, and observes the launch, before launch finishes. Main thread.
#pragma once

#include "app/AppServices.h"

namespace app {

class SharedRatingPrompt : public RatingPromptSettings {
public:
    // The identifier as the deployment wrote it: empty, not decimal or past 32 bits is 0.
    void setAppStoreID(const std::string& identifier) override;
    void setUsesUntilPrompt(int uses) override;
    void setDaysUntilPrompt(float days) override;
    void setMessageTitle(const std::string& text) override;
    void setMessage(const std::string& text) override;
    void setCancelButtonLabel(const std::string& text) override;
    void setRemindButtonLabel(const std::string& text) override;
    void setRateButtonLabel(const std::string& text) override;
};

}  // namespace app
