/*
 * Checks an https host's certificate against a configured extra certificate file before a
 * navigation goes on, once per host and port in each WebKit context. check queues its done
 * callback under the host's key in a HostStates attached to the context. The first request for a
 * key starts an asynchronous TLS connect whose handshake is given the extra authority's database
 * alone; later requests only wait. onConnected takes the peer certificate when the handshake
 * succeeded, and finish tells WebKit to allow that certificate for the host. settle then marks the
 * key as checked and runs every waiting callback. needsCheck reports whether a URL's key still
 * lacks a settled check.
 */
#include "platform/web/detail/WebTlsTrust.h"

#include "platform/foundation/Configuration.h"
#include "platform/foundation/Log.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <map>
#include <vector>

namespace web::detail {

namespace {

// The object-data key under which a context carries its HostStates.
constexpr const char* kStateKey = "tn-tls-trust";
// How long one check may take before the navigation goes on (WebKit then decides alone).
constexpr guint kCheckTimeoutSeconds = 10;

// What a context knows of its hosts: checked, or being checked with the navigations waiting.
struct HostStates {
    // A key sits in waiting only while its check runs; settle moves it into checked, whether the
    // check succeeded or failed, so each key is checked once per context.
    std::map<std::string, std::vector<std::function<void()>>> waiting;
    std::map<std::string, bool> checked;
};

// Created on first use; g_object_set_data_full hands ownership to the context, whose destroy
// function deletes the state when the context's data goes.
HostStates& statesOf(WebKitWebContext* context) {
    auto* states = static_cast<HostStates*>(g_object_get_data(G_OBJECT(context), kStateKey));
    if (!states) {
        states = new HostStates;
        g_object_set_data_full(G_OBJECT(context), kStateKey, states, [](gpointer p) { delete static_cast<HostStates*>(p); });
    }
    return *states;
}

struct Target {
    std::string host;
    int port = 443;
    // Host and port together form the key, so the same host on port 8443 is checked apart from
    // port 443.
    std::string key() const { return host + ":" + std::to_string(port); }
};

bool httpsTarget(const std::string& url, Target& target) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    bool https = g_strcmp0(g_uri_get_scheme(uri), "https") == 0 && g_uri_get_host(uri);
    if (https) {
        target.host = g_uri_get_host(uri);
        target.port = g_uri_get_port(uri) > 0 ? g_uri_get_port(uri) : 443;
    }
    g_uri_unref(uri);
    return https;
}

// Holds one reference each on context and authority, and finish releases both.
struct Check {
    WebKitWebContext* context;  // a reference
    GTlsDatabase* authority;    // a reference
    Target target;
};

// The host is checked: the navigations waiting for it go on.
void settle(WebKitWebContext* context, const std::string& key) {
    HostStates& states = statesOf(context);
    states.checked[key] = true;
    // The callbacks are moved out and the key erased before any of them runs, so a callback that
    // calls check for the same key finds it checked and returns at once.
    std::vector<std::function<void()>> waiting = std::move(states.waiting[key]);
    states.waiting.erase(key);
    for (auto& done : waiting) done();
}

void finish(Check* check, GTlsCertificate* vouched) {
    // The certificate is here only when the handshake passed against the extra authority;
    // otherwise WebKit verifies alone.
    if (vouched) webkit_web_context_allow_tls_certificate_for_host(check->context, vouched, check->target.host.c_str());
    WebKitWebContext* context = check->context;
    std::string key = check->target.key();
    g_object_unref(check->authority);
    // The key and context are copied first because check is deleted; the context reference lasts
    // until after settle, which keeps the context and its HostStates alive while the callbacks
    // run.
    delete check;
    settle(context, key);
    g_object_unref(context);
}

// The handshake verifies against the extra authority alone, with the host as the identity.
void onClientEvent(GSocketClient*, GSocketClientEvent event, GSocketConnectable*, GIOStream* connection, gpointer data) {
    // The signal fires at every connection stage; only the handshake of a TLS stream matters.
    // Setting the database replaces the default one, so the system store plays no part in this
    // check.
    if (event != G_SOCKET_CLIENT_TLS_HANDSHAKING || !G_IS_TLS_CONNECTION(connection)) return;
    g_tls_connection_set_database(G_TLS_CONNECTION(connection), static_cast<GTlsDatabase*>(data));
}

void onConnected(GObject* source, GAsyncResult* result, gpointer data) {
    auto* check = static_cast<Check*>(data);
    GError* error = nullptr;
    GSocketConnection* connection = g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(source), result, &error);
    GTlsCertificate* vouched = nullptr;
    if (connection) {
        GIOStream* stream = G_IO_STREAM(connection);
        // A TLS client connection can arrive as a TCP wrapper around the TLS stream, so the TLS
        // connection is looked for in its base stream.
        if (G_IS_TCP_WRAPPER_CONNECTION(connection))
            stream = g_tcp_wrapper_connection_get_base_io_stream(G_TCP_WRAPPER_CONNECTION(connection));
        if (G_IS_TLS_CONNECTION(stream)) vouched = g_tls_connection_get_peer_certificate(G_TLS_CONNECTION(stream));
        if (vouched) g_object_ref(vouched);
        // The certificate gets its own reference before the connection that holds it is closed and
        // released.
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        g_object_unref(connection);
    } else {
        tn::Log::debug("WebView", "the extra authority does not vouch for " + check->target.key() + ": " +
                                      (error ? error->message : "no connection"));
    }
    if (error) g_error_free(error);
    // Releases the reference that g_socket_client_new gave in check.
    g_object_unref(source);
    finish(check, vouched);
    // Drops this function's reference once finish has used the certificate.
    if (vouched) g_object_unref(vouched);
}

}  // namespace

