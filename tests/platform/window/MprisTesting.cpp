/*
 * Implements the test client. connect opens its own bus connection. call sends one method to the
 * service asynchronously, then spins the main loop until the reply callback marks it done. The
 * property readers go through call to Properties.Get and unwrap its variant. connect must come
 * first, since call uses the connection it stores.
 */
#include "platform/window/MprisTesting.h"

#include "platform/window/MprisService.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

namespace tn_test {

MprisClient::~MprisClient() {
    if (connection_) g_object_unref(connection_);
}

bool MprisClient::connect() {
    // A second connect reuses the stored connection rather than opening another.
    if (connection_) return true;
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // Without a session bus address the error is freed and connection_ stays null, so connect
    // returns false.
    if (!address) {
        if (error) g_error_free(error);
        return false;
    }
    // A connection apart from the service's, as another program's would be.
    connection_ = g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    // On failure the connection is null and only the boolean reaches the caller.
    if (error) g_error_free(error);
    return connection_ != nullptr;
}

MprisReply MprisClient::call(const char* interface, const char* method, GVariant* parameters) {
    MprisReply reply;
    // The bus-side timeout is 10000 ms, while runMainLoopUntil bounds the test's own wait by
    // kBusWait.
    g_dbus_connection_call(
        connection_, desktop::MprisService::kBusName, desktop::MprisService::kObjectPath, interface, method, parameters,
        nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* r = static_cast<MprisReply*>(data);
            GError* error = nullptr;
            r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (error) {
                r->error = error->message;
                g_error_free(error);
            }
            // done is set last, after value or error, so the waiting loop sees a complete reply.
            r->done = true;
        },
        &reply);
    EXPECT_TRUE(runMainLoopUntil([&] { return reply.done; }, kBusWait)) << method;
    return reply;
}

GVariant* MprisClient::property(const char* interface, const char* name) {
    MprisReply r = call("org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name));
    if (!r.value) return nullptr;
    GVariant* inner = nullptr;
    // Get answers a one-element tuple holding a variant. The inner variant is a new reference, and
    // the outer reply is released.
    g_variant_get(r.value, "(v)", &inner);
    g_variant_unref(r.value);
    return inner;
}

std::string MprisClient::stringProperty(const char* interface, const char* name) {
    GVariant* v = property(interface, name);
    std::string s = v ? g_variant_get_string(v, nullptr) : "";
    if (v) g_variant_unref(v);
    return s;
}

bool MprisClient::boolProperty(const char* interface, const char* name) {
    GVariant* v = property(interface, name);
    // A failed read gives false, which looks the same as a property that is false.
    bool b = v && g_variant_get_boolean(v);
    if (v) g_variant_unref(v);
    return b;
}

}  // namespace tn_test
