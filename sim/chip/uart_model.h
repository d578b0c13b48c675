// UART (PL011-style) model: 16-byte FIFOs, FIFO-level, receive, receive-time-out and transmit
// interrupts, baud rate from IBRD/FBRD and the system clock, byte timing, flags, overrun.
// Public side for the board: a SerialPeer receives what the firmware sends; lineReceive() delivers
// a byte that has just finished arriving on RX.
#pragma once
#include <cstdint>
#include <deque>

#include "clock.h"
#include "device.h"
#include "serial.h"

namespace chip {

class Nvic;

class Uart : public Peripheral {
public:
    Uart(int index, Clock &clock, Nvic &nvic, int irq);
    const char *name() const override;
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;
    uint64_t nextEventPs() const override;
    void advanceTo(uint64_t nowPs) override;

    void setPeer(SerialPeer *peer) { peer_ = peer; }
    // A byte sent by the far end at `baud` has just finished arriving. If the UART's own
    // programmed rate differs by more than the receiver's tolerance the byte is received corrupted
    // with a framing error; with the receiver disabled it is lost.
    void lineReceive(uint8_t byte, double baud);
    double baud() const;           // programmed rate at the current clock (0 if not configured)
    double byteTimeSeconds() const; // one frame (start + data + parity + stop bits)
    bool enabled() const;
    int index() const { return index_; }
    uint32_t overruns() const { return overruns_; }

    // (Implementation members are the chip model's own.)
private:
    int index_;
    Clock &clock_;
    Nvic &nvic_;
    int irq_;
    SerialPeer *peer_ = nullptr;
    uint32_t overruns_ = 0;
    // further state in the implementation
    struct State;
    State *s_;
};

} // namespace chip
