// Media time as a rational number of seconds, as the stream player reports durations and
// positions: a value over a time scale, with flags that mark a time as valid, not yet known
// (indefinite) or infinite. Plain values; any thread.
#pragma once

#include <cstdint>

using CMTimeValue = int64_t;
using CMTimeScale = int32_t;
using CMTimeEpoch = int64_t;

enum CMTimeFlags : uint32_t {
    kCMTimeFlags_Valid = 1u << 0,
    kCMTimeFlags_HasBeenRounded = 1u << 1,
    kCMTimeFlags_PositiveInfinity = 1u << 2,
    kCMTimeFlags_NegativeInfinity = 1u << 3,
    kCMTimeFlags_Indefinite = 1u << 4,
};

struct CMTime {
    CMTimeValue value = 0;
    CMTimeScale timescale = 0;
    uint32_t flags = 0;
    CMTimeEpoch epoch = 0;
};

inline constexpr CMTime kCMTimeInvalid{0, 0, 0, 0};
inline constexpr CMTime kCMTimeIndefinite{0, 0, kCMTimeFlags_Valid | kCMTimeFlags_Indefinite, 0};
inline constexpr CMTime kCMTimeZero{0, 1, kCMTimeFlags_Valid, 0};
inline constexpr CMTime kCMTimePositiveInfinity{0, 0, kCMTimeFlags_Valid | kCMTimeFlags_PositiveInfinity, 0};

// A valid time of `value` / `timescale` seconds; a time scale of 0 or less gives an invalid time.
CMTime CMTimeMake(CMTimeValue value, CMTimeScale timescale);
// The nearest time on `preferredTimescale` to `seconds`; NaN gives an invalid time.
CMTime CMTimeMakeWithSeconds(double seconds, CMTimeScale preferredTimescale);
// Seconds as a double: NaN for an invalid or indefinite time, ±infinity for the infinities.
double CMTimeGetSeconds(CMTime time);
// -1, 0 or 1; invalid times sort before all others, as the platform orders them.
int32_t CMTimeCompare(CMTime a, CMTime b);

inline constexpr bool CMTIME_IS_VALID(CMTime t) { return (t.flags & kCMTimeFlags_Valid) != 0; }
inline constexpr bool CMTIME_IS_INVALID(CMTime t) { return !CMTIME_IS_VALID(t); }
inline constexpr bool CMTIME_IS_INDEFINITE(CMTime t) {
    return CMTIME_IS_VALID(t) && (t.flags & kCMTimeFlags_Indefinite) != 0;
}
inline constexpr bool CMTIME_IS_NUMERIC(CMTime t) {
    return (t.flags & (kCMTimeFlags_Valid | kCMTimeFlags_Indefinite | kCMTimeFlags_PositiveInfinity |
                       kCMTimeFlags_NegativeInfinity)) == kCMTimeFlags_Valid;
}
