// The navigation bar of the small modal pages (the intro, the legal information): the top bar
// image when the bar takes background images, the title, and a done-style "Готово" button on
// the right that sends `action` to `target`. Main thread only.
#pragma once

#include "platform/runtime/Runtime.h"

#include <string>

class UIViewController;

namespace ModalBar {

void setUp(UIViewController* controller, const std::string& title, NSObject* target, rt::SEL action);

}  // namespace ModalBar
