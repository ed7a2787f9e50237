// Inside the web library: WebKit for the process. It starts GTK (once, on the main thread,
// with GLib's main context on the main run loop), makes the WebKit contexts the pages share
// (one per sandbox and data-store mode: website data, the extension, the private answer
// scheme, WebKit's process sandbox), and keeps the process-wide parts in step with them: the
// resource rules, the deletion of all cookies, the extra certificate authority. Main thread.
#pragma once

#include <map>
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace web::detail {

class WebEngine {
public:
    static WebEngine& shared();

    // Whether pages can be made: GTK started (it needs a display). Says why once when not.
    bool available();
    // The context for a new page (a new reference), made on first need for the sandbox and
    // mode in force (a store on disk keeps its context for the process); null when unavailable.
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
    // The contexts of the stores on disk, by sandbox root: references kept for the process.
    std::map<std::string, WebKitWebContext*> storedContexts_;
    // The memory-only store's context for the sandbox in force (a reference), replaced when
    // the sandbox changes.
    WebKitWebContext* memoryContext_ = nullptr;
    std::string memoryRoot_;
};

}  // namespace web::detail
