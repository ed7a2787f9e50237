#include "platform/web/detail/WebPage.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSURLError.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/web/detail/WebEngine.h"
#include "platform/web/detail/WebTlsTrust.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

namespace web::detail {

// The default time-out of a load that no request names.
constexpr double kDefaultLoadTimeout = NSURLRequestDefaultTimeoutInterval;

// What a page remembers between WebKit's signals.
struct WebPageState {
    // Cleared when the page goes: handlers that called out check it before going on.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // The load being reported: started (didStart sent), and whether its end was reported.
    bool inLoad = false;
    bool failed = false;
    // Its time-out on the program's clock, and whether it fired.
    rt::Ref<NSTimer> timeoutTimer;
    bool timedOut = false;
    double nextTimeout = kDefaultLoadTimeout;

    // A new-window request the delegate allowed, now loading in this page: its navigation is
    // not asked about a second time.
    std::string approvedURL;
    // The delegate refused a navigation (a redirect) of the load in progress, which WebKit then
    // ends as interrupted.
    bool refusedInLoad = false;

    bool scalesToFit = false;
    bool followsScrolling = false;
    std::vector<gulong> handlers;

    // The page's own message handlers, by name, and their signal connections.
    struct Messages {
        WebPage* page = nullptr;
        std::function<void(const std::string&)> handler;
        gulong connection = 0;
    };
    std::map<std::string, std::unique_ptr<Messages>> messages;

    // The main frame's address as last told to the client, and the page's committed address.
    // A navigation the page starts itself (script, links) reaches WebKit's address only at its
    // commit: at its start the address is still the old page's, which is not told.
    std::string toldMainFrameURL;
    std::string committedURL;
};

namespace {

constexpr const char* kOwnerKey = "tn-web-page";

// How many of WebKit's signals are being handled now (main thread).
int signalDepth = 0;

struct InSignal {
    InSignal() { ++signalDepth; }
    ~InSignal() { --signalDepth; }
    InSignal(const InSignal&) = delete;
    InSignal& operator=(const InSignal&) = delete;
};

// A WebKit view in the context (a reference of ours). A function of its own, named in the leak
// checker's suppressions: WebKit keeps records of each view it makes where the checker cannot
// see them.
[[gnu::noinline]] WebKitWebView* newWebKitView(WebKitWebContext* context, WebKitUserContentManager* content) {
    return WEBKIT_WEB_VIEW(g_object_ref_sink(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr)));
}

// The page's scroll position reaches the view through a script of the program's own, in a
// script world of its own that the page's scripts cannot reach. It is put into each document
// once it has loaded (it then also reports where the page is), and only for views whose scroll
// view is in use: it costs a small page's load about a third again.
constexpr const char* kWorld = "tunorin";
constexpr const char* kScrollHandler = "tnScroll";
constexpr const char* kScrollReporter =
    "(function() {\n"
    "  var pending = false;\n"
    "  function report() {\n"
    "    pending = false;\n"
    "    var d = document.documentElement, b = document.body;\n"
    "    window.webkit.messageHandlers.tnScroll.postMessage([window.scrollX, window.scrollY,\n"
    "        Math.max(d ? d.scrollWidth : 0, b ? b.scrollWidth : 0), Math.max(d ? d.scrollHeight : 0, b ? b.scrollHeight : 0)]);\n"
    "  }\n"
    "  function later() { if (!pending) { pending = true; setTimeout(report, 0); } }\n"
    "  window.addEventListener('scroll', later, {passive: true});\n"
    "  window.addEventListener('resize', later);\n"
    "  later();\n"
    "})();";

// Runs the main loop until `done` holds or `seconds` of real time pass.
bool waitFor(const std::function<bool()>& done, double seconds) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                        std::chrono::duration<double>(seconds));
    NSRunLoop* loop = NSRunLoop::mainRunLoop();
    while (!done()) {
        double left = std::chrono::duration<double>(limit - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        loop->runOnce(left);
    }
    return true;
}

