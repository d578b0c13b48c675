// NVIC: enable, pending and active state of the device interrupts (vector numbers 16..154).
// Interrupt lines are level-sensitive: a model drives setLine(); a rising line makes the interrupt
// pending, and a line still high when its handler completes (or when software un-pends it) makes it
// pending again, as the architecture's level-sensitive rule has it. A pending state, once latched,
// stays until taken or cleared even if the line drops (ARMv7-M B3.4.1).
// Priorities are stored (3 bits, 7:5 of each byte); every handler in this system runs at the reset
// priority, so no handler pre-empts another.
//
// Use by the emulator core, once per block when PRIMASK is clear:
//   int e = nvic.highestPending();            // -1: nothing to take
//   if (e >= 0 && nvic.canPreempt(e)) { ExceptionEntry...; nvic.acknowledge(e); }
//   ... on exception return: nvic.complete(e);
#pragma once
#include <cstdint>

#include "device.h"

namespace chip {

class Nvic : public Peripheral {
public:
    static constexpr int kNumIrq = 139; // device interrupts 0..138 -> exceptions 16..154
    static constexpr int kWords = (kNumIrq + 31) / 32;
    const char *name() const override { return "NVIC"; }
    uint32_t read(uint32_t offset, unsigned size) override;  // offsets from 0xE000E000
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;
    RegTable registers() const override;
    // True for the offsets (from 0xE000E000) this model decodes.
    static bool decodes(uint32_t offset) {
        return (offset >= 0x100 && offset < 0x500) || offset == 0xF00;
    }

    void setLine(int irq, bool level);  // irq = exception number - 16
    bool line(int irq) const { return bit(line_, irq); }
    bool enabled(int irq) const { return bit(enable_, irq); }
    bool pending(int irq) const { return bit(pending_, irq); }
    bool active(int irq) const { return bit(active_, irq); }
    uint8_t priority(int irq) const { return priority_[irq]; }
    void setPending(int irq);
    // Highest-priority exception number that is pending, enabled and not active, or -1.
    // Cheap when nothing is pending (five word tests).
    int highestPending() const;
    bool anyActive() const;
    // Priority of the most urgent active interrupt, or 256 with none active.
    int runningPriority() const;
    // A pending exception pre-empts only with a strictly more urgent priority than the running one.
    bool canPreempt(int exception) const;
    void acknowledge(int exception);   // pending -> active
    void complete(int exception);      // active -> inactive; re-pends if the line is still high

private:
    static bool bit(const uint32_t *w, int irq) { return (w[irq >> 5] >> (irq & 31)) & 1u; }
    static uint32_t validMask(int word) {
        int n = kNumIrq - word * 32;
        return n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1u);
    }
    void repend(); // level-sensitive: high lines of inactive interrupts are pending

    uint32_t enable_[kWords] = {};
    uint32_t pending_[kWords] = {};
    uint32_t active_[kWords] = {};
    uint32_t line_[kWords] = {};
    uint8_t priority_[kNumIrq + 1] = {};
};

} // namespace chip
