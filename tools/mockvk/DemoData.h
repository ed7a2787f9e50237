// Names and texts the demo world is made of: deterministic, so a song, a friend or a lyrics
// text found by its serial number is the same on every run.
#pragma once

#include "mockvk/Records.h"

#include <string>

namespace mockvk::demo {

// Song names: some ASCII, some Cyrillic, some with characters that need escaping ("&", "<").
std::string artistAt(long serial);
std::string titleAt(long serial);
// Tone of the serial-th song: two octaves of semitones from 220 Hz.
double pitchAt(long serial);
// Seconds of the serial-th song's tone: 2 to 5.
int durationAt(long serial);

// A friend's profile without uid (the state assigns it).
User friendAt(int index);

// Lyrics texts: "" (empty), exactly ten characters, a few lines, and a long text.
std::string lyricsText(int kind);

// An RGB colour as "rrggbb", derived from a text.
std::string colourFor(const std::string& seed);

}  // namespace mockvk::demo
