// Emulated time. The system clock frequency changes at run time (PIOSC 16 MHz at reset, 80 MHz
// after the PLL is selected), so time itself is kept in integer picoseconds and cycles are counted
// alongside. 400 s of emulated time is 4e14 ps, far inside uint64_t.
//
// Advancing is one addition to the cycle count: picoseconds are derived on demand from the cycles
// since the last frequency change, with the cycle period in fixed point (ps x 2^32, exact for
// 16 and 80 MHz). The clock also holds the chip's wake-up cycle: the earliest moment any model or
// attached device has asked to be woken, so stepping is one compare until it is reached.
#pragma once
#include <cstdint>

namespace chip {

constexpr uint64_t kPsPerSecond = 1000000000000ull;
constexpr uint64_t kNever = UINT64_MAX;

class Clock {
public:
    using u128 = unsigned __int128;

    uint64_t cycles() const { return cycles_; }
    uint64_t nowPs() const { return basePs_ + uint64_t((u128(cycles_ - baseCycles_) * ppc_) >> 32); }
    double seconds() const { return double(nowPs()) / double(kPsPerSecond); }
    uint32_t hz() const { return hz_; }
    double psPerCycle() const { return double(ppc_) / 4294967296.0; }
    // A frequency change moves the cycle at which every scheduled time falls, so the wake-up is
    // forced to "now" and the chip re-asks every model.
    void setHz(uint32_t hz) {
        basePs_ = nowPs();
        baseCycles_ = cycles_;
        hz_ = hz;
        ppc_ = uint64_t(((u128(kPsPerSecond) << 32) + hz / 2) / hz);
        wakePs_ = basePs_;
        wakeCycle_ = cycles_;
    }

    // Advance by n system-clock cycles.
    void advance(uint64_t n) { cycles_ += n; }
    // Cycles needed from now until time `ps` is reached (at least 1 when ps is in the future).
    uint64_t cyclesUntil(uint64_t ps) const {
        if (ps <= nowPs()) return 0;
        u128 need = ((u128(ps - basePs_) << 32) + ppc_ - 1) / ppc_; // cycles since the base
        uint64_t n = uint64_t(need) - (cycles_ - baseCycles_);
        return n == 0 ? 1 : n;
    }
    // Time (ps) reached after n more cycles.
    uint64_t psAfter(uint64_t n) const {
        return basePs_ + uint64_t((u128(cycles_ - baseCycles_ + n) * ppc_) >> 32);
    }

    // A model or device that schedules an event outside its own advanceTo() calls this.
    void requestWake(uint64_t ps) {
        if (ps < wakePs_) setWake(ps);
    }
    // Used by the chip after it has asked every model for its next event.
    void setWake(uint64_t ps) {
        wakePs_ = ps;
        wakeCycle_ = (ps == kNever) ? UINT64_MAX : cycles_ + cyclesUntil(ps);
    }
    uint64_t wakePs() const { return wakePs_; }
    uint64_t wakeCycle() const { return wakeCycle_; }

private:
    uint64_t cycles_ = 0;
    uint64_t baseCycles_ = 0;    // cycle count at the last frequency change
    uint64_t basePs_ = 0;        // time at the last frequency change
    uint32_t hz_ = 16000000;     // PIOSC at reset
    uint64_t ppc_ = 62500ull << 32; // ps per cycle, 32 fractional bits
    uint64_t wakePs_ = 0;        // ask everyone at the first step
    uint64_t wakeCycle_ = 0;
};

} // namespace chip
