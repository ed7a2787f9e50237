// Inside the web library: the program's side of the extension's questions. A thread of its own
// listens on a socket in a private folder (which the web views' contexts add to WebKit's
// sandbox), takes one question at a time from each web process, asks the resource handlers and
// replies with a token when one of them answers; the token names the pending answer until the
// page fetches it from the private scheme. Started on first use; lives for the process.
#pragma once

#include "platform/web/WebResourceHooks.h"

#include <cstdint>
#include <optional>
#include <string>

namespace web::detail {

class WebResourceBroker {
public:
    static WebResourceBroker& shared();

    // Where it listens; empty when it could not start (pages then ask nothing).
    const std::string& folder() const noexcept { return folder_; }
    const std::string& socketPath() const noexcept { return socketPath_; }

    // A request a handler took, waiting for the page to fetch its answer.
    struct Pending {
        uint64_t handler = 0;
        uint64_t pageId = 0;
        WebResourceRequest request;
    };
    // Removes and answers the pending request of a token; none for an unknown token.
    std::optional<Pending> take(const std::string& token);

private:
    WebResourceBroker();
    void serve(int listener);
    // The reply to one question (a token, or empty).
    std::string answerQuestion(const std::string& payload);

    std::string folder_, socketPath_;
};

}  // namespace web::detail
