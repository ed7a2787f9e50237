// Alerts of the settings screens whose buttons run a closure: the alert keeps its handler beside
// it (an associated delegate) for as long as it lives, so a caller need not stay alive to hear
// the tap. Main thread only.
#pragma once

#include "platform/uikit/UIAlertView.h"

#include <functional>
#include <string>
#include <vector>

namespace ScreenAlert {

using Handler = std::function<void(UIAlertView* alert, NSInteger buttonIndex)>;

// Shows an alert (title may be empty) with the cancel button at index 0 and the others after
// it; the handler (may be empty) hears the tapped button.
rt::Ref<UIAlertView> show(const std::string& title, const std::string& message, const std::string& cancelButtonTitle,
                          const std::vector<std::string>& otherButtonTitles, Handler handler = {});

// A plain alert with the one button "OK" and no handler (showSimpleAlert).
rt::Ref<UIAlertView> showSimpleAlert(const std::string& title, const std::string& message);

// The text of the Russian key as the user sees it (the default table, an empty default value).
std::string localized(const std::string& key);

}  // namespace ScreenAlert
