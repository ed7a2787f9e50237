// Where decoded audio goes: a PulseAudio stream when a server is reachable, else a null sink that
// consumes audio at real time on the media clock. One writer thread writes and drains; any
// thread may pause, resume, interrupt and read the position.
#pragma once

#include "platform/media/Mp3Decoder.h"

#include <cstdint>
#include <functional>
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
    // Blocks until all `count` frames are queued or the sink is interrupted or lost; answers the
    // frames queued. A sink whose output is away for a while (a sound server restarting) waits
    // for it here, without spinning.
    virtual size_t write(const void* frames, size_t count) = 0;
    // Blocks until every queued frame has played; false when interrupted or lost first.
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
    // Frames taken since open or the last flush, heard or not.
    virtual int64_t writtenFrames() = 0;

    // The sink gives way for good (its sound server turned out to be absent, or it stood in for
    // one that has since answered): the writer makes another sink, from what was heard.
    virtual bool isLost() { return false; }
};

// The sink the program uses: null when TN_AUDIO_SINK is "null"; else a PulseAudio sink, or, while
// no server has answered since the program started, the silent sink standing in for one. Never
// waits for the server.
std::unique_ptr<AudioSink> makeAudioSink();
// Whether TN_AUDIO_SINK asks for the null sink: then nothing of the media layer talks to a sound
// server.
bool nullSinkChosen();
std::unique_ptr<AudioSink> makeNullAudioSink();
// The silent sink standing in for a sound server that has not answered yet: resumed once
// `serverAnswers` says one has, it gives way, and the song goes on through the server.
std::unique_ptr<AudioSink> makeStandInAudioSink(std::function<bool()> serverAnswers);
// A PulseAudio sink on the program's connection (started if need be), or null while no server
// has answered since the program started. Its stream is made whenever the server is there.
std::unique_ptr<AudioSink> makePulseAudioSink();
// Whether the program's connection has a server now.
bool soundServerAnswers();

}  // namespace media
