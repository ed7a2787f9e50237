// The navigation controller the first-run intro is shown in: it asks for a status-bar update
// when its view loads on system 7.0 and later. Main thread.
#pragma once

#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"

class LightContentNVC : public UINavigationController {
    TN_DECLARE_CLASS(LightContentNVC, UINavigationController)
public:
    void viewDidLoad() override;

    LightContentNVC() = default;
};