NSInteger navigationTypeOf(WebKitNavigationAction* action) {
    // WebKit's navigation types have the platform's values and order.
    int type = webkit_navigation_action_get_navigation_type(action);
    return type >= WEBKIT_NAVIGATION_TYPE_LINK_CLICKED && type <= WEBKIT_NAVIGATION_TYPE_OTHER ? type : 5;
}

// WebKit's address as the platform's URL. WebKit leaves characters such as "{", "}", "|" and
// "^" unescaped in a query (a page's window.open of JSON text, say), which the platform's URLs
// refuse; the platform's engine hands such addresses over percent-escaped, and so does this.
rt::Ref<NSURL> urlFromWebKit(const char* uri) {
    std::string_view text(uri ? uri : "");
    if (rt::Ref<NSURL> url = NSURL::URLWithString(text)) return url;
    static constexpr std::string_view kKept = "-_.!~*'();/?:@&=+$,%#[]";
    std::string escaped;
    for (unsigned char c : text) {
        if (std::isalnum(c) || kKept.find(static_cast<char>(c)) != std::string_view::npos) {
            escaped += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            escaped += hex;
        }
    }
    return NSURL::URLWithString(std::string_view(escaped));
}

// The platform's request for WebKit's: address, method and header fields; the view's user
// agent when WebKit has not added one yet (the network process adds it later).
rt::Ref<NSURLRequest> requestFor(WebKitURIRequest* request, WebKitWebView* view) {
    const char* uri = webkit_uri_request_get_uri(request);
    rt::Ref<NSURL> url = urlFromWebKit(uri);
    rt::Ref<NSMutableURLRequest> out = NSMutableURLRequest::requestWithURL(url.get());
    if (const char* method = webkit_uri_request_get_http_method(request)) out->setHTTPMethod(std::string_view(method));
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
        soup_message_headers_foreach(
            headers,
            [](const char* name, const char* value, gpointer data) {
                static_cast<NSMutableURLRequest*>(data)->addValueForHTTPHeaderField(NSString::with(value).get(),
                                                                                     NSString::with(name).get());
            },
            out.get());
    }
    if (!out->valueForHTTPHeaderField(NSString::with("User-Agent").get())) {
        const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(view));
        if (agent) out->setValueForHTTPHeaderField(std::string_view(agent), "User-Agent");
    }
    return out;
}

// WebKit's and GIO's failures in the platform's terms.
rt::Ref<NSError> errorFor(const GError* error, const std::string& uri) {
    rt::Ref<NSURL> url = NSURL::URLWithString(std::string_view(uri));
    std::string text = error && error->message ? error->message : "The page could not be loaded.";
    NSInteger code = NSURLErrorUnknown;
    if (!error) return NSURLErrorMake(code, text, url.get());
    if (error->domain == WEBKIT_POLICY_ERROR) {
        switch (error->code) {
            case WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI: return NSURLErrorMake(NSURLErrorUnsupportedURL, text, url.get());
            case WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT:
                return NSURLErrorMake(NSURLErrorCannotConnectToHost, text, url.get());
            default:
                // A response the page cannot show: WebKit's own domain and codes, as the
                // platform's web view reports them.
                return NSError::errorWithDomain("WebKitErrorDomain", error->code, text);
        }
    }
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        switch (error->code) {
            case WEBKIT_NETWORK_ERROR_CANCELLED: code = NSURLErrorCancelled; break;
            case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL: code = NSURLErrorUnsupportedURL; break;
            case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST: code = NSURLErrorFileDoesNotExist; break;
            case WEBKIT_NETWORK_ERROR_TRANSPORT: code = NSURLErrorCannotConnectToHost; break;
            default: break;
        }
    } else if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_HOST_UNREACHABLE:
            case G_IO_ERROR_NETWORK_UNREACHABLE: code = NSURLErrorCannotConnectToHost; break;
            case G_IO_ERROR_TIMED_OUT: code = NSURLErrorTimedOut; break;
            case G_IO_ERROR_CANCELLED: code = NSURLErrorCancelled; break;
            case G_IO_ERROR_CONNECTION_CLOSED: code = NSURLErrorNetworkConnectionLost; break;
            default: break;
        }
    } else if (error->domain == G_RESOLVER_ERROR) {
        code = NSURLErrorCannotFindHost;
    } else if (error->domain == G_TLS_ERROR) {
        code = error->code == G_TLS_ERROR_BAD_CERTIFICATE ? NSURLErrorServerCertificateUntrusted
                                                          : NSURLErrorSecureConnectionFailed;
    } else if (std::strcmp(g_quark_to_string(error->domain), "soup-session-error-quark") == 0) {
        // libsoup's session errors: too many redirects (4), the rest a reply it could not read.
        code = error->code == 4 ? NSURLErrorHTTPTooManyRedirects : NSURLErrorBadServerResponse;
    }
    return NSURLErrorMake(code, text, url.get());
}

