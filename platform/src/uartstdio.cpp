// Interrupt-buffered console. The firmware relies on: UARTprintf returning without waiting for
// the line, its text queued in a 1024-byte ring that the UART interrupt empties, the rest of a
// call's text dropped (and counted) once the ring is full, "\n" sent as CR LF, and printing from the foreground
// and from interrupt handlers alike.
//
// Transmit path: UARTprintf formats into the ring (each run of text with interrupts masked, so an
// interrupt handler that prints cannot interleave inside a run nor tear the indices; masking per
// run rather than per call keeps the UART1 receive interrupt from waiting behind a long format),
// then primes the TX FIFO from the ring. The TX interrupt (FIFO mode, level 1/8: fires when the
// FIFO drains to 2 bytes) refills it. It is transition-driven, so it only comes when the FIFO has
// been filled above the level - which is exactly when bytes are left in the ring: the ring is only
// non-empty after a prime or refill found the FIFO full.
//
// Receive path: the RX (2 bytes) and receive time-out interrupts move bytes into a 128-byte ring
// for UARTgetc; bytes arriving with that ring full are dropped.
//
// Rings use free-running 32-bit counters (head = written, tail = taken); used = head - tail, so
// all 1024 bytes are usable and wrap-around of the counters is harmless.
#include "uartstdio.h"

#include "hw_access.h"
#include "hw_ints.h"
#include "hw_memmap.h"
#include "interrupt.h"
#include "sysctl.h"
#include "uart.h"

namespace {

constexpr uint32_t kTxSize = UART_STDIO_TX_BUFFER_SIZE;
constexpr uint32_t kRxSize = UART_STDIO_RX_BUFFER_SIZE;
static_assert((kTxSize & (kTxSize - 1)) == 0 && (kRxSize & (kRxSize - 1)) == 0,
              "ring sizes are powers of two");
constexpr uint32_t kInitBaud = 115200;

struct Port {
    uint32_t base;
    uint16_t peripheral;
    uint8_t interrupt;
};
constexpr Port kPorts[] = {
    {UART0_BASE, SYSCTL_PERIPH_UART0, INT_UART0}, {UART1_BASE, SYSCTL_PERIPH_UART1, INT_UART1},
    {UART2_BASE, SYSCTL_PERIPH_UART2, INT_UART2}, {UART3_BASE, SYSCTL_PERIPH_UART3, INT_UART3},
    {UART4_BASE, SYSCTL_PERIPH_UART4, INT_UART4}, {UART5_BASE, SYSCTL_PERIPH_UART5, INT_UART5},
    {UART6_BASE, SYSCTL_PERIPH_UART6, INT_UART6}, {UART7_BASE, SYSCTL_PERIPH_UART7, INT_UART7},
};

uint8_t txBuf[kTxSize];
uint8_t rxBuf[kRxSize];
volatile uint32_t txHead, txTail;
volatile uint32_t rxHead, rxTail;
volatile uint32_t txDropped; // bytes of text the full ring could not take since the set-up
uint32_t consoleBase;      // 0 until UARTStdioConfig has run
uint32_t consoleInterrupt; // its NVIC vector number

inline void irqRestore(uint32_t wasMasked) {
    if (!wasMasked) cpuIrqEnable();
}

// Ring -> TX FIFO while both allow. Called with interrupts masked.
void txFill() {
    while (txHead != txTail && UARTCharPutNonBlocking(consoleBase, txBuf[txTail & (kTxSize - 1)]))
        txTail = txTail + 1;
}

struct Sink {
    bool dropping; // the ring was full once during this call: the rest of the call is dropped
};

void emitToRing(void *ctx, const char *text, int len) {
    Sink &sink = *static_cast<Sink *>(ctx);
    if (sink.dropping) {
        const uint32_t masked = cpuIrqDisable();
        txDropped = txDropped + uint32_t(len);
        irqRestore(masked);
        return;
    }
    const uint32_t masked = cpuIrqDisable();
    uint32_t head = txHead;
    const uint32_t tail = txTail;
    for (int i = 0; i < len; ++i) {
        const char c = text[i];
        const uint32_t need = c == '\n' ? 2u : 1u; // CR LF go in together or not at all
        if (kTxSize - (head - tail) < need) {
            sink.dropping = true;
            txDropped = txDropped + uint32_t(len - i); // this run's rest; later runs add theirs
            break;
        }
        if (c == '\n') txBuf[head++ & (kTxSize - 1)] = '\r';
        txBuf[head++ & (kTxSize - 1)] = uint8_t(c);
    }
    txHead = head;
    irqRestore(masked);
}

} // namespace

