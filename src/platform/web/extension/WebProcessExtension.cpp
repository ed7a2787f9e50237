// The program's extension inside WebKit's web processes. Before a page sends a request whose
// address matches one of the program's rules, it asks the program (over the broker's socket,
// bounded in time) whether the program answers it itself; when it does, the request goes to
// the private scheme that serves the answer, otherwise it goes on unchanged. The page's text is
// never touched.
//
// Runs on the web process's main thread, inside WebKit's sandbox; the broker's socket is in a
// folder the program adds to the sandbox. Built without the sanitizers: WebKit's processes do
// not carry their run-time.
#include "platform/web/detail/WebResourceProtocol.h"

#include <webkit2/webkit-web-extension.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace protocol = web::protocol;

// How long a page waits for the program's answer before its request goes on unchanged.
constexpr auto kAnswerTimeout = std::chrono::seconds(5);

struct Extension {
    std::string socketPath;
    std::vector<std::string> rules;
    int connection = -1;
};

Extension& extension() {
    static Extension* const e = new Extension;
    return *e;
}

void readRules(GVariant* rules) {
    Extension& e = extension();
    e.rules.clear();
    if (!rules || !g_variant_is_of_type(rules, G_VARIANT_TYPE_STRING_ARRAY)) return;
    gsize count = 0;
    const gchar** names = g_variant_get_strv(rules, &count);
    for (gsize i = 0; i < count; ++i) e.rules.emplace_back(names[i]);
    g_free(names);
}

bool matchesRule(std::string_view url) {
    std::string_view last = protocol::lastPathComponent(url);
    for (const std::string& rule : extension().rules)
        if (rule == protocol::kEveryRequest || rule == last) return true;
    return false;
}

void dropConnection() {
    Extension& e = extension();
    if (e.connection >= 0) close(e.connection);
    e.connection = -1;
}

bool connectBroker() {
    Extension& e = extension();
    if (e.connection >= 0) return true;
    sockaddr_un address{};
    if (e.socketPath.empty() || e.socketPath.size() >= sizeof address.sun_path) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, e.socketPath.data(), e.socketPath.size());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return false;
    }
    e.connection = fd;
    return true;
}

// The token of the program's answer, or empty when the request goes on unchanged.
std::string ask(guint64 pageId, const char* url, const char* referer, const char* pageURL) {
    if (!connectBroker()) return {};
    std::string payload = std::to_string(pageId);
    for (const char* field : {url, referer, pageURL}) {
        payload.push_back('\0');
        payload.append(field ? field : "");
    }
    if (payload.size() > protocol::kMaxMessage) return {};
    std::string message;
    protocol::appendLength(message, uint32_t(payload.size()));
    message += payload;
    int fd = extension().connection;
    auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    char header[4];
    if (!protocol::sendFully(fd, message) || !protocol::receiveFully(fd, header, 4, deadline)) {
        // A late reply would be read as the next one's: start again on a new connection.
        dropConnection();
        return {};
    }
    uint32_t length = protocol::readLength(reinterpret_cast<unsigned char*>(header));
    if (length > protocol::kMaxMessage) {
        dropConnection();
        return {};
    }
    std::string token(length, '\0');
    if (length > 0 && !protocol::receiveFully(fd, token.data(), length, deadline)) {
        dropConnection();
        return {};
    }
    // Tokens are hexadecimal; anything else is not taken into an address.
    for (char c : token)
        if (!g_ascii_isxdigit(c)) return {};
    return token;
}

gboolean onSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
    const char* url = webkit_uri_request_get_uri(request);
    if (!url || !matchesRule(url) || g_str_has_prefix(url, protocol::kAnswerPrefix)) return FALSE;
    const char* referer = nullptr;
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request))
        referer = soup_message_headers_get_one(headers, "Referer");
    std::string token = ask(webkit_web_page_get_id(page), url, referer, webkit_web_page_get_uri(page));
    if (!token.empty()) webkit_uri_request_set_uri(request, (std::string(protocol::kAnswerPrefix) + token).c_str());
    return FALSE;
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), nullptr);
}

gboolean onUserMessage(WebKitWebExtension*, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), protocol::kRulesMessage) != 0) return FALSE;
    readRules(webkit_user_message_get_parameters(message));
    return TRUE;
}

}  // namespace

// The program passes "(sas)": the broker's socket path and the rules at the time the process
// starts; later rules arrive as messages.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* webExtension,
                                                                                 GVariant* data) {
    if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE("(sas)"))) return;
    GVariant* path = g_variant_get_child_value(data, 0);
    GVariant* rules = g_variant_get_child_value(data, 1);
    extension().socketPath = g_variant_get_string(path, nullptr);
    readRules(rules);
    g_variant_unref(path);
    g_variant_unref(rules);
    g_signal_connect(webExtension, "page-created", G_CALLBACK(onPageCreated), nullptr);
    g_signal_connect(webExtension, "user-message-received", G_CALLBACK(onUserMessage), nullptr);
}
