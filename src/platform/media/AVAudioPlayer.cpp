/*
 * Runs the file player on a media::PlaybackEngine opened once per player. Initialization checks
 * that the URL names an existing regular file. It then opens the engine with a listener whose
 * callbacks reach the player on the main run loop through a weak reference. Each report carries
 * the play generation read when it fired; stop advances the current generation, and the deliver
 * methods drop any report whose generation no longer matches. Transport and property calls forward
 * to the engine and fall back to neutral values while there is no engine.
 */
#include "platform/media/AVAudioPlayer.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "platform/media/AVError.h"
#include "platform/media/PlaybackEngine.h"

#include <sys/stat.h>

namespace AVAudioPlayerDelegate {
const rt::Sel<void(AVAudioPlayer*, bool)> audioPlayerDidFinishPlayingSuccessfully(
    "audioPlayerDidFinishPlaying:successfully:");
const rt::Sel<void(AVAudioPlayer*, NSError*)> audioPlayerDecodeErrorDidOccurError("audioPlayerDecodeErrorDidOccur:error:");

// Builds the delegate protocol and registers it once, through the function-local static, the first
// time it is asked for.
rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("AVAudioPlayerDelegate");
        proto->addMethodDescription(audioPlayerDidFinishPlayingSuccessfully,
                                    audioPlayerDidFinishPlayingSuccessfully.types(), false, true);
        proto->addMethodDescription(audioPlayerDecodeErrorDidOccurError, audioPlayerDecodeErrorDidOccurError.types(),
                                    false, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AVAudioPlayerDelegate

// Exposes the runtime-shaped wrappers under their selectors, so messages sent by name reach the
// C++ members.
TN_DEFINE_CLASS(AVAudioPlayer) {
    b.method<&AVAudioPlayer::isPlaying_r>(rt::Sel<bool()>("isPlaying"));
    b.method<&AVAudioPlayer::duration_r>(rt::Sel<double()>("duration"));
    b.method<&AVAudioPlayer::currentTime_r>(rt::Sel<double()>("currentTime"));
    b.method<&AVAudioPlayer::setCurrentTime_r>(rt::Sel<void(double)>("setCurrentTime:"));
    b.method<&AVAudioPlayer::delegate_r>(rt::Sel<NSObject*()>("delegate"));
    b.method<&AVAudioPlayer::setDelegate_r>(rt::Sel<void(NSObject*)>("setDelegate:"));
}

AVAudioPlayer::AVAudioPlayer() = default;

AVAudioPlayer::~AVAudioPlayer() {
    if (engine_) engine_->stop();
}

rt::Ref<AVAudioPlayer> AVAudioPlayer::initWithContentsOfURLError(NSURL* url, rt::Ref<NSError>* outError) {
    auto fail = [&](NSInteger code, const std::string& description) -> rt::Ref<AVAudioPlayer> {
        if (outError) *outError = NSError::errorWithDomain(NSOSStatusErrorDomain.utf8, code, description);
        return nullptr;
    };
    // Nil and non-file URLs fail with the unsupported-type code before the file system is touched.
    if (!url || !url->isFileURL()) return fail(kAudioFileUnsupportedFileTypeError, "The file player plays local files only.");
    rt::Ref<NSString> pathString = url->path();
    const std::string path = pathString ? pathString->utf8() : std::string();
    struct stat st {};
    // stat must succeed and report a regular file, so a directory such as "/tmp" fails here with
    // the not-found code, just as a missing path does.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail(kAudioFileNotFoundError, "No file at " + path);

    url_ = url;
    // The worker reaches the player only through the main loop and a weak reference, so a
    // report never keeps the player alive on the worker's thread.
    const rt::Weak<AVAudioPlayer> weak(this);
    media::PlaybackEngine::Listener listener;
    listener.onFinished = [this, weak] {
        // The tag is whatever play last recorded. For example, play at generation 2 tags reports
        // 2; a stop then makes the generation 3, and deliverFinished drops the report.
        const uint64_t generation = playGeneration_.load();
        NSRunLoop::mainRunLoop()->performBlock([weak, generation] {
            if (rt::Ref<AVAudioPlayer> self = weak.lock()) self->deliverFinished(generation);
        });
    };
    listener.onFailed = [this, weak](const media::StreamError& error) {
        const uint64_t generation = playGeneration_.load();
        // The error is copied into the block because the callback's reference argument does not
        // outlive the callback.
        NSRunLoop::mainRunLoop()->performBlock([weak, generation, error] {
            if (rt::Ref<AVAudioPlayer> self = weak.lock())
                self->deliverDecodeError(generation, media::errorForStreamError(error).get());
        });
    };
    std::string reason;
    engine_ = media::PlaybackEngine::openFile(path, &reason, std::move(listener));
    // The engine's reason for refusing the file becomes the error's description.
    if (!engine_) return fail(kAudioFileUnsupportedFileTypeError, reason);
    return this;
}

// Only reports whether opening produced an engine; nothing more is prepared.
bool AVAudioPlayer::prepareToPlay() { return engine_ != nullptr; }

bool AVAudioPlayer::play() {
    // A failed engine refuses to play. Otherwise the current generation is recorded, so this
    // playback's end matches unless stop intervenes.
    if (!engine_ || engine_->hasFailed()) return false;
    playGeneration_ = generation_.load();
    engine_->play();
    return true;
}

void AVAudioPlayer::pause() {
    if (engine_) engine_->pause();
}

void AVAudioPlayer::stop() {
    if (!engine_) return;
    // Advancing the generation makes every report tagged earlier stale. The engine only pauses, so
    // the position is kept.
    ++generation_;
    engine_->pause();
}

bool AVAudioPlayer::isPlaying() const { return engine_ && engine_->isPlaying(); }

// A duration the engine does not know reads as 0.
double AVAudioPlayer::duration() const { return engine_ ? engine_->duration().value_or(0.0) : 0.0; }

double AVAudioPlayer::currentTime() const { return engine_ ? engine_->currentTime() : 0.0; }

void AVAudioPlayer::setCurrentTime(double seconds) {
    if (engine_) engine_->seekToTime(seconds);
}

// Without an engine the volume reads as full gain, 1.
float AVAudioPlayer::volume() const { return engine_ ? engine_->volume() : 1.0f; }

void AVAudioPlayer::setVolume(float volume) {
    if (engine_) engine_->setVolume(volume);
}

void AVAudioPlayer::deliverFinished(uint64_t generation) {
    // Drops the report of a playback that stop has since ended. Both delegate methods are
    // optional, hence sendIfResponds.
    if (generation != generation_.load()) return;
    rt::sendIfResponds(delegate_.lock(), AVAudioPlayerDelegate::audioPlayerDidFinishPlayingSuccessfully, this, true);
}

void AVAudioPlayer::deliverDecodeError(uint64_t generation, NSError* error) {
    if (generation != generation_.load()) return;
    rt::sendIfResponds(delegate_.lock(), AVAudioPlayerDelegate::audioPlayerDecodeErrorDidOccurError, this, error);
}
