/*
 * Connects a PulseAudio context on a threaded main loop and blocks until the context is ready or
 * has failed. The context's state callback signals the loop, so the waiting thread checks the
 * state again after each change. release frees the context and the loop and clears every field.
 */
#include "PulseConnection.h"

namespace tn_test {

bool PulseConnection::connect(const char* clientName) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return false;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    context_ = pa_context_new(api, clientName);
    if (!context_) return false;
    pa_context_set_state_callback(context_, &PulseConnection::onContextState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    // The lock is taken before the loop starts, so the loop's thread cannot run the state callback
    // until this thread is waiting for it.
    pa_threaded_mainloop_lock(loop_);
    if (pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_unlock(loop_);
        return false;
    }
    // Tells disconnect that the loop's thread runs, so it must lock and then stop the loop.
    started_ = true;
    for (;;) {
        const pa_context_state_t st = pa_context_get_state(context_);
        if (st == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(st)) {
            pa_threaded_mainloop_unlock(loop_);
            return false;
        }
        // Releases the lock while waiting; onContextState wakes this wait.
        pa_threaded_mainloop_wait(loop_);
    }
    pa_threaded_mainloop_unlock(loop_);
    return true;
}

void PulseConnection::release() {
    if (context_) pa_context_unref(context_);
    if (loop_) pa_threaded_mainloop_free(loop_);
    context_ = nullptr;
    loop_ = nullptr;
    started_ = false;
}

void PulseConnection::onContextState(pa_context*, void* self) { static_cast<PulseConnection*>(self)->signal(); }

}  // namespace tn_test