bool WebTlsTrust::needsCheck(WebKitWebContext* context, const std::string& url) {
    // With no context or no extra authority configured, no navigation waits.
    if (!context || tn::Configuration::current().extraCaFile.empty()) return false;
    Target target;
    if (!httpsTarget(url, target)) return false;
    return !statesOf(context).checked.count(target.key());
}

void WebTlsTrust::check(WebKitWebContext* context, const std::string& url, std::function<void()> done) {
    Target target;
    std::string caFile = tn::Configuration::current().extraCaFile;
    if (!context || caFile.empty() || !httpsTarget(url, target)) {
        done();
        return;
    }
    HostStates& states = statesOf(context);
    std::string key = target.key();
    if (states.checked.count(key)) {
        done();
        return;
    }
    // first is true only for the first waiter on a key, and only that call starts a connect; later
    // calls just queue.
    auto [entry, first] = states.waiting.try_emplace(key);
    entry->second.push_back(std::move(done));
    if (!first) return;

    GError* error = nullptr;
    GTlsDatabase* authority = g_tls_file_database_new(caFile.c_str(), &error);
    // When the file cannot be read, settling marks the key as checked, so this context does not
    // read the file again for this host.
    if (!authority) {
        tn::Log::warning("WebView", "the extra certificate authority cannot be read: " +
                                        std::string(error ? error->message : caFile));
        if (error) g_error_free(error);
        // Nothing can be vouched for: the waiting navigations go on to WebKit's own verification.
        settle(context, key);
        return;
    }
    // Takes the context reference that finish drops.
    auto* check = new Check{WEBKIT_WEB_CONTEXT(g_object_ref(context)), authority, target};
    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_tls(client, TRUE);
    g_socket_client_set_timeout(client, kCheckTimeoutSeconds);
    // The authority goes to the signal without a reference of its own; Check keeps it alive until
    // finish.
    g_signal_connect(client, "event", G_CALLBACK(onClientEvent), authority);
    // onConnected runs later on the thread-default main context, with check as its data.
    g_socket_client_connect_to_host_async(client, target.host.c_str(), guint16(target.port), nullptr, onConnected, check);
}

}  // namespace web::detail
