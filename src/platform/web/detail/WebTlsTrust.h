// Inside the web library: the configuration's extra certificate authority (TUNORIN_CA_FILE) for
// pages. WebKit verifies every certificate against the system's store and fails a load it
// cannot trust. Before a navigation to an https host that WebKit has not been told about, the
// host's certificate is checked here against the extra authority, host name included; when the
// authority vouches for it, WebKit is told to accept exactly that certificate for that host.
// Nothing else is ever accepted. Checks are per WebKit context; main thread.
#pragma once

#include <functional>
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace web::detail {

class WebTlsTrust {
public:
    // Whether a navigation to `url` waits for a check: an https address, an extra authority
    // configured, and no check of that host and port yet in this context.
    static bool needsCheck(WebKitWebContext* context, const std::string& url);
    // Checks the host of `url` and then calls `done` on the main thread, whatever the outcome
    // (WebKit's own verification follows). Checks of the same host wait for the first.
    static void check(WebKitWebContext* context, const std::string& url, std::function<void()> done);
};

}  // namespace web::detail
