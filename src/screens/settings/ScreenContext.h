// What the settings screens reach of the application delegate: the root navigation controller
// that modal screens are presented on, and sign-out. Through the runtime protocol of
// core/playback/ScreenServices.h, so the screens do not name the application. Main thread only.
#pragma once

#include "platform/uikit/UINavigationController.h"

namespace ScreenContext {

// The application delegate's content navigation controller; nil when there is no such delegate.
UINavigationController* contentNavigationController();
// The application delegate's logout; NO when there is no such delegate.
bool logout();

}  // namespace ScreenContext
