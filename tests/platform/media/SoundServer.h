// Fixtures of the tests that meet a real sound server: a PulseAudio server of the test's own
// (Debian's `pulseaudio` with a null sink, the native protocol on a socket in a folder of the
// process, and the policy that corks music while a "phone" stream plays), a client of it that
// reads its playback streams and plays a call, and sink descriptions as the server gives them.
// Every client of a process that links these fixtures reaches that server: PULSE_SERVER names its
// socket from before main on, while no other thread runs.
#pragma once

#include <pulse/pulseaudio.h>

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tn_test {

class PulseConnection;

class SoundServer {
public:
    SoundServer() = default;
    ~SoundServer() { stop(); }
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Starts the server and waits until it says it is ready; false when it fails or is not ready
    // within the bound (its log tells why).
    bool start();
    // Kills the server (SIGKILL: no clean exit, as a crash) and waits until it has gone.
    void stop();
    // When the last stop() killed it.
    std::chrono::steady_clock::time_point killedAt() const { return killedAt_; }
    // Stops the server (SIGSTOP) as a hung server is: its socket stays open, nothing answers; and
    // lets it go on (SIGCONT).
    void hang();
    void wake();
    std::string log();

private:
    void sendSignal(int signal);

    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string log_;
    bool ready_ = false;
    bool ended_ = false;
    std::chrono::steady_clock::time_point killedAt_;
};

// A client of the test's server, with a connection of its own.
class SoundServerClient {
public:
    SoundServerClient();
    ~SoundServerClient();

    bool connect();
    // The properties of every playback stream the server has.
    std::vector<std::map<std::string, std::string>> playbackStreams();
    // The playback streams that play (not corked).
    size_t playingStreams();
    // The names of the server's clients.
    std::vector<std::string> clientNames();
    // The default sink's volume (0 to 1), as the server holds it; -1 when it cannot tell.
    float sinkVolume();
    // Sets the default sink's volume as another program (a mixer) does.
    bool setSinkVolume(float volume);
    // Plays silence as a stream of the role "phone" until endCall; true once the server has it.
    bool startCall();
    void endCall();

private:
    static void onWritable(pa_stream* stream, size_t bytes, void* self);
    static void onStreamState(pa_stream* stream, void* self);

    std::unique_ptr<PulseConnection> pulse_;
    pa_stream* call_ = nullptr;
};

// Records what the server's default sink plays (its monitor), from start() until the server
// goes away or the recorder is destroyed, on a connection of its own: the sink's own samples as
// 16-bit integers, interleaved. A stretch the server had no data for shows as zeros.
class SinkRecorder {
public:
    SinkRecorder();
    ~SinkRecorder();
    SinkRecorder(const SinkRecorder&) = delete;
    SinkRecorder& operator=(const SinkRecorder&) = delete;

    // Connects and starts recording; true once the server records for it. What the sink plays
    // comes in pieces of 2 ms: little is on its way when the server dies, and little of a stream
    // that starts is missed (a monitor misses about a piece of it, the part the sink mixes in
    // over what it had already rendered).
    bool start();
    // Waits until what the server has sent so far has been recorded (a round trip on the
    // recorder's connection), and answers the moment it had: what the server sends later may
    // still be on its way, and is lost if the server dies meanwhile.
    std::chrono::steady_clock::time_point catchUp();
    std::vector<int16_t> samples();
    int rate() const { return int(spec_.rate); }
    int channels() const { return spec_.channels; }

private:
    static void onRead(pa_stream* stream, size_t bytes, void* self);
    static void onStreamState(pa_stream* stream, void* self);

    std::unique_ptr<PulseConnection> pulse_;
    pa_stream* stream_ = nullptr;
    pa_sample_spec spec_{};
    // Under the connection's lock.
    std::vector<int16_t> samples_;
};

// The program's connection to the sound server, once started, reaches the server the test has
// just started: tried at once (not at its next try, which may be seconds away after a test
// without a server) and waited for, until its listeners have been told. False when it does not
// within the bound.
bool programReachesTheServer();

// Waits until the server has taken all that the program has asked of it so far (a round trip on
// the program's own connection). False without a connection.
bool serverHasTheProgramsRequests();

// A sink as the server describes it: a name, its ports (name, kind, plugged in or out) and the
// active one.
class SinkDescription {
public:
    struct Port {
        std::string name;
        pa_device_port_type_t type;
        int available = PA_PORT_AVAILABLE_UNKNOWN;
    };
    SinkDescription(std::string name, std::vector<Port> ports, int active);
    SinkDescription(const SinkDescription& other) : SinkDescription(other.name_, other.ports_, other.active_) {}
    SinkDescription& operator=(const SinkDescription&) = delete;

    const pa_sink_info* info() const { return &info_; }

private:
    std::string name_;
    std::vector<Port> ports_;
    int active_;
    std::vector<pa_sink_port_info> portInfos_;
    std::vector<pa_sink_port_info*> portList_;
    pa_sink_info info_{};
};

}  // namespace tn_test