rt::Ref<CGImage> imageOf(cairo_surface_t* surface) {
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        return nullptr;
    cairo_surface_flush(surface);
    size_t width = size_t(cairo_image_surface_get_width(surface));
    size_t height = size_t(cairo_image_surface_get_height(surface));
    size_t stride = size_t(cairo_image_surface_get_stride(surface));
    const uint8_t* data = cairo_image_surface_get_data(surface);
    if (!data || width == 0 || height == 0) return nullptr;
    CGBitmapLayout layout = CGBitmapLayout::native(width, height, false);
    layout.bytesPerRow = width * 4;
    std::vector<uint8_t> bytes(width * 4 * height);
    for (size_t y = 0; y < height; ++y) std::memcpy(bytes.data() + y * width * 4, data + y * stride, width * 4);
    return CGImage::create(layout, std::move(bytes));
}

}  // namespace

// The signal handlers, with the page as their data.
struct WebPage::Signals {
    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, WebPage* page) {
        InSignal in;
        page->onLoadChanged(event);
    }

    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, WebPage* page) {
        InSignal in;
        bool interrupted = error && error->domain == WEBKIT_POLICY_ERROR &&
                           error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE;
        page->onLoadFailed(errorFor(error, uri ? uri : ""), interrupted);
        // Handled: WebKit shows no error page of its own.
        return TRUE;
    }

    static gboolean loadFailedWithTlsErrors(WebKitWebView*, char* uri, GTlsCertificate*, GTlsCertificateFlags,
                                            WebPage* page) {
        InSignal in;
        rt::Ref<NSURL> url = NSURL::URLWithString(std::string_view(uri ? uri : ""));
        page->onLoadFailed(NSURLErrorMake(NSURLErrorServerCertificateUntrusted,
                                          "The certificate for this server is invalid.", url.get()),
                           false);
        return TRUE;
    }

    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 WebPage* page) {
        InSignal in;
        return page->onDecidePolicy(decision, type);
    }

    static GtkWidget* create(WebKitWebView*, WebKitNavigationAction* action, WebPage* page) {
        InSignal in;
        page->onNewWindow(action);
        return nullptr;
    }

    static gboolean scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, WebPage*) {
        // No dialog is drawn over a page: a waiting dialog would stop a page that nobody sees
        // (the hidden and offscreen ones) for good. Alerts are logged; confirmations answer
        // NO and prompts nothing, as when the user cancels.
        if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_ALERT)
            tn::Log::info("WebView", std::string("alert: ") + webkit_script_dialog_get_message(dialog));
        return TRUE;
    }

    static void pageMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, WebPageState::Messages* route) {
        InSignal in;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        G_GNUC_END_IGNORE_DEPRECATIONS
        gchar* text = jsc_value_to_string(value);
        std::string message = text ? text : "";
        g_free(text);
        // The handler may let the page go: it runs from a copy.
        auto handler = route->handler;
        if (handler) handler(message);
    }

    static void scrolled(WebKitUserContentManager*, WebKitJavascriptResult* result, WebPage* page) {
        InSignal in;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (!jsc_value_is_array(value)) return;
        double numbers[4] = {0, 0, 0, 0};
        for (guint i = 0; i < 4; ++i) {
            JSCValue* n = jsc_value_object_get_property_at_index(value, i);
            numbers[i] = jsc_value_is_number(n) ? jsc_value_to_double(n) : 0;
            g_object_unref(n);
        }
        page->onScrolled(numbers[0], numbers[1], numbers[2], numbers[3]);
    }

    static void processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, WebPage* page) {
        InSignal in;
        if (!page->state_->inLoad) return;
        rt::Ref<NSURL> url = NSURL::URLWithString(std::string_view(page->currentURL()));
        page->onLoadFailed(NSURLErrorMake(NSURLErrorUnknown, "The page's process ended.", url.get()), false);
        page->state_->inLoad = false;
    }
};

