#include "platform/web/detail/WebEngine.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/url/NSHTTPCookieStorage.h"
#include "platform/glib/GLibMainContext.h"
#include "platform/web/UIWebView.h"
#include "platform/web/WebDataStore.h"
#include "platform/web/detail/WebPage.h"
#include "platform/web/detail/WebResourceBroker.h"
#include "platform/web/detail/WebResourceProtocol.h"
#include "platform/web/detail/WebResourceRegistry.h"

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace web::detail {

namespace {

// Where the web views' website data goes under the sandbox.
constexpr const char* kDataFolder = "Library/WebKit";
constexpr const char* kCacheFolder = "Library/Caches/WebKit";
constexpr const char* kCookieFile = "cookies.sqlite";

// A context alive in the process, and the sandbox its data belongs to.
struct LiveContext {
    WebKitWebContext* context;  // not a reference: removed when the context goes
    std::string sandboxRoot;
    bool ephemeral;
};

std::vector<LiveContext>& liveContexts() {
    static auto* const list = new std::vector<LiveContext>;
    return *list;
}

void forgetContext(gpointer, GObject* gone) {
    auto& list = liveContexts();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const LiveContext& c) { return G_OBJECT(c.context) == gone; }),
               list.end());
}

GVariant* rulesVariant() {
    std::vector<std::string> rules = WebResourceHooks::rules();
    std::vector<const char*> names;
    for (const std::string& r : rules) names.push_back(r.c_str());
    return g_variant_new_strv(names.data(), gssize(names.size()));
}

// Each web process starts with the rules in force then.
void onInitializeWebExtensions(WebKitWebContext* context, gpointer) {
    const std::string& socket = WebResourceBroker::shared().socketPath();
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new("(s@as)", socket.c_str(), rulesVariant()));
}

// The rules went to every web process at its start; a change goes to those running.
void sendRulesToExtensions() {
    for (const LiveContext& c : liveContexts()) {
        WebKitUserMessage* message = webkit_user_message_new(protocol::kRulesMessage, rulesVariant());
        webkit_web_context_send_message_to_all_extensions(c.context, message);
    }
}

void onMainThread(std::function<void()> work) {
    if (NSRunLoop::currentRunLoop() == NSRunLoop::mainRunLoop()) work();
    else NSRunLoop::mainRunLoop()->performBlock(std::move(work));
}

void finishWithError(WebKitURISchemeRequest* request, const char* message) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// A page fetches the answer a handler promised for one of its requests.
void serveAnswer(WebKitURISchemeRequest* request, gpointer) {
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    std::string prefix = protocol::kAnswerPrefix;
    std::optional<WebResourceBroker::Pending> pending;
    if (uri.compare(0, prefix.size(), prefix) == 0) pending = WebResourceBroker::shared().take(uri.substr(prefix.size()));
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    // An answer belongs to the page that asked for it.
    if (!pending || !view || webkit_web_view_get_page_id(view) != pending->pageId) {
        finishWithError(request, "no such answer");
        return;
    }
    WebResourceHooks::Answer answer = answerOf(pending->handler);
    if (!answer) {
        finishWithError(request, "the handler has gone");
        return;
    }
    g_object_ref(request);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    WebResourceHooks::Respond respond = [request, answered](std::optional<WebResourceAnswer> result) {
        if (answered->exchange(true)) return;
        onMainThread([request, result = std::move(result)] {
            if (!result) {
                finishWithError(request, "the handler failed");
            } else {
                auto* bytes = new std::vector<uint8_t>(result->data);
                GInputStream* stream = g_memory_input_stream_new_from_data(
                    bytes->data(), gssize(bytes->size()), [](gpointer) {});
                g_object_set_data_full(G_OBJECT(stream), "tn-bytes", bytes,
                                       [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); });
                std::string type = result->MIMEType.empty() ? "application/octet-stream" : result->MIMEType;
                webkit_uri_scheme_request_finish(request, stream, gint64(bytes->size()), type.c_str());
                g_object_unref(stream);
            }
            g_object_unref(request);
        });
    };
    rt::Ref<UIWebView> owner(WebPage::ownerOf(view));
    answer(pending->request, owner.get(), std::move(respond));
}

std::string cookieFile(const std::string& sandboxRoot) {
    return sandboxRoot + "/" + kDataFolder + "/" + kCookieFile;
}

// Registered when the library loads, so that a deletion at start-up, before any web view,
// reaches the cookies an earlier run stored.
[[maybe_unused]] const bool cookieListenerRegistered = [] {
    NSHTTPCookieStorage::addDeleteAllListener([] { onMainThread([] { WebEngine::shared().deleteAllCookies(); }); });
    return true;
}();

}  // namespace

