/*
 * Reaches the application delegate only through runtime messages. Each call first checks that a
 * delegate exists and that it answers the protocol selector, and only then sends it. A delegate
 * without that method therefore yields nullptr or false instead of a failed send.
 */
#include "screens/settings/ScreenContext.h"

#include "core/playback/ScreenServices.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"

namespace ScreenContext {

UINavigationController* contentNavigationController() {
    NSObject* delegate = UIApplication::sharedApplication()->delegate();
    if (!delegate || !delegate->respondsToSelector(TunorinAppDelegateProtocol::contentNavigationController)) return nullptr;
    return rt::send(delegate, TunorinAppDelegateProtocol::contentNavigationController);
}

bool logout() {
    NSObject* delegate = UIApplication::sharedApplication()->delegate();
    if (!delegate || !delegate->respondsToSelector(TunorinAppDelegateProtocol::logout)) return false;
    rt::send(delegate, TunorinAppDelegateProtocol::logout);
    return true;
}

}  // namespace ScreenContext
