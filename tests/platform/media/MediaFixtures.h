// Fixtures of the media tests: MP3 files made with LAME, a manual media clock, a local HTTP
// server that serves songs (with ranges), failures and junk on 127.0.0.1, and what the audio
// session tells its delegate and its listeners.
#pragma once

#include "platform/runtime/NSObject.h"
#include "support/TempDir.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tn_test {

struct ToneOptions {
    double seconds = 2.0;
    int rate = 44100;
    int channels = 2;
    int kbps = 128;
    std::optional<std::string> title, artist, album;
    // With tag fields: write an ID3v2 tag at the start, an ID3v1 tag at the end, or both.
    bool id3v2 = true;
    bool id3v1 = false;
    // Seeded noise in place of the sine: no stretch of it is like another, so a stretch heard
    // tells where in the song it was.
    bool noise = false;
};

// A sine tone encoded at a constant bit rate, with the encoder's info frame (so its exact length
// is known) and the tags asked for.
std::vector<uint8_t> encodeSineMp3(const ToneOptions& tone);
// The samples of an MP3 file as the players decode them: 16-bit, interleaved.
std::vector<int16_t> decodeMp3File(const std::string& path);


class ManualClock;

// Runs the main loop until a song's end has been told (`done`), moving the manual clock on a
// little at a time: on a loaded machine a step of the clock may pass before the player has
// written all the audio it covers. False when it does not end within the real-time bound.
bool playUntil(ManualClock& clock, const std::function<bool()>& done);

// Runs the main loop until everything queued on it so far has run: what the audio session has
// to deliver (an earlier test's interruptions among it) reaches no delegate set after this.
void deliverQueuedEvents();

// Polls `condition` until it holds or `bound` passes; the test fails on the bound.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(10));

// CPU time (user and system, seconds) spent so far by the calling thread, and by the threads of
// this process named `name` (summed; the kernel counts in ticks of 10 ms).
double threadCpuSeconds();
double namedThreadsCpuSeconds(const std::string& name);

// A local HTTP server on 127.0.0.1 with a free port, serving on its own thread.
class LocalHttpServer {
public:
    LocalHttpServer();
    ~LocalHttpServer();
    httplib::Server& server() { return server_; }
    std::string url(const std::string& path) const;
    int port() const { return port_; }
    // Serves `body` at `path` as audio/mpeg, answering Range requests.
    void serveBytes(const std::string& path, std::vector<uint8_t> body);
    // The Range headers received so far, in order ("" for a request without one).
    std::vector<std::string> ranges();
    void start();

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> ranges_;
};

// The audio session's delegate as a player is one: counts the interruptions it is told.
class InterruptionCounter : public NSObject {
    TN_DECLARE_CLASS(InterruptionCounter, NSObject)
public:
    void beginInterruption() { ++began; }
    void endInterruption() { ++ended; }
    int began = 0;
    int ended = 0;
};

// What the session's route-change listeners hear, through one listener registered on first use
// (the session keeps its listeners for the process): the registration's result, how many
// changes, the last one's reason and old route. Main thread.
struct HeardRouteChanges {
    int32_t registration = -1;
    int calls = 0;
    int32_t reason = -1;
    std::string oldRoute;
};
HeardRouteChanges& heardRouteChanges();

// A port on 127.0.0.1 that is bound but not listening, so connections to it are refused.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace tn_test
