#include "platform/media/AudioSink.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace media {

bool nullSinkChosen() {
    const char* choice = std::getenv("TN_AUDIO_SINK");
    return choice && std::strcmp(choice, "null") == 0;
}

std::unique_ptr<AudioSink> makeAudioSink() {
    if (nullSinkChosen()) return makeNullAudioSink();
    if (auto pulse = makePulseAudioSink()) return pulse;
    // Desktop players open their output when a song starts: a server that starts after the
    // program is used by the next song, and by this one once it is resumed.
    return makeStandInAudioSink(&soundServerAnswers);
}

namespace {

class StandInAudioSink final : public AudioSink {
public:
    explicit StandInAudioSink(std::function<bool()> serverAnswers)
        : silent_(makeNullAudioSink()), serverAnswers_(std::move(serverAnswers)) {}

    bool open(const AudioFormat& format, std::string* error) override { return silent_->open(format, error); }
    AudioFormat format() const override { return silent_->format(); }
    const char* name() const override { return silent_->name(); }
    size_t write(const void* frames, size_t count) override { return silent_->write(frames, count); }
    bool drain() override { return silent_->drain(); }
    void flush() override { silent_->flush(); }
    void pause() override { silent_->pause(); }
    void resume() override {
        // Not while it plays: the song goes over where the user resumes it, not in its middle.
        // The writer, blocked in a write or a drain, comes back at once to make the next sink.
        if (serverAnswers_()) {
            givesWay_ = true;
            silent_->interrupt();
            return;
        }
        silent_->resume();
    }
    void interrupt() override { silent_->interrupt(); }
    void clearInterrupt() override { silent_->clearInterrupt(); }
    void setWriterActive(bool active) override { silent_->setWriterActive(active); }
    int64_t playedFrames() override { return silent_->playedFrames(); }
    int64_t writtenFrames() override { return silent_->writtenFrames(); }
    bool isLost() override { return givesWay_; }

private:
    std::unique_ptr<AudioSink> silent_;
    std::function<bool()> serverAnswers_;
    std::atomic<bool> givesWay_{false};
};

}  // namespace

std::unique_ptr<AudioSink> makeStandInAudioSink(std::function<bool()> serverAnswers) {
    return std::make_unique<StandInAudioSink>(std::move(serverAnswers));
}

}  // namespace media
