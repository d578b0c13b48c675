// Host binding of the platform layer: the register accessors of hw_access.h reach a chip model,
// and time and interrupts are advanced explicitly, so drivers and firmware modules run on the PC.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "../../sim/chip/chip.h"

// The one chip every accessor talks to.
chip::Chip &hostChip();
// Fresh chip at reset state (new models, time 0, PRIMASK clear, no vectors, captures cleared).
void hostReset();
// Bind an exception/interrupt number (vector-table index) to a handler for host dispatch.
void hostSetVector(int exception, void (*handler)(void));
// Advance emulated time by n system-clock cycles; run model events and dispatch any interrupt
// that is pending, enabled and not masked by PRIMASK (handlers do not nest).
void hostAdvanceCycles(uint64_t cycles);
void hostAdvanceSeconds(double seconds);
// Dispatch pending interrupts now without advancing time.
void hostServiceInterrupts();
// Bytes the firmware has sent on UART n that have left the line so far (consumed by the call).
std::string hostUartTx(int n);
// Queue bytes to arrive on UART n's RX line back to back at `baud` (default: the UART's own rate),
// starting now; they arrive as emulated time advances.
void hostUartSend(int n, const std::vector<uint8_t> &bytes, double baud = 0.0);
// Run until UART n's transmitter and the console ring are idle (at most `maxSeconds`), then
// return what was sent.
std::string hostDrainUart(int n, double maxSeconds = 1.0);
