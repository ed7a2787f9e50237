// The system sound service: short sounds and the vibration, by identifier. This desktop has no
// vibration motor and plays no system sounds, so each request is recorded (tests and the
// desktop bridge read the record) and logged at the debug level. Any thread.
#pragma once

#include <cstdint>
#include <vector>

using SystemSoundID = uint32_t;

// The vibration.
inline constexpr SystemSoundID kSystemSoundID_Vibrate = 0x00000FFF;

void AudioServicesPlaySystemSound(SystemSoundID sound);

// The sounds requested so far, oldest first, and forgetting them (tests).
std::vector<SystemSoundID> AudioServicesPlayedSystemSounds();
void AudioServicesClearPlayedSystemSounds();
