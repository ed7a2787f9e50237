#include "platform/media/PulseSessionEvents.h"

#include "platform/media/AVAudioSession.h"
#include "platform/media/AudioSink.h"
#include "platform/media/PulseConnection.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace media::detail {

namespace {

// The first attempt after the server has gone away comes soon (a restarted server is back in a
// moment); later ones grow apart, so that a server that stays away costs next to nothing.
constexpr pa_usec_t kFirstReconnectDelay = 250'000;
constexpr pa_usec_t kLastReconnectDelay = 8'000'000;

struct InterruptionState {
    std::mutex lock;
    bool interrupted = false;
};

InterruptionState& interruptionState() {
    static InterruptionState* const state = new InterruptionState;
    return *state;
}

// Begins or ends the interruption once, whichever stream tells of it.
void setInterrupted(bool interrupted) {
    InterruptionState& state = interruptionState();
    std::lock_guard<std::mutex> lock(state.lock);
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

void playbackCorkRequested(bool cork) { setInterrupted(cork); }

void playbackMuteSeen(bool muted) {
    if (!muted) setInterrupted(false);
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

// The watch

SoundServerWatch::SoundServerWatch(Described described) : described_(std::move(described)) {}

SoundServerWatch::~SoundServerWatch() {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    if (retry_) api->time_free(retry_);
    retry_ = nullptr;
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

bool SoundServerWatch::start(const char* clientName) {
    clientName_ = clientName;
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) {
        following_ = false;
        return false;
    }
    // The context is made before the loop runs, so no lock is needed yet.
    connect();
    if (pa_threaded_mainloop_start(loop_) < 0) {
        following_ = false;
        return false;
    }
    return true;
}

// The loop's thread (or before it runs).
void SoundServerWatch::connect() {
    context_ = PulseConnection::newContext(pa_threaded_mainloop_get_api(loop_), clientName_.c_str());
    if (!context_) return lost();
    pa_context_set_state_callback(context_, &SoundServerWatch::onState, this);
    pa_context_set_subscribe_callback(context_, &SoundServerWatch::onEvent, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) lost();
}

void SoundServerWatch::lost() {
    if (context_) {
        // Called from the context's own state callback too: libpulse holds it for that call.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    if (!everReady_) {
        // No server at start: the loop's thread ends here, and nothing is tried again.
        following_ = false;
        api->quit(api, 0);
        return;
    }
    retryDelay_ = retryDelay_ == 0 ? kFirstReconnectDelay : std::min(retryDelay_ * 2, kLastReconnectDelay);
    struct timeval when;
    pa_timeval_add(pa_gettimeofday(&when), retryDelay_);
    retry_ = api->time_new(api, &when, &SoundServerWatch::onRetry, this);
}

void SoundServerWatch::describe() {
    if (pa_operation* op = pa_context_get_sink_info_by_name(context_, "@DEFAULT_SINK@", &SoundServerWatch::onSink, this))
        pa_operation_unref(op);
}

void SoundServerWatch::onState(pa_context* context, void* self) {
    auto* watch = static_cast<SoundServerWatch*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        watch->everReady_ = true;
        watch->retryDelay_ = 0;
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_CARD |
                                                 PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation* op = pa_context_subscribe(context, mask, nullptr, nullptr)) pa_operation_unref(op);
        watch->describe();
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        watch->lost();
        break;
    default:
        break;
    }
}

void SoundServerWatch::onEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* self) {
    static_cast<SoundServerWatch*>(self)->describe();
}

void SoundServerWatch::onSink(pa_context* context, const pa_sink_info* info, int eol, void* self) {
    auto* watch = static_cast<SoundServerWatch*>(self);
    if (info) watch->described_(info);
    else if (eol < 0 && pa_context_errno(context) == PA_ERR_NOENTITY) watch->described_(nullptr);
}

void SoundServerWatch::onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self) {
    auto* watch = static_cast<SoundServerWatch*>(self);
    api->time_free(event);
    watch->retry_ = nullptr;
    watch->connect();
}

void followSoundServer() {
    struct SessionFollow {
        AudioRouteFollower follower;
        SoundServerWatch watch{[this](const pa_sink_info* sink) { follower.defaultSinkDescribed(sink); }};
    };
    // Lives as long as the process, as the session does.
    static SessionFollow* const follow = []() -> SessionFollow* {
        if (nullSinkChosen()) return nullptr;
        auto* made = new SessionFollow;
        made->watch.start("Tunorin audio session");
        return made;
    }();
    (void)follow;
}

}  // namespace media::detail
