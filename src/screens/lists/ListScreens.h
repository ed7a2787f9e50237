// What the song lists and the friends screen share beyond the list base: opening the settings
// screen from their bar button. Main thread.
#pragma once

namespace ListScreens {

// The settings screen inside a new navigation controller with the dark bar, its title
// "SETTINGS" and the bar's background image, presented modally (animated) on the application
// delegate's content navigation controller. Nothing when no settings screen is registered.
void presentSettingsScreen();

}  // namespace ListScreens