void UARTStdioInit(uint32_t portNum) { UARTStdioConfig(portNum, kInitBaud, SysCtlClockGet()); }

// Bring-up: UART clock, line 8N1 at `baud` from `clockHz` (UARTConfigSetExpClk leaves the UART
// disabled), interrupt levels TX 1/8 and RX 1/8, TX interrupt in FIFO mode, RX/RT/TX interrupts,
// then the UART with its FIFOs (enabled once, last) and the NVIC line. The pins (PA0/PA1 for
// UART0) are the caller's: GPIOPinTypeUART and GPIOPinConfigure. A (re)configuration starts with both rings empty: text queued
// for the old line set-up is discarded with the FIFO contents the reconfiguration flushes.
void UARTStdioConfig(uint32_t portNum, uint32_t baud, uint32_t clockHz) {
    if (portNum >= sizeof(kPorts) / sizeof(kPorts[0])) return;
    const Port &port = kPorts[portNum];

    if (consoleInterrupt) IntDisable(consoleInterrupt);
    const uint32_t masked = cpuIrqDisable();
    consoleBase = 0;
    txHead = txTail = 0;
    rxHead = rxTail = 0;
    txDropped = 0;
    irqRestore(masked);

    SysCtlPeripheralEnable(port.peripheral);
    UARTConfigSetExpClk(port.base, clockHz, baud,
                        UART_CONFIG_WLEN_8 | UART_CONFIG_STOP_ONE | UART_CONFIG_PAR_NONE);
    UARTFIFOLevelSet(port.base, UART_FIFO_TX1_8, UART_FIFO_RX1_8);
    UARTTxIntModeSet(port.base, UART_TXINT_MODE_FIFO);
    UARTIntClear(port.base, UART_INT_RX | UART_INT_RT | UART_INT_TX);
    UARTIntEnable(port.base, UART_INT_RX | UART_INT_RT | UART_INT_TX);
    UARTEnable(port.base);

    consoleBase = port.base;
    consoleInterrupt = port.interrupt;
    IntEnable(consoleInterrupt);
}

void UARTvprintf(const char *format, va_list args) {
    if (!consoleBase || !format) return;
    Sink sink{false};
    consoleFormat(emitToRing, &sink, format, args);
    const uint32_t masked = cpuIrqDisable();
    txFill();
    irqRestore(masked);
}

void UARTprintf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    UARTvprintf(format, args);
    va_end(args);
}

int UARTgetc(void) {
    const uint32_t masked = cpuIrqDisable();
    int c = -1;
    if (rxHead != rxTail) {
        c = rxBuf[rxTail & (kRxSize - 1)];
        rxTail = rxTail + 1;
    }
    irqRestore(masked);
    return c;
}

int UARTTxBytesFree(void) {
    const uint32_t masked = cpuIrqDisable();
    const int free = int(kTxSize - (txHead - txTail));
    irqRestore(masked);
    return free;
}

uint32_t UARTTxDroppedBytes(void) { return txDropped; }

void UARTStdioIntHandler(void) {
    if (!consoleBase) return;
    const uint32_t status = UARTIntStatus(consoleBase, true);
    UARTIntClear(consoleBase, status);

    const uint32_t masked = cpuIrqDisable(); // a higher-priority handler may print
    if (status & (UART_INT_RX | UART_INT_RT)) {
        int32_t c;
        while ((c = UARTCharGetNonBlocking(consoleBase)) >= 0) {
            if (rxHead - rxTail < kRxSize) {
                rxBuf[rxHead & (kRxSize - 1)] = uint8_t(c);
                rxHead = rxHead + 1;
            }
        }
    }
    txFill();
    irqRestore(masked);
}
