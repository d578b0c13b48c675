// What the CPU core needs from the rest of the board: the peripheral bus, emulated time and the
// interrupt controller. board-sim implements it over the chip model (sim/app/board.h); the core's
// unit tests implement it with a small fake, so the core never depends on a particular model.
#pragma once
#include <cstdint>
#include <string>

namespace core {

class Machine {
public:
    virtual ~Machine() = default;

    // Peripheral and system-control-space accesses (0x40000000.. and 0xE0000000..). A model that
    // decodes nothing at `addr` reports through busFault() instead of answering silently.
    virtual uint32_t busRead(uint32_t addr, unsigned size) = 0;
    virtual void busWrite(uint32_t addr, uint32_t value, unsigned size) = 0;
    // A debugger's read: what a read would return, without its side effects and without a fault
    // report. False: nothing readable there (no model, an unknown register, the clock off).
    virtual bool debugRead(uint32_t addr, unsigned size, uint32_t &value) {
        (void)addr, (void)size, (void)value;
        return false;
    }
    // Is there any model behind this 4 KB block? Blocks without one stay unmapped, so an access
    // there is an unmapped-memory fault.
    virtual bool busDecodes(uint32_t blockBase) const = 0;

    // Emulated time: advance by `cycles` system-clock cycles, running every event that falls due.
    virtual void step(uint64_t cycles) = 0;
    virtual uint64_t cycles() const = 0;
    // Absolute cycle count at which the next event is due (UINT64_MAX: none).
    virtual uint64_t wakeCycle() const = 0;
    virtual double seconds() const = 0;
    virtual uint32_t hz() const = 0;

    // Exceptions: the highest pending, enabled, not active exception number (or -1); the core
    // acknowledges it on entry and completes it on return.
    virtual int pendingException() = 0;
    virtual void acknowledge(int exception) = 0;
    virtual void complete(int exception) = 0;
    virtual uint32_t vtor() const = 0;
    // FPCCR as the firmware programmed it (ASPEN is bit 31). Reset value 0xC0000000.
    virtual uint32_t fpccr() const { return 0xC0000000u; }
    // CPACR as the firmware programmed it: CP10 (bits 21:20) grants the FPU to privileged code
    // (01) or to all (11); otherwise an FPU instruction faults. The part resets it to 0; a machine
    // that does not model it grants full access.
    virtual uint32_t cpacr() const { return 0x00F00000u; }
};

} // namespace core
