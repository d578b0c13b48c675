// A serial line between a UART model and a device wired to it. Bytes carry the bit rate at which
// they were sent, so a receiver programmed for a different rate sees garbage, as on a real line.
#pragma once
#include <cstdint>

namespace chip {

class SerialPeer {
public:
    virtual ~SerialPeer() = default;
    // The UART has finished shifting out `byte` (its stop bit ended at `endPs`) at `baud` bits/s.
    virtual void lineByte(uint8_t byte, double baud, uint64_t endPs) = 0;
};

} // namespace chip
