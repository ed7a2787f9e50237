// GLib's default main context, served by the main thread's run loop: GTK, WebKit and D-Bus
// deliver their signals on the main thread, between the loop's own sources, whatever runs the
// loop (the program, a nested synchronous wait, a test). Nothing polls: GLib's descriptors are
// waited for in the loop's own wait, and GLib's timeouts shorten it.
//
// Attached once, on the main thread, by the first library that needs GLib; it stays for the
// process. GLib's sources run on real time whatever the program's clock does.
#pragma once

namespace glib {

class MainContext {
public:
    // Makes the main run loop serve the default main context. Main thread; idempotent. False
    // when another thread owns the context, which then stays unserved.
    static bool attachToMainRunLoop();
    static bool isAttached();
};

}  // namespace glib
