// The application's root navigation controller (its bar hidden by the application delegate): it
// never rotates, stays portrait, and asks for a status-bar update when its view loads on system
// 7.0 and later. Main thread.
#pragma once

#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"

class ContentNavigationController : public UINavigationController {
    TN_DECLARE_CLASS(ContentNavigationController, UINavigationController)
public:
    bool shouldAutorotate() override { return false; }
    NSUInteger supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }
    void viewDidLoad() override;

    ContentNavigationController() = default;
};

namespace content_navigation {
// The system version is 7.0 or later (numbers compared part by part).
bool systemSevenOrLater();
}  // namespace content_navigation
