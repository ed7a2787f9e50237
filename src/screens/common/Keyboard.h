// The UIViewController(Keyboard) category: closes whatever keyboard the controller's view shows.
// Main thread.
#pragma once

#include "platform/uikit/UIViewController.h"

namespace Keyboard {

// A zero-sized text field joins the view, becomes the first responder (taking the keyboard from
// whichever field had it), resigns at once and leaves.
void dismissKeyboard(UIViewController* controller);

}  // namespace Keyboard
