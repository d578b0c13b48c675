// Emulated time. The system clock frequency changes at run time (PIOSC 16 MHz at reset, 80 MHz
// after the PLL is selected), so time itself is kept in integer picoseconds and cycles are counted
// alongside. 400 s of emulated time is 4e14 ps, far inside uint64_t.
//
// The clock also holds the chip's wake-up time: the earliest moment any model or attached device
// has asked to be woken. Stepping is then one integer compare until that cycle is reached.
#pragma once
#include <cstdint>

namespace chip {

constexpr uint64_t kPsPerSecond = 1000000000000ull;
constexpr uint64_t kNever = UINT64_MAX;

class Clock {
public:
    uint64_t cycles() const { return cycles_; }
    uint64_t nowPs() const { return nowPs_; }
    double seconds() const { return double(nowPs_) / double(kPsPerSecond); }
    uint32_t hz() const { return hz_; }
    // A frequency change moves the cycle at which every scheduled time falls, so the wake-up is
    // forced to "now" and the chip re-asks every model.
    void setHz(uint32_t hz) {
        hz_ = hz;
        psPerCycle_ = double(kPsPerSecond) / double(hz);
        wakePs_ = nowPs_;
        wakeCycle_ = cycles_;
    }
    double psPerCycle() const { return psPerCycle_; }

    // Advance by n system-clock cycles.
    void advance(uint64_t n) {
        cycles_ += n;
        fracPs_ += double(n) * psPerCycle_;
        uint64_t whole = uint64_t(fracPs_);
        nowPs_ += whole;
        fracPs_ -= double(whole);
    }
    // Cycles needed from now until time `ps` is reached (at least 1 when ps is in the future).
    uint64_t cyclesUntil(uint64_t ps) const {
        if (ps <= nowPs_) return 0;
        double c = (double(ps - nowPs_) - fracPs_) / psPerCycle_;
        uint64_t n = uint64_t(c);
        return (double(n) < c) ? n + 1 : (n == 0 ? 1 : n);
    }
    // Time (ps) reached after n more cycles.
    uint64_t psAfter(uint64_t n) const { return nowPs_ + uint64_t(fracPs_ + double(n) * psPerCycle_); }

    // A model or device that schedules an event outside its own advanceTo() calls this.
    void requestWake(uint64_t ps) {
        if (ps < wakePs_) {
            wakePs_ = ps;
            wakeCycle_ = (ps == kNever) ? UINT64_MAX : cycles_ + cyclesUntil(ps);
        }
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
    uint64_t nowPs_ = 0;
    double fracPs_ = 0.0;
    uint32_t hz_ = 16000000; // PIOSC at reset
    double psPerCycle_ = 62500.0;
    uint64_t wakePs_ = 0; // ask everyone at the first step
    uint64_t wakeCycle_ = 0;
};

} // namespace chip
