// The application's window: it passes every remote-control event (lock screen, headset, the
// desktop's media keys) to one responder, the player screen, whatever screen is on top.
// Main thread only; the responder is not retained.
#pragma once

#include "platform/uikit/UIWindow.h"

class TunorinWindow : public UIWindow {
    TN_DECLARE_CLASS(TunorinWindow, UIWindow)
public:
    UIResponder* responder() const { return responder_.lock().get(); }
    void setResponder(UIResponder* responder) { responder_ = responder; }

    // Sends the event unchanged to the responder's remoteControlReceivedWithEvent:.
    void remoteControlReceivedWithEvent(UIEvent* event) override;

    TunorinWindow() = default;

private:
    rt::Weak<UIResponder> responder_;
};
