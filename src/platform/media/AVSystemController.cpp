#include "platform/media/AVSystemController.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/Boxing.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSNumber.h"
#include "platform/media/AudioSink.h"
#include "platform/media/PulseConnection.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Exception.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace media::detail {

// Where the level lives.
class SystemVolumeBackend {
public:
    virtual ~SystemVolumeBackend() = default;
    virtual float get() = 0;
    virtual void set(float volume) = 0;
    virtual bool systemWide() const = 0;
};

namespace {

// Without a sound server: the level is kept here.
class StoredVolume final : public SystemVolumeBackend {
public:
    float get() override { return volume_; }
    void set(float volume) override { volume_ = volume; }
    bool systemWide() const override { return false; }

private:
    float volume_ = 0.5f;
};

// The PulseAudio server's default sink, followed as other programs change it.
class PulseVolume final : public SystemVolumeBackend {
public:
    ~PulseVolume() override { pulse_.disconnect(); }

    // Connects and subscribes; `onChange` hears each new level on PulseAudio's thread.
    bool start(std::function<void(float)> onChange) {
        if (!pulse_.connect("Tunorin volume")) return false;
        onChange_ = std::move(onChange);
        PulseConnection::Locker lock(pulse_.loop());
        pa_context_set_subscribe_callback(pulse_.context(), &PulseVolume::onEvent, this);
        pa_operation* op = pa_context_subscribe(
            pulse_.context(), pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
            nullptr);
        if (op) pa_operation_unref(op);
        return true;
    }

    float get() override {
        PulseConnection::Locker lock(pulse_.loop());
        Query q{this};
        wait(pa_context_get_sink_info_by_name(pulse_.context(), "@DEFAULT_SINK@", &PulseVolume::onInfo, &q));
        return q.volume;
    }

    void set(float volume) override {
        PulseConnection::Locker lock(pulse_.loop());
        Query q{this};
        wait(pa_context_get_sink_info_by_name(pulse_.context(), "@DEFAULT_SINK@", &PulseVolume::onInfo, &q));
        if (q.channels == 0) return;
        pa_cvolume level;
        pa_cvolume_set(&level, q.channels, pa_volume_t(std::lround(volume * PA_VOLUME_NORM)));
        wait(pa_context_set_sink_volume_by_name(pulse_.context(), "@DEFAULT_SINK@", &level, &PulseVolume::onDone, this));
    }

    bool systemWide() const override { return true; }

private:
    struct Query {
        PulseVolume* self;
        float volume = 0;
        uint8_t channels = 0;
    };

    // Waits, under the lock, until an operation has run.
    void wait(pa_operation* op) {
        if (!op) return;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(pulse_.loop());
        pa_operation_unref(op);
    }

    static float levelOf(const pa_sink_info* info) {
        return std::clamp(float(pa_cvolume_avg(&info->volume)) / float(PA_VOLUME_NORM), 0.0f, 1.0f);
    }

    static void onInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
        auto* q = static_cast<Query*>(data);
        if (info && eol == 0) {
            q->volume = levelOf(info);
            q->channels = info->volume.channels;
        }
        q->self->pulse_.signal();
    }

    static void onDone(pa_context*, int, void* self) { static_cast<PulseVolume*>(self)->pulse_.signal(); }

    // A sink or the server changed: the default sink's level is read again, without waiting.
    static void onEvent(pa_context* c, pa_subscription_event_type_t, uint32_t, void* self) {
        pa_operation* op = pa_context_get_sink_info_by_name(c, "@DEFAULT_SINK@", &PulseVolume::onChanged, self);
        if (op) pa_operation_unref(op);
    }

    static void onChanged(pa_context*, const pa_sink_info* info, int eol, void* self) {
        if (!info || eol != 0) return;
        auto* me = static_cast<PulseVolume*>(self);
        if (me->onChange_) me->onChange_(levelOf(info));
    }

    PulseConnection pulse_;
    std::function<void(float)> onChange_;
};

std::unique_ptr<SystemVolumeBackend> makeBackend(const std::function<void(float)>& onChange) {
    if (!nullSinkChosen()) {
        auto pulse = std::make_unique<PulseVolume>();
        if (pulse->start(onChange)) return pulse;
    }
    return std::make_unique<StoredVolume>();
}

}  // namespace

}  // namespace media::detail

TN_DEFINE_CLASS(AVSystemController) {}

AVSystemController* AVSystemController::sharedAVSystemController() {
    static AVSystemController* const shared = [] {
        AVSystemController* c = alloc().leak();
        c->makeImmortal();
        return c;
    }();
    return shared;
}

AVSystemController::AVSystemController() {
    // Levels that other programs set arrive on PulseAudio's thread and are told on the main one.
    backend_ = media::detail::makeBackend([](float volume) {
        NSRunLoop::mainRunLoop()->performBlock([volume] { sharedAVSystemController()->noteVolume(volume); });
    });
    last_ = backend_->get();
}

AVSystemController::~AVSystemController() = default;

float AVSystemController::volume() { return backend_->get(); }

bool AVSystemController::isSystemWide() const { return backend_->systemWide(); }

void AVSystemController::setVolume(float volume) {
    if (!NSThread::isMainThread()) rt::raise(rt::NSInternalInconsistencyException, "setVolume must be called on the main thread");
    float level = std::clamp(volume, 0.0f, 1.0f);
    backend_->set(level);
    noteVolume(level);
}

void AVSystemController::raiseVolumeChange(float volume) { setVolume(volume); }

void AVSystemController::noteVolume(float volume) {
    // The server tells of our own change too: each level is told once.
    if (std::fabs(volume - last_) < 1e-4f) return;
    last_ = volume;
    NSNotificationCenter::defaultCenter()->postNotificationNameObjectUserInfo(
        AVSystemController_SystemVolumeDidChangeNotification, this,
        NSDictionary::with({{AVSystemController_AudioVolumeNotificationParameter, NSNumber::numberWithFloat(volume)}})
            .get());
}
