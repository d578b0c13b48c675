// UART (PL011 style, 16-byte FIFOs). The firmware relies on: 8N1 at the requested rate from the
// clock it passes, FIFOs on with the interrupt levels it sets, receive/time-out/transmit interrupt
// causes as UART_INT_*, and non-blocking byte transfer that never waits.
//
// Bring-up (datasheet 14.4): 1. disable: wait until the last character has left (FR.BUSY),
// clear CTL.UARTEN/TXE/RXE, flush the FIFOs (LCRH.FEN = 0); 2. divisors IBRD/FBRD; 3. LCRH (line
// format) - the LCRH write is what latches new divisors, IBRD/FBRD/LCRH act as one register;
// 4. the rest of the set-up (FIFO levels and enable, transmit interrupt mode); 5. UARTEnable,
// once, last. An enabled UART must not be reprogrammed (IBRD/FBRD/LCRH/CTL): UARTConfigSetExpClk
// leaves it disabled, and the calls that write LCRH or CTL belong before UARTEnable.
//
// Baud divisor BRD = clock_hz / (16 x baud_bps); IBRD = integer part, FBRD = fraction x 64 + 0.5
// (truncated). Done in 1/64 units: x64 = round(clock_hz x 4 / baud_bps), IBRD = x64 / 64,
// FBRD = x64 % 64. 80 MHz: 921600 -> 347 = 5 + 27/64, 115200 -> 2778 = 43 + 26/64. Rates above
// clock / 16 use the high-speed divider (CTL.HSE, 8 instead of 16).
#include "uart.h"

#include "hw_access.h"
#include "hw_poll.h"
#include "hw_uart.h"

using platform::pollUntil;
using platform::regClear;
using platform::regSet;

namespace {

constexpr uint32_t kEnableBits = UART_CTL_UARTEN | UART_CTL_TXE | UART_CTL_RXE;
constexpr uint32_t kLineBits = UART_LCRH_WLEN | UART_LCRH_STP2 | UART_LCRH_EPS | UART_LCRH_PEN;
static_assert((UART_CONFIG_WLEN_8 | UART_CONFIG_STOP_TWO | UART_CONFIG_PAR_EVEN) ==
                  (UART_LCRH_WLEN_8 | UART_LCRH_STP2 | UART_LCRH_EPS | UART_LCRH_PEN),
              "uart.h line configuration is the LCRH bit layout");
static_assert(UART_INT_RX == UART_IM_RXIM && UART_INT_TX == UART_IM_TXIM &&
                  UART_INT_RT == UART_IM_RTIM && UART_INT_OE == UART_IM_OEIM,
              "uart.h interrupt bits are the IM bit layout");
static_assert(UART_TXINT_MODE_EOT == UART_CTL_EOT, "EOT mode is CTL.EOT");

// 16 frames plus the shift register at 9600 baud take 18 ms; 65536 polls of 30 cycles are 24 ms at
// 80 MHz. Only a line far slower than anything used here could be cut short.
constexpr uint32_t kIdlePolls = 65536;

inline uint32_t fr(uint32_t base) { return hwRead32(base + UART_O_FR); }

} // namespace

void UARTConfigSetExpClk(uint32_t base, uint32_t clockHz, uint32_t baud, uint32_t config) {
    if (baud == 0) return;
    UARTDisable(base);

    uint32_t ctl = hwRead32(base + UART_O_CTL) & ~UART_CTL_HSE;
    uint32_t unitsPerBaud = 8; // 1/64 units: 64 / 16 x 2 (the 2 is for rounding below)
    if (baud > clockHz / 16) {
        ctl |= UART_CTL_HSE;
        unitsPerBaud = 16; // 64 / 8 x 2
    }
    hwWrite32(base + UART_O_CTL, ctl);

    const uint32_t x64 = (clockHz * unitsPerBaud / baud + 1) / 2;
    hwWrite32(base + UART_O_IBRD, x64 >> 6);
    hwWrite32(base + UART_O_FBRD, x64 & 63u);
    hwWrite32(base + UART_O_LCRH, config & kLineBits); // latches IBRD/FBRD
}

void UARTFIFOLevelSet(uint32_t base, uint32_t txLevel, uint32_t rxLevel) {
    hwWrite32(base + UART_O_IFLS, (txLevel & UART_IFLS_TX) | (rxLevel & UART_IFLS_RX));
}

// CTL is written only when the mode changes.
void UARTTxIntModeSet(uint32_t base, uint32_t mode) {
    const uint32_t ctl = hwRead32(base + UART_O_CTL);
    const uint32_t next = (ctl & ~UART_CTL_EOT) | (mode & UART_CTL_EOT);
    if (next != ctl) hwWrite32(base + UART_O_CTL, next);
}

// LCRH is written only when FEN changes: an LCRH write re-latches the divisors.
void UARTFIFOEnable(uint32_t base) {
    if (!(hwRead32(base + UART_O_LCRH) & UART_LCRH_FEN)) regSet(base + UART_O_LCRH, UART_LCRH_FEN);
}
void UARTFIFODisable(uint32_t base) {
    if (hwRead32(base + UART_O_LCRH) & UART_LCRH_FEN) regClear(base + UART_O_LCRH, UART_LCRH_FEN);
}

// FIFOs on, then CTL.UARTEN/TXE/RXE; nothing when the UART is already enabled.
void UARTEnable(uint32_t base) {
    if (hwRead32(base + UART_O_CTL) & UART_CTL_UARTEN) return;
    UARTFIFOEnable(base);
    regSet(base + UART_O_CTL, kEnableBits);
}

// The last character leaves first; then the UART is disabled and only then the FIFOs flushed
// (LCRH is not written while the UART is enabled).
void UARTDisable(uint32_t base) {
    pollUntil([base] { return !UARTBusy(base); }, kIdlePolls);
    regClear(base + UART_O_CTL, kEnableBits);
    UARTFIFODisable(base); // flushes the transmit FIFO
}

void UARTIntEnable(uint32_t base, uint32_t flags) { regSet(base + UART_O_IM, flags); }
void UARTIntDisable(uint32_t base, uint32_t flags) { regClear(base + UART_O_IM, flags); }

// UARTIntStatus, UARTIntClear, UARTCharsAvail and UARTCharGetNonBlocking are inline in uart.h.

bool UARTSpaceAvail(uint32_t base) { return (fr(base) & UART_FR_TXFF) == 0; }

bool UARTCharPutNonBlocking(uint32_t base, uint8_t data) {
    if (fr(base) & UART_FR_TXFF) return false;
    hwWrite32(base + UART_O_DR, data);
    return true;
}

void UARTCharPut(uint32_t base, uint8_t data) {
    while (!UARTCharPutNonBlocking(base, data)) cpuDelayLoop(platform::kPollDelayLoops);
}

bool UARTBusy(uint32_t base) { return (fr(base) & UART_FR_BUSY) != 0; }