WebEngine& WebEngine::shared() {
    static WebEngine* const engine = new WebEngine;
    return *engine;
}

WebEngine::WebEngine() {
    setRulesListener([] { onMainThread(sendRulesToExtensions); });
}

bool WebEngine::available() {
    if (tried_) return started_;
    tried_ = true;
    if (!glib::MainContext::attachToMainRunLoop()) {
        tn::Log::warning("WebView", "GLib's main context belongs to another thread: web pages cannot run");
        return false;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        tn::Log::warning("WebView", "no display: web pages cannot run (set DISPLAY, or run under xvfb-run)");
        return false;
    }
    started_ = true;
    return true;
}

WebKitWebContext* WebEngine::newPageContext() {
    if (!available()) return nullptr;
    std::string root = tn::Configuration::sandboxRoot();
    if (!WebDataStore::isEphemeral()) {
        // A store on disk keeps its context for the process, and a sandbox in force again gets
        // it back. WebKit's network process watches a store's cache folder, and once WebKit has
        // ended a store whose context went, removing that folder (a sandbox going away) crashes
        // the network process, failing the loads of every page it serves for the other
        // contexts; while the store lives, WebKit takes the removal in its stride. One context
        // per folder also keeps two stores from sharing the same files.
        auto it = storedContexts_.find(root);
        if (it == storedContexts_.end()) it = storedContexts_.emplace(root, makeContext(root, false)).first;
        return WEBKIT_WEB_CONTEXT(g_object_ref(it->second));
    }
    if (!memoryContext_ || root != memoryRoot_) {
        // Pages made earlier keep their own context; it goes with the last of them.
        if (memoryContext_) g_object_unref(memoryContext_);
        memoryContext_ = makeContext(root, true);
        memoryRoot_ = root;
    }
    return WEBKIT_WEB_CONTEXT(g_object_ref(memoryContext_));
}

WebKitWebContext* WebEngine::makeContext(const std::string& sandboxRoot, bool ephemeral) {
    WebKitWebsiteDataManager* manager;
    std::string data = sandboxRoot + "/" + kDataFolder;
    if (ephemeral) {
        manager = webkit_website_data_manager_new_ephemeral();
    } else {
        std::string cache = sandboxRoot + "/" + kCacheFolder;
        manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                  cache.c_str(), nullptr);
    }
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    if (!ephemeral) {
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                     cookieFile(sandboxRoot).c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    g_object_unref(manager);

    // WebKit's own process sandbox stays on; the broker's folder is all it adds.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    const std::string& brokerFolder = WebResourceBroker::shared().folder();
    if (!brokerFolder.empty()) webkit_web_context_add_path_to_sandbox(context, brokerFolder.c_str(), FALSE);
    // The folder is named before any process starts, so that WebKit binds it into the sandbox.
    webkit_web_context_set_web_extensions_directory(context, extensionFolder().c_str());
    onInitializeWebExtensions(context, nullptr);
    g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(onInitializeWebExtensions), nullptr);

    webkit_web_context_register_uri_scheme(context, protocol::kScheme, serveAnswer, nullptr, nullptr);
    // Answers stand in for scripts of https pages too: the scheme counts as secure.
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          protocol::kScheme);

    liveContexts().push_back(LiveContext{context, sandboxRoot, ephemeral});
    g_object_weak_ref(G_OBJECT(context), forgetContext, nullptr);
    return context;
}

void WebEngine::deleteAllCookies() {
    std::string root = tn::Configuration::sandboxRoot();
    bool rootInUse = false;
    for (const LiveContext& c : liveContexts()) {
        WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(c.context);
        webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_COOKIES, 0, nullptr, nullptr, nullptr);
        if (!c.ephemeral && c.sandboxRoot == root) rootInUse = true;
    }
    // Cookies stored by an earlier run, which no context has opened yet.
    if (!rootInUse) {
        std::string file = cookieFile(root);
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((file + suffix).c_str());
    }
}

std::string WebEngine::extensionFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&WebEngine::extensionFolder), &info) && info.dli_fname) {
        // A plain path: WebKit binds the folder into its sandbox as it is named.
        std::error_code error;
        std::filesystem::path library = std::filesystem::canonical(info.dli_fname, error);
        if (error) library = info.dli_fname;
        return (library.parent_path() / "tunorin-web-extensions").string();
    }
    return "tunorin-web-extensions";
}

}  // namespace web::detail