std::unique_ptr<WebPage> WebPage::create(WebPageClient& client, UIWebView* owner, CGSize size) {
    WebKitWebContext* context = WebEngine::shared().newPageContext();
    if (!context) return nullptr;
    std::unique_ptr<WebPage> page(new WebPage(client, owner));
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    page->view_ = newWebKitView(context, content);
    g_object_unref(context);
    g_object_set_data(G_OBJECT(page->view_), kOwnerKey, page.get());

    WebKitSettings* settings = webkit_web_view_get_settings(page->view_);
    // window.open reaches the delegate as a navigation, with or without a user's gesture.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, TRUE);
    webkit_settings_set_media_playback_allows_inline(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

    page->offscreen_ = GTK_WIDGET(g_object_ref_sink(gtk_offscreen_window_new()));
    gtk_container_add(GTK_CONTAINER(page->offscreen_), GTK_WIDGET(page->view_));
    page->setSize(size);
    gtk_widget_show_all(page->offscreen_);

    auto& h = page->state_->handlers;
    WebPage* p = page.get();
    h.push_back(g_signal_connect(p->view_, "load-changed", G_CALLBACK(Signals::loadChanged), p));
    h.push_back(g_signal_connect(p->view_, "load-failed", G_CALLBACK(Signals::loadFailed), p));
    h.push_back(g_signal_connect(p->view_, "load-failed-with-tls-errors", G_CALLBACK(Signals::loadFailedWithTlsErrors), p));
    h.push_back(g_signal_connect(p->view_, "decide-policy", G_CALLBACK(Signals::decidePolicy), p));
    h.push_back(g_signal_connect(p->view_, "create", G_CALLBACK(Signals::create), p));
    h.push_back(g_signal_connect(p->view_, "script-dialog", G_CALLBACK(Signals::scriptDialog), p));
    h.push_back(g_signal_connect(p->view_, "web-process-terminated", G_CALLBACK(Signals::processTerminated), p));
    p->contentHandler_ = g_signal_connect(content, "script-message-received::tnScroll", G_CALLBACK(Signals::scrolled), p);
    webkit_user_content_manager_register_script_message_handler_in_world(content, kScrollHandler, kWorld);
    p->content_ = content;
    return page;
}

WebPage::WebPage(WebPageClient& client, UIWebView* owner)
    : client_(client), owner_(owner), state_(std::make_unique<WebPageState>()) {}

WebPage::~WebPage() {
    *state_->alive = false;
    if (state_->timeoutTimer) state_->timeoutTimer->invalidate();
    if (!view_) return;
    for (gulong id : state_->handlers) g_signal_handler_disconnect(view_, id);
    g_signal_handler_disconnect(content_, contentHandler_);
    webkit_user_content_manager_unregister_script_message_handler_in_world(content_, kScrollHandler, kWorld);
    for (const auto& [name, m] : state_->messages) {
        g_signal_handler_disconnect(content_, m->connection);
        webkit_user_content_manager_unregister_script_message_handler(content_, name.c_str());
    }
    g_object_unref(content_);
    g_object_set_data(G_OBJECT(view_), kOwnerKey, nullptr);
    webkit_web_view_stop_loading(view_);
    // The widgets go on the next turn: this may run inside one of WebKit's own signals.
    WebKitWebView* view = view_;
    GtkWidget* offscreen = offscreen_;
    auto destroy = [view, offscreen] {
        gtk_widget_destroy(GTK_WIDGET(view));
        gtk_widget_destroy(offscreen);
        g_object_unref(view);
        g_object_unref(offscreen);
    };
    // Inside one of WebKit's signals the widgets go on the next turn, after WebKit is done
    // with them.
    if (signalDepth > 0) NSRunLoop::mainRunLoop()->performBlock(destroy);
    else destroy();
}

UIWebView* WebPage::ownerOf(WebKitWebView* view) {
    auto* page = view ? static_cast<WebPage*>(g_object_get_data(G_OBJECT(view), kOwnerKey)) : nullptr;
    return page ? page->owner_ : nullptr;
}

// Loading

void WebPage::loadURL(const std::string& url, const NSURLRequest* request, double timeoutSeconds) {
    WebKitURIRequest* wk = webkit_uri_request_new(url.c_str());
    if (request) {
        SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(wk);
        for (const auto& [name, value] : request->headerFields())
            if (headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
    state_->nextTimeout = timeoutSeconds > 0 ? timeoutSeconds : kDefaultLoadTimeout;
    webkit_web_view_load_request(view_, wk);
    g_object_unref(wk);
}

void WebPage::loadHTML(const std::string& html, const std::string& baseURL) {
    webkit_web_view_load_html(view_, html.c_str(), baseURL.empty() ? nullptr : baseURL.c_str());
}

void WebPage::loadData(const NSData* data, const std::string& MIMEType, const std::string& encoding,
                       const std::string& baseURL) {
    GBytes* bytes = g_bytes_new(data ? data->bytes() : nullptr, data ? data->length() : 0);
    webkit_web_view_load_bytes(view_, bytes, MIMEType.empty() ? nullptr : MIMEType.c_str(),
                               encoding.empty() ? nullptr : encoding.c_str(), baseURL.empty() ? nullptr : baseURL.c_str());
    g_bytes_unref(bytes);
}

std::string WebPage::currentURL() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? uri : "";
}

bool WebPage::isLoading() const { return webkit_web_view_is_loading(view_); }
bool WebPage::canGoBack() const { return webkit_web_view_can_go_back(view_); }
bool WebPage::canGoForward() const { return webkit_web_view_can_go_forward(view_); }
void WebPage::goBack() { webkit_web_view_go_back(view_); }
void WebPage::goForward() { webkit_web_view_go_forward(view_); }
void WebPage::reload() { webkit_web_view_reload(view_); }
void WebPage::stopLoading() { webkit_web_view_stop_loading(view_); }

// Reports

void WebPage::onLoadChanged(int event) {
    WebPageState& s = *state_;
    auto alive = s.alive;
    switch (event) {
        case WEBKIT_LOAD_STARTED: {
            if (s.inLoad && !s.failed) {
                // A load replaced before WebKit ended it still ends once, as cancelled.
                rt::Ref<NSURL> url = NSURL::URLWithString(std::string_view(currentURL()));
                s.failed = true;
                client_.pageDidFailLoad(NSURLErrorMake(NSURLErrorCancelled, "cancelled", url.get()).get());
                if (!*alive) return;
            }
            s.inLoad = true;
            s.failed = false;
            s.timedOut = false;
            s.refusedInLoad = false;
            armTimeout(s.nextTimeout);
            s.nextTimeout = kDefaultLoadTimeout;
            if (s.scalesToFit) webkit_web_view_set_zoom_level(view_, 1.0);
            s.toldMainFrameURL.clear();
            if (std::string url = currentURL(); url != s.committedURL) {
                s.toldMainFrameURL = url;
                client_.pageWillLoadMainFrame(url);
                if (!*alive) return;
            }
            client_.pageDidStartLoad();
            break;
        }
        case WEBKIT_LOAD_REDIRECTED:
            s.toldMainFrameURL = currentURL();
            client_.pageWillLoadMainFrame(s.toldMainFrameURL);
            break;
        case WEBKIT_LOAD_COMMITTED:
            disarmTimeout();
            s.committedURL = currentURL();
            if (s.committedURL != s.toldMainFrameURL) {
                s.toldMainFrameURL = s.committedURL;
                client_.pageWillLoadMainFrame(s.committedURL);
            }
            break;
        case WEBKIT_LOAD_FINISHED: {
            disarmTimeout();
            bool report = s.inLoad && !s.failed;
            s.inLoad = false;
            s.failed = false;
            if (report) {
                if (s.scalesToFit) fitToWidth();
                if (s.followsScrolling) installScrollReporter();
                client_.pageDidFinishLoad();
            }
            break;
        }
        default: break;
    }
}

void WebPage::onLoadFailed(rt::Ref<NSError> error, bool interruptedByPolicy) {
    WebPageState& s = *state_;
    disarmTimeout();
    if (s.failed) return;
    s.failed = true;
    bool refused = s.refusedInLoad;
    s.refusedInLoad = false;
    // A navigation the delegate refused reports nothing, also when WebKit had begun the load
    // it belonged to (a refused redirect); that load ends there.
    if (refused && interruptedByPolicy) return;
    if (s.timedOut) {
        rt::Ref<NSURL> url = NSURL::URLWithString(std::string_view(currentURL()));
        error = NSURLErrorMake(NSURLErrorTimedOut, "The request timed out.", url.get());
    }
    // A failure outside a started load (WebKit ends such loads without starting them) is
    // still reported once; the next start begins a new load.
    client_.pageDidFailLoad(error.get());
}

void WebPage::armTimeout(double seconds) {
    disarmTimeout();
    std::weak_ptr<bool> alive = state_->alive;
    state_->timeoutTimer = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(seconds, false, [this, alive](NSTimer*) {
        if (alive.expired() || !*alive.lock()) return;
        state_->timeoutTimer = nullptr;
        state_->timedOut = true;
        webkit_web_view_stop_loading(view_);
    });
}

void WebPage::disarmTimeout() {
    if (state_->timeoutTimer) state_->timeoutTimer->invalidate();
    state_->timeoutTimer = nullptr;
}

// Navigation decisions

int WebPage::onDecidePolicy(WebKitPolicyDecision* decision, int type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // What the page cannot show is not downloaded behind the user's back.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (webkit_response_policy_decision_is_mime_type_supported(response)) webkit_policy_decision_use(decision);
        else webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* wkRequest = webkit_navigation_action_get_request(action);
    const char* uriText = webkit_uri_request_get_uri(wkRequest);
    std::string uri = uriText ? uriText : "";
    WebPageState& s = *state_;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !s.approvedURL.empty() && s.approvedURL == uri) {
        s.approvedURL.clear();
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    auto alive = s.alive;
    g_object_ref(decision);
    bool allowed = client_.pageShouldStartLoad(requestFor(wkRequest, view_).get(), navigationTypeOf(action));
    if (!*alive) {
        webkit_policy_decision_ignore(decision);
        g_object_unref(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // No second window: an allowed request loads in this page.
        webkit_policy_decision_ignore(decision);
        g_object_unref(decision);
        if (allowed) openHere(uri);
        return TRUE;
    }
    if (!allowed) {
        if (s.inLoad) s.refusedInLoad = true;
        webkit_policy_decision_ignore(decision);
        g_object_unref(decision);
        return TRUE;
    }
    WebKitWebContext* context = webkit_web_view_get_context(view_);
    if (WebTlsTrust::needsCheck(context, uri)) {
        WebTlsTrust::check(context, uri, [decision, alive] {
            if (*alive) webkit_policy_decision_use(decision);
            else webkit_policy_decision_ignore(decision);
            g_object_unref(decision);
        });
        return TRUE;
    }
    webkit_policy_decision_use(decision);
    g_object_unref(decision);
    return TRUE;
}

void WebPage::onNewWindow(WebKitNavigationAction* action) {
    WebKitURIRequest* wkRequest = webkit_navigation_action_get_request(action);
    const char* uriText = webkit_uri_request_get_uri(wkRequest);
    std::string uri = uriText ? uriText : "";
    auto alive = state_->alive;
    bool allowed = client_.pageShouldStartLoad(requestFor(wkRequest, view_).get(), navigationTypeOf(action));
    if (*alive && allowed) openHere(uri);
}

void WebPage::openHere(const std::string& uri) {
    if (uri.empty()) return;
    state_->approvedURL = uri;
    webkit_web_view_load_uri(view_, uri.c_str());
}

// Scrolling

void WebPage::onScrolled(double x, double y, double width, double height) {
    double zoom = webkit_web_view_get_zoom_level(view_);
    client_.pageDidScroll(CGPointMake(x * zoom, y * zoom), CGSizeMake(width * zoom, height * zoom));
}

void WebPage::followScrolling() {
    if (state_->followsScrolling) return;
    state_->followsScrolling = true;
    if (!currentURL().empty() && !isLoading()) installScrollReporter();
}

void WebPage::installScrollReporter() {
    webkit_web_view_evaluate_javascript(view_, kScrollReporter, -1, kWorld, nullptr, nullptr, nullptr, nullptr);
}

void WebPage::scrollTo(CGPoint offset) {
    double zoom = webkit_web_view_get_zoom_level(view_);
    if (zoom <= 0) zoom = 1;
    // Whatever the process's locale, numbers in a script use a point.
    auto number = [](double v) {
        char text[32];
        auto end = std::to_chars(text, text + sizeof text, v).ptr;
        return std::string(text, end);
    };
    std::string script = "window.scrollTo(" + number(offset.x / zoom) + ", " + number(offset.y / zoom) + ")";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, kWorld, nullptr, nullptr, nullptr, nullptr);
}

// Scripts and pictures

std::optional<std::string> WebPage::evaluateScript(const std::string& script, double timeoutSeconds) {
    struct Waiter {
        bool done = false;
        std::optional<std::string> result;
    };
    auto waiter = std::make_shared<Waiter>();
    GCancellable* cancellable = g_cancellable_new();
    webkit_web_view_evaluate_javascript(
        view_, script.data(), gssize(script.size()), nullptr, nullptr, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Waiter>> holder(static_cast<std::shared_ptr<Waiter>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            Waiter& w = **holder;
            if (value && !jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
                char* text = jsc_value_to_string(value);
                if (text) w.result = std::string(text);
                g_free(text);
            }
            if (value) g_object_unref(value);
            if (error) g_error_free(error);
            w.done = true;
        },
        new std::shared_ptr<Waiter>(waiter));
    bool answered = waitFor([&] { return waiter->done; }, timeoutSeconds);
    if (!answered) g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    return answered ? waiter->result : std::nullopt;
}

rt::Ref<CGImage> WebPage::snapshot(double timeoutSeconds, bool transparent) {
    struct Waiter {
        bool done = false;
        rt::Ref<CGImage> image;
    };
    auto waiter = std::make_shared<Waiter>();
    GCancellable* cancellable = g_cancellable_new();
    webkit_web_view_get_snapshot(
        view_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
        transparent ? WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND : WEBKIT_SNAPSHOT_OPTIONS_NONE, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Waiter>> holder(static_cast<std::shared_ptr<Waiter>*>(data));
            GError* error = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            Waiter& w = **holder;
            if (surface) {
                w.image = imageOf(surface);
                cairo_surface_destroy(surface);
            }
            if (error) g_error_free(error);
            w.done = true;
        },
        new std::shared_ptr<Waiter>(waiter));
    bool answered = waitFor([&] { return waiter->done; }, timeoutSeconds);
    if (!answered) g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    return waiter->image;
}

void WebPage::fitToWidth() {
    std::weak_ptr<bool> alive = state_->alive;
    const char* measure = "Math.max(document.documentElement ? document.documentElement.scrollWidth : 0,"
                          " document.body ? document.body.scrollWidth : 0)";
    webkit_web_view_evaluate_javascript(
        view_, measure, -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::weak_ptr<bool>> alive(static_cast<std::weak_ptr<bool>*>(data));
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            if (!value) return;
            double contentWidth = jsc_value_is_number(value) ? jsc_value_to_double(value) : 0;
            g_object_unref(value);
            if (alive->expired() || !*alive->lock()) return;
            double viewWidth = gtk_widget_get_allocated_width(GTK_WIDGET(source));
            if (contentWidth > viewWidth && viewWidth > 0)
                webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(source), viewWidth / contentWidth);
        },
        new std::weak_ptr<bool>(alive));
}

