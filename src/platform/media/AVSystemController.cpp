#include "platform/media/AVSystemController.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/Boxing.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSNumber.h"
#include "platform/media/AudioSink.h"
#include "platform/media/PulseServer.h"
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

// The PulseAudio server's default sink, followed as other programs change it, on the program's
// connection. The level is the one the server last described; a change made here goes to the
// server without waiting for it. While the server is away the level stays as it was last seen,
// and the server's own level is told again when it comes back.
class PulseVolume final : public SystemVolumeBackend, private PulseServer::Listener {
public:
    PulseVolume(PulseServer& server, std::function<void(float)> onChange)
        : server_(server), onChange_(std::move(onChange)) {
        PulseServer::Lock lock(server_);
        server_.addListener(this);
    }
    ~PulseVolume() override {
        PulseServer::Lock lock(server_);
        server_.removeListener(this);
    }

    float get() override {
        PulseServer::Lock lock(server_);
        return level_;
    }

    void set(float volume) override {
        PulseServer::Lock lock(server_);
        level_ = volume;
        pa_context* context = server_.context();
        if (!context || channels_ == 0) return;
        pa_cvolume level;
        pa_cvolume_set(&level, channels_, pa_volume_t(std::lround(volume * PA_VOLUME_NORM)));
        if (pa_operation* op = pa_context_set_sink_volume_by_name(context, "@DEFAULT_SINK@", &level, nullptr, nullptr))
            pa_operation_unref(op);
    }

    bool systemWide() const override { return server_.presence() != PulseServer::Presence::Absent; }

private:
    void defaultSinkDescribed(const pa_sink_info* sink) override {
        if (!sink) return;
        channels_ = sink->volume.channels;
        level_ = std::clamp(float(pa_cvolume_avg(&sink->volume)) / float(PA_VOLUME_NORM), 0.0f, 1.0f);
        onChange_(level_);
    }

    PulseServer& server_;
    std::function<void(float)> onChange_;
    // Under the loop's lock: the level last seen or set, and the default sink's channels.
    float level_ = 0.5f;
    uint8_t channels_ = 0;
};

std::unique_ptr<SystemVolumeBackend> makeBackend(const std::function<void(float)>& onChange) {
    if (nullSinkChosen()) return std::make_unique<StoredVolume>();
    // Followed even while no server has answered: one that starts later shows its level.
    PulseServer& server = PulseServer::shared();
    server.start();
    return std::make_unique<PulseVolume>(server, onChange);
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
