// Common shape of everything that lives on emulated time: peripheral models and the devices wired
// to the board. A device tells when it next needs attention and is advanced to a time.
#pragma once
#include <cstdint>
#include <string>

#include "clock.h"

namespace chip {

class Device {
public:
    virtual ~Device() = default;
    // Time (ps) of this device's next internal event, or kNever.
    virtual uint64_t nextEventPs() const { return kNever; }
    // Process every event due at or before `nowPs`.
    virtual void advanceTo(uint64_t nowPs) { (void)nowPs; }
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
};

} // namespace chip
