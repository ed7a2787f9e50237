// The PulseAudio server as the program meets it (internal to the media layer): one connection on
// a threaded main loop of its own, which the playback sinks, the volume control and the audio
// session's routes and interruptions all use. It owns the server's presence: the first attempt,
// the loss when the server goes away (killed, restarted, crashed), one try at a time to reach it
// again at growing intervals, and its return; a server that was not there when the program
// started is tried the same way until one answers. Whoever uses the connection follows these as
// a listener, on the loop's thread.
//
// Nothing here waits for the server: other threads only take the loop's lock, which the loop
// holds while it runs a callback and never while it waits, and a thread that needs the server
// (a sink's writer) waits on the loop, which lets the lock go. The server is never started for
// us (no autospawn): until one answers, the program does without.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <string>
#include <vector>

namespace media::detail {

class PulseServer {
public:
    enum class Presence {
        // Not started, or the first attempt is under way.
        Connecting,
        Present,
        // Gone after it had answered: tried again until it comes back.
        Away,
        // None has answered since the program started: the program does without, and tries
        // again until one does.
        Absent,
    };

    // Told on the loop's thread with the loop's lock held. Each call is short and never waits.
    class Listener {
    public:
        // The connection is ready: the first time, or again after the server came back.
        virtual void serverReady(pa_context*) {}
        // The server went away. Streams of the old connection have failed or are about to.
        virtual void serverLost() {}
        // The first attempt found no server (told once; the tries go on).
        virtual void serverAbsent() {}
        // The default sink as the server describes it now (null: the server has none): once the
        // connection is ready, after each change of a sink, a card or the server, and for a
        // listener added while the server is present.
        virtual void defaultSinkDescribed(const pa_sink_info*) {}
        // A playback stream of any program changed.
        virtual void sinkInputChanged(uint32_t) {}

    protected:
        ~Listener() = default;
    };

    // The waits before the tries to reach a server that went away or was not there yet: the first
    // soon (a restarted server is back in a moment), each later one twice as long, up to the last.
    struct Delays {
        pa_usec_t first = 250'000;
        pa_usec_t last = 8'000'000;
    };

    // The loop's lock for the scope.
    class Lock {
    public:
        explicit Lock(const PulseServer& server) : loop_(server.loop_) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    // The program's connection, client "Tunorin"; it lives as long as the process.
    static PulseServer& shared();

    explicit PulseServer(std::string clientName) : PulseServer(std::move(clientName), Delays{}) {}
    PulseServer(std::string clientName, Delays delays);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Starts following the server (the first call only). Any thread.
    void start();
    Presence presence() const { return presence_.load(); }

    // Listeners (with the lock held; a listener is told nothing once removed).
    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    // With the lock held: the ready connection, or null.
    pa_context* context() const;
    pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(loop_); }
    // Waits on the loop until signalled; the lock is let go meanwhile. Never on the loop's thread.
    void wait() const { pa_threaded_mainloop_wait(loop_); }
    // Wakes every thread waiting on the loop.
    void signal() const { pa_threaded_mainloop_signal(loop_, 0); }

    // Tests: the attempts made to reach a server so far, and the waits between them.
    int attempts() const { return attempts_.load(); }
    void setDelays(Delays delays);
    // Tests: a server the test has just started is tried now, and the waits start again from the
    // first (nothing when a connection is ready or under way, or following has not started).
    void tryNow();
    // Tests: forgets every server seen, as a program that has just started knows none, and makes
    // its first attempt again. Called while no server runs; listeners stay.
    void startAgainAsNew();

private:
    void connect();
    void dropContext();
    void failed(pa_context* context);
    // No connection now: the first attempt found none, or the server went away.
    void gone();
    void scheduleRetry();
    void cancelRetry();
    void describeDefaultSink();
    template <class Call>
    void tell(Call call);

    static void onState(pa_context* context, void* self);
    static void onEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self);
    static void onSink(pa_context* context, const pa_sink_info* info, int eol, void* self);
    static void onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);

    const std::string clientName_;
    pa_threaded_mainloop* const loop_;
    // The rest under the loop's lock.
    Delays delays_;
    bool started_ = false;
    pa_context* context_ = nullptr;
    pa_time_event* retry_ = nullptr;
    pa_usec_t retryDelay_ = 0;
    bool everReady_ = false;
    std::vector<Listener*> listeners_;
    std::atomic<Presence> presence_{Presence::Connecting};
    std::atomic<int> attempts_{0};
};

}  // namespace media::detail
