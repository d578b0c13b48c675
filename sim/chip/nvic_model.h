// NVIC: enable, pending and active state of the device interrupts (vector numbers 16..154).
// Interrupt lines are level-sensitive: a model drives setLine(); while a line is high and the
// interrupt not active, it is pending. Priorities are stored but every handler in this system runs
// at the reset priority, so no handler pre-empts another.
#pragma once
#include <cstdint>

#include "device.h"

namespace chip {

class Nvic : public Peripheral {
public:
    static constexpr int kNumIrq = 139; // device interrupts 0..138 -> exceptions 16..154
    const char *name() const override { return "NVIC"; }
    uint32_t read(uint32_t offset, unsigned size) override;  // offsets from 0xE000E000
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;

    void setLine(int irq, bool level);  // irq = exception number - 16
    bool enabled(int irq) const;
    bool pending(int irq) const;
    bool active(int irq) const;
    void setPending(int irq);
    // Highest-priority exception number that is pending, enabled and not active, or -1.
    int highestPending() const;
    bool anyActive() const;
    void acknowledge(int exception);   // pending -> active
    void complete(int exception);      // active -> inactive; re-pends if the line is still high

private:
    uint32_t enable_[5] = {};
    uint32_t pending_[5] = {};
    uint32_t active_[5] = {};
    uint32_t line_[5] = {};
    uint8_t priority_[kNumIrq] = {};
};

} // namespace chip
