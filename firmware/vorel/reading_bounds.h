// The decoder's range check of a reading on its bits. For a positive finite bound, |v| <= bound
// holds exactly when v's magnitude bits (the pattern without its sign bit) are at most the bound's
// pattern: the non-negative singles order as their patterns do, and the infinities and every NaN
// lie above every finite pattern, so a NaN or an infinity is never within a bound. Integer work
// only, no FPU comparison and flag transfer per value. tests/identity checks it against
// fabsf(v) <= bound for every pattern and each of the decoder's bounds.
#pragma once
#include <stdint.h>
#include <string.h>

// The bit pattern of a bound (0 for a bound of 0: nothing is checked against it).
inline uint32_t readingBoundBits(float bound) {
    uint32_t bits;
    memcpy(&bits, &bound, sizeof bits);
    return bits;
}

// Whether the single with pattern `word` lies within the bound with pattern `boundBits`.
inline bool withinReadingBound(uint32_t word, uint32_t boundBits) {
    return (word & 0x7FFFFFFFu) <= boundBits;
}
