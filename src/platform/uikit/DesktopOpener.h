// The desktop's opener of the addresses the application hands out (UIApplication's openURL:):
// the configured program (tn::Settings::urlOpener, `xdg-open` by default) is started with the
// address as its only argument, through an argument list and never a shell, and is not waited
// for: it is reaped when it ends. Main thread.
#pragma once

class NSURL;

namespace ui::DesktopOpener {

// YES when the opener started (it opens the address on its own time); NO, logged, when it could
// not be started.
bool open(NSURL* url);

}  // namespace ui::DesktopOpener
