#include "platform/media/AudioSink.h"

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
    return makeNullAudioSink();
}

}  // namespace media
