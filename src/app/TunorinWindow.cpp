/*
 * Passes each remote-control event to a weakly held responder, dropping it once that responder is
 * gone.
 */
#include "app/TunorinWindow.h"

#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(TunorinWindow) {}

void TunorinWindow::remoteControlReceivedWithEvent(UIEvent* event) {
    rt::Ref<UIResponder> target = responder_.lock();
    if (target) rt::send(target, UIResponderSel::remoteControlReceivedWithEvent, event);
}
