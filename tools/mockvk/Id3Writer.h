// A minimal ID3v2.3 tag writer: title, artist, album and length frames, enough for players and
// metadata readers to show what a generated song is. ASCII texts are written as ISO-8859-1,
// anything else as UTF-16 with a byte order mark (version 2.3 has no UTF-8).
#pragma once

#include <string>

namespace mockvk {

class Id3Writer {
public:
    // The whole tag: "ID3", version 3.0, no flags, synchsafe size, then the frames.
    static std::string tag(const std::string& title, const std::string& artist, const std::string& album,
                           long lengthMilliseconds);

private:
    static std::string textFrame(const char* id, const std::string& utf8);
};

}  // namespace mockvk
