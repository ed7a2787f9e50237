/*
 * Starts the configured opener program with the URL's absolute string as its one argument. A
 * failed spawn is logged with the errno text and gives false; a started child is left to be reaped
 * when it ends.
 */
#include "platform/uikit/DesktopOpener.h"

#include "platform/foundation/ChildProcess.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSURL.h"

#include <cerrno>
#include <cstring>

namespace ui::DesktopOpener {

bool open(NSURL* url) {
    if (!url) return false;
    std::string opener = tn::Configuration::current().urlOpener;
    pid_t child = tn::ChildProcess::spawn({opener, url->absoluteString()->utf8()});
    if (child < 0) {
        // Saved at once so the string building and the logging cannot change it.
        int error = errno;
        tn::Log::warning("UIApplication", "the address opener " + opener + " did not start: " + std::strerror(error));
        return false;
    }
    tn::ChildProcess::reapWhenEnded(child);
    return true;
}

}  // namespace ui::DesktopOpener
