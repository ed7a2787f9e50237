// The screens that one area of the screens opens and another area builds: the area that builds a
// screen registers its maker here (while its library loads, or at start-up), the area that opens
// it asks for one. Until a maker is registered the answer is null and the opener shows nothing.
// Registration and lookup on any thread; the screens are made on the main thread.
#pragma once

#include "platform/uikit/UIViewController.h"

#include <functional>
#include <string>

namespace ScreenMakers {

// SettingsViewController with plain initialisation.
using SettingsMaker = std::function<rt::Ref<UIViewController>()>;
void setSettingsScreenMaker(SettingsMaker maker);
rt::Ref<UIViewController> makeSettingsScreen();

// DefaultLoginController pre-filled with the e-mail and password (empty when none is stored).
using DefaultLoginMaker = std::function<rt::Ref<UIViewController>(const std::string& email, const std::string& password)>;
void setDefaultLoginScreenMaker(DefaultLoginMaker maker);
rt::Ref<UIViewController> makeDefaultLoginScreen(const std::string& email, const std::string& password);

}  // namespace ScreenMakers
