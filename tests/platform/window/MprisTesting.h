// A client of the MPRIS service on the test's private session bus (the test runs inside
// dbus-run-session), as the desktop's media controls are one: a connection of its own that calls
// the service's methods and reads its properties. The service answers on the main loop of the
// same process, so every call runs that loop until its answer has come. Main thread; the test
// owns the client.
#pragma once

#include <gio/gio.h>

#include <string>

namespace tn_test {

struct MprisReply {
    bool done = false;
    GVariant* value = nullptr;  // owned by the caller
    std::string error;
};

class MprisClient {
public:
    static constexpr const char* kRoot = "org.mpris.MediaPlayer2";
    static constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
    // How long a call may wait for its answer on a busy machine.
    static constexpr double kBusWait = 20.0;

    MprisClient() = default;
    ~MprisClient();
    MprisClient(const MprisClient&) = delete;
    MprisClient& operator=(const MprisClient&) = delete;

    // Connects to the session bus; false without one.
    bool connect();
    GDBusConnection* connection() const { return connection_; }

    // A method call of the service and its answer.
    MprisReply call(const char* interface, const char* method, GVariant* parameters = nullptr);
    // A property as read through org.freedesktop.DBus.Properties.Get (a new reference, null on
    // an error).
    GVariant* property(const char* interface, const char* name);
    std::string stringProperty(const char* interface, const char* name);
    bool boolProperty(const char* interface, const char* name);

private:
    GDBusConnection* connection_ = nullptr;
};

}  // namespace tn_test
