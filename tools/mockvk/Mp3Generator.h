// Makes real MP3 songs: a sine tone of a few seconds at 44.1 kHz, encoded with LAME at a
// constant bit rate (128 or 320 kbps), behind an ID3v2.3 tag. Pure function; any thread.
#pragma once

#include <string>

namespace mockvk {

struct ToneSpec {
    std::string title;
    std::string artist;
    std::string album;
    double seconds{3.0};
    double frequency{440.0};
    int kbps{128};
    int sampleRate{44100};
};

class Mp3Generator {
public:
    // The whole file: the tag, then the MPEG audio frames. Empty when the encoder refuses the spec.
    static std::string generate(const ToneSpec& spec);
    // The audio frames only.
    static std::string encodeTone(const ToneSpec& spec);
};

}  // namespace mockvk