// Settings and size

void WebPage::setSize(CGSize size) {
    int width = std::max(1, int(std::lround(size.width)));
    int height = std::max(1, int(std::lround(size.height)));
    gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
    if (isInOffscreenWindow()) {
        gtk_window_resize(GTK_WINDOW(offscreen_), width, height);
        // The offscreen window lays out at once, so a snapshot right after sees the new size.
        gtk_container_check_resize(GTK_CONTAINER(offscreen_));
    }
}

void WebPage::setScalesPageToFit(bool scales) {
    state_->scalesToFit = scales;
    if (!scales) webkit_web_view_set_zoom_level(view_, 1.0);
}

void WebPage::setMediaPlaybackRequiresUserAction(bool required) {
    webkit_settings_set_media_playback_requires_user_gesture(webkit_web_view_get_settings(view_), required);
}

void WebPage::setAllowsInlineMediaPlayback(bool allows) {
    webkit_settings_set_media_playback_allows_inline(webkit_web_view_get_settings(view_), allows);
}

void WebPage::setBackground(double red, double green, double blue, double alpha) {
    GdkRGBA color{red, green, blue, alpha};
    GdkRGBA now;
    webkit_web_view_get_background_color(view_, &now);
    if (!gdk_rgba_equal(&color, &now)) webkit_web_view_set_background_color(view_, &color);
}

