// The program's hook into the requests that pages send for their parts (scripts, images,
// frames): a handler registered here may answer a request itself, with data and a MIME type,
// in place of the network; a request that no handler takes goes on unchanged. The ad library
// answers the "mraid.js" a creative asks for this way.
//
// A handler names the last path component it is about ("mraid.js"), or "" for every request,
// so that only those requests are asked about. It decides on a thread of its own (quickly: the
// page waits; any thread, so a decision must not wait for the main thread) and answers on the
// main thread, at once or later. Handlers registered last are asked first. The registry is
// process-wide and may be used from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class UIWebView;

// A request a page is about to send.
struct WebResourceRequest {
    std::string URL;      // the address asked for
    std::string referer;  // its Referer header; "" without
    std::string pageURL;  // the address of the page that asks
};

// A handler's answer: the body and its MIME type (an empty type is served as
// "application/octet-stream").
struct WebResourceAnswer {
    std::vector<uint8_t> data;
    std::string MIMEType;
};

class WebResourceHooks {
public:
    // Whether the handler answers the request (its thread; any thread).
    using Decide = std::function<bool(const WebResourceRequest& request)>;
    // Hands the answer to the page, once; none fails the page's request. Any thread.
    using Respond = std::function<void(std::optional<WebResourceAnswer> answer)>;
    // Produces the answer of a request the handler took (main thread). `webView` is the web
    // view whose page asked, null when it has gone.
    using Answer = std::function<void(const WebResourceRequest& request, UIWebView* webView, Respond respond)>;

    // Registering; answers the handler's identifier (never 0).
    static uint64_t registerHandler(const std::string& lastPathComponent, Decide decide, Answer answer);
    static void unregisterHandler(uint64_t handler);

    // The last path components asked about ("*" for every request), for the web views' pages.
    static std::vector<std::string> rules();
};
