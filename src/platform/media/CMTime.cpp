/*
 * Builds media times and reads them back as seconds or compares them, all on plain CMTime values.
 * Each function checks the flags before any arithmetic, because infinite and indefinite times
 * carry a time scale of 0.
 */
#include "platform/media/CMTime.h"

#include <cmath>
#include <limits>

CMTime CMTimeMake(CMTimeValue value, CMTimeScale timescale) {
    if (timescale <= 0) return kCMTimeInvalid;
    return CMTime{value, timescale, kCMTimeFlags_Valid, 0};
}

CMTime CMTimeMakeWithSeconds(double seconds, CMTimeScale preferredTimescale) {
    if (std::isnan(seconds) || preferredTimescale <= 0) return kCMTimeInvalid;
    if (std::isinf(seconds)) {
        // An infinite input keeps only its sign, as a flag; its value and time scale stay 0.
        return CMTime{0, 0, kCMTimeFlags_Valid | (seconds > 0 ? kCMTimeFlags_PositiveInfinity : kCMTimeFlags_NegativeInfinity), 0};
    }
    // 1.25 s on scale 2 gives 2.5, which rounds away from zero to 3 and gets HasBeenRounded. On
    // scale 4 it is exactly 5, with no flag.
    const double scaled = std::round(seconds * preferredTimescale);
    CMTime t{CMTimeValue(scaled), preferredTimescale, kCMTimeFlags_Valid, 0};
    if (scaled != seconds * preferredTimescale) t.flags |= kCMTimeFlags_HasBeenRounded;
    return t;
}

double CMTimeGetSeconds(CMTime time) {
    if (!CMTIME_IS_VALID(time) || (time.flags & kCMTimeFlags_Indefinite)) return std::numeric_limits<double>::quiet_NaN();
    if (time.flags & kCMTimeFlags_PositiveInfinity) return std::numeric_limits<double>::infinity();
    if (time.flags & kCMTimeFlags_NegativeInfinity) return -std::numeric_limits<double>::infinity();
    // A valid time built by hand with a time scale of 0 gives NaN here, not a division by zero.
    if (time.timescale <= 0) return std::numeric_limits<double>::quiet_NaN();
    return double(time.value) / double(time.timescale);
}

int32_t CMTimeCompare(CMTime a, CMTime b) {
    const bool va = CMTIME_IS_VALID(a), vb = CMTIME_IS_VALID(b);
    // Invalid times rank below every valid time and equal each other.
    if (!va || !vb) return va == vb ? 0 : (va ? 1 : -1);
    auto rank = [](CMTime t) {
        if (t.flags & kCMTimeFlags_NegativeInfinity) return 0;
        if (t.flags & kCMTimeFlags_Indefinite) return 3;
        if (t.flags & kCMTimeFlags_PositiveInfinity) return 2;
        return 1;
    };
    const int ra = rank(a), rb = rank(b);
    // Only two numeric times reach the arithmetic. Any other pair is decided by rank, so two
    // positive infinities compare equal. The epoch is never compared.
    if (ra != rb || ra != 1) return ra < rb ? -1 : (ra > rb ? 1 : 0);
    // Cross-multiplied in 128 bits, so no precision is lost between time scales.
    const __int128 l = static_cast<__int128>(a.value) * b.timescale;
    const __int128 r = static_cast<__int128>(b.value) * a.timescale;
    // 1/2 against 2/4 gives 1×4 = 4 and 2×2 = 4, so 0.
    return l < r ? -1 : (l > r ? 1 : 0);
}
