/*
 * Records each system sound request in a process-wide list under a mutex and logs it; tests read
 * or clear the list.
 */
#include "platform/media/AudioServices.h"

#include "platform/foundation/Log.h"

#include <mutex>
#include <string>

namespace {

struct Played {
    std::mutex lock;
    std::vector<SystemSoundID> sounds;
};

Played& played() {
    // Allocated once and never destroyed, so calls made during static destruction still find the
    // list.
    static Played* const p = new Played;
    return *p;
}

}  // namespace

void AudioServicesPlaySystemSound(SystemSoundID sound) {
    {
        std::lock_guard lock(played().lock);
        played().sounds.push_back(sound);
    }
    tn::Log::debug("AudioServices", "system sound " + std::to_string(sound));
}

std::vector<SystemSoundID> AudioServicesPlayedSystemSounds() {
    std::lock_guard lock(played().lock);
    return played().sounds;
}

void AudioServicesClearPlayedSystemSounds() {
    std::lock_guard lock(played().lock);
    played().sounds.clear();
}
