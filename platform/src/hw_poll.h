// Bounded waiting on a hardware condition. Every poll is followed by a short delay loop, so the
// bound is a span of processor time (maxPolls x kPollDelayCycles) rather than a number of bus
// reads: on the target that is real time, on the host cpuDelayLoop advances emulated time and
// lets the chip model's events (PLL lock, a byte leaving the shift register) happen.
#pragma once
#include <stdint.h>

#include "hw_access.h"

namespace platform {

constexpr uint32_t kPollDelayLoops = 10; // 10 x 3 cycles between polls
constexpr uint32_t kPollDelayCycles = 3 * kPollDelayLoops;

// Returns true as soon as ready() holds, false if it still does not after maxPolls polls.
// `delayLoops` (3 cycles each) between polls: a wait bounded in seconds polls less often.
template <typename Ready>
inline bool pollUntil(Ready ready, uint32_t maxPolls, uint32_t delayLoops = kPollDelayLoops) {
    for (uint32_t i = 0; i < maxPolls; ++i) {
        if (ready()) return true;
        cpuDelayLoop(delayLoops);
    }
    return ready();
}

// Delay loops of one 100 us poll interval at `clockHz` (at least 1), and the number of such polls
// in `ms` milliseconds, for waits bounded in real time rather than in polls.
inline uint32_t pollLoopsPer100us(uint32_t clockHz) {
    uint32_t loops = clockHz / 30000u;
    return loops ? loops : 1u;
}
constexpr uint32_t pollsIn(uint32_t ms) { return ms * 10u; }

inline void regSet(uint32_t addr, uint32_t bits) { hwWrite32(addr, hwRead32(addr) | bits); }
inline void regClear(uint32_t addr, uint32_t bits) { hwWrite32(addr, hwRead32(addr) & ~bits); }

} // namespace platform
