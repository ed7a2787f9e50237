#include "platform/media/AudioSink.h"

#include <cstdlib>
#include <cstring>

namespace media {

std::unique_ptr<AudioSink> makeAudioSink() {
    const char* choice = std::getenv("TN_AUDIO_SINK");
    if (choice && std::strcmp(choice, "null") == 0) return makeNullAudioSink();
    if (auto pulse = makePulseAudioSink()) return pulse;
    return makeNullAudioSink();
}

}  // namespace media
