// The board's lines as a logic analyser sees them, written as a value-change dump (--vcd FILE):
//
//   board.uart0_tx, board.uart0_rx, board.uart1_tx, board.uart1_rx   line levels: idle high, each
//       byte a start bit (low), the data bits LSB first, parity if programmed, stop bit(s) high,
//       at the rate it was sent at (the UART's programmed rate, or the sensor module's own)
//   board.pf2                                                         the LED pin
//   irq.<handler>   one wire per interrupt handler of the vector table, high from the exception's
//                   entry (stacking included) to the end of its return
//
// Time stamps are emulated nanoseconds. A "$comment uart1_rx 921600 baud 8N1 $end" precedes the
// first byte on a line and every change of its rate, for decoders. A byte whose waveform would
// start before the previous one on the same line ended is drawn right after it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "board.h"
#include "cpu.h"
#include "vcd_writer.h"

namespace app {

class WaveTrace {
public:
    enum Line { kUart0Tx, kUart0Rx, kUart1Tx, kUart1Rx, kLines };

    // Handler names are read from the vector table the CPU was reset with.
    WaveTrace(FILE *out, Board &board, const core::Cpu &cpu);
    void byte(Line line, uint8_t value, double baud, uint64_t endPs);
    void exception(int exception, bool active, uint64_t cycle);
    void pf2(bool level, uint64_t ps);
    // Write what can no longer change (called often; cheap between flushes).
    void poll();
    void finish();
    uint64_t changes() const { return vcd_.written(); }

private:
    Board &board_;
    io::VcdWriter vcd_;
    int lines_[kLines];
    int pf2_;
    std::map<int, int> handlerWire_; // exception number -> wire
    double lastBaud_[kLines] = {};
    uint64_t lineFreePs_[kLines] = {};
    // Until a byte has shown the longest frame: room for frames down to 10000 baud.
    uint64_t horizonPs_ = 2 * chip::kPsPerSecond / 1000, lastFlushPs_ = 0;
};

} // namespace app
