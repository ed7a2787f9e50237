// Inside the web library: WebKit for the process. It starts GTK (once, on the main thread,
// with GLib's main context on the main run loop), makes the WebKit contexts the pages share
// (one per sandbox and data-store mode: website data, the extension, the private answer
// scheme, WebKit's process sandbox), and keeps the process-wide parts in step with them: the
// resource rules, the deletion of all cookies, the extra certificate authority. Main thread.
#pragma once

#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace web::detail {

class WebEngine {
public:
    static WebEngine& shared();

    // Whether pages can be made: GTK started (it needs a display). Says why once when not.
    bool available();
    // The context for a new page (a new reference), made on first need for the sandbox and
    // mode in force; null when unavailable.
    WebKitWebContext* newPageContext();

    // The folder WebKit's web processes load the extension from.
    static std::string extensionFolder();

    // Deletes the cookies of every context alive, and those stored for the sandbox in force
    // when no context has them open.
    void deleteAllCookies();

private:
    WebEngine();
    WebKitWebContext* makeContext(const std::string& sandboxRoot, bool ephemeral);

    bool started_ = false, tried_ = false;
    WebKitWebContext* current_ = nullptr;
    std::string currentRoot_;
    bool currentEphemeral_ = false;
};

}  // namespace web::detail
