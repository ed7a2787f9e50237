// A connection of the tests' own to the test's PulseAudio server, on a threaded main loop, made
// synchronously: another program beside the one under test (a call, a mixer). The server is
// never started for it (no autospawn). The loop's lock guards every call into the context;
// PulseAudio's callbacks run on the loop's thread.
#pragma once

#include <pulse/pulseaudio.h>

namespace tn_test {

class PulseConnection {
public:
    PulseConnection() = default;
    ~PulseConnection() { disconnect(); }
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Connects and waits until the context is ready; false when no server answers.
    bool connect(const char* clientName);
    // Disconnects; `beforeDisconnect` runs under the lock first (to close streams).
    template <class F>
    void disconnect(F&& beforeDisconnect) {
        if (loop_ && started_) {
            pa_threaded_mainloop_lock(loop_);
            beforeDisconnect();
            if (context_) pa_context_disconnect(context_);
            pa_threaded_mainloop_unlock(loop_);
            pa_threaded_mainloop_stop(loop_);
        } else {
            beforeDisconnect();
            if (context_) pa_context_disconnect(context_);
        }
        release();
    }
    void disconnect() {
        disconnect([] {});
    }

    pa_threaded_mainloop* loop() const noexcept { return loop_; }
    pa_context* context() const noexcept { return context_; }
    // Wakes whoever waits on the loop (from a callback, or under the lock).
    void signal() const {
        if (loop_) pa_threaded_mainloop_signal(loop_, 0);
    }

    // The loop's lock, taken for the scope (nothing without a loop).
    struct Locker {
        explicit Locker(pa_threaded_mainloop* l) : loop(l) {
            if (loop) pa_threaded_mainloop_lock(loop);
        }
        ~Locker() {
            if (loop) pa_threaded_mainloop_unlock(loop);
        }
        Locker(const Locker&) = delete;
        Locker& operator=(const Locker&) = delete;
        pa_threaded_mainloop* loop;
    };

private:
    void release();
    static void onContextState(pa_context*, void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool started_ = false;
};

}  // namespace tn_test
