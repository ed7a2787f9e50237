#include "platform/media/PulseSessionEvents.h"

#include "platform/media/AVAudioSession.h"
#include "platform/media/AudioSink.h"
#include "platform/media/PulseServer.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace media::detail {

namespace {

// The playback is interrupted while a call holds it or while the server is away.
struct InterruptionState {
    std::mutex lock;
    bool corked = false;
    bool away = false;
    bool interrupted = false;
};

InterruptionState& interruptionState() {
    static InterruptionState* const state = new InterruptionState;
    return *state;
}

// Begins or ends the interruption once, whatever tells of it.
template <class Change>
void changeInterruption(Change change) {
    InterruptionState& state = interruptionState();
    std::lock_guard<std::mutex> lock(state.lock);
    change(state);
    const bool interrupted = state.corked || state.away;
    if (state.interrupted == interrupted) return;
    state.interrupted = interrupted;
    AVAudioSession::sharedInstance()->raiseInterruption(interrupted);
}

bool isPrivateRoute(const std::string& route) { return route == "Headphone" || route == "LineOut"; }

// Whether the sink no longer offers the port as a way out (the port is gone or unplugged).
bool portGone(const pa_sink_info* sink, const std::string& port) {
    if (!sink || !sink->ports) return true;
    for (uint32_t i = 0; i < sink->n_ports; ++i) {
        const pa_sink_port_info* p = sink->ports[i];
        if (p && p->name && port == p->name) return p->available == PA_PORT_AVAILABLE_NO;
    }
    return true;
}

}  // namespace

void playbackCorkRequested(bool cork) {
    changeInterruption([cork](InterruptionState& state) { state.corked = cork; });
}

void playbackMuteSeen(bool muted) {
    if (!muted) changeInterruption([](InterruptionState& state) { state.corked = false; });
}

void soundServerAway(bool away) {
    changeInterruption([away](InterruptionState& state) {
        state.away = away;
        if (away) state.corked = false;
    });
}

std::string routeOfSink(const pa_sink_info* sink) {
    const pa_sink_port_info* port = sink ? sink->active_port : nullptr;
    if (!port || port->available == PA_PORT_AVAILABLE_NO) return "Speaker";
    switch (port->type) {
    case PA_DEVICE_PORT_TYPE_HEADPHONES:
    case PA_DEVICE_PORT_TYPE_HEADSET:
        return "Headphone";
    case PA_DEVICE_PORT_TYPE_LINE:
        return "LineOut";
    default:
        return "Speaker";
    }
}

void AudioRouteFollower::defaultSinkDescribed(const pa_sink_info* sink) {
    std::string route = routeOfSink(sink);
    std::string sinkName = sink && sink->name ? sink->name : "";
    std::string port = sink && sink->active_port && sink->active_port->name ? sink->active_port->name : "";
    AVAudioSession* session = AVAudioSession::sharedInstance();
    if (!known_) {
        known_ = true;
        session->setCurrentRouteName(route);
    } else if (route != route_) {
        // Headphones or a line output that went away (unplugged, their sink gone or no longer the
        // default) leave the old device unavailable; any other change of kind brings a new one.
        const bool oldWentAway =
            isPrivateRoute(route_) && (!isPrivateRoute(route) || sinkName != sink_ || portGone(sink, port_));
        session->raiseRouteChange(oldWentAway ? kAudioSessionRouteChangeReason_OldDeviceUnavailable
                                              : kAudioSessionRouteChangeReason_NewDeviceAvailable,
                                  route_, route);
    }
    sink_ = std::move(sinkName);
    port_ = std::move(port);
    route_ = std::move(route);
}

void followSoundServer() {
    struct SessionFollow final : PulseServer::Listener {
        AudioRouteFollower follower;
        void serverReady(pa_context*) override { soundServerAway(false); }
        void serverLost() override { soundServerAway(true); }
        void serverAbsent() override { soundServerAway(false); }
        void defaultSinkDescribed(const pa_sink_info* sink) override { follower.defaultSinkDescribed(sink); }
    };
    // Lives as long as the process, as the session does.
    static SessionFollow* const follow = []() -> SessionFollow* {
        if (nullSinkChosen()) return nullptr;
        auto* made = new SessionFollow;
        PulseServer& server = PulseServer::shared();
        {
            PulseServer::Lock lock(server);
            server.addListener(made);
        }
        server.start();
        return made;
    }();
    (void)follow;
}

}  // namespace media::detail
