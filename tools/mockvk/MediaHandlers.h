// The files the server hands out:
//   GET /audio/<owner>/<aid>.mp3        the song as a real MP3 (made on first request), with
//                                       Content-Length and Range support (206, Content-Range)
//   GET /big/<bytes>                    that many bytes of a fixed pattern (byte i is i % 251),
//                                       streamed, with Range support: for download benchmarks
//   GET /img/<w>x<h>/<rrggbb>.png       a PNG picture of that size and colour (at most 2048)
// Handlers run on the listener threads.
#pragma once

#include "mockvk/LocalServer.h"

#include <cstdint>

namespace mockvk {

class SongFiles;
class State;

class MediaHandlers {
public:
    MediaHandlers(State& state, SongFiles& files) : state_{state}, files_{files} {}
    void install(Router& router);

    // The pattern of /big: byte i of the body.
    static std::uint8_t bigByte(std::uint64_t i) { return static_cast<std::uint8_t>(i % 251); }

private:
    Answer song(const Exchange& ex);
    static Answer big(const Exchange& ex);
    static Answer image(const Exchange& ex);

    State& state_;
    SongFiles& files_;
};

}  // namespace mockvk
