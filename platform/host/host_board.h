// Host binding of the platform layer: the register accessors of hw_access.h reach a chip model,
// and time and interrupts are advanced explicitly, so drivers and firmware modules run on the PC.
//
// Time: emulated time moves only when something asks: hostAdvanceCycles/Seconds, cpuDelayLoop
// (SysCtlDelay: 3 cycles per count), and every register access, which costs one bus cycle (so a
// driver spinning on a flag without a delay still sees time pass). Whenever time moves, the chip's
// events run in time order and, with PRIMASK clear and no handler running, every pending and
// enabled interrupt is dispatched at once through the vectors bound with hostSetVector. Handlers
// run in zero emulated time and do not nest. cpuIrqEnable() and a register write that makes an
// interrupt pending dispatch at once, as the processor would take it after that instruction.
//
// Faults: an access the chip model reports (no peripheral there, an unmodelled register or field,
// a peripheral whose clock is off, a hibernation write before write-complete) prints the fault
// and aborts the process, so the test fails loudly at the offending access. A test that expects a
// fault calls hostCatchFaults(true) and checks hostFaults() instead.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "../../sim/chip/chip.h"
#include "../../sim/chip/serial.h"

// The one chip every accessor talks to.
chip::Chip &hostChip();
// Fresh chip at reset state (new models, time 0, PRIMASK clear, no vectors, captures cleared,
// faults abort again). References to the previous chip's models become invalid.
void hostReset();
// Bind an exception/interrupt number (vector-table index) to a handler for host dispatch.
void hostSetVector(int exception, void (*handler)(void));
void (*hostVector(int exception))(void);
// Advance emulated time by n system-clock cycles; run model events and dispatch any interrupt
// that is pending, enabled and not masked by PRIMASK (handlers do not nest).
void hostAdvanceCycles(uint64_t cycles);
void hostAdvanceSeconds(double seconds);
// Dispatch pending interrupts now without advancing time.
void hostServiceInterrupts();
// Cycles one register access costs (default 1).
void hostSetAccessCycles(uint32_t cycles);
uint32_t hostAccessCycles();
// PRIMASK as cpuIrqDisable/cpuIrqEnable see it (1 = masked). Setting it does not dispatch.
uint32_t hostPrimask();
void hostSetPrimask(uint32_t primask);
// True while a handler dispatched by the host is running.
bool hostInHandler();

// Hands UART n's usual pins to it (GPIO clock, AFSEL, DEN, PCTL) as the firmware's set-up does,
// for tests whose subject is not the pins: the chip model keeps the line idle without them.
void hostConnectUartPins(int n);

// Record faults instead of aborting (reset by hostReset).
void hostCatchFaults(bool on);
// Faults recorded since the last hostReset/hostClearFaults, one message each.
const std::vector<std::string> &hostFaults();
void hostClearFaults();

// Bytes the firmware has sent on UART n that have left the line so far (consumed by the call).
std::string hostUartTx(int n);
// Queue bytes to arrive on UART n's RX line back to back at `baud` (default: the UART's own rate),
// starting now; they arrive as emulated time advances.
void hostUartSend(int n, const std::vector<uint8_t> &bytes, double baud = 0.0);
void hostUartSend(int n, const std::string &text, double baud = 0.0);
// Also hand every byte UART n sends to `peer` (a device model), besides capturing it; null stops.
void hostUartConnect(int n, chip::SerialPeer *peer);
// Run until UART n's transmitter and the console ring are idle (at most `maxSeconds`), then
// return what was sent. "Idle": FIFO and shift register empty and no interrupt of the UART
// pending, so a console whose ring refills the FIFO from the transmit interrupt is drained too.
std::string hostDrainUart(int n, double maxSeconds = 1.0);
