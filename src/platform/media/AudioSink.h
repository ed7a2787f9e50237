// Where decoded audio goes: a PulseAudio stream when a server is reachable, else a null sink that
// consumes audio at real time on the media clock. One writer thread writes and drains; any
// thread may pause, resume, interrupt and read the position.
#pragma once

#include "platform/media/Mp3Decoder.h"

#include <cstdint>
#include <memory>
#include <string>

namespace media {

class AudioSink {
public:
    virtual ~AudioSink() = default;

    // Set-up
    // Prepares the output for `format`; the sink starts playing as soon as frames arrive.
    virtual bool open(const AudioFormat& format, std::string* error) = 0;
    virtual AudioFormat format() const = 0;
    // "null" or "pulse".
    virtual const char* name() const = 0;

    // Writing (the writer thread)
    // Blocks until all `count` frames are queued or the sink is interrupted; answers the frames
    // queued.
    virtual size_t write(const void* frames, size_t count) = 0;
    // Blocks until every queued frame has played; false when interrupted first.
    virtual bool drain() = 0;
    // Drops every queued frame; the played count starts again from 0.
    virtual void flush() = 0;

    // Control (any thread)
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Makes a blocked write or drain return at once, and every later one until
    // clearInterrupt() (called by the writer once it has looked at what it was woken for).
    virtual void interrupt() = 0;
    virtual void clearInterrupt() = 0;
    // The writer is at work (true) or parked outside the sink (false), for sinks that pace
    // themselves on a manual clock.
    virtual void setWriterActive(bool) {}

    // Position
    // Frames heard since open or the last flush: frames written minus the output latency.
    virtual int64_t playedFrames() = 0;
};

// The sink the program uses: null when TN_AUDIO_SINK is "null" or no PulseAudio server answers.
std::unique_ptr<AudioSink> makeAudioSink();
// Whether TN_AUDIO_SINK asks for the null sink: then nothing of the media layer talks to a sound
// server.
bool nullSinkChosen();
std::unique_ptr<AudioSink> makeNullAudioSink();
// A PulseAudio sink, or null when no server can be reached.
std::unique_ptr<AudioSink> makePulseAudioSink();

}  // namespace media