void WebPage::setScriptMessageHandler(const std::string& name, std::function<void(const std::string&)> handler) {
    auto& m = state_->messages[name];
    if (!m) m = std::make_unique<WebPageState::Messages>();
    m->page = this;
    m->handler = std::move(handler);
    if (m->connection) return;
    m->connection = g_signal_connect(content_, ("script-message-received::" + name).c_str(),
                                     G_CALLBACK(Signals::pageMessage), m.get());
    webkit_user_content_manager_register_script_message_handler(content_, name.c_str());
}

void WebPage::liveInWindowForMedia() {
    if (GTK_IS_WINDOW(offscreen_) && !GTK_IS_OFFSCREEN_WINDOW(offscreen_)) return;
    bool home = isInOffscreenWindow();
    GtkWidget* window = GTK_WIDGET(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    GtkWidget* old = offscreen_;
    offscreen_ = window;
    if (home) {
        gtk_container_remove(GTK_CONTAINER(old), GTK_WIDGET(view_));
        returnToOffscreenWindow();
    }
    gtk_widget_destroy(old);
    g_object_unref(old);
}

GtkWidget* WebPage::widget() const { return GTK_WIDGET(view_); }

bool WebPage::isInOffscreenWindow() const { return gtk_widget_get_parent(GTK_WIDGET(view_)) == offscreen_; }

void WebPage::returnToOffscreenWindow() {
    GtkWidget* w = GTK_WIDGET(view_);
    GtkWidget* parent = gtk_widget_get_parent(w);
    if (parent == offscreen_) return;
    if (parent) gtk_container_remove(GTK_CONTAINER(parent), w);
    gtk_container_add(GTK_CONTAINER(offscreen_), w);
    gtk_widget_show(w);
    GtkRequisition size;
    gtk_widget_get_size_request(w, &size.width, &size.height);
    gtk_window_resize(GTK_WINDOW(offscreen_), std::max(1, size.width), std::max(1, size.height));
    gtk_container_check_resize(GTK_CONTAINER(offscreen_));
}

}  // namespace web::detail
