#include "platform/media/PulseServer.h"

#include <algorithm>

namespace media::detail {

namespace {

// An icon of the desktop's icon theme (the program installs none of its own), so that the
// desktop's mixer and its policies see whose streams these are.
constexpr const char* kApplicationIconName = "multimedia-player";

}  // namespace

PulseServer& PulseServer::shared() {
    static PulseServer* const server = new PulseServer("Tunorin");
    return *server;
}

PulseServer::PulseServer(std::string clientName, Delays delays)
    : clientName_(std::move(clientName)), loop_(pa_threaded_mainloop_new()), delays_(delays) {}

PulseServer::~PulseServer() {
    {
        Lock lock(*this);
        cancelRetry();
        dropContext();
        listeners_.clear();
    }
    if (started_) pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

void PulseServer::start() {
    Lock lock(*this);
    if (started_) return;
    if (pa_threaded_mainloop_start(loop_) < 0) {
        presence_ = Presence::Absent;
        return;
    }
    started_ = true;
    connect();
}

void PulseServer::addListener(Listener* listener) {
    listeners_.push_back(listener);
    // A newcomer learns the default sink as the others know it.
    if (context()) describeDefaultSink();
}

void PulseServer::removeListener(Listener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

pa_context* PulseServer::context() const {
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY ? context_ : nullptr;
}

void PulseServer::setDelays(Delays delays) {
    Lock lock(*this);
    delays_ = delays;
}

void PulseServer::tryNow() {
    Lock lock(*this);
    if (!started_ || context_) return;
    cancelRetry();
    retryDelay_ = 0;
    connect();
}

void PulseServer::startAgainAsNew() {
    Lock lock(*this);
    if (!started_) return;
    cancelRetry();
    if (presence_ == Presence::Present) tell([](Listener* l) { l->serverLost(); });
    dropContext();
    retryDelay_ = 0;
    everReady_ = false;
    presence_ = Presence::Connecting;
    connect();
}

template <class Call>
void PulseServer::tell(Call call) {
    // A copy: a listener may add or remove listeners while it is told.
    const std::vector<Listener*> listeners = listeners_;
    for (Listener* listener : listeners)
        if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) call(listener);
}

// With the lock held (the loop's thread, or a caller's before the loop waits).
void PulseServer::connect() {
    if (context_) return;
    ++attempts_;
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, kApplicationIconName);
    pa_context* context = pa_context_new_with_proplist(api(), clientName_.c_str(), properties);
    pa_proplist_free(properties);
    if (!context) {
        gone();
        return;
    }
    context_ = context;
    pa_context_set_state_callback(context, &PulseServer::onState, this);
    pa_context_set_subscribe_callback(context, &PulseServer::onEvent, this);
    // A connection refused at once is told through the state callback too; failed() takes the
    // first news of it only, so that it is tried again once.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) failed(context);
}

// Called from the context's own state callback too: libpulse holds the context for that call.
void PulseServer::dropContext() {
    if (!context_) return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void PulseServer::failed(pa_context* context) {
    if (!context || context != context_) return;
    dropContext();
    gone();
}

void PulseServer::gone() {
    if (!everReady_) {
        // A desktop may start its sound server after the program (a session that starts it late,
        // a server started by hand): it is tried for as one that went away is.
        if (presence_ != Presence::Absent) {
            presence_ = Presence::Absent;
            tell([](Listener* l) { l->serverAbsent(); });
        }
    } else if (presence_ == Presence::Present) {
        presence_ = Presence::Away;
        tell([](Listener* l) { l->serverLost(); });
    }
    signal();
    scheduleRetry();
}

void PulseServer::scheduleRetry() {
    if (retry_) return;
    retryDelay_ = retryDelay_ == 0 ? delays_.first : std::min(retryDelay_ * 2, delays_.last);
    struct timeval when;
    pa_timeval_add(pa_gettimeofday(&when), retryDelay_);
    retry_ = api()->time_new(api(), &when, &PulseServer::onRetry, this);
}

void PulseServer::cancelRetry() {
    if (retry_) api()->time_free(retry_);
    retry_ = nullptr;
}

void PulseServer::describeDefaultSink() {
    pa_context* ready = context();
    if (!ready) return;
    if (pa_operation* op = pa_context_get_sink_info_by_name(ready, "@DEFAULT_SINK@", &PulseServer::onSink, this))
        pa_operation_unref(op);
}

void PulseServer::onState(pa_context* context, void* self) {
    auto* server = static_cast<PulseServer*>(self);
    if (context != server->context_) return;
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        server->everReady_ = true;
        server->retryDelay_ = 0;
        server->presence_ = Presence::Present;
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_CARD |
                                                 PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK_INPUT);
        if (pa_operation* op = pa_context_subscribe(context, mask, nullptr, nullptr)) pa_operation_unref(op);
        server->tell([context](Listener* l) { l->serverReady(context); });
        server->describeDefaultSink();
        server->signal();
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        server->failed(context);
        break;
    default:
        break;
    }
}

void PulseServer::onEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self) {
    auto* server = static_cast<PulseServer*>(self);
    if (context != server->context_) return;
    const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_CHANGE)
            server->tell([index](Listener* l) { l->sinkInputChanged(index); });
        return;
    }
    server->describeDefaultSink();
}

void PulseServer::onSink(pa_context* context, const pa_sink_info* info, int eol, void* self) {
    auto* server = static_cast<PulseServer*>(self);
    if (context != server->context_) return;
    if (info) server->tell([info](Listener* l) { l->defaultSinkDescribed(info); });
    else if (eol < 0 && pa_context_errno(context) == PA_ERR_NOENTITY)
        server->tell([](Listener* l) { l->defaultSinkDescribed(nullptr); });
}

void PulseServer::onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self) {
    auto* server = static_cast<PulseServer*>(self);
    api->time_free(event);
    server->retry_ = nullptr;
    server->connect();
}

}  // namespace media::detail
