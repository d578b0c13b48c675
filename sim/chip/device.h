// Common shape of everything that lives on emulated time: peripheral models and the devices wired
// to the board. A device tells when it next needs attention and is advanced to a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "clock.h"

namespace chip {

class Bus;

class Device {
public:
    virtual ~Device() = default;
    // Time (ps) of this device's next internal event, or kNever. A device that schedules an event
    // from outside its own advanceTo() (a register write, a byte handed to it) must also call
    // Clock::requestWake, so the chip's cached wake-up time stays right.
    virtual uint64_t nextEventPs() const { return kNever; }
    // Process every event due at or before `nowPs`.
    virtual void advanceTo(uint64_t nowPs) { (void)nowPs; }
};

// One row of a model's register table. `writable` holds the bits a write changes; bits in
// `unmodelled` are stored but their behaviour is not modelled, so setting one is reported.
struct RegDef {
    uint32_t offset;
    const char *name; // as the register description names it
    uint32_t reset;
    uint32_t writable;
    uint32_t unmodelled;
};

struct RegTable {
    const RegDef *regs;
    size_t count;
};

// A register-level peripheral model occupying one 4 KB block (or a part of the system space).
class Peripheral : public Device {
public:
    virtual const char *name() const = 0;
    // `offset` from the block base; `size` is 1, 2 or 4 bytes. Unknown offsets are reported
    // through the bus's fault hook, never silently read as zero.
    virtual uint32_t read(uint32_t offset, unsigned size) = 0;
    virtual void write(uint32_t offset, uint32_t value, unsigned size) = 0;
    virtual void reset() = 0;
    // A debugger's read of `offset`: the value read() would return, without its side effects
    // (a FIFO is not popped) and without a report; false for an offset the model does not
    // decode. By default the registers of the table, whose reads have no side effects.
    virtual bool peek(uint32_t offset, unsigned size, uint32_t &value);
    // The register table (for the register-description check and for diagnostics).
    virtual RegTable registers() const { return {nullptr, 0}; }

    // The bus a model reports its faults to and the base it is mapped at.
    void bindBus(Bus *bus, uint32_t base) {
        bus_ = bus;
        base_ = base;
    }
    uint32_t base() const { return base_; }

protected:
    // Report an unknown offset, an unmodelled field or a misuse; never silent.
    void report(uint32_t offset, bool isWrite, const std::string &what) const;
    // Report a misuse the part answers by misbehaving rather than with a bus fault.
    void warn(uint32_t offset, bool isWrite, const std::string &what) const;

private:
    Bus *bus_ = nullptr;
    uint32_t base_ = 0;
};

} // namespace chip
